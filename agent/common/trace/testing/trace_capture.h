// Collects the trace and failure records that code under test writes, for its tests to inspect.
#pragma once

#include <string>
#include <vector>

namespace qor::test {

struct TraceRecord {
  int level;
  std::string format;
  std::string text;  // the format with its string, integer and character values put in
};

// A catalogue message: the logger it went to and its number.
struct MessageRecord {
  const void *logger;
  int number;
};

// One capture at a time per process: it takes over the trace sink and every component handle.
class TraceCapture {
 public:
  TraceCapture();   // binds every component handle to a stand-in logger, starting empty
  ~TraceCapture();  // unbinds them again
  TraceCapture(const TraceCapture &) = delete;
  TraceCapture &operator=(const TraceCapture &) = delete;
  // Whether some record's format text contains the text.
  bool saw(const std::string &text) const;
  // Whether some record's filled-in text is exactly the text.
  bool traced(const std::string &text) const;
  std::vector<std::string> formats() const;
  std::vector<TraceRecord> records() const;
  std::vector<MessageRecord> messages() const;
};

}  // namespace qor::test
