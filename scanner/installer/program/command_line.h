// The zoxainst command line: the usage text and the options, read into the program's settings.
#pragma once

#include <string>

namespace oxa {

// What the command line asks for, beyond the program-wide settings it sets.
struct CommandLine {
  char command = 0;          // 'i' or 'r'
  std::string exploiter;     // the exploiter id argument
  std::string targetDir;     // -d
  bool privateMode = false;  // -p
  int installTypeCount = 0;  // -l and -g seen
};

// Prints the usage block on standard output; 1.
int usage();

// Reads the command and the options (argc > 2) into line and the settings, writing the progress
// lines of the options and the argument errors. 0 to go on, else the exit status.
int readCommandLine(int argc, char **argv, CommandLine *line);

}  // namespace oxa
