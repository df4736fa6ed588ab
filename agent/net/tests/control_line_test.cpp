// Tests of the control line that closes every reply.
#include <gtest/gtest.h>

#include <string.h>

#include "agent/net/tests/net_test_support.h"
#include "agent/net/xvt_text.h"

namespace {

using qor::test::BufferPtr;
using qor::test::newBuffer;

// The defaults suit a refused line, so such a row needs only the line and rc 0. For an accepted
// one, ok is 1 when the line's first number is 0: "1,-1,0" gives ok 0 and code -1.
struct Row {
  const char *line;
  int rc;
  int ok = 0, code = 0;
  zyl_int64 value = 0;
  const char *text = "";
};

TEST(ControlLineTest, Table) {
  const Row rows[] = {
      {"<response:0,0,0:OK>", 1, 1, 0, 0, "OK"},
      {"<response:1,-1,0:unknown agent>", 1, 0, -1, 0, "unknown agent"},
      {"<response:0,-999,0:server internal error>", 1, 1, -999, 0, "server internal error"},
      {"<response:0,6,1718633000123:time not in sync>", 1, 1, 6, 1718633000123, "time not in sync"},
      {"<response:0,0,-5:>", 1, 1, 0, -5, ""},
      {"<response:0,0,0:a>b>", 1, 1, 0, 0, "a>b"},
      {"<response:0,0,0:a=b|c&amp;>", 1, 1, 0, 0, "a=b|c&amp;"},
      {"<response:0,0,0>", 0},           // no second ':'
      {"<response:0,0,0,0:OK>", 0},      // a fourth number
      {"<response:0,0,0:a:b>", 0},       // ':' in the text
      {"<response:x,0,0:OK>", 0},        // rc a letter
      {"<response:0,0,:OK>", 0},         // empty value
      {"<response:0,0:OK>", 0},          // two numbers
      {"<response:0,0,0:OK", 0},         // no '>'
      {"<response:0,0,0:OK>\r", 0},      // trailing CR
      {"<responses:0,0,0:OK>", 0},       // another word
      {"response:0,0,0:OK>", 0},         // no '<'
      {"<response:+0,0,0:OK>", 0},       // a sign before 0 is no number
      {"<response: 0,0,0:OK>", 0},       // nor a blank before it
      {"<response:0,0,0:>", 1, 1, 0, 0, ""},
      {"<>", 0},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.line);
    BufferPtr buf = newBuffer(64);
    ASSERT_GE(appendStringNullTerminated(buf.get(), r.line), 0);
    ServiceResult result;
    // A junk pattern, followed by known values in three fields, shows which fields the parser
    // writes and which it leaves alone.
    memset(&result, 0x5a, sizeof result);
    result.value = 77;
    strcpy(result.text, "before");
    strcpy(result.path, "/tmp/x");
    ASSERT_EQ(parseServiceControlData(buf.get(), &result), r.rc);
    EXPECT_EQ(result.value, r.rc ? r.value : 0);  // zeroed also on failure
    if (r.rc) {
      EXPECT_EQ(result.ok, r.ok);
      EXPECT_EQ(result.code, r.code);
      EXPECT_STREQ(result.text, r.text);
      // An accepted line also clears the path, which is no part of the line, so one left from an
      // earlier reply cannot survive.
      EXPECT_STREQ(result.path, "");
    } else {
      // A refused line leaves text and path as they were, though the value has been zeroed by
      // then.
      EXPECT_STREQ(result.text, "before");
      EXPECT_STREQ(result.path, "/tmp/x");
    }
  }
}

TEST(ControlLineTest, TextCutTo255AndNulRefused) {
  // An overlong text is shortened and the line still accepted: 400 characters come back as 255.
  std::string line = "<response:0,0,0:" + std::string(400, 't') + ">";
  BufferPtr buf = newBuffer(64);
  ASSERT_GE(appendStringNullTerminated(buf.get(), line.c_str()), 0);
  ServiceResult result;
  ASSERT_EQ(parseServiceControlData(buf.get(), &result), 1);
  EXPECT_EQ(strlen(result.text), 255u);

  BufferPtr nul = newBuffer(64);
  // The length is given by hand because strlen would stop at the NUL after 16 bytes. The 19 bytes
  // are those 16, the NUL, the x and the closing bracket; \0 ends before the x, which is no octal
  // digit.
  ASSERT_GE(appendString(nul.get(), "<response:0,0,0:\0x>", 19), 0);
  EXPECT_EQ(parseServiceControlData(nul.get(), &result), 0);
}

}  // namespace
