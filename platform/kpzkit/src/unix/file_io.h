// The toolkit's file access: whole-file reads with a size ceiling and durable whole-file
// replacement.
#pragma once

#include <string>
#include <vector>

namespace kpz {

enum class ReadResult { Ok, NotFound, TooLarge, Error };

// Reads a regular file whole (no more than maxBytes). Its own buffers, and what it read when it
// fails, are wiped: a file holding a secret may be read with it.
[[nodiscard]] ReadResult readWholeFile(const std::string &path, size_t maxBytes,
                                       std::vector<unsigned char> &out);

// Replaces path by the bytes: a new file beside it (mode 0600), written, synced, renamed over
// path, and the directory synced. On failure the old file is left as it was. 0 or an errno.
[[nodiscard]] int replaceFile(const std::string &path, const void *data, size_t length);

// Creates path with the bytes (mode 0600) only when it does not exist yet, through the same
// temporary file. 0, EEXIST, or another errno.
[[nodiscard]] int createFile(const std::string &path, const void *data, size_t length);

[[nodiscard]] bool fileExists(const std::string &path);

// Removes the file; 0 or an errno (ENOENT when there was none).
[[nodiscard]] int removeFile(const std::string &path);

}  // namespace kpz
