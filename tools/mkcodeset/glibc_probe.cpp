// Single-character conversions through iconv, decoded from and encoded to UCS-4LE.
#include "tools/mkcodeset/glibc_probe.h"

#include <errno.h>

#include <stdexcept>

namespace mkcodeset {
namespace {

// Wraps a pair of iconv descriptors, one per direction, and reuses them for many small
// conversions. Each call first resets its descriptor, converts, then flushes what iconv still
// holds, so no call depends on the one before. UCS-4LE fixes the byte order, which lets characters
// be packed and unpacked by shifts on any host.
const char kUcs4[] = "UCS-4LE";
const size_t kOutRoom = 64;

iconv_t openOrThrow(const char *to, const char *from, const std::string &codeSet) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    throw std::runtime_error("iconv_open cannot convert between " + codeSet + " and " + kUcs4);
  }
  return cd;
}

}  // namespace

GlibcProbe::GlibcProbe(const std::string &codeSet)
    : codeSet_(codeSet),
      fromUcs_(openOrThrow(codeSet.c_str(), kUcs4, codeSet)),
      toUcs_(reinterpret_cast<iconv_t>(-1)) {
  // A constructor that throws never runs its destructor, so the descriptor already opened must be
  // closed here.
  try {
    toUcs_ = openOrThrow(kUcs4, codeSet.c_str(), codeSet);
  } catch (...) {
    iconv_close(fromUcs_);
    throw;
  }
}

GlibcProbe::~GlibcProbe() {
  iconv_close(fromUcs_);
  iconv_close(toUcs_);
}

bool GlibcProbe::fromUcs(char32_t ch, std::string &bytes) {
  unsigned char in[4] = {static_cast<unsigned char>(ch), static_cast<unsigned char>(ch >> 8),
                         static_cast<unsigned char>(ch >> 16), static_cast<unsigned char>(ch >> 24)};
  char out[kOutRoom];
  char *inp = reinterpret_cast<char *>(in);
  size_t inLeft = sizeof in;
  char *outp = out;
  size_t outLeft = sizeof out;
  iconv(fromUcs_, nullptr, nullptr, nullptr, nullptr);
  // The second call, without input, writes any closing shift sequence and buffered output; without
  // it a stateful code set's bytes would lack their final shift.
  if (iconv(fromUcs_, &inp, &inLeft, &outp, &outLeft) == static_cast<size_t>(-1) ||
      iconv(fromUcs_, nullptr, nullptr, &outp, &outLeft) == static_cast<size_t>(-1)) {
    return false;
  }
  bytes.assign(out, outp);
  return true;
}

ProbeResult GlibcProbe::toUcs(const std::string &bytes, std::u32string &chars) {
  chars.clear();
  char *inp = const_cast<char *>(bytes.data());
  size_t inLeft = bytes.size();
  unsigned char out[4 * kOutRoom];
  char *outp = reinterpret_cast<char *>(out);
  size_t outLeft = sizeof out;
  iconv(toUcs_, nullptr, nullptr, nullptr, nullptr);
  if (iconv(toUcs_, &inp, &inLeft, &outp, &outLeft) == static_cast<size_t>(-1)) {
    return errno == EINVAL ? ProbeResult::Incomplete : ProbeResult::Invalid;
  }
  // Some converters hold a character back in case a combining one follows; the flush brings it
  // out.
  if (iconv(toUcs_, nullptr, nullptr, &outp, &outLeft) == static_cast<size_t>(-1)) {
    return ProbeResult::Invalid;
  }
  size_t produced = sizeof out - outLeft;
  for (size_t i = 0; i + 4 <= produced; i += 4) {
    chars.push_back(static_cast<char32_t>(out[i] | out[i + 1] << 8 | out[i + 2] << 16 |
                                          static_cast<uint32_t>(out[i + 3]) << 24));
  }
  return ProbeResult::Ok;
}

char32_t GlibcProbe::toOneUcs(const std::string &bytes, ProbeResult &result) {
  std::u32string chars;
  result = toUcs(bytes, chars);
  // Empty input converts as Ok with no characters, so the count has to be checked as well.
  if (result == ProbeResult::Ok && chars.size() != 1) {
    result = ProbeResult::Invalid;
  }
  return result == ProbeResult::Ok ? chars[0] : 0;
}

}  // namespace mkcodeset
