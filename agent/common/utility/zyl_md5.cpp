// A plain MD5 and base64, the digest services until the communication layer provides its own.
#include <string.h>

#include "agent/common/utility/zyl_digest.h"

namespace {

// Computes MD5 digests and base64 text with no outside library. The digest function feeds every
// whole 64-byte block of the input to the mixing routine, then one or two padded blocks built on
// the stack, and writes out the four state words. The base64 function is independent of it and
// turns three bytes at a time into four characters. Neither keeps state between calls: the tables
// are constant and the working data is local.
const uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
const int kShift[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                        5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                        4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                        6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

// c must stay between 1 and 31, since a shift by 32 is undefined; the shift table holds 4 to 23.
uint32_t rotate(uint32_t x, int c) { return (x << c) | (x >> (32 - c)); }

// Reads exactly 64 bytes at p and folds them into state, so blocks must come in message order.
void block(uint32_t state[4], const unsigned char *p) {
  uint32_t m[16];
  // Assembling words byte by byte gives little-endian values on any host and needs no alignment of
  // p.
  for (int i = 0; i < 16; ++i)
    m[i] = uint32_t(p[4 * i]) | uint32_t(p[4 * i + 1]) << 8 | uint32_t(p[4 * i + 2]) << 16 |
           uint32_t(p[4 * i + 3]) << 24;
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  for (int i = 0; i < 64; ++i) {
    uint32_t f;
    int g;
    if (i < 16) {
      f = (b & c) | (~b & d);
      g = i;
    } else if (i < 32) {
      f = (d & b) | (~d & c);
      // Each group of 16 steps uses every word once in a different order; step 16 takes word 81 %
      // 16 = 1.
      g = (5 * i + 1) % 16;
    } else if (i < 48) {
      f = b ^ c ^ d;
      g = (3 * i + 5) % 16;
    } else {
      f = c ^ (b | ~d);
      g = (7 * i) % 16;
    }
    uint32_t next = d;
    d = c;
    c = b;
    // c has already taken the old b, and a is replaced only after this sum has used it.
    b = b + rotate(a + f + kSine[i] + m[g], kShift[i]);
    a = next;
  }
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
}

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

}  // namespace

int zylPlainMd5(const void *data, int32_t length, unsigned char *out) {
  if ((data == nullptr && length != 0) || length < 0 || out == nullptr) return -1;
  uint32_t state[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
  const unsigned char *p = static_cast<const unsigned char *>(data);
  size_t n = static_cast<size_t>(length);
  size_t whole = n / 64 * 64;
  for (size_t i = 0; i < whole; i += 64) block(state, p + i);
  unsigned char tail[128] = {};
  size_t rest = n - whole;
  // The guard keeps a null data pointer with length 0 away from memcpy.
  if (rest > 0) memcpy(tail, p + whole, rest);
  tail[rest] = 0x80;
  // The 0x80 byte and the 8-byte bit count need 9 bytes: a rest of 55 fits in one block, 56 takes
  // two.
  size_t tailBytes = rest < 56 ? 64 : 128;
  uint64_t bits = static_cast<uint64_t>(n) * 8;
  for (int i = 0; i < 8; ++i) tail[tailBytes - 8 + i] = static_cast<unsigned char>(bits >> (8 * i));
  for (size_t i = 0; i < tailBytes; i += 64) block(state, tail + i);
  for (int i = 0; i < 16; ++i) out[i] = static_cast<unsigned char>(state[i / 4] >> (8 * (i % 4)));
  return 0;
}

int zylPlainBase64(const void *data, unsigned length, unsigned capacity, char *out,
                   int32_t *encodedLength) {
  unsigned encoded = (length + 2) / 3 * 4;
  // Set before the capacity check, so a refused caller still learns the size needed.
  if (encodedLength != nullptr) *encodedLength = static_cast<int32_t>(encoded);
  if (capacity < encoded) return 2;
  const unsigned char *p = static_cast<const unsigned char *>(data);
  unsigned o = 0;
  for (unsigned i = 0; i < length; i += 3) {
    unsigned left = length - i;
    // Absent bytes count as zero and are not read: the single byte 0x4D gives indexes 19 and 16,
    // hence "TQ==".
    uint32_t v = uint32_t(p[i]) << 16 | (left > 1 ? uint32_t(p[i + 1]) << 8 : 0) |
                 (left > 2 ? uint32_t(p[i + 2]) : 0);
    out[o++] = kAlphabet[(v >> 18) & 63];
    out[o++] = kAlphabet[(v >> 12) & 63];
    out[o++] = left > 1 ? kAlphabet[(v >> 6) & 63] : '=';
    out[o++] = left > 2 ? kAlphabet[v & 63] : '=';
  }
  if (capacity > encoded) out[encoded] = '\0';
  return 0;
}
