// The log stream of the scanner-package tools.
#include "scanner/installer/log_stream.h"

#include <unistd.h>

#include "scanner/installer/unix/oxa_fs.h"

namespace oxa {

namespace {

// The log file of -o, kept open for the rest of the process.
sys::Fd &logFile() {
  static sys::Fd file;
  return file;
}

void writeLine(int fd, std::string_view text) {
  std::string line;
  line.reserve(text.size() + 1);
  line.append(text);
  line += '\n';
  (void)sys::writeStream(fd, line.data(), line.size());
}

}  // namespace

void logLine(std::string_view text) {
  writeLine(logFile().valid() ? logFile().get() : STDOUT_FILENO, text);
}

void errorLine(std::string_view text) { writeLine(STDERR_FILENO, text); }

void consoleText(std::string_view text) {
  (void)sys::writeStream(STDOUT_FILENO, text.data(), text.size());
}

bool openLogFile(const std::string &path) {
  sys::Fd file = sys::openLog(path);
  if (!file.valid()) return false;
  logFile() = std::move(file);
  return true;
}

}  // namespace oxa
