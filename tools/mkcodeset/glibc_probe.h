// Asks the C library's iconv how one code set maps single characters, in both directions.
#pragma once

#include <iconv.h>

#include <string>
#include <vector>

namespace mkcodeset {

// What iconv makes of one byte sequence.
enum class ProbeResult {
  Ok,          // converted completely
  Invalid,     // iconv refused the sequence (EILSEQ)
  Incomplete,  // the sequence is the beginning of a longer character (EINVAL)
};

// Two cached conversion descriptors between a code set and UCS-4.
class GlibcProbe {
 public:
  // Opens both directions; throws std::runtime_error naming the code set when iconv lacks it.
  explicit GlibcProbe(const std::string &codeSet);
  ~GlibcProbe();
  GlibcProbe(const GlibcProbe &) = delete;
  GlibcProbe &operator=(const GlibcProbe &) = delete;

  // The bytes of one character (any shift bytes included, the shift state closed at the end);
  // false when the code set cannot represent it.
  bool fromUcs(char32_t ch, std::string &bytes);
  // The characters of a byte sequence converted from the initial shift state.
  ProbeResult toUcs(const std::string &bytes, std::u32string &chars);
  // As toUcs, but Ok only when the sequence is exactly one character; that character or 0.
  char32_t toOneUcs(const std::string &bytes, ProbeResult &result);

  const std::string &codeSet() const { return codeSet_; }

 private:
  std::string codeSet_;
  iconv_t fromUcs_;
  iconv_t toUcs_;
};

}  // namespace mkcodeset
