// Binding of catalogue messages through a real catalogue file made with the catalogue compiler.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "testing/test_root.h"
#include "vexra/src/util/nysmemory.h"
#include "vexra/src/vxr_i18msg.h"

namespace {

// Builds a small catalogue with the real compiler and checks which text a message binds to. The
// fixture writes the source under the test root, compiles it and sets NLSPATH before it
// initialises the message code. Its bind helper gives each message the parameters "/var" and 93,
// so the expected strings differ only by catalogue text and default.
std::string take(char *text) {
  std::string s = text != nullptr ? text : "<null>";
  NysMemoryFree(text);
  return s;
}

class CatalogBinding : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string dir = qor::test::root() + "/nls/C";
    qor::test::makeDirs(dir);
    qor::test::writeFile(dir + "/vxrtest.msg",
                         "$set 1\n"
                         "5 %2$d%% of %1$s used\n"
                         "6\n"
                         "7 value %1$s\n");
    std::string command =
        std::string(VXR_MKCATALOG) + " " + dir + "/vxrtest.msg " + dir + "/vxrtest.cat";
    ASSERT_EQ(std::system(command.c_str()), 0);
    // %L stands for the locale and %N for the catalogue name, so vxrtest in locale C is found as
    // nls/C/vxrtest.cat.
    setenv("NLSPATH", (qor::test::root() + "/nls/%L/%N.cat").c_str(), 1);
    vxrI18InitLqs();
  }
  void TearDown() override { vxrI18UninitLqs(); }

  static std::string bind(int number, const char *defaultText) {
    VxrI18Msg *message = vxrIntlAllocI18Msg("vxrtest", 1, number, defaultText);
    vxrIntlAddI18MsgParmString(message, "/var");
    vxrIntlAddI18MsgParmInt(message, 93);
    std::string text = take(vxrIntlBindI18Msg(message));
    vxrIntlFreeI18Msg(message);
    return text;
  }
};

TEST_F(CatalogBinding, CatalogueTextsReorderAndFallBack) {
  EXPECT_EQ(bind(5, "disk %1$s is %2$d%% full"), "93% of /var used");
  // An empty catalogue text, and a missing message: the default text.
  EXPECT_EQ(bind(6, "disk %1$s is %2$d%% full"), "disk %1$s is %2$d%% full");
  // Number 99 is absent and its default is bound with the parameters, whereas the empty text of
  // number 6 gives the default with its conversions unfilled.
  EXPECT_EQ(bind(99, "disk %1$s is %2$d%% full"), "disk /var is 93% full");
  // The catalogue's %1$s stands where the message has a text: it binds.
  EXPECT_EQ(bind(7, "x"), "value /var");
}

TEST_F(CatalogBinding, ATranslationThatMisreadsAParameterUsesTheDefaultText) {
  // Message 7 reads its parameter as a string but gets an integer. The default comes back
  // unfilled, even though its own %1$d would fit.
  VxrI18Msg *message = vxrIntlAllocI18Msg("vxrtest", 1, 7, "number %1$d");
  vxrIntlAddI18MsgParmInt(message, 12345);
  EXPECT_EQ(take(vxrIntlBindI18Msg(message)), "number %1$d");
  vxrIntlFreeI18Msg(message);
}

}  // namespace
