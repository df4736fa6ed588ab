// Fuzz target: the token reader over a Stream that delivers the input in pieces. Whatever the
// delimiters, buffer sizes and pieces, the tokens with their delimiters and the bytes read
// around them must give back the input exactly.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>

#include "agent/common/utility/stream/stream.h"

namespace {

struct Pieces {
  const uint8_t *data;
  size_t size;
  size_t pos;
  size_t piece;
};

int32_t readPiece(void *impl, void *buffer, int32_t size, int32_t) {
  Pieces *p = static_cast<Pieces *>(impl);
  if (p->pos >= p->size) return ZYL_STREAM_END;
  size_t n = std::min({p->piece, p->size - p->pos, static_cast<size_t>(size)});
  memcpy(buffer, p->data + p->pos, n);
  p->pos += n;
  return static_cast<int32_t>(n);
}

int32_t openPiece(void *) { return 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 5) return 0;
  int32_t capacity = 1 + data[0] % 64;
  int32_t tokenSize = data[1] % 33;
  int32_t len1 = data[2] % 5, len2 = data[3] % 5;
  size_t piece = 1 + data[4] % 16;
  data += 5;
  size -= 5;
  if (size < static_cast<size_t>(len1 + len2)) return 0;
  std::string d1(reinterpret_cast<const char *>(data), static_cast<size_t>(len1));
  std::string d2(reinterpret_cast<const char *>(data + len1), static_cast<size_t>(len2));
  data += len1 + len2;
  size -= static_cast<size_t>(len1 + len2);

  Pieces pieces{data, size, 0, piece};
  Stream stream{&pieces, openPiece, readPiece, nullptr, nullptr, nullptr};
  BufferedStream *b = initBufferStream(capacity, 1, &stream);
  if (b == nullptr) abort();
  BufferDelimiter bd1{d1.data(), len1}, bd2{d2.data(), len2};
  std::string token(static_cast<size_t>(tokenSize) + 1, '\0');
  std::string rebuilt;
  int stalls = 0;
  for (size_t round = 0; round < 4 * size + 64; ++round) {
    TokenBuffer t{&token[0], -1, tokenSize};
    int32_t mode = (round % 7 == 3) ? TOKENIZE_PEEK : 0;
    int32_t rc = tokenizeStream(b, bd2, bd1, &t, mode);
    if (rc == 1 || rc == 2) {
      if (t.used < 0 || t.used > tokenSize) abort();
      if (mode != TOKENIZE_PEEK) {
        rebuilt.append(token.data(), static_cast<size_t>(t.used));
        rebuilt += rc == 1 ? d1 : d2;
      }
      stalls = 0;
      continue;
    }
    if (rc != ZYL_TOKEN_TOO_LONG && rc != ZYL_TOKEN_NO_DELIMITER && rc != ZYL_TOKEN_END) abort();
    if (rc == ZYL_TOKEN_NO_DELIMITER && getStreamStatus(b) == 0 && ++stalls < 2) continue;
    // No token to take: move on by one byte, or end when nothing is left.
    char c;
    if (readBufferStr(b, &c, 1) != 1) break;
    rebuilt += c;
    stalls = 0;
  }
  char rest[64];
  int32_t n;
  while ((n = readBufferStr(b, rest, sizeof rest)) > 0)
    rebuilt.append(rest, static_cast<size_t>(n));
  if (rebuilt != std::string(reinterpret_cast<const char *>(data), size)) abort();
  closeBufferedStream(b);
  return 0;
}
