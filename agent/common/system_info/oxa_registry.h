// The registry reader of initOXAinfo over an open stream (internal to the module and its fuzz
// target).
#pragma once

#include <stdio.h>

namespace qor::system_info {

// Reads registry lines until both keys were found; OXAcfgDir set from the first home directory.
// 0 when one was found, 1 otherwise.
int readOxaRegistry(FILE *file);

}  // namespace qor::system_info
