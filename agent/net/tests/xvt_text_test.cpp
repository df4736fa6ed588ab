// Tests of the protocol's text layer: buffer growth, numbers, tokenizer, lines, escaping, tags.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "agent/common/utility/stream/tests/fake_stream.h"
#include "agent/net/tests/net_test_support.h"
#include "agent/net/xvt_text.h"

namespace {

using qor::test::BufferPtr;
using qor::test::FakeStream;
using qor::test::feed;
using qor::test::newBuffer;

// Checks the text layer from the bottom up: the growing buffer, number conversion, the tokenizer,
// line reading, escaping and table tags. Most tests are tables of input and expected result, so a
// row states one rule and a new edge case is a new row. Fake streams supply the awkward
// conditions, such as one byte per call or a failure after a set number of writes, and a buffer
// behind a Stream collects what the writers produce.
TEST(StringBufferTest, GrowsInWholeChunksAndServesAsWriteSlot) {
  BufferPtr buf = newBuffer(1024);
  std::string source(4096, 'a');
  ASSERT_EQ(appendString(buf.get(), source.data(), 1000), 1000);
  EXPECT_EQ(buf->capacity, 1024);
  // 1000 + 100 bytes no longer fit into 1024, so a second chunk is added.
  ASSERT_EQ(appendString(buf.get(), source.data(), 100), 100);
  EXPECT_EQ(buf->capacity, 2048);
  EXPECT_EQ(buf->chunkCount, 2);
  ASSERT_EQ(appendString(buf.get(), source.data(), 1000 + 2048), 3048);  // 1100 + 3048 bytes
  // 4148 bytes and the terminator need five chunks of 1024; one call may add several.
  EXPECT_EQ(buf->capacity, 5120);
  EXPECT_EQ(getSize(buf.get()), 4148);
  EXPECT_EQ(getString(buf.get())[4148], '\0');
  EXPECT_EQ(buf->cursor, buf->data + 4148);

  Stream out{buf.get(), nullptr, nullptr, appendString, nullptr, nullptr};
  resetBuffer(buf.get());
  // The result counts bytes after escaping: 1 + 6 for &vbar; + 1 + 2 for CR LF = 10.
  ASSERT_EQ(writeLineEncoded(&out, "a|b"), 10);
  EXPECT_STREQ(getString(buf.get()), "a&vbar;b\r\n");
}

TEST(NumberTextTest, StringToIntTable) {
  struct Row {
    const char *text;
    // Trailing text is ignored and a number too large is clamped to 2147483647. A zero is accepted
    // just where the text starts with the digit 0, so " 0", "+0" and "-0" are refused although "
    // 7" passes.
    int rc, value;
  } rows[] = {{"0", 1, 0},    {"42", 1, 42},  {"-17", 1, -17}, {" 7", 1, 7},  {"12ab", 1, 12},
              {"", -1, 0},    {" 0", -1, 0},  {"+0", -1, 0},   {"-0", -1, 0}, {"abc", -1, 0},
              {"00", 1, 0},   {"99999999999", 1, 2147483647}};
  for (const Row &r : rows) {
    SCOPED_TRACE(r.text);
    // Starts at a value no row expects, which shows that a refused text still stores 0.
    int v = -99;
    EXPECT_EQ(stringToInt(r.text, &v), r.rc);
    EXPECT_EQ(v, r.value);
  }
  char out[32];
  EXPECT_EQ(zylUInt64ToString(out, 18446744073709551615ull), 1);
  EXPECT_STREQ(out, "18446744073709551615");
}

TEST(TokenizerTest, SplitsAtWholeDelimiterAndLeavesTheRestAtTheCursor) {
  char text[] = "a,b,c";
  char *cursor = nullptr;
  EXPECT_STREQ(xvtstrtok(text, ",", &cursor), "a");
  EXPECT_STREQ(xvtstrtok(nullptr, ",", &cursor), "b");
  // No delimiter follows the last piece, so it is not returned as a token; the caller has to take
  // it from the cursor.
  EXPECT_EQ(xvtstrtok(nullptr, ",", &cursor), nullptr);
  EXPECT_STREQ(cursor, "c");

  char url[] = "http://host/x";
  EXPECT_STREQ(xvtstrtok(url, "//", &cursor), "http:");
  EXPECT_STREQ(cursor, "host/x");
  // An empty delimiter is the way to fetch the whole rest.
  EXPECT_STREQ(xvtstrtok(nullptr, "", &cursor), "host/x");
  EXPECT_EQ(xvtstrtok(nullptr, "/", &cursor), nullptr);  // empty rest
  // A null cursor with no text to start on gives nullptr too.
  cursor = nullptr;
  EXPECT_EQ(xvtstrtok(nullptr, "/", &cursor), nullptr);
}

// Every case is read from the data given whole and again one byte per read: same lines.
struct LineCase {
  const char *name;
  std::string data;
  std::vector<std::pair<int32_t, std::string>> results;  // fetchLine result and the line
};

class FetchLineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(FetchLineTest, WholeAndInOneByteReads) {
  for (size_t chunk : {size_t{0}, size_t{1}}) {
    SCOPED_TRACE(chunk ? "one byte per read" : "whole");
    FakeStream s;
    feed(s, GetParam().data, chunk);
    // One buffer serves all fetches of a case, so each fetch must replace the previous line and
    // not add to it.
    BufferPtr buf = newBuffer(kLineBufferChunk);
    for (const auto &want : GetParam().results) {
      int32_t rc = fetchLine(s.stream(), buf.get());
      EXPECT_EQ(rc, want.first);
      EXPECT_EQ(std::string(buf->data, static_cast<size_t>(buf->size)), want.second);
    }
  }
}

// Exactly at the ceiling: this line is accepted, while one more character makes fetchLine return 0
// with the first kNetLineMax characters kept.
const std::string kLongLine(kNetLineMax, 'x');

INSTANTIATE_TEST_SUITE_P(
    Lines, FetchLineTest,
    ::testing::Values(
        LineCase{"crs_kept", "abc\r\rdef\r\n", {{1, "abc\r\rdef"}, {ZYL_STREAM_END, ""}}},
        LineCase{"lone_lf", "a\nb\r\nc", {{1, "a\nb"}, {ZYL_STREAM_END, "c"}, {ZYL_STREAM_END, ""}}},
        LineCase{"control_last",
                 "a=1\r\n<response:0,0,0:OK>",
                 {{1, "a=1"}, {ZYL_STREAM_END, "<response:0,0,0:OK>"}}},
        LineCase{"empty_lines", "\r\n\r\n", {{1, ""}, {1, ""}, {ZYL_STREAM_END, ""}}},
        LineCase{"cr_at_end", "ab\r", {{ZYL_STREAM_END, "ab\r"}}},
        LineCase{"at_ceiling", kLongLine + "\r\nz", {{1, kLongLine}, {ZYL_STREAM_END, "z"}}},
        LineCase{"over_ceiling", kLongLine + "y\r\n", {{0, kLongLine}}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(FetchLineErrorTest, ReadErrorKeepsTheUnfinishedLine) {
  FakeStream s;
  s.deliver("par");
  s.fail(ZYL_STREAM_IO_ERROR);
  BufferPtr buf = newBuffer(8);
  EXPECT_EQ(fetchLine(s.stream(), buf.get()), ZYL_STREAM_IO_ERROR);
  EXPECT_STREQ(buf->data, "par");
  // The same leftover text counts as a line at the end of the stream but not after an error, so
  // callers must pass the result code along with the buffer.
  EXPECT_FALSE(gotLine(ZYL_STREAM_IO_ERROR, buf.get()));  // an error mid-line is no line
  EXPECT_TRUE(gotLine(ZYL_STREAM_END, buf.get()));
}

std::string encoded(const char *text) {
  BufferPtr buf = newBuffer(16);
  Stream out{buf.get(), nullptr, nullptr, appendString, nullptr, nullptr};
  int32_t n = writeChunkEncoded(&out, text);
  // The returned count covers the escaped bytes, not the length of the input.
  EXPECT_EQ(n, buf->size);
  return buf->data;
}

TEST(EscapingTest, EncodeTable) {
  EXPECT_EQ(encoded(nullptr), "&nil;");
  EXPECT_EQ(encoded(""), "&es;");
  EXPECT_EQ(encoded("a|b<c>&\r\n"), "a&vbar;b&lt;c&gt;&amp;&cr;&lf;");
  EXPECT_EQ(encoded("k=v:w"), "k=v:w");
  // The ampersand of a literal "&es;" is escaped, so the text cannot be taken for the empty-string
  // marker when it is read back.
  EXPECT_EQ(encoded("&es;"), "&amp;es;");
}

TEST(EscapingTest, WriteFailureIsHandedBack) {
  FakeStream s;
  // The run before the bar goes out in one write; the next write fails, so "ab" has been sent when
  // the error comes back.
  s.writesBeforeFailure = 1;
  EXPECT_EQ(writeChunkEncoded(s.stream(), "ab|cd"), ZYL_STREAM_IO_ERROR);
  EXPECT_EQ(s.written, "ab");
  FakeStream slow;
  slow.writeChunk = 1;  // a Stream that takes one byte per call still gets every byte
  EXPECT_EQ(writeLine(slow.stream(), "x|y"), 5);
  EXPECT_EQ(slow.written, "x|y\r\n");
}

TEST(EscapingTest, DecodeTable) {
  struct Row {
    const char *in;
    int32_t rc;
    // Null and empty text both return 0, and only the pointer tells them apart. The decoder
    // therefore takes the address of the pointer.
    const char *out;  // nullptr: the text pointer became NULL
  } rows[] = {{"&nil;", 0, nullptr},   {"&n", 0, nullptr},          {"&es;", 0, ""},
              {"&", 0, ""},            {"&e", 0, ""},               {"", 0, ""},
              {"a&amp;b", 3, "a&b"},   {"&lt;&gt;&vbar;", 3, "<>|"}, {"&cr;&lf;", 2, "\r\n"},
              {"&abcde;", -1, ""},     {"&foo;", -1, ""},           {"x&amp", -1, ""},
              {"&es;x", -1, ""},       {"plain=1:2", 9, "plain=1:2"}};
  for (const Row &r : rows) {
    SCOPED_TRACE(r.in);
    std::string text(r.in);
    char *p = &text[0];
    ASSERT_EQ(decodeXvtToken(&p, static_cast<int32_t>(text.size())), r.rc);
    // A refused token promises nothing about the text, so its out column is not looked at.
    if (r.rc < 0) continue;
    if (r.out == nullptr) {
      EXPECT_EQ(p, nullptr);
    } else {
      ASSERT_NE(p, nullptr);
      EXPECT_STREQ(p, r.out);
    }
  }
  BufferPtr buf = newBuffer(8);
  ASSERT_EQ(appendStringNullTerminated(buf.get(), "&nil;"), 5);
  // A buffer cannot stand for null: &nil; leaves it empty, the same as &es; would.
  EXPECT_EQ(decodeXvtBuffer(buf.get()), 0);
  EXPECT_EQ(buf->size, 0);
  EXPECT_STREQ(buf->data, "");
}

TEST(EscapingTest, RoundTripOfRandomTexts) {
  std::mt19937 rng(20240617);
  // Holds the escaped characters as well as letters and the semicolon, so chance can also build
  // look-alikes such as "&lf;". The fixed seed repeats the same texts on each run.
  const std::string alphabet = "ab&;<>|\r\n=: lf";
  for (int i = 0; i < 2000; ++i) {
    std::string text;
    // Lengths run from 0 to 23, so the empty text and its marker take part as well.
    for (int n = rng() % 24; n > 0; --n) text += alphabet[rng() % alphabet.size()];
    SCOPED_TRACE(text);
    BufferPtr buf = newBuffer(16);
    ASSERT_EQ(appendStringNullTerminated(buf.get(), encoded(text.c_str()).c_str()) >= 0, true);
    ASSERT_EQ(decodeXvtBuffer(buf.get()), static_cast<int32_t>(text.size()));
    EXPECT_EQ(std::string(buf->data, static_cast<size_t>(buf->size)), text);
  }
}

TEST(EscapingTest, ReadLineEncodedDecodesOneLine) {
  FakeStream s;
  feed(s, "a&lf;b\r\n&bad;\r\n", 1);
  BufferPtr buf = newBuffer(4);
  ASSERT_EQ(readLineEncoded(s.stream(), buf.get()), 1);
  EXPECT_EQ(std::string(buf->data, static_cast<size_t>(buf->size)), "a\nb");
  // An unknown entity gives 0, the same as the end of the data below, so this result alone does
  // not tell which of them happened.
  EXPECT_EQ(readLineEncoded(s.stream(), buf.get()), 0);
  EXPECT_EQ(readLineEncoded(s.stream(), buf.get()), 0);  // the end
}

TEST(TagTest, Table) {
  struct Row {
    const char *line;
    // The match is exact: a trailing space or a missing bracket makes a line no tag. "</>" still
    // counts as a tag but ends no table, since it has no name.
    int tag, endTag, startFiles, endFiles, isTrue;
  } rows[] = {{"<files>", 1, 0, 1, 0, 0}, {"</files>", 1, 1, 0, 1, 0}, {"<>", 0, 0, 0, 0, 0},
              {"</>", 1, 0, 0, 0, 0},     {"<files", 0, 0, 0, 0, 0},   {"<files> ", 0, 0, 0, 0, 0},
              {"true", 0, 0, 0, 0, 1},    {"true ", 0, 0, 0, 0, 0}};
  for (const Row &r : rows) {
    SCOPED_TRACE(r.line);
    BufferPtr buf = newBuffer(4);
    ASSERT_GE(appendStringNullTerminated(buf.get(), r.line), 0);
    EXPECT_EQ(isTag(buf.get()), r.tag);
    EXPECT_EQ(isEndTableTag(buf.get()), r.endTag);
    EXPECT_EQ(parseStartTable(buf.get(), "files"), r.startFiles);
    EXPECT_EQ(parseEndTable(buf.get(), "files"), r.endFiles);
    EXPECT_EQ(isTrueTag(buf.get()), r.isTrue);
  }
}

}  // namespace
