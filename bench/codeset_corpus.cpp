// Corpus generation from a fixed-seed generator and a repertoire taken from the C library.
#include "bench/codeset_corpus.h"

#include <iconv.h>
#include <stdint.h>

namespace qor::bench {
namespace {

// xorshift64*: the same sequence everywhere.
class Random {
 public:
  // The result lies in 0 to bound - 1 and comes from the high 32 bits of the product. The bound
  // must not be zero, because it is the divisor of the remainder.
  uint32_t next(uint32_t bound) {
    state_ ^= state_ >> 12;
    state_ ^= state_ << 25;
    state_ ^= state_ >> 27;
    return static_cast<uint32_t>((state_ * 0x2545F4914F6CDD1DULL) >> 32) % bound;
  }

 private:
  // The seed must be nonzero: the shifts and xors turn a zero state into zero again, and the
  // sequence would never leave it.
  uint64_t state_ = 0x9E3779B97F4A7C15ULL;
};

// Covers one to three bytes, enough for the callers here, whose highest character is 0x9FA5. For
// example, 0x3042 takes the last branch and gives E3 81 82.
void appendUtf8(std::string &out, uint32_t ch) {
  if (ch < 0x80) {
    out.push_back(static_cast<char>(ch));
  } else if (ch < 0x800) {
    out.push_back(static_cast<char>(0xC0 | ch >> 6));
    out.push_back(static_cast<char>(0x80 | (ch & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | ch >> 12));
    out.push_back(static_cast<char>(0x80 | (ch >> 6 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (ch & 0x3F)));
  }
}

// Whether iconv can write the character in the code set.
bool encodable(iconv_t cd, uint32_t ch) {
  std::string in;
  appendUtf8(in, ch);
  char out[16];
  char *inp = &in[0], *outp = out;
  size_t inLeft = in.size(), outLeft = sizeof out;
  // The descriptor is reused for thousands of characters, so it goes back to its initial state
  // before each one and a failed attempt cannot affect the next.
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  return iconv(cd, &inp, &inLeft, &outp, &outLeft) != static_cast<size_t>(-1);
}

// Ideographs of the unified block that both Shift_JIS and GB2312 hold.
std::vector<uint32_t> sharedIdeographs() {
  std::vector<uint32_t> list;
  iconv_t sjis = iconv_open("SHIFT_JIS", "UTF-8");
  iconv_t gb = iconv_open("EUC-CN", "UTF-8");
  for (uint32_t ch = 0x4E00; ch <= 0x9FA5; ch++) {
    // If either descriptor failed to open, nothing is added and the fallback below supplies the
    // list.
    if (sjis != reinterpret_cast<iconv_t>(-1) && gb != reinterpret_cast<iconv_t>(-1) &&
        encodable(sjis, ch) && encodable(gb, ch)) {
      list.push_back(ch);
    }
  }
  if (sjis != reinterpret_cast<iconv_t>(-1)) iconv_close(sjis);
  if (gb != reinterpret_cast<iconv_t>(-1)) iconv_close(gb);
  // The list must not be empty, since makeCorpus passes its size as the bound of next(). The
  // fallback is the first 256 characters of the block.
  if (list.empty()) {
    for (uint32_t ch = 0x4E00; ch < 0x4F00; ch++) list.push_back(ch);
  }
  return list;
}

const char *const kWords[] = {
    "inventory", "software", "agent", "server", "scan", "report", "usage", "license", "host",
    "upload", "schedule", "command", "the", "and", "of", "data", "file", "system", "version",
    "status", "Zeitplan", "Übersicht", "données", "réseau", "año", "configuración", "café",
    "Größe", "français", "naïve", "señal", "smørrebrød", "déjà", "über", "niño", "Ärger"};
const uint32_t kPunctuation[] = {',', '.', ';', ':', '!', '(', ')', '-'};

}  // namespace

std::string makeCorpus(size_t bytes) {
  // The scan over the whole block runs once per process, while the generator is new in each call.
  // A shorter corpus is therefore the beginning of a longer one, apart from the cut at its end.
  static const std::vector<uint32_t> ideographs = sharedIdeographs();
  Random random;
  std::string text;
  size_t lineStart = 0;
  while (text.size() < bytes) {
    if (random.next(100) < 55) {
      text += kWords[random.next(sizeof kWords / sizeof kWords[0])];
    } else {
      uint32_t run = 2 + random.next(6);
      for (uint32_t i = 0; i < run; i++) {
        uint32_t pick = random.next(10);
        if (pick < 3) {
          // The + 1 makes the upper end reachable: 0x3093 - 0x3041 + 1 gives 83 characters.
          appendUtf8(text, 0x3041 + random.next(0x3093 - 0x3041 + 1));  // hiragana
        } else if (pick < 4) {
          appendUtf8(text, 0x30A1 + random.next(0x30F6 - 0x30A1 + 1));  // katakana
        } else {
          appendUtf8(text, ideographs[random.next(static_cast<uint32_t>(ideographs.size()))]);
        }
      }
    }
    if (random.next(8) == 0) {
      // The bound 8 is the number of entries in kPunctuation and must change with it.
      text.push_back(static_cast<char>(kPunctuation[random.next(8)]));
    }
    // Line length is counted in bytes, so a line of three-byte characters breaks after fewer
    // characters than a Latin one.
    if (text.size() - lineStart > 72) {
      text.push_back('\n');
      lineStart = text.size();
    } else {
      text.push_back(' ');
    }
  }
  // Cut back to a whole character.
  size_t end = bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) end--;
  // The loop above may read text[end] at end == bytes, because the text holds at least that many
  // bytes and a string can be read at its size. With bytes = 10 and a three-byte character
  // starting at 8, end moves from 10 to 8.
  text.resize(end);
  return text;
}

std::vector<std::string> splitUtf8(const std::string &text, size_t size) {
  std::vector<std::string> pieces;
  for (size_t at = 0; at < text.size();) {
    // The size must hold the longest character, or end falls back to at and the loop makes no
    // progress. With size 3, a one-byte, a three-byte and a one-byte character become three
    // pieces: end first lands on index 3, inside the middle character, and steps back to 1.
    size_t end = at + size < text.size() ? at + size : text.size();
    while (end < text.size() && end > at && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
      end--;
    }
    pieces.push_back(text.substr(at, end - at));
    at = end;
  }
  return pieces;
}

}  // namespace qor::bench
