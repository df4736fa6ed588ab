// The zylwvar stand-in answers as scripted and records how it was called.
#include "platform/zylwvar/testing/zylwvar_standin.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <string>

#include "testing/test_root.h"

namespace {

TEST(ZylwvarStandIn, AnswersAsScriptedAndRecordsItsCall) {
  std::string component = qor::test::root() + "/old/utilities/ylwcli";
  qor::test::installZylwvar(component, 3, "/opt/ylw/product\nsecond line\n");
  setenv("YLWDIS_INI_SECTION", "9901-Q58", 1);
  unsetenv("SHLIB_PATH");
  // The single quotes keep the path one word for the shell.
  std::string command = "'" + component + "/bin/zylwvar' -g product_dir";
  FILE *out = popen(command.c_str(), "r");
  ASSERT_NE(out, nullptr);
  std::string text;
  char buffer[256];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, out)) > 0) text.append(buffer, n);
  int status = pclose(out);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3);
  EXPECT_EQ(text, "/opt/ylw/product\nsecond line\n");
  auto calls = qor::test::zylwvarCalls(component);
  // The indexing below needs three lines. Those between the third and the last depend on the
  // caller's environment and are not compared.
  ASSERT_GE(calls.size(), 3u);
  EXPECT_EQ(calls[0], "arg=-g");
  EXPECT_EQ(calls[1], "arg=product_dir");
  EXPECT_EQ(calls[2], "env=YLWDIS_INI_SECTION=9901-Q58");
  EXPECT_EQ(calls.back(), "unset=SHLIB_PATH");
}

}  // namespace
