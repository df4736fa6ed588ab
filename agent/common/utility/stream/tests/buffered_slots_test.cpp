// A BufferedStream presented as a Stream of its own, the way a request writer and a reply reader
// use it: the buffer functions sit in the slots and one buffer carries a whole exchange.
#include <gtest/gtest.h>

#include <string>

#include "agent/common/utility/stream/stream.h"
#include "agent/common/utility/stream/tests/fake_stream.h"

namespace {

using qor::test::FakeStream;

// The Stream over the buffer: no open slot (the wrapped Stream is already open), no destroy slot.
Stream overBuffer(BufferedStream *b) {
  return Stream{b, nullptr, readBufferStr, writeBufferStr, closeBufferedStream, nullptr};
}

std::string readThrough(Stream &s, int32_t chunk, int32_t *last) {
  std::string out;
  char buf[64];
  for (;;) {
    int32_t n = s.read(s.impl, buf, chunk, 0);
    if (n <= 0) {
      *last = n;
      return out;
    }
    out.append(buf, static_cast<size_t>(n));
  }
}

TEST(BufferedStreamSlots, RequestThenReplyThroughOneBuffer) {
  FakeStream fake;
  BufferedStream *b = initBufferStream(8, 1, fake.stream());
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(fake.opens, 1);
  Stream s = overBuffer(b);

  const std::string request = "POST /x HTTP/1.0\r\nContent-Length: 3\r\n\r\nabc";
  for (size_t at = 0; at < request.size(); at += 5) {
    std::string piece = request.substr(at, 5);
    ASSERT_EQ(s.write(s.impl, piece.data(), static_cast<int32_t>(piece.size()), 0),
              static_cast<int32_t>(piece.size()));
  }
  EXPECT_LT(fake.written.size(), request.size()) << "the tail waits in the buffer";
  int32_t held = static_cast<int32_t>(request.size() - fake.written.size());
  EXPECT_EQ(flushBufferedStream(b), held);
  EXPECT_EQ(fake.written, request);

  fake.deliver("HTTP/1.0 200 OK\r\n");
  fake.deliver("\r\nbody");
  int32_t last = 0;
  EXPECT_EQ(readThrough(s, 7, &last), "HTTP/1.0 200 OK\r\n\r\nbody");
  EXPECT_EQ(last, ZYL_STREAM_END);
  EXPECT_EQ(s.read(s.impl, &last, 1, 0), ZYL_STREAM_END) << "the end is kept";

  EXPECT_EQ(s.close(s.impl), 0);
  EXPECT_EQ(fake.closes, 1) << "closing the buffer closes the wrapped Stream";
}

// A file Stream reports most open failures with the system's (positive) error number.
TEST(BufferedStreamSlots, AnyNonZeroOpenResultGivesNoBuffer) {
  for (int32_t result : {int32_t{ZYL_STREAM_NO_FILE}, int32_t{ZYL_STREAM_IO_ERROR}, int32_t{13}}) {
    SCOPED_TRACE(result);
    FakeStream fake;
    fake.openResult = result;
    EXPECT_EQ(initBufferStream(8, 1, fake.stream()), nullptr);
    EXPECT_EQ(fake.opens, 1);
  }
}

}  // namespace
