// The stash file: a key database password kept beside the database, masked byte by byte.
#pragma once

#include <string>

#include "platform/kpzkit/src/common/ossl.h"

namespace kpz {

// The stash file of a key database: ".kdb" replaced by ".sth", else ".sth" appended.
std::string stashPathFor(const std::string &keyDbPath);

enum class StashResult { Ok, NotFound, Malformed, TooLong, Error };

[[nodiscard]] StashResult writeStash(const std::string &stashPath, const SecretBytes &password);
[[nodiscard]] StashResult readStash(const std::string &stashPath, SecretBytes &password);

}  // namespace kpz
