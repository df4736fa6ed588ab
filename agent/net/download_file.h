// A file that receives a download under a temporary name beside its own and takes its own name
// only once the download is complete, so a cut download never looks like a whole file.
#pragma once

#include <stdint.h>

#include <string>

#include "agent/common/utility/stream/stream.h"

class DownloadFile {
 public:
  DownloadFile() = default;
  ~DownloadFile() { discard(); }
  DownloadFile(const DownloadFile &) = delete;
  DownloadFile &operator=(const DownloadFile &) = delete;

  // Creates the temporary file (an old one is replaced); false when it cannot be made.
  [[nodiscard]] bool open(const char *path);
  [[nodiscard]] bool write(const void *data, int32_t length);
  // Writes out what is buffered, closes, sets mode 0644 and renames onto the path.
  [[nodiscard]] bool commit();
  // Closes and removes the temporary file; nothing for a committed or unopened file.
  void discard();
  int64_t written() const { return written_; }

 private:
  bool close();
  std::string path_, temp_;
  Stream *file_ = nullptr;
  BufferedStream *buffer_ = nullptr;
  int64_t written_ = 0;
};
