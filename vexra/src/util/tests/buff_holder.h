// A string buffer that a test owns: released at the end of the test, content as a std::string.
#pragma once

#include <string>

#include "vexra/src/util/cxstringbuff.h"

namespace vxu_test {

struct Buff {
  CxStringBuff b{};
  Buff() = default;
  Buff(const Buff &) = delete;
  Buff &operator=(const Buff &) = delete;
  ~Buff() { CxStringBuffDiscard(&b); }
  std::string str() const { return b.data == nullptr ? std::string() : std::string(b.data, static_cast<size_t>(b.length)); }
};

}  // namespace vxu_test
