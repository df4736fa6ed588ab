// What the SSL environment's sources share.
#pragma once

namespace qor::security {

// Frees the cached peer id; the caller holds the write lock.
void dropPeerId(void);

}  // namespace qor::security
