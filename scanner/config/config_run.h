// One run of the configurator, from its options to its exit status.
#pragma once

namespace oxaconfig {

// The exit status: 0 when every step that ran succeeded; 1 to 4 for missing options; -1 when
// the registry could not be read; else the first failing step's status.
[[nodiscard]] int runConfigurator(int argc, const char *const *argv);

}  // namespace oxaconfig
