// The zoxainst command line.
#include "scanner/installer/program/command_line.h"

#include "scanner/installer/file_ops.h"
#include "scanner/installer/log_stream.h"
#include "scanner/installer/oxa_ini.h"
#include "scanner/installer/settings.h"

namespace oxa {

namespace {

// Turns the arguments of zoxainst into a CommandLine and program-wide settings in one pass from
// left to right. Each option acts as soon as it is read, so order matters: -o redirects only the
// log lines after it, -p needs an earlier -d, and -eeo must come before the options it unlocks.
// The first argument error ends the pass with status 1, and what earlier options set stays set.
constexpr char kUsageLine[] =
    "Usage: zoxainst i|r|t <exploiterID> [-o <log file>] [-s <qbkblock_path>] [-d <target_dir>] "
    "[-f <fs_provider>] [-n] [-r]";

std::string providerList() {
  std::string list;
  for (const char *provider : {"provider_standard", "provider_cache", "provider_remote_cache"}) {
    addToList(list, provider);
  }
  return list;
}

// Gives 1 either way, since usage() returns 1 too, so a caller can return the result directly as
// the exit status.
int argumentError(const std::string &text, bool withUsage) {
  errorLine(text);
  return withUsage ? usage() : 1;
}

}  // namespace

int usage() {
  consoleText(std::string(kUsageLine) +
              "\n\n"
              "  i                 install/upgrade specified quabekin\n"
              "  r                 remove OXA for specified exploiter\n"
              "  t                 display install info\n"
              "  <exploiterID>     name of exploiter that is installing/removing OXA\n"
              "  -s <qbkblock_path> full path of QBK file (required to install or upgrade)\n"
              "  -o <log file>     redirect output to a file\n"
              "  -d <target_dir>   directory where OXA must be installed\n"
              "  -f <fs_provider>  default provider for file system scanner\n"
              "  -n                does not add <exploiterID> to the OXA install registry\n"
              "  -r                enable single user mode\n"
              "  -p                private mode\n"
              "\n");
  return 1;
}

int readCommandLine(int argc, char **argv, CommandLine *line) {
  Settings &s = settings();
  std::string command = argv[1];
  if (command != "i" && command != "r") return argumentError("Invalid command: " + command, true);
  line->command = command[0];
  line->exploiter = argv[2];
  // isSafeExploiterId() refuses ":" as well; testing it first gives this case its own message.
  if (line->exploiter.find(':') != std::string::npos) {
    return argumentError("Exploiter name must not contain ':'", false);
  }
  // The id goes into the registry, which the root agent trusts.
  if (!isSafeExploiterId(line->exploiter)) {
    return argumentError("Invalid exploiter name: '" + line->exploiter + "'", false);
  }
  const std::string providers = providerList();
  bool extended = false, haveTarget = false;
  for (int i = 3; i < argc; ++i) {
    std::string option = argv[i];
    if (option == "-eeo") {
      extended = true;
      continue;
    }
    // Anything but a dash and one character yields 0, which matches no option. A value joined to
    // its letter, as in "-d/opt", is therefore refused as an invalid option.
    char letter = option.size() == 2 && option[0] == '-' ? option[1] : 0;
    bool needsValue = letter == 'd' || letter == 's' || letter == 'f' || letter == 'o';
    bool extendedOnly = letter == 'l' || letter == 'g' || letter == 'z';
    bool known =
        needsValue || letter == 'n' || letter == 'r' || letter == 'p' || (extendedOnly && extended);
    if (!known) return argumentError("Invalid option: " + option, true);
    if (needsValue && i + 1 >= argc) {
      return argumentError("Missing argument for option: " + option, true);
    }
    // The next argument is taken whatever it looks like: "-d -n" makes "-n" the target directory
    // and doesn't set the n option.
    std::string value = needsValue ? argv[++i] : std::string();
    switch (letter) {
      case 'd':
        line->targetDir = value;
        haveTarget = true;
        logLine("Target directory: " + value);
        break;
      case 's':
        s.qbkPackage = value;
        logLine("QBK file: " + value);
        break;
      case 'f':
        // Checked before the setting is stored, so an unknown provider never reaches it.
        if (!isInList(providers, value)) {
          logLine("Invalid provider specified: " + value);
          return usage();
        }
        s.fileScannerMode = value;
        logLine("File scanner mode: " + value);
        break;
      case 'o':
        // Not fatal: the run goes on and this message goes to the stream used so far.
        if (!openLogFile(value)) logLine("Can't open log file: " + value);
        break;
      case 'n': s.skipExploiterRegistration = true; break;
      case 'r':
        switchOnSingleUserMode();
        s.createSingleUserModeFile = true;
        break;
      case 'p':
        // "-d /x -p" is accepted, "-p -d /x" is not, because only options already read count.
        if (!haveTarget) return argumentError("For privatePath -d parameter is mandatory", false);
        line->privateMode = true;
        break;
      case 'l':
      case 'g':
        // The last of -l and -g wins: "-l -g" leaves localInstall false with a count of 2, which
        // only causes the warning below.
        s.localInstall = letter == 'l';
        ++line->installTypeCount;
        break;
      case 'z': s.ignoreNonFatalErrors = true; break;
    }
  }
  if (line->installTypeCount >= 2)
    logLine("Warning: install type has been specified multiple times");
  // Tested after the loop because -s may stand anywhere among the options; removing needs no
  // package.
  if (line->command == 'i' && s.qbkPackage.empty()) {
    logLine("Error: an QBK file is required to install or upgrade");
    return usage();
  }
  return 0;
}

}  // namespace oxa
