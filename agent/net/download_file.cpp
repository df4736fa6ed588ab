// Downloads through a temporary file and a rename.
#include "agent/net/download_file.h"

#include <string.h>

#include "agent/common/utility/zyl_files.h"
#include "agent/net/net_limits.h"

// Collects a download in a file named path plus a suffix, then renames it onto the path. After
// open, write appends through the buffer until commit or discard ends the transfer. A non-null
// buffer_ marks a transfer in progress and close clears it, so discard after commit leaves the
// finished file alone.
bool DownloadFile::open(const char *path) {
  discard();
  path_ = path;
  temp_ = path_ + kDownloadTempSuffix;
  written_ = 0;
  file_ = newFileStream(temp_.c_str(), static_cast<int32_t>(temp_.size()), ZYL_FILE_REPLACE);
  if (file_ == nullptr) return false;
  buffer_ = initBufferStream(1, kDownloadBufferSize, file_);  // opens the file
  if (buffer_ == nullptr) {
    closeFileStream(file_);
    file_ = nullptr;
    zyl_fremove(temp_.c_str());
    return false;
  }
  return true;
}

bool DownloadFile::write(const void *data, int32_t length) {
  if (buffer_ == nullptr) return false;
  if (length == 0) return true;
  if (writeBufferStr(buffer_, data, length) != length) return false;
  written_ += length;
  return true;
}

// Needs a non-null buffer_, which both callers check. A failed flush does not stop the closing, so
// both streams are given up either way.
bool DownloadFile::close() {
  bool ok = flushBufferedStream(buffer_) >= 0;
  if (closeBufferedStream(buffer_) != 0) ok = false;
  closeFileStream(file_);
  buffer_ = nullptr;
  file_ = nullptr;
  return ok;
}

bool DownloadFile::commit() {
  if (buffer_ == nullptr) return false;
  bool ok = close();
  // The mode is set before the rename, so the file does not appear under its own name with another
  // mode.
  if (ok && zyl_chmod(temp_.c_str(), kDownloadFileMode) != 0) ok = false;
  if (ok && zyl_frename(temp_.c_str(), path_.c_str()) != 0) ok = false;
  if (!ok) zyl_fremove(temp_.c_str());
  return ok;
}

void DownloadFile::discard() {
  if (buffer_ == nullptr) return;
  close();
  zyl_fremove(temp_.c_str());
}
