// The two member streams of the archive reader (stored and deflated), internal to it.
#pragma once

#include <memory>

#include "scanner/installer/zip_file.h"

namespace oxa {

// A stream over the member's bytes in the open archive, or NULL for an unsupported method.
std::unique_ptr<InputStream> makeMemberStream(std::shared_ptr<sys::Fd> archive,
                                              const ZipEntry &entry);

}  // namespace oxa
