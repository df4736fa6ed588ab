// Fuzzes the table checker and the converters: the input is a flags byte, a table image and a
// text. Any table the loader accepts must convert any text without reading outside the image,
// and a conversion in pieces must give what one call gives.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "lqs/lqs_codeset.h"
#include "lqs/lqs_codeset_internal.h"
#include "lqs/lqs_table_format.h"
#include "lqs/tests/piecewise.h"

namespace {

// Layout: flags, 2 bytes of table length beyond the minimum, the table, the text.
struct Input {
  uint8_t flags = 0;
  std::string table, text;
};

Input split(const uint8_t *data, size_t size) {
  Input in;
  if (size < 3) return in;
  in.flags = data[0];
  const size_t want = LQS_TBL_MIN_SIZE + (data[1] | (data[2] << 8));
  data += 3, size -= 3;
  if (size >= LQS_TBL_MIN_SIZE) {
    const size_t n = want < size ? want : size;
    in.table.assign(reinterpret_cast<const char *>(data), n);
    data += n, size -= n;
  }
  in.text.assign(reinterpret_cast<const char *>(data), size);
  return in;
}

// A conversion from a reset state in pieces (sizes from a counter seeded by the flags) must
// give what one call gives.
template <class S, class D>
void check(lqs_cs_t h, lqs_test::RestartFn<S, D> fn, const std::basic_string<S> &in, bool flush,
           uint8_t flags) {
  h->from_state = h->to_state = 0;
  const auto one = lqs_test::convert(h, fn, in, flush);
  h->from_state = h->to_state = 0;
  unsigned counter = flags;
  const auto many = lqs_test::convert(h, fn, in, flush, [&counter] {
    counter = counter * 1103515245u + 12345u;
    return counter >> 16;
  });
  if (!(one == many)) abort();
}

void convert_all(lqs_cs_t h, const std::string &text, uint8_t flags) {
  std::basic_string<lqs_ucs2_t> units(text.size() / 2, 0);
  memcpy(&units[0], text.data(), units.size() * 2);
  check<char, char>(h, lqs_to_utf8_r, text, false, flags);
  check<char, lqs_ucs2_t>(h, lqs_to_ucs2_r, text, false, flags);
  check<char, char>(h, lqs_from_utf8_r, text, true, flags);
  check<lqs_ucs2_t, char>(h, lqs_from_ucs2_r, units, true, flags);

  // Whole-string calls into a small destination, NUL-terminated or not.
  const int size = flags & 15;
  const int len = (flags & 8) ? -1 : static_cast<int>(text.size());
  const std::string z = text + '\0';
  char out[16];
  lqs_ucs2_t uout[16];
  units.push_back(0);
  if (lqs_to_utf8(h, z.c_str(), len, out, size) > size) abort();
  if (lqs_from_utf8(h, z.c_str(), len, out, size) > size) abort();
  if (lqs_to_ucs2(h, z.c_str(), len, uout, size) > size) abort();
  if (lqs_from_ucs2(h, units.data(), (flags & 8) ? -1 : static_cast<int>(units.size() - 1), out,
                    size) > size)
    abort();
  int n = 0;
  lqs_free(lqs_tou_alloc(h, text.data(), static_cast<int>(text.size()), &n));
  lqs_free(lqs_fromu_alloc(h, text.data(), static_cast<int>(text.size()), &n));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const Input in = split(data, size);
  if (in.table.empty()) {
    convert_all((in.flags & 1) ? utf8_cs : os_cs, in.text, in.flags);
    return 0;
  }
  // An exact-size copy, so the sanitizers see any read beyond the image.
  unsigned char *image = static_cast<unsigned char *>(malloc(in.table.size()));
  if (image == nullptr) return 0;
  memcpy(image, in.table.data(), in.table.size());
  lqs_cs_t h = lqs::detail::handle_from_image(image, static_cast<int32_t>(in.table.size()));
  if (h == nullptr) return 0;
  convert_all(h, in.text, in.flags);
  lqs_cs_t dup = lqs_dup_handle(h);
  lqs_cs_free(h);
  if (dup != nullptr) convert_all(dup, in.text, static_cast<uint8_t>(in.flags ^ 0x58));
  lqs_cs_free(dup);
  return 0;
}
