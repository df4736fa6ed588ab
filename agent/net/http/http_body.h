// The body of a POST as it is assembled: text in memory and, for uploads, files that are sent
// from disk at the end, so that a large upload is never held in memory. Its length is known
// before anything is sent.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "agent/common/utility/stream/stream.h"
#include "agent/net/string_buffer.h"

struct HttpBody {
  struct Segment {
    StringBuffer *text;  // NULL for a file
    std::string path;
    int64_t size;
  };
  std::vector<Segment> segments;
  int64_t size = 0;
};

HttpBody *newHttpBody();
void freeHttpBody(HttpBody *body);
// The write slot of a body's Stream: appends text; length, or -3 when memory runs out.
int32_t httpBodyWrite(void *body, const void *data, int32_t length, int32_t unused = 0);
// A Stream record that writes into the body (other slots empty); NULL when memory runs out.
Stream *newHttpBodyStream(HttpBody *body);

// Puts the file's bytes into what out writes: a body Stream takes the file by reference (its
// size now, its bytes when the body is sent); any other Stream gets the bytes copied through its
// write slot in pieces of kFileCopyChunk. 0, or -1 (the file cannot be read, a write failed).
[[nodiscard]] int appendFileToStream(Stream *out, const char *path);

// Sends the body: text through out; files straight to raw after flushing buffered (the buffer
// under out) when both are given, else through out too. -1 when a write fails or a file no
// longer has the size it had when it was taken.
[[nodiscard]] int sendHttpBody(const HttpBody *body, Stream *out, BufferedStream *buffered,
                               Stream *raw);
