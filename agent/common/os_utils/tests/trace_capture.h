// Collects the format texts of the trace and failure records that code under test writes.
#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace qor::test {

class TraceCapture {
 public:
  TraceCapture();   // binds every component handle to a stand-in logger
  ~TraceCapture();  // unbinds them again
  // Whether some record's format text contains the text.
  bool saw(const std::string &text) const;
  std::vector<std::string> formats() const;
};

}  // namespace qor::test
