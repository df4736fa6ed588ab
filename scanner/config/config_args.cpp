// The configurator's options: each a letter in the second character of an argument, followed by
// its value as the next argument.
#include <string.h>

#include "scanner/config/config_settings.h"

namespace oxaconfig {

namespace {

std::optional<std::string> *textOption(Settings &s, char letter) {
  switch (letter) {
    case 'b': return &s.oxaBuildDateStr;
    case 'c': return &s.oxaRegistryFileName;
    case 'h': return &s.oxaDestinationDirectory;
    case 'l': return &s.logPropertiesFileName;
    case 'v': return &s.oxaVersionStr;
    default: return nullptr;
  }
}

bool *flagOption(Settings &s, char letter) {
  switch (letter) {
    case 'i': return &s.oxaInstall;
    case 'p': return &s.oxaIsmpInstall;
    case 'r': return &s.oxaSingleUserMode;
    case 's': return &s.oxaQbkInstall;
    case 'u': return &s.oxaUpgrade;
    default: return nullptr;
  }
}

}  // namespace

int initArgs(int argc, const char *const *argv, Settings &settings) {
  if (argc < 2) return 1;
  for (int i = 1; i < argc; ++i) {
    // The first character is not looked at; an empty argument has no letter.
    const char *argument = argv[i];
    char letter = argument[0] == '\0' ? '\0' : argument[1];
    std::optional<std::string> *text = textOption(settings, letter);
    bool *flag = flagOption(settings, letter);
    // An option without a value (the last argument) is ignored.
    if ((text == nullptr && flag == nullptr) || i + 1 >= argc) continue;
    const char *value = argv[++i];
    if (text != nullptr) {
      *text = value;
    } else if (strcmp(value, "true") == 0) {
      *flag = true;
    }
  }
  int missing = 0;
  for (const std::optional<std::string> *required :
       {&settings.oxaRegistryFileName, &settings.oxaDestinationDirectory,
        &settings.logPropertiesFileName, &settings.oxaVersionStr}) {
    if (!required->has_value()) ++missing;
  }
  return missing;
}

}  // namespace oxaconfig
