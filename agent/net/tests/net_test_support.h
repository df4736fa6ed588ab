// Small helpers of the protocol tests: owned string buffers and feeding a scripted Stream.
#pragma once

#include <memory>
#include <string>

#include "agent/common/utility/stream/tests/fake_stream.h"
#include "agent/net/string_buffer.h"

namespace qor::test {

using BufferPtr = std::unique_ptr<StringBuffer, void (*)(StringBuffer *)>;

inline BufferPtr newBuffer(int32_t size) {
  return BufferPtr(newStringBuffer(size), freeStringBuffer);
}

// Scripts the bytes for reading: whole (chunk 0) or in pieces of chunk bytes.
inline void feed(FakeStream &s, const std::string &data, size_t chunk) {
  if (chunk == 0) {
    if (!data.empty()) s.deliver(data);
    return;
  }
  for (size_t i = 0; i < data.size(); i += chunk) s.deliver(data.substr(i, chunk));
}

}  // namespace qor::test
