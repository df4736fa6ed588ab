// Buffered reads, writes, flushes and the token reader over a scripted Stream.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agent/common/utility/stream/stream.h"
#include "agent/common/utility/stream/tests/fake_stream.h"

namespace {

using qor::test::FakeStream;

// Runs a BufferedStream over a scripted FakeStream and checks results, held bytes and the calls
// that reach the wrapped Stream. Each test queues deliveries and failures or limits the writes,
// then drives the buffer, mostly through this guard, which opens it on construction and closes it
// on destruction. Closing reaches the wrapped Stream, so the FakeStream must be declared before
// the guard and outlive it. The tokenizer is covered by a table of cases that run through one
// parameterized test, which finally reads the rest of the data to show what was consumed.
struct Buffered {
  explicit Buffered(FakeStream &fake, int32_t capacity = 16)
      : b(initBufferStream(capacity, 1, fake.stream())) {}
  ~Buffered() { closeBufferedStream(b); }
  BufferedStream *b;
};

// Collects bytes until a call gives 0 or less and passes that result out through last. The chunk
// must be positive, because a request for 0 bytes returns 0 and would end the loop at once.
std::string readAll(BufferedStream *b, int32_t chunk, int32_t *last) {
  std::string out;
  std::vector<char> buf(static_cast<size_t>(chunk));
  for (;;) {
    int32_t n = readBufferStr(b, buf.data(), chunk);
    if (n <= 0) {
      *last = n;
      return out;
    }
    out.append(buf.data(), static_cast<size_t>(n));
  }
}

TEST(BufferedStreamOpen, OpensTheStreamAndClosesItWithoutFreeing) {
  FakeStream fake;
  BufferedStream *b = initBufferStream(4, 2, fake.stream());
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(fake.opens, 1);
  // 4 units of 2 bytes make 8 bytes of room, and the terminating zero sits one past them at index
  // 8.
  EXPECT_EQ(b->capacity, 8);
  EXPECT_EQ(b->data[8], '\0');
  EXPECT_EQ(closeBufferedStream(b), 0);
  EXPECT_EQ(fake.closes, 1);
  EXPECT_EQ(closeBufferedStream(nullptr), 0);

  // A failed open of the wrapped Stream gives no buffer, so there is nothing to close here.
  fake.openResult = -3;
  EXPECT_EQ(initBufferStream(4, 2, fake.stream()), nullptr);
}

TEST(BufferedStreamRead, ShortStreamGivesItsBytesThenTheEnd) {
  FakeStream fake;
  fake.deliver("abc");
  fake.deliver("defgh");
  Buffered s(fake, 4);
  char buf[32];
  // One call goes on across several refills of the 4-byte buffer, 3 + 5 bytes, and returns a short
  // count only because the data ends.
  EXPECT_EQ(readBufferStr(s.b, buf, 20), 8);
  EXPECT_EQ(std::string(buf, 8), "abcdefgh");
  int reads = fake.reads;
  EXPECT_EQ(readBufferStr(s.b, buf, 20), ZYL_STREAM_END);
  EXPECT_EQ(fake.reads, reads) << "the wrapped Stream is not read again after its end";
  // A request for nothing succeeds even though the end has already been recorded.
  EXPECT_EQ(readBufferStr(s.b, buf, 0), 0);
}

TEST(BufferedStreamRead, FailureIsKeptAndRepeated) {
  FakeStream fake;
  fake.fail(ZYL_STREAM_IO_ERROR);
  // Queued behind the failure, so it can arrive only if the Stream is read again.
  fake.deliver("never");
  Buffered s(fake);
  char buf[8];
  EXPECT_EQ(readBufferStr(s.b, buf, 8), ZYL_STREAM_IO_ERROR);
  EXPECT_EQ(readBufferStr(s.b, buf, 8), ZYL_STREAM_IO_ERROR);
  // The second call repeated the stored status instead of reading the Stream.
  EXPECT_EQ(fake.reads, 1);
  EXPECT_EQ(getStreamStatus(s.b), ZYL_STREAM_IO_ERROR);
  // Reset clears the stored failure, so the next read reaches the Stream and gets the 5 bytes
  // queued there.
  resetBufferedStream(s.b);
  EXPECT_EQ(readBufferStr(s.b, buf, 5), 5);
}

TEST(BufferedStreamRead, BytesBeforeAFailureAreDelivered) {
  FakeStream fake;
  fake.deliver("0123456789");
  fake.fail(ZYL_STREAM_IO_ERROR);
  Buffered s(fake, 4);
  int32_t last = 0;
  // The failure does not cut off bytes that came before it: all 10 are handed out, and only the
  // call after them reports the error.
  EXPECT_EQ(readAll(s.b, 3, &last), "0123456789");
  EXPECT_EQ(last, ZYL_STREAM_IO_ERROR);
}

TEST(BufferedStreamWrite, ExactFitStaysAndOneMoreFlushes) {
  FakeStream fake;
  Buffered s(fake, 4);
  EXPECT_EQ(writeBufferStr(s.b, "abcd", 4, 0), 4);
  EXPECT_EQ(fake.writes, 0);
  EXPECT_EQ(getStoredBytes(s.b), 4);
  // Discards the 4 held bytes without writing them, which is why only the bytes of the next write
  // show up in the fake.
  resetBufferedStream(s.b);

  // The fifth byte finds the buffer full, so the first four are flushed and it starts again at
  // index 0.
  EXPECT_EQ(writeBufferStr(s.b, "abcde", 5, 0), 5);
  EXPECT_EQ(fake.written, "abcd");
  EXPECT_EQ(getStoredBytes(s.b), 1);
  EXPECT_EQ(s.b->data[0], 'e');
}

TEST(BufferedStreamWrite, GrowFlagDoublesInsteadOfFlushing) {
  FakeStream fake;
  Buffered s(fake, 4);
  EXPECT_EQ(writeBufferStr(s.b, "0123456789", 10, 1), 10);
  // Doubling goes 4, 8, 16, the first capacity that holds 10 bytes; the terminating zero moves to
  // index 16 with it.
  EXPECT_EQ(s.b->capacity, 16);
  EXPECT_EQ(fake.writes, 0);
  EXPECT_EQ(std::string(s.b->data, 10), "0123456789");
  EXPECT_EQ(s.b->data[16], '\0');
}

TEST(BufferedStreamFlush, EmptyBufferWritesZeroBytes) {
  FakeStream fake;
  Buffered s(fake);
  // An empty flush still calls the Stream's write, with length 0, rather than returning early.
  EXPECT_EQ(flushBufferedStream(s.b), 0);
  EXPECT_EQ(fake.writes, 1);
  EXPECT_EQ(fake.lastWriteLength, 0);
}

TEST(BufferedStreamFlush, ShortWritesNeverLoseBytes) {
  // The most bytes the fake takes in one write: below, equal to and above the buffer's capacity of
  // 8.
  for (int32_t chunk : {1, 3, 7, 8, 100}) {
    SCOPED_TRACE(chunk);
    FakeStream fake;
    fake.writeChunk = chunk;
    Buffered s(fake, 8);
    std::string text;
    for (int i = 0; i < 203; ++i) text += static_cast<char>('a' + i % 26);
    EXPECT_EQ(writeBufferStr(s.b, text.data(), static_cast<int32_t>(text.size()), 0), 203);
    // 203 is 25 full buffers of 8 and 3 more, and a full buffer is flushed only when another byte
    // needs room.
    EXPECT_EQ(getStoredBytes(s.b), 3);
    // The result is the total over all partial writes, so it is 3 even when the fake takes one
    // byte at a time.
    EXPECT_EQ(flushBufferedStream(s.b), 3);
    EXPECT_EQ(fake.written, text);
    EXPECT_EQ(getStoredBytes(s.b), 0);
  }
}

TEST(BufferedStreamFlush, RefusalKeepsTheBytesNotTaken) {
  FakeStream fake;
  fake.writeChunk = 3;
  fake.writesBeforeFailure = 1;
  Buffered s(fake, 8);
  ASSERT_EQ(writeBufferStr(s.b, "abcdefgh", 8, 0), 8);
  // The first write takes "abc" and the second is refused, so 8 - 3 = 5 bytes stay for a later
  // flush.
  EXPECT_EQ(flushBufferedStream(s.b), ZYL_STREAM_IO_ERROR);
  EXPECT_EQ(fake.written, "abc");
  EXPECT_EQ(getStoredBytes(s.b), 5);

  fake.writesBeforeFailure = -1;
  fake.writeChunk = 100;
  // Continues with "defgh", so the fake ends up with each byte once and in order.
  EXPECT_EQ(flushBufferedStream(s.b), 5);
  EXPECT_EQ(fake.written, "abcdefgh");
}

TEST(BufferedStreamWrite, FlushFailureEndsTheWrite) {
  FakeStream fake;
  fake.writesBeforeFailure = 0;
  Buffered s(fake, 4);
  // The first 4 bytes fit the buffer before the flush fails, so the call reports them as taken
  // instead of the error.
  EXPECT_EQ(writeBufferStr(s.b, "abcdef", 6, 0), 4) << "bytes taken before the failed flush";
  // The buffer is still full, so the flush fails before any byte is taken and the error itself
  // comes back.
  EXPECT_EQ(writeBufferStr(s.b, "x", 1, 0), ZYL_STREAM_IO_ERROR);
  EXPECT_EQ(getStoredBytes(s.b), 4);
}

// --- tokenizer -----------------------------------------------------------------------------

struct TokenStep {
  int32_t result;
  // Compared only when result is positive, that is, when a delimiter was found.
  std::string token;
};

struct TokenCase {
  const char *name;
  // Each piece is queued as a delivery of its own, which lets a case split a delimiter between two
  // reads.
  std::vector<std::string> pieces;
  std::string d1, d2;
  int32_t capacity;
  int32_t tokenSize;
  int32_t mode;
  std::vector<TokenStep> steps;
  std::string restAfter;  // what readBufferStr gives after the steps
};

// GoogleTest finds this by argument lookup and prints the case name instead of the raw bytes of
// the struct.
void PrintTo(const TokenCase &c, std::ostream *os) { *os << c.name; }

class Tokenize : public testing::TestWithParam<TokenCase> {};

TEST_P(Tokenize, Steps) {
  const TokenCase &c = GetParam();
  FakeStream fake;
  for (const std::string &p : c.pieces) fake.deliver(p);
  Buffered s(fake, c.capacity);
  // Finding d1 gives result 1 and finding d2 gives 2, but tokenizeStream takes d2 first, so the
  // order of the arguments matters.
  BufferDelimiter d1{c.d1.data(), static_cast<int32_t>(c.d1.size())};
  BufferDelimiter d2{c.d2.data(), static_cast<int32_t>(c.d2.size())};
  // One byte more than the tokenizer is told about; it must still be 'X' after every step.
  std::vector<char> data(static_cast<size_t>(c.tokenSize) + 1, 'X');
  for (size_t i = 0; i < c.steps.size(); ++i) {
    SCOPED_TRACE(i);
    // Starts at -1, so a found token whose length was never set cannot pass for an empty one.
    TokenBuffer token{data.data(), -1, c.tokenSize};
    int32_t rc = tokenizeStream(s.b, d2, d1, &token, c.mode);
    EXPECT_EQ(rc, c.steps[i].result);
    if (rc > 0) {
      EXPECT_EQ(std::string(data.data(), static_cast<size_t>(token.used)), c.steps[i].token);
    }
    EXPECT_EQ(data[static_cast<size_t>(c.tokenSize)], 'X') << "nothing written past the buffer";
  }
  int32_t last = 0;
  // Reads on through the same buffer, so bytes the tokenizer lost or consumed by mistake show up
  // as a difference here.
  EXPECT_EQ(readAll(s.b, 5, &last), c.restAfter);
}

const int32_t kTake = 0;
// A result of -2 may be followed by success: "ab\r" holds no full delimiter, and the next call
// reads "\ncd" and returns 1 with "ab". When a consumed token came before, as in "x\nab\r", the
// call after it refills by itself and returns 1 directly. With a capacity of 4 and no delimiter
// the result becomes -1 once the buffer is full, yet all bytes stay readable. A 3-byte token fits
// a size of 3, so no room is needed for a terminating zero.
INSTANTIATE_TEST_SUITE_P(
    Table, Tokenize,
    testing::Values(
        TokenCase{"CrLf", {"ab\r\ncd"}, "\r\n", "\n", 16, 8, kTake, {{1, "ab"}}, "cd"},
        TokenCase{"Lf", {"ab\ncd"}, "\r\n", "\n", 16, 8, kTake, {{2, "ab"}}, "cd"},
        TokenCase{"Lines",
                  {"a\r\nbb\nccc\r\n"},
                  "\r\n",
                  "\n",
                  16,
                  8,
                  kTake,
                  {{1, "a"}, {2, "bb"}, {1, "ccc"}, {0, ""}},
                  ""},
        TokenCase{"Peek",
                  {"ab\ncd"},
                  "\r\n",
                  "\n",
                  16,
                  8,
                  TOKENIZE_PEEK,
                  {{2, "ab"}, {2, "ab"}},
                  "ab\ncd"},
        TokenCase{"EmptyToken", {"\r\nx"}, "\r\n", "\n", 16, 8, kTake, {{1, ""}}, "x"},
        TokenCase{"ShorterCompletesFirst",
                  {"ab\r\n\r\nc"},
                  "\r\n\r\n",
                  "\r\n",
                  16,
                  8,
                  kTake,
                  {{2, "ab"}, {2, ""}},
                  "c"},
        TokenCase{"SplitAcrossRefill",
                  {"ab\r", "\ncd"},
                  "\r\n",
                  "\n",
                  16,
                  8,
                  kTake,
                  {{-2, ""}, {1, "ab"}},
                  "cd"},
        TokenCase{"SplitAfterConsumedToken",
                  {"x\nab\r", "\ncd"},
                  "\r\n",
                  "\n",
                  8,
                  8,
                  kTake,
                  {{2, "x"}, {1, "ab"}},
                  "cd"},
        TokenCase{"FullBufferWithoutDelimiter",
                  {"abcdefgh\n"},
                  "\r\n",
                  "\n",
                  4,
                  8,
                  kTake,
                  {{-2, ""}, {-1, ""}, {-1, ""}},
                  "abcdefgh\n"},
        TokenCase{"TokenLongerThanBuffer",
                  {"abcd\n"},
                  "\r\n",
                  "\n",
                  16,
                  3,
                  kTake,
                  {{-1, ""}, {-1, ""}},
                  "abcd\n"},
        TokenCase{
            "TokenFillsBufferExactly", {"abc\n"}, "\r\n", "\n", 16, 3, kTake, {{2, "abc"}}, ""},
        TokenCase{"EndOfData", {}, "\r\n", "\n", 16, 8, kTake, {{0, ""}, {-2, ""}}, ""},
        TokenCase{"RestWithoutDelimiterAtEnd",
                  {"ab"},
                  "\r\n",
                  "\n",
                  16,
                  8,
                  kTake,
                  {{-2, ""}, {0, ""}, {-2, ""}},
                  "ab"}),
    [](const testing::TestParamInfo<TokenCase> &info) { return std::string(info.param.name); });

TEST(TokenizeFailure, ReadErrorIsKeptInTheStatus) {
  FakeStream fake;
  fake.fail(ZYL_STREAM_IO_ERROR);
  Buffered s(fake);
  char data[8];
  TokenBuffer token{data, 0, 8};
  BufferDelimiter lf{"\n", 1};
  // The same delimiter serves for both arguments, since the read fails before there is anything to
  // search.
  EXPECT_EQ(tokenizeStream(s.b, lf, lf, &token, 0), ZYL_STREAM_IO_ERROR);
  EXPECT_EQ(getStreamStatus(s.b), ZYL_STREAM_IO_ERROR);
  // The read error is returned once; afterwards the call reports only that no delimiter is
  // buffered, so a caller has to ask getStreamStatus for the cause.
  EXPECT_EQ(tokenizeStream(s.b, lf, lf, &token, 0), ZYL_TOKEN_NO_DELIMITER);
  EXPECT_EQ(fake.reads, 1);
}

}  // namespace
