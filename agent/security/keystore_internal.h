// What the keystore manager's sources share.
#pragma once

#include "agent/security/key_database.h"

namespace qor::security {

// Whether something (a link too) is at the path.
bool pathExists(const char *path);
// Logs text as an error, closes the database object (NULL allowed) and gives -2.
int failWith(KeyDatabase *database, const char *text);

}  // namespace qor::security
