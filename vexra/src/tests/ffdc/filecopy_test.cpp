// Tests of the file-copy capture: the file list, what is and is not copied, the zip settings,
// one capture with the real zip program, and a stand-in zip program for its failures.
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>

#include "vexra/src/tests/ffdc/ffdc_support.h"

namespace {

using ffdctest::Capture;
using ffdctest::exists;
using ffdctest::kMorning;
using ffdctest::kMorningDir;
using ffdctest::recorded;
using qor::test::readFile;

// Turns a string handed out by a getter into a std::string and frees the buffer, so the caller
// must not use the pointer afterwards. A null result becomes the text "<null>", because building a
// std::string from a null pointer is undefined; "not set" can then be compared like any other
// value.
std::string take(char *text) {
  std::string s = text != nullptr ? text : "<null>";
  NysMemoryFree(text);
  return s;
}

// The output of a command run by the shell (test peers only).
std::string run(const std::string &command) {
  // Standard output alone is collected, and the exit status from pclose is dropped. A command that
  // cannot be started gives the same empty string as one that prints nothing.
  std::string out;
  if (FILE *pipe = popen(command.c_str(), "r")) {
    char buffer[512];
    std::size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
  }
  return out;
}

// Adds to the Capture fixture what these tests share: the directory a capture at kMorning goes to,
// and a shell script to set as zipCmdPath in place of the real program.
class FileCopy : public Capture {
 protected:
  // Right for events at kMorning only: an event delivered kDay later is captured under the next
  // date. The fixed name relies on SetUp having set the time zone to UTC.
  std::string day() const { return base + "/" + kMorningDir; }
  // A stand-in zip program: a shell script with the body.
  std::string fakeZip(const std::string &body) {
    // The path is the same on each call, so a second script replaces the first, also for handlers
    // already configured with it. In a body, "$3" is the archive, as the program is called with
    // -q, -j, the archive and then the files.
    std::string path = qor::test::root() + "/bin/fakezip";
    qor::test::writeFile(path, "#!/bin/sh\n" + body);
    // The execute bits make the script runnable. Setting the mode explicitly also keeps it
    // unwritable for group and others whatever the umask is, which the handler demands before it
    // accepts a program.
    chmod(path.c_str(), 0755);
    return path;
  }
};

TEST_F(FileCopy, CopiesListedRegularFilesOnly) {
  const std::string spaced = source("with blank.txt", "spaced");
  const std::string plain = source("plain.txt", "plain");
  const std::string sameName = source("dir/plain.txt", "second plain");
  const std::string missing = sources + "/missing.txt";
  const std::string link = sources + "/link.txt";
  // The target exists and is itself in the list, so the link is left out for being a link and not
  // for leading nowhere.
  ASSERT_EQ(symlink(plain.c_str(), link.c_str()), 0);
  const std::string fifo = sources + "/fifo";
  // Nothing ever writes to this FIFO, so a plain blocking open for reading would hang the test
  // here.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Blanks separate the names, quotes keep a name with a blank in one piece, and a leading blank
  // is skipped. The list mixes seven entries: three regular files, a missing name, a link, a FIFO
  // and a directory.
  const std::string list = " \"" + spaced + "\" " + plain + " " + missing + " \"" + link +
                           "\" " + fifo + " " + sources + "/dir " + sameName;
  // A longer file of the same name from an earlier capture is replaced completely.
  qor::test::writeFile(day() + "/with blank.txt", std::string(100, 'x'));
  handler("ffdc.handler", {{"baseDir", base}, {"filesToCopy", list}});
  deliver(kMorning);
  // Six bytes replace one hundred: without truncation the text would be followed by 94 leftover x
  // characters.
  EXPECT_EQ(readFile(day() + "/with blank.txt"), "spaced") << allMessages();
  // Copies keep only the last part of the source path, so plain.txt and dir/plain.txt share one
  // destination. The one listed later is copied later and its content stays.
  EXPECT_EQ(readFile(day() + "/plain.txt"), "second plain");
  EXPECT_FALSE(exists(day() + "/missing.txt"));
  EXPECT_FALSE(exists(day() + "/link.txt"));
  EXPECT_FALSE(exists(day() + "/fifo"));
  EXPECT_FALSE(exists(day() + "/dir"));
  struct stat st {};
  ASSERT_EQ(stat((day() + "/plain.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Each file that cannot be captured is reported once.
  EXPECT_EQ(messages(62),
            (std::vector<std::string>{
                "VXRFF0062W Could not find the file " + missing +
                    " to be copied by the file copying handler ffdc.handler.",
                "VXRFF0062W Could not find the file " + link +
                    " to be copied by the file copying handler ffdc.handler.",
                "VXRFF0062W Could not find the file " + fifo +
                    " to be copied by the file copying handler ffdc.handler.",
                "VXRFF0062W Could not find the file " + sources +
                    "/dir to be copied by the file copying handler ffdc.handler."}))
      << allMessages();
}

TEST_F(FileCopy, NoListedFileLeavesTheDirectoryEmpty) {
  handler("ffdc.handler",
          {{"baseDir", base}, {"filesToCopy", sources + "/a " + sources + "/b"}});
  deliver(kMorning);
  EXPECT_EQ(messages(62).size(), 2u) << allMessages();
  // The -A option shows dot files as well, so a leftover hidden file would be noticed too.
  EXPECT_EQ(run("ls -A '" + day() + "'"), "");
}

TEST_F(FileCopy, DestinationOfTooLongANameIsSkipped) {
  // The capture directory is base + "/YYYY.MM.DD/", and a destination adds "/" and the name.
  const std::string root = qor::test::root();
  // The next line subtracts the root's length from 227 in unsigned arithmetic; a longer root would
  // wrap around to an enormous count instead of going negative.
  ASSERT_LT(root.size() + 20, 227u);
  // The root, a slash and 227 minus the root's length make 228 characters. A slash, the ten
  // characters of the date and the closing slash bring the directory to 240, whatever the length
  // of the root. The base has to be changed before handler() is called, which passes it on as a
  // property.
  base = root + "/" + std::string(227 - root.size(), 'd');
  const std::string dayDir = base + "/" + kMorningDir + "/";
  ASSERT_EQ(dayDir.size(), 240u);
  const std::string fits = source(std::string(13, 's'), "fits");     // 240 + 1 + 13 = 254
  const std::string tooLong = source(std::string(14, 'l'), "long");  // 255
  // The name that does not fit is listed first, which shows that the capture goes on to the next
  // file after skipping it.
  handler("ffdc.handler", {{"baseDir", base}, {"filesToCopy", tooLong + " " + fits}});
  deliver(kMorning);
  EXPECT_EQ(readFile(dayDir + "/" + std::string(13, 's')), "fits") << allMessages();
  EXPECT_FALSE(exists(dayDir + "/" + std::string(14, 'l')));
  // The message names the capture directory, not the destination that was too long.
  EXPECT_EQ(messages(63), std::vector<std::string>{
      "VXRFF0063W The file copying handler ffdc.handler could not copy the file " + dayDir + "."});
}

TEST_F(FileCopy, DisabledHandlerWritesNothing) {
  VxrObject *h = handler("ffdc.handler", {{"baseDir", base}, {"filesToCopy", source("a", "a")}});
  // The property is changed on the live handler, and switching it back below takes effect without
  // closing or recreating it.
  VxrSetObjProp(h, "logging", "false");
  deliver(kMorning);
  // Not even the directory of the day is made while logging is off.
  EXPECT_FALSE(exists(day())) << allMessages();
  EXPECT_TRUE(recorded().empty()) << allMessages();
  VxrSetObjProp(h, "logging", "true");
  deliver(kMorning);
  EXPECT_TRUE(exists(day() + "/a"));
}

TEST_F(FileCopy, ZipSettings) {
  VxrObject *h = handler("ffdc.handler", {{"baseDir", base}});
  struct Case {
    const char *given;
    const char *stored;
  };
  // The cases run in order on one handler, so a refused name shows the value left by the case
  // before. The ending .zip is added unless the name already ends in it in either case:
  // "a.zip.txt" becomes "a.zip.txt.zip". A name with a slash is refused, so "../up" leaves
  // "a.zip.txt.zip" in place, and an empty name clears the setting.
  const Case names[] = {{"capture", "capture.zip"}, {"data.ZIP", "data.ZIP"},
                        {"a.zip.txt", "a.zip.txt.zip"}, {"../up", "a.zip.txt.zip"},
                        {"sub/name", "a.zip.txt.zip"},  {"", "<null>"}};
  for (const Case &c : names) {
    SCOPED_TRACE(c.given);
    VxrSetObjProp(h, "zipFileName", c.given);
    EXPECT_EQ(take(VxrFileCopyHandlerGetZipFile(h)), c.stored);
  }
  // One message for each of the two names with a slash; clearing the name is not reported.
  EXPECT_EQ(messages(64).size(), 2u) << allMessages();

  const std::string zip = fakeZip("exit 0\n");
  VxrSetObjProp(h, "zipCmdPath", zip.c_str());
  EXPECT_EQ(take(VxrFileCopyHandlerGetZipCmdPath(h)), zip);
  // The first two begin with the path of a usable program, yet the whole text is taken as one file
  // name, and no such file exists. Each refusal keeps the path set before.
  const std::string refused[] = {zip + ";rm", zip + "|x", "/no/such/zip", "$(zip)"};
  for (const std::string &path : refused) {
    SCOPED_TRACE(path);
    recorded().clear();
    VxrSetObjProp(h, "zipCmdPath", path.c_str());
    EXPECT_EQ(take(VxrFileCopyHandlerGetZipCmdPath(h)), zip);
    EXPECT_EQ(messages(65), std::vector<std::string>{
        "VXRFF0065E The specified zip command '" + path + "'. does not exist or cannot be run."});
  }
}

// Without a usable zip program no archive can be made: that is said once per open of the
// handler, not at every triggering event, and nothing is captured.
TEST_F(FileCopy, ZipWithoutAUsableProgramIsReportedOncePerOpen) {
  // No zipCmdPath is given, which is why the message below shows 'NULL' as the command.
  VxrObject *h = handler("ffdc.handler", {{"baseDir", base},
                                          {"zipFileName", "capture"},
                                          {"filesToCopy", source("a", "a")}});
  const std::vector<std::string> once{
      "VXRFF0065E The specified zip command 'NULL'. does not exist or cannot be run."};
  deliver(kMorning);
  // An event of another day would get a directory of its own, so the listing of the base covers
  // both attempts.
  deliver(kMorning + ffdctest::kDay);
  EXPECT_EQ(run("ls -A '" + base + "'"), "");
  EXPECT_EQ(messages(65), once) << allMessages();
  {
    // The class function is called directly, so the test takes the API lock itself. The inner
    // block gives it up again before deliver() takes it.
    VxrAPILockGuard guard;
    ASSERT_TRUE(guard.locked());
    h->cls->FClose(h);
  }
  // The event after the close may report the problem afresh: one message from the first open and
  // one from this make two.
  deliver(kMorning + 2 * ffdctest::kDay);
  EXPECT_EQ(messages(65).size(), 2u) << allMessages();
}

// Only a program that nobody but root or the agent's user can change is run with the agent's
// rights: an absolute path of a regular file, owned by one of them, not writable by group or
// others. The archive it makes is for the agent's user alone (umask 077).
TEST_F(FileCopy, OnlyATrustedZipProgramIsRun) {
  const std::string ran = qor::test::root() + "/ran";
  // The script leaves two traces: the file "ran" with the umask it was started under, and an
  // archive at its third argument, without which the capture would count as failed.
  const std::string zip = fakeZip("umask > '" + ran + "'\nprintf PK > \"$3\"\nexit 0\n");
  VxrObject *h = handler("ffdc.handler", {{"baseDir", base},
                                          {"zipFileName", "capture"},
                                          {"filesToCopy", source("a", "a")}});
  // From this directory the relative name "fakezip" does lead to an executable file, so it is
  // refused for being relative and not for being missing.
  ASSERT_EQ(chdir((qor::test::root() + "/bin").c_str()), 0);
  // Each entry changes one thing about the script and gives the path to configure; the first and
  // last leave the script alone and differ in the path.
  const struct {
    const char *name;
    std::function<void()> spoil;
    std::string path;
  } refused[] = {
      {"relative", [] {}, "fakezip"},
      {"group-writable", [&] { chmod(zip.c_str(), 0775); }, zip},
      {"world-writable", [&] { chmod(zip.c_str(), 0757); }, zip},
      {"another user's", [&] { ASSERT_EQ(chown(zip.c_str(), 65534, 65534), 0); }, zip},
      {"a directory", [] { ASSERT_EQ(chmod((qor::test::root() + "/bin").c_str(), 0755), 0); },
       qor::test::root() + "/bin"},
  };
  for (const auto &c : refused) {
    SCOPED_TRACE(c.name);
    recorded().clear();
    chmod(zip.c_str(), 0755);
    // Mode and owner are put back before each change, so that a round has one reason for refusal.
    // Changing owners needs root, so the test has to run as root.
    ASSERT_EQ(chown(zip.c_str(), 0, 0), 0);
    c.spoil();
    VxrSetObjProp(h, "zipCmdPath", c.path.c_str());
    // No path has been accepted so far, so there is no earlier value to fall back on as in
    // ZipSettings.
    EXPECT_EQ(take(VxrFileCopyHandlerGetZipCmdPath(h)), "<null>");
    EXPECT_EQ(messages(65), std::vector<std::string>{"VXRFF0065E The specified zip command '" + c.path +
                                                     "'. does not exist or cannot be run."});
  }
  chmod(zip.c_str(), 0755);
  ASSERT_EQ(chown(zip.c_str(), 0, 0), 0);
  VxrSetObjProp(h, "zipCmdPath", zip.c_str());
  EXPECT_EQ(take(VxrFileCopyHandlerGetZipCmdPath(h)), zip);
  deliver(kMorning);
  EXPECT_EQ(readFile(ran), "0077\n");
  EXPECT_TRUE(exists(day() + "/capture.zip")) << allMessages();

  // Made writable for others after it was configured: it is not run any more.
  ASSERT_EQ(unlink(ran.c_str()), 0);
  // The property is not set again, so the refusal below shows that the file is checked at the
  // capture and not just when it is configured.
  chmod(zip.c_str(), 0777);
  recorded().clear();
  deliver(kMorning + ffdctest::kDay);
  // The script would have written this file again had it been started.
  EXPECT_FALSE(exists(ran));
  EXPECT_EQ(messages(65), std::vector<std::string>{"VXRFF0065E The specified zip command '" + zip +
                                                   "'. does not exist or cannot be run."});
}

TEST_F(FileCopy, RealZipPacksTheListedFiles) {
  // A relative name that looks like an option is still taken as a file.
  ASSERT_EQ(chdir(sources.c_str()), 0);
  // Being relative, "-T" is found through the working directory set above.
  source("-T", "option-like");
  const std::string a = source("a.txt", "alpha");
  const std::string b = source("nested/b.txt", "beta");
  handler("ffdc.handler", {{"baseDir", base},
                           {"zipFileName", "capture"},
                           {"zipCmdPath", "/usr/bin/zip"},
                           {"filesToCopy", a + " -T " + b + " " + sources + "/gone"}});
  deliver(kMorning);
  const std::string archive = day() + "/capture.zip";
  ASSERT_TRUE(exists(archive)) << allMessages();
  // The -Z1 option prints one bare name per line, and the C locale fixes the order, with "-" ahead
  // of the letters.
  const std::string listing = run("unzip -Z1 '" + archive + "' | LC_ALL=C sort");
  // Entries carry no directories: nested/b.txt is stored as b.txt. The missing fourth name is
  // reported but does not spoil the archive.
  EXPECT_EQ(listing, "-T\na.txt\nb.txt\n");
  EXPECT_EQ(run("unzip -p '" + archive + "' b.txt"), "beta");
  EXPECT_NE(run("unzip -l '" + archive + "'").find("3 files"), std::string::npos);
  EXPECT_EQ(messages(62).size(), 1u) << allMessages();
  EXPECT_TRUE(messages(64).empty());
}

TEST_F(FileCopy, ZipProgramGetsItsArgumentsAndNoInheritedDescriptors) {
  const std::string args = qor::test::root() + "/args";
  // Descriptor 47, left open without close-on-exec, must not reach the program.
  const std::string marker = source("marker", "m");
  int fd = open(marker.c_str(), O_RDONLY);
  // A descriptor made by dup2 does not have the close-on-exec flag, so 47 would survive into the
  // zip program unless the handler sees to it.
  ASSERT_GE(dup2(fd, 47), 0);
  close(fd);
  // Brackets around each argument show where it begins and ends. The script then looks in /proc
  // for descriptor 47 of its own process and adds a line if it is open, which would break the
  // exact comparison below.
  const std::string zip = fakeZip("for a in \"$@\"; do echo \"[$a]\"; done > '" + args +
                                  "'\n[ -e /proc/$$/fd/47 ] && echo leaked >> '" + args +
                                  "'\nprintf PK > \"$3\"\nexit 0\n");
  const std::string a = source("a.txt", "a");
  ASSERT_EQ(chdir(sources.c_str()), 0);
  source("rel.txt", "r");
  handler("ffdc.handler", {{"baseDir", base},
                           {"zipFileName", "capture"},
                           {"zipCmdPath", zip},
                           {"filesToCopy", a + " rel.txt"}});
  deliver(kMorning);
  close(47);
  // The double slash comes from joining the name to a directory that already ends in a slash. An
  // absolute source is passed as it is, while a relative one gets "./" in front, so a name
  // beginning with "-" cannot be read as an option.
  EXPECT_EQ(readFile(args), "[-q]\n[-j]\n[" + day() + "//capture.zip]\n[" + a + "]\n[./rel.txt]\n");
  EXPECT_TRUE(messages(64).empty()) << allMessages();
}

TEST_F(FileCopy, ZipFailuresAreReported) {
  struct Case {
    const char *what;
    std::string body;
    bool fileExists;
  };
  // Neither a zero status nor an existing archive is enough by itself: the first script succeeds
  // without a file, the next two leave a file but end badly. The last would succeed if run, so its
  // failure comes from having no file to pack.
  const Case cases[] = {
      {"no archive made", "exit 0\n", true},
      {"partial archive and an error status", "printf PK > \"$3\"\nexit 18\n", true},
      {"ended by a signal", "printf PK > \"$3\"\nkill -9 $$\n", true},
      {"no listed file exists", "printf PK > \"$3\"\nexit 0\n", false},
  };
  int round = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    recorded().clear();
    // handler() attaches every name in this list to the shared logger. Without clearing it, the
    // handlers of earlier rounds would capture again and add their messages to this round's.
    listeners.clear();
    // A base and a handler name per round keep an archive or a setting of one case out of the
    // next; the earlier handlers stay held until TearDown.
    const std::string roundBase = base + std::to_string(round);
    handler("ffdc.h" + std::to_string(round), {{"baseDir", roundBase},
                                              {"zipFileName", "capture"},
                                              {"zipCmdPath", fakeZip(c.body)},
                                              {"filesToCopy", c.fileExists
                                                                  ? source("a", "a")
                                                                  : sources + "/none"}});
    deliver(kMorning);
    EXPECT_EQ(messages(62).size(), c.fileExists ? 0u : 1u);
    EXPECT_EQ(messages(64), std::vector<std::string>{"VXRFF0064E Could not create the zip file " +
                                                     roundBase + "/" + kMorningDir +
                                                     "//capture.zip."})
        << allMessages();
    ++round;
  }
  // A program that has gone since it was configured.
  recorded().clear();
  listeners.clear();
  const std::string zip = fakeZip("exit 0\n");
  handler("ffdc.gone", {{"baseDir", base},
                        {"zipFileName", "capture"},
                        {"zipCmdPath", zip},
                        {"filesToCopy", source("a", "a")}});
  // Removed only after the handler has accepted the path, so the loss is found at the capture. It
  // is reported as an unusable command, not as a zip file that could not be created.
  ASSERT_EQ(unlink(zip.c_str()), 0);
  deliver(kMorning);
  EXPECT_EQ(messages(65), std::vector<std::string>{
      "VXRFF0065E The specified zip command '" + zip + "'. does not exist or cannot be run."})
      << allMessages();
}

TEST_F(FileCopy, HungZipProgramIsEndedAtTheDeadline) {
  const std::string pidFile = qor::test::root() + "/zip.pid";
  // The script notes its process id and then becomes sleep by exec, which keeps that id. The
  // process that is ended is thus the sleeping one itself, with no child left behind.
  const std::string zip = fakeZip("echo $$ > '" + pidFile + "'\nexec sleep 30\n");
  handler("ffdc.handler", {{"baseDir", base},
                           {"zipFileName", "capture"},
                           {"zipCmdPath", zip},
                           {"filesToCopy", source("a", "a")}});
  // The call returns the former value, which is put back right after the capture so that later
  // tests in this process are not affected.
  std::int64_t previous = vxrFFDCSetZipTimeout(300);
  auto start = std::chrono::steady_clock::now();
  deliver(kMorning);
  auto took = std::chrono::steady_clock::now() - start;
  vxrFFDCSetZipTimeout(previous);
  // Far above the shortened limit, to allow for a slow machine, yet far below the 30 seconds the
  // program would sleep.
  EXPECT_LT(took, std::chrono::seconds(5));
  EXPECT_EQ(messages(64).size(), 1u) << allMessages();
  // Signal 0 sends nothing and just looks for the process. It would still find one that was killed
  // but not waited for, so the failure below proves both steps.
  const pid_t pid = static_cast<pid_t>(std::stol(readFile(pidFile)));
  // Killed and reaped: no such process is left.
  EXPECT_EQ(kill(pid, 0), -1);
}

TEST_F(FileCopy, PlantedLinkInTheCaptureDirectoryIsNotWrittenThrough) {
  const std::string secret = source("secret", "keep me");
  qor::test::makeDirs(day());
  // The link has the very name the copy will get. Opening it in the usual way would follow it and
  // overwrite the file it points to.
  ASSERT_EQ(symlink(secret.c_str(), (day() + "/plain.txt").c_str()), 0);
  handler("ffdc.handler", {{"baseDir", base}, {"filesToCopy", source("plain.txt", "plain")}});
  deliver(kMorning);
  EXPECT_EQ(readFile(secret), "keep me");
  EXPECT_EQ(messages(63), std::vector<std::string>{
      "VXRFF0063W The file copying handler ffdc.handler could not copy the file " + day() +
      "//plain.txt."}) << allMessages();
}

TEST_F(FileCopy, ConfiguredFromAPropertiesFileAndTriggeredByAMessageId) {
  // The toolkit opened by SetUp read no properties file, so it is closed and opened anew with one.
  // Its objects are released first, and the list is emptied so that TearDown does not release them
  // a second time.
  for (VxrObject *object : held) VxrReleaseObject(object);
  held.clear();
  VxrCloseToolkit();
  const std::string spaced = source("my log.txt", "log text");
  const std::string props = qor::test::root() + "/qorlog.properties";
  // The trigger goes by the message id instead of the level: "*E" matches XEBOL001E but not
  // XEBOL002W. The logger feeds the capture handler directly, without the fixture's "app.logger".
  qor::test::writeFile(props,
                       "trigger.className=vxr_msgidfilter\n"
                       "trigger.mode=PASSTHRU\n"
                       "trigger.msgIds=*E\n"
                       "filecopyhandler.className=vxr_ffdc_filecopy_handler\n"
                       "filecopyhandler.triggerFilter=trigger\n"
                       "filecopyhandler.baseDir=" + base + "\n"
                       "filecopyhandler.filesToCopy= \"" + spaced + "\"\n"
                       "msgLogger.className=vxr_pdlogger\n"
                       "msgLogger.level=INFO\n"
                       "msgLogger.listenerNames=filecopyhandler\n");
  VxrInitFFDCExtensions();
  ASSERT_EQ(VxrOpenToolkit(props.c_str()), 1);
  // The first recorder went with the closed toolkit, so its class and object are made again.
  attachRecorder();
  VxrObject *msgLogger = VxrGetObject("msgLogger", nullptr);
  ASSERT_NE(msgLogger, nullptr) << allMessages();
  held.push_back(msgLogger);
  // These events carry the real time, not kMorning, so the expected directory has to be worked out
  // from the clock.
  const std::int64_t before = static_cast<std::int64_t>(std::time(nullptr)) * 1000;
  // The logger's level INFO lets the warning through to the handler; it is the trigger filter that
  // holds it back.
  VxrLogWarn(msgLogger, nullptr, 0, 0, "XEBOL002W Only a warning.", 0);
  EXPECT_FALSE(exists(base + "/" + ffdctest::dayDir(before))) << allMessages();
  VxrLogError(msgLogger, nullptr, 0, 0, "XEBOL001E Something failed: %s.", VXR_PARM_STRING,
              "disk", 0);
  const std::int64_t after = static_cast<std::int64_t>(std::time(nullptr)) * 1000;
  // If midnight passes between the two clock readings, the copy may lie under either date, so the
  // later one is tried when the earlier has no file.
  std::string copy = base + "/" + ffdctest::dayDir(before) + "/my log.txt";
  if (!exists(copy)) copy = base + "/" + ffdctest::dayDir(after) + "/my log.txt";
  EXPECT_EQ(readFile(copy), "log text") << allMessages();
}

}  // namespace
