// The three converters the benchmark compares: this library, the C library's iconv and ICU,
// each behind the same call shape.
#pragma once

#include <stddef.h>

#include <functional>
#include <memory>
#include <string>

namespace qor::bench {

// Converts one whole piece into `out` (room bytes); the bytes written, or kFailed when the
// converter reports bad or unmappable input.
using Convert = std::function<size_t(const std::string &in, char *out, size_t room)>;
const size_t kFailed = static_cast<size_t>(-1);

// The four conversions of one implementation for one code set (UCS-2 text travels as bytes in
// host order). Directions: UTF-8 to UCS-2, UCS-2 to UTF-8, UTF-8 to the code set, back.
struct Peer {
  std::string name;
  Convert utf8ToUcs2, ucs2ToUtf8, utf8ToCodeSet, codeSetToUtf8;
};

// codeSet names this library's table, iconv's and ICU's name of the same code set. Each returns
// nullptr with a message on stderr when the code set cannot be opened.
std::unique_ptr<Peer> libraryPeer(const std::string &codeSet);
std::unique_ptr<Peer> iconvPeer(const std::string &codeSet);
std::unique_ptr<Peer> icuPeer(const std::string &codeSet);

}  // namespace qor::bench
