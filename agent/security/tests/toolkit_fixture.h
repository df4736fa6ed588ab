// What the security tests share: a system table that finds the toolkit's libraries in a given
// directory (what LD_LIBRARY_PATH does for the agent's processes), the build's toolkit and its
// test variants, and looks at the process's mapped libraries.
#pragma once

#include <string.h>

#include <string>

#include "agent/common/trace/testing/trace_capture.h"
#include "agent/common/utility/unix/testing/forwarding.h"
#include "testing/test_root.h"

namespace qor::test {

// The toolkit directory of the build, and of a test variant ("missing-km", "ssl-no-strerror" ...).
inline std::string toolkitDir() { return KPZ_KPZKIT_DIR; }
inline std::string variantDir(const std::string &name) {
  return std::string(KPZ_VARIANTS_DIR) + "/" + name;
}

// Opens bare library names in dir + "/lib"; counts the opens and closes; refuses closes on cue.
class ToolkitAt : public qor::sys::Forwarding {
 public:
  explicit ToolkitAt(const std::string &dir) : libDir_(dir + "/lib") {}
  void *openLibrary(const char *path, int flags) override {
    ++opens;
    std::string full = strchr(path, '/') != nullptr ? path : libDir_ + "/" + path;
    return base().openLibrary(full.c_str(), flags);
  }
  int closeLibrary(void *library) override {
    ++closes;
    if (refuseCloses) {
      errno = EBUSY;
      return -1;
    }
    return base().closeLibrary(library);
  }
  int setEnv(const char *name, const char *value, bool overwrite) override {
    if (refuseSetEnv) {
      errno = ENOMEM;
      return -1;
    }
    return base().setEnv(name, value, overwrite);
  }
  int opens = 0, closes = 0;
  bool refuseCloses = false, refuseSetEnv = false;

 private:
  std::string libDir_;
};

// Whether a library of that file name is mapped into this process.
inline bool isMapped(const std::string &file) {
  return readFile("/proc/self/maps").find("/" + file + "\n") != std::string::npos;
}

// Whether some record's filled-in text begins with the text.
inline bool tracedStart(const TraceCapture &capture, const std::string &start) {
  for (const TraceRecord &r : capture.records())
    if (r.text.rfind(start, 0) == 0) return true;
  return false;
}

}  // namespace qor::test
