// The one stream for the progress and error lines of the scanner-package tools: standard output
// unless a log file was opened; every line is written whole at once, so nothing waits in a
// buffer when the program ends or is killed.
#pragma once

#include <string>
#include <string_view>

namespace oxa {

// Writes text and a line feed to the log stream.
void logLine(std::string_view text);
// Writes text and a line feed to standard error.
void errorLine(std::string_view text);
// Writes text as it is (no line feed added) to standard output.
void consoleText(std::string_view text);

// Makes the file (created or truncated, mode 0666 less the process mask) the log stream; false
// when it can't be opened (the stream stays as it was).
[[nodiscard]] bool openLogFile(const std::string &path);

}  // namespace oxa
