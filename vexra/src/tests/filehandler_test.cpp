// The rotating file handler: name parts, rotation tables, reopening, properties, encodings and
// the files it refuses to write through.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "lqs/tests/codeset_test_support.h"
#include "vexra/src/tests/output_support.h"
#include "vexra/src/vxr_filehandler.h"
#include "vexra/src/vxr_handler.h"

namespace {

using qor::test::readFile;
using vxrtest::take;

// Uses lstat, so a symbolic link counts as existing even when its target does not.
bool exists(const std::string &path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

class FileHandler : public vxrtest::HandlerTest {
 protected:
  void SetUp() override {
    HandlerTest::SetUp();
    // A fixed mask keeps file modes independent of the shell that starts the tests. The directory
    // named next is not created here.
    umask(022);
    dir_ = qor::test::root() + "/logs";
  }
  // Valid only while handler_ holds a file handler; tests that release it set it to null and must
  // not call this until the next make.
  VxrFileHandlerVars *vars() { return static_cast<VxrFileHandlerVars *>(handler_->vars); }
  std::string file(const std::string &name) { return readFile(dir_ + "/" + name); }

  std::string dir_;
};

// Checks the helpers that split a file name and put it together again, without a handler object.
// The parts are directory, base, trailing number and extension, and a backup's name is built from
// them.
TEST(FileNames, PartsAndMembers) {
  struct Row {
    const char *name;
    const char *directory;
    const char *base;
    std::int32_t number;
    const char *extension;
    const char *backup2;
  } rows[] = {
      {"/var/log/trace.log", "/var/log", "trace", 0, "log", "/var/log/trace2.log"},
      {"/var/log/trace7.log", "/var/log", "trace", 7, "log", "/var/log/trace2.log"},
      {"/x.log", "/", "x", 0, "log", "/x2.log"},
      {"/a/logs.d/trace", "/a/logs.d", "trace", 0, nullptr, "/a/logs.d/trace2"},
      {"C:\\dir\\m.txt", "C:/dir", "m", 0, "txt", "C:/dir/m2.txt"},
      {"/d/archive.tar.gz", "/d", "archive.tar", 0, "gz", "/d/archive.tar2.gz"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    // Starts zeroed because the split fills in only the name parts; a missing extension stays
    // null. The three strings belong to the caller, so they are freed at the end of each row.
    VxrFileHandlerVars vars{};
    vars.logInternalErrs = 1;
    ASSERT_EQ(vxrFHGetFileNameParts(row.name, &vars), 1);
    EXPECT_STREQ(vars.directory, row.directory);
    EXPECT_STREQ(vars.base, row.base);
    EXPECT_EQ(vars.number, row.number);
    if (row.extension == nullptr) {
      EXPECT_EQ(vars.extension, nullptr);
    } else {
      EXPECT_STREQ(vars.extension, row.extension);
    }
    // The number asked for takes the place of the name's own: trace7.log gives trace2.log, not
    // trace72.log. Without an extension the number simply ends the name.
    EXPECT_EQ(take(vxrFHMemberName(&vars, 2)), row.backup2);
    NysMemoryFree(vars.directory);
    NysMemoryFree(vars.base);
    NysMemoryFree(vars.extension);
  }
  // The result is the index of the digit that ends the base name, 5 in trace1.log, or -1 when
  // there is none. Digits in the extension do not count.
  EXPECT_EQ(vxrFHTrailingBaseDigit("trace1.log"), 5);
  EXPECT_EQ(vxrFHTrailingBaseDigit("trace1"), 5);
  EXPECT_EQ(vxrFHTrailingBaseDigit("logs1.d/trace"), -1);  // the dot of a directory is no extension
  EXPECT_EQ(vxrFHTrailingBaseDigit("trace.log1"), -1);
  EXPECT_EQ(vxrFHTrailingBaseDigit(nullptr), -1);
  // Number 0 adds no digit and a null extension adds no dot, but a missing base gives no name at
  // all.
  EXPECT_EQ(take(vxrSetFileNameParts("/d", "b", 0, nullptr)), "/d/b");
  EXPECT_EQ(vxrSetFileNameParts("/d", nullptr, 1, "log"), nullptr);
  // The result is cut to 255 characters plus the terminator, so 400 characters still return 1.
  // Only a null path returns 0.
  char native[300];
  EXPECT_EQ(vxrGetNativePath(std::string(400, 'a').c_str(), native), 1);
  EXPECT_EQ(std::strlen(native), 255u);
  EXPECT_EQ(vxrGetNativePath(nullptr, native), 0);
}

// Without the underscore, backup 1 of trace1.log would be trace11.log, whose number could no
// longer be told from the base. With a limit of one byte every further record rotates, so with
// three files the record "one" has dropped out at the end.
TEST_F(FileHandler, ATrailingDigitGetsAnUnderscoreAndTheSetRotates) {
  make("vxr_filehandler", {{"fileName", dir_ + "/trace1.log"}, {"maxFileBytes", "1"}});
  EXPECT_STREQ(vars()->fullName, (dir_ + "/trace1_.log").c_str());
  for (const char *text : {"one", "two", "three", "four"}) log(text);
  // The release closes the active file, which writes its trailer; that is why trace1_.log ends in
  // T below.
  VxrReleaseObject(handler_);
  handler_ = nullptr;
  EXPECT_EQ(file("trace1_.log"), "H\nfour\nT\n");
  EXPECT_EQ(file("trace1_1.log"), "H\nthree\nT\n");
  EXPECT_EQ(file("trace1_2.log"), "H\ntwo\nT\n");
  EXPECT_FALSE(exists(dir_ + "/trace1_3.log"));
}

TEST_F(FileHandler, RotationTable) {
  struct Row {
    const char *maxFiles;
    const char *maxFileBytes;
    int records;
    std::vector<std::string> expected;  // x.log, x1.log, x2.log ("-" missing)
  } rows[] = {
      {"0", "1", 3, {"H\nr0\nr1\nr2\n", "-", "-"}},
      {"1", "1", 3, {"H\nr0\nr1\nr2\n", "-", "-"}},
      {"2", "1", 3, {"H\nr2\n", "H\nr1\nT\n", "-"}},
      {"3", "0", 3, {"H\nr2\n", "H\nr1\nT\n", "H\nr0\nT\n"}},
      {"3", "1000", 3, {"H\nr0\nr1\nr2\n", "-", "-"}},
      {"3", "-1", 3, {"H\nr0\nr1\nr2\n", "-", "-"}},  // the limit widened as unsigned: never
      {"3", "6", 4, {"H\nr2\nr3\n", "H\nr0\nr1\nT\n", "-"}},
      {"3", "6", 6, {"H\nr4\nr5\n", "H\nr2\nr3\nT\n", "H\nr0\nr1\nT\n"}},
  };
  int n = 0;
  for (const Row &row : rows) {
    SCOPED_TRACE(std::string("maxFiles ") + row.maxFiles + " maxFileBytes " + row.maxFileBytes);
    // A directory per row keeps the files of one row from being taken for the backups of another.
    const std::string sub = "t" + std::to_string(n++);
    make("vxr_filehandler", {{"fileName", dir_ + "/" + sub + "/x.log"},
                             {"maxFiles", row.maxFiles},
                             {"maxFileBytes", row.maxFileBytes}});
    for (int i = 0; i < row.records; ++i) log(("r" + std::to_string(i)).c_str());
    const char *names[] = {"/x.log", "/x1.log", "/x2.log"};
    // The files are read while the handler still has x.log open. A property change or the release
    // would close it and add a trailer that the table does not expect.
    for (int i = 0; i < 3; ++i) {
      const std::string path = dir_ + "/" + sub + names[i];
      EXPECT_EQ(exists(path) ? readFile(path) : "-", row.expected[i]) << names[i];
    }
    EXPECT_FALSE(exists(dir_ + "/" + sub + "/x3.log"));
    VxrSetObjProp(handler_, "fileName", (dir_ + "/unused.log").c_str());
    VxrReleaseObject(handler_);
    handler_ = nullptr;
  }
}

TEST_F(FileHandler, MissingBackupsAndADeletedActiveFile) {
  make("vxr_filehandler", {{"fileName", dir_ + "/x.log"}, {"maxFileBytes", "3"}});
  testing::internal::CaptureStdout();
  log("a");
  log("b");  // x.log -> x1.log, x2 and x1 missing before: no report
  ASSERT_EQ(unlink((dir_ + "/x.log").c_str()), 0);
  log("c");  // the removed active file is made again, with its header
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "");
  EXPECT_EQ(file("x.log"), "H\nc\n");
  // The backup still holds record a: making a removed file again is not a rotation. Record b went
  // with the deleted file.
  EXPECT_EQ(file("x1.log"), "H\na\nT\n");
}

TEST_F(FileHandler, PropertiesAndTheirFallbacks) {
  make("vxr_filehandler", {{"fileName", dir_ + "/p.log"}});
  EXPECT_EQ(vars()->maxFileBytes, 1048576);
  EXPECT_EQ(vars()->maxFiles, 3);
  // This property sets the same field as maxFileBytes. Text without a number gives 1024, not the
  // 1048576 of a handler where nothing was set, while a leading number is taken and the rest
  // ignored.
  VxrSetObjProp(handler_, "maxFileSize", "lots");
  EXPECT_EQ(vars()->maxFileBytes, 1024);
  VxrSetObjProp(handler_, "maxFileSize", "2048 bytes");
  EXPECT_EQ(vars()->maxFileBytes, 2048);
  VxrSetObjProp(handler_, "maxFiles", "x");
  EXPECT_EQ(vars()->maxFiles, 3);
  VxrSetObjProp(handler_, "MPFileSemKey", "4711");
  EXPECT_EQ(vars()->semKey, 4711);
  testing::internal::CaptureStdout();
  VxrSetObjProp(handler_, "filePermission", "rw-r");
  VxrSetObjProp(handler_, "fileEncoding", "no-such-codeset");
  std::string out = testing::internal::GetCapturedStdout();
  // A refused mask leaves the field as it was, here at the default 0744.
  EXPECT_EQ(vars()->filePermission, 0744);
  EXPECT_NE(out.find("VXRMP0074W The value rw-r is not a valid file permission mask for file "
                     "handler fh."),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("VXRFH0036W Could not load codeset no-such-codeset."), std::string::npos);
  EXPECT_EQ(vars()->encoding, nullptr);
  // With no codeset loaded the record goes out byte for byte, so a bad encoding name costs the
  // conversion but not the record.
  log("still UTF-8 \xC3\xA9");
  EXPECT_EQ(file("p.log"), "H\nstill UTF-8 \xC3\xA9\n");
  // With logInternalErrs off the table's messages are quiet.
  testing::internal::CaptureStdout();
  VxrSetObjProp(handler_, "logInternalErrs", "FALSE");
  VxrSetObjProp(handler_, "fileEncoding", "no-such-codeset");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(FileHandler, RecordsHeaderAndTrailerAreWrittenInTheFileEncoding) {
  // The test tables must be in place before the handler is made, because the encoding is looked up
  // when the property is set.
  lqs_test::install_test_tables();
  make("vxr_filehandler", {{"fileName", dir_ + "/enc.log"}, {"fileEncoding", "TSBCS"}});
  ASSERT_NE(vars()->encoding, nullptr);
  log("caf\xC3\xA9 \xE2\x82\xAC");
  VxrSetObjProp(handler_, "fileEncoding", "../codeset/TSBCS");  // never taken as a path
  EXPECT_EQ(vars()->encoding, nullptr);
  // The two-byte C3 A9 becomes E9 and the three-byte E2 82 AC becomes 80. The trailer is there
  // because the change of fileEncoding closed the file.
  EXPECT_EQ(file("enc.log"), "H\ncaf\xE9 \x80\nT\n");
}

TEST_F(FileHandler, PermissionsOfNewFilesAndDirectories) {
  // Replaces the mask from SetUp with none, so the modes found on disk are exactly those the
  // handler asked for.
  umask(0);
  make("vxr_filehandler", {{"fileName", dir_ + "/a/b/perm.log"},
                           {"filePermission", "0640"},
                           {"dirPermission", "0750"}});
  log("x");
  struct stat st {};
  ASSERT_EQ(stat((dir_ + "/a/b/perm.log").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  ASSERT_EQ(stat((dir_ + "/a/b").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0750u);
  // An existing file keeps its mode.
  VxrSetObjProp(handler_, "filePermission", "0600");
  // The property change closed the file, so this record opens it again with 0600 configured. The
  // mode is applied only when a file is created.
  log("y");
  ASSERT_EQ(stat((dir_ + "/a/b/perm.log").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// A permission is one to four octal digits and nothing else: a sign, a fifth digit or a trailing
// character would give the daemon's files modes nobody asked for (-1 read as 07777).
TEST_F(FileHandler, OnlyOneToFourOctalDigitsAreAPermission) {
  make("vxr_filehandler", {{"fileName", dir_ + "/p.log"}});
  // 07777 fails for its five digits even though its value would be in range, and 0800 because 8 is
  // not an octal digit. The empty string is refused too, not read as 0.
  const struct {
    const char *text;
    std::int32_t mode;  // -1: refused with message 74
  } cases[] = {{"0640", 0640}, {"600", 0600}, {"7", 07}, {"4755", 04755}, {"-1", -1},
               {"+0600", -1},  {" 0600", -1}, {"0600x", -1}, {"07777", -1}, {"0800", -1},
               {"", -1},       {"0x1ff", -1}};
  for (const char *property : {"filePermission", "dirPermission"}) {
    for (const auto &c : cases) {
      SCOPED_TRACE(std::string(property) + "=" + c.text);
      std::int32_t &slot = std::strcmp(property, "filePermission") == 0 ? vars()->filePermission
                                                                        : vars()->dirPermission;
      // A marker that no accepted row uses: finding it afterwards proves that a refused value did
      // not touch the field.
      slot = 0123;
      testing::internal::CaptureStdout();
      VxrSetObjProp(handler_, property, c.text);
      const std::string out = testing::internal::GetCapturedStdout();
      EXPECT_EQ(slot, c.mode < 0 ? 0123 : c.mode);
      EXPECT_EQ(out.find("VXRMP0074W") != std::string::npos, c.mode < 0) << out;
    }
  }
}

// With appending off, every opening empties the file, not just the first: "old" goes at the first
// record, and "one" with its trailer at the opening after the property change.
TEST_F(FileHandler, AppendingFalseEmptiesOnEveryOpen) {
  qor::test::writeFile(dir_ + "/e.log", "old\n");
  make("vxr_filehandler", {{"fileName", dir_ + "/e.log"}, {"appending", "False"}});
  log("one");
  EXPECT_EQ(file("e.log"), "H\none\n");
  VxrSetObjProp(handler_, "description", "any change closes the file");
  log("two");
  EXPECT_EQ(file("e.log"), "H\ntwo\n");
  VxrSetObjProp(handler_, "appending", "true");
  log("three");
  // Setting appending closes the file behind "two", which adds the T; the next opening keeps the
  // content and writes a second header after it.
  EXPECT_EQ(file("e.log"), "H\ntwo\nT\nH\nthree\n");
}

TEST_F(FileHandler, NamesThatAreRefused) {
  testing::internal::CaptureStdout();
  // The name part alone has 256 characters, so the path is over the limit wherever the test root
  // lies. No name is kept, and the record logged next has no file to go to.
  make("vxr_filehandler", {{"fileName", dir_ + "/" + std::string(256, 'n')}});
  log("lost");
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("VXRBC0031E Property 'fileName' must be 255 characters or less."),
            std::string::npos)
      << out;
  EXPECT_EQ(vars()->fullName, nullptr);
  VxrReleaseObject(handler_);
  handler_ = nullptr;
  // No value at all.
  testing::internal::CaptureStdout();
  handler_ = VxrGetObject("fh2", "vxr_filehandler");
  // The handler was made without a fileName, so announcing a change of that property makes it look
  // for a value and report that there is none.
  vxrNotifyObjCfgChange(handler_, "fileName");
  out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("VXRBC0030E A value must be specified for the property 'fileName' ."),
            std::string::npos)
      << out;
}

// Covers a link present before the opening, a directory under the name, and a link put in place of
// a file that is already open. In each case the record is given up rather than written elsewhere.
TEST_F(FileHandler, NeverWritesThroughALinkOrIntoSomethingElse) {
  qor::test::writeFile(dir_ + "/target.txt", "precious\n");
  ASSERT_EQ(symlink((dir_ + "/target.txt").c_str(), (dir_ + "/link.log").c_str()), 0);
  qor::test::makeDirs(dir_ + "/dir.log");
  testing::internal::CaptureStdout();
  make("vxr_filehandler", {{"fileName", dir_ + "/link.log"}});
  log("x");
  VxrSetObjProp(handler_, "fileName", (dir_ + "/dir.log").c_str());
  log("y");
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(file("target.txt"), "precious\n");
  EXPECT_NE(out.find("(open " + dir_ + "/link.log)"), std::string::npos) << out;
  EXPECT_NE(out.find("(open " + dir_ + "/dir.log)"), std::string::npos) << out;
  // A file replaced by a link while open is not followed either.
  VxrSetObjProp(handler_, "fileName", (dir_ + "/swap.log").c_str());
  log("first");
  ASSERT_EQ(unlink((dir_ + "/swap.log").c_str()), 0);
  ASSERT_EQ(symlink((dir_ + "/target.txt").c_str(), (dir_ + "/swap.log").c_str()), 0);
  testing::internal::CaptureStdout();
  log("second");
  // The output is only kept off the console; what counts is that target.txt is unchanged.
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(file("target.txt"), "precious\n");
}

// The only dot is in the directory part, so the name has no extension and the number goes at the
// very end. Splitting at that dot would put it into the directory name.
TEST_F(FileHandler, ADirectoryWithADotRotatesWithinTheBaseName) {
  make("vxr_filehandler", {{"fileName", dir_ + "/logs.d/trace"}, {"maxFileBytes", "1"}});
  log("a");
  log("b");
  EXPECT_EQ(file("logs.d/trace"), "H\nb\n");
  EXPECT_EQ(file("logs.d/trace1"), "H\na\nT\n");
}

TEST_F(FileHandler, DisabledHandlersWriteNothing) {
  make("vxr_filehandler", {{"fileName", dir_ + "/off.log"}, {"logging", "false"}});
  log("x");
  // Not even the file is created, because a disabled handler does not get as far as opening it.
  EXPECT_FALSE(exists(dir_ + "/off.log"));
  // The three entry points must return on a null object; getting past these calls is the whole
  // check.
  VxrFileHandlerFProcess(nullptr, nullptr);
  VxrFileHandlerFOpen(nullptr);
  VxrFileHandlerFClose(nullptr);
}

}  // namespace
