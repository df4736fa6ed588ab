// Tests of the agent's logging set-up inside one process: listeners of each mode, levels, sizes
// and counts, the log paths, the capture list and a capture, the setup tool's built-in objects,
// the agent formatters and the host-name property.
#include "agent/common/trace/setup/logsetup.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <string.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <vector>

#include "agent/common/trace/setup/tests/logsetup_support.h"
#include "agent/common/trace/testing/trace_capture.h"
#include "agent/common/utility/agent_globals.h"
#include "agent/common/utility/unix/testing/forwarding.h"
#include "sysroot/sysroot.h"
#include "testing/test_root.h"
#include "vexra/src/util/nysmemory.h"
#include "vexra/src/vxr_logmgr.h"
#include "vexra/src/vxr_toolkit.h"

using logsetuptest::agentProperties;
using logsetuptest::fileSize;
using qor::test::readFile;
using qor::test::writeFile;

namespace {

// Each test finds a newly written properties file, loads it through configure when it is ready,
// and has the logger shut down in TearDown. Several tests shut down earlier themselves, to read
// the files or to start again, so shutDownLogger must bear a second call.
class LogSetupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    common_ = qor::test::root() + "/common";
    props_ = qor::sysrootPath("/etc/qorlog.properties");
    // The virtual call reaches a derived fixture's override because SetUp runs after construction.
    // The extra text must be made of complete lines, as it follows the last newline of the shared
    // text.
    writeFile(props_, agentProperties(qor::test::uniqueIpcKey()) + extraProperties());
  }
  void TearDown() override { shutDownLogger(); }
  virtual std::string extraProperties() { return ""; }

  // A property of a live object, "<none>" when it has none or does not exist.
  static std::string prop(VxrObject *object, const char *name) {
    unsigned char found = 0;
    char *text = VxrGetObjProp(object, name, &found);
    std::string value = found ? (text != nullptr ? text : "") : "<none>";
    NysMemoryFree(text);
    return value;
  }
  static std::string prop(const char *objectName, const char *name) {
    VxrObject *object = VxrGetObject(objectName, nullptr);
    std::string value = object != nullptr ? prop(object, name) : "<no object>";
    VxrReleaseObject(object);
    return value;
  }
  // A fatal assertion returns from the function it stands in, so a failed load is recorded here
  // but the calling test goes on to its next line.
  void configure(LoggerMode mode) { ASSERT_EQ(loggerConfiguration(props_.c_str(), mode), 0); }
  std::string common_, props_;
};

// The parameter serves twice: as the LoggerMode to configure and as the row in the table of
// expected listeners.
class ListenerTest : public LogSetupTest, public ::testing::WithParamInterface<int> {};

TEST_P(ListenerTest, EachModeConnectsItsHandlers) {
  LoggerMode mode = static_cast<LoggerMode>(GetParam());
  configure(mode);
  struct Expected {
    const char *trace, *message, *console, *traceError;
  } table[] = {
      {"agentHandler.agentCliTraceHandler",
       "agentHandler.agentCliMessageHandler agentHandler.agentConsoleHandler filecopyhandler",
       "agentHandler.agentConsoleHandler", "agentHandler.agentCliTraceErrorHandler"},
      {"agentHandler.agentDaemonTraceHandler",
       "agentHandler.agentDaemonMessageHandler filecopyhandler", "",
       "agentHandler.agentDaemonTraceErrorHandler"},
      {"agentHandler.agentDaemonTraceHandler",
       "agentHandler.agentInstallMessageHandler filecopyhandler",
       "agentHandler.agentConsoleHandler", ""},
  };
  const Expected &e = table[GetParam()];
  for (int i = 0; i < TRACE_COMPONENT_COUNT; ++i) {
    ASSERT_NE(traceLoggers[i], nullptr);
    char *name = VxrGetObjectName(traceLoggers[i]);
    EXPECT_EQ(std::string(name),
              std::string("agentLogger.agentTraceLogger") + traceComponentSuffix(i));
    NysMemoryFree(name);
    EXPECT_EQ(prop(traceLoggers[i], "listenerNames"), e.trace);
  }
  EXPECT_EQ(prop(messageLogger, "listenerNames"), e.message);
  EXPECT_EQ(prop(consoleLogger, "listenerNames"), e.console);
  EXPECT_EQ(prop(traceErrorLogger, "listenerNames"), e.traceError);
}

// Each value needs its row in the table above, in the same order, so a new mode takes a change in
// both places.
INSTANTIATE_TEST_SUITE_P(Modes, ListenerTest, ::testing::Values(0, 1, 2));

TEST_F(LogSetupTest, TraceLevelFollowsTheConfigurationWhereNotInherited) {
  configure(LOGGER_MODE_DAEMON);
  struct Case {
    const char *text, *level;
  } cases[] = {{"MID", "DEBUG_MID"},
               {"MAX", "DEBUG_MAX"},
               {"mid", "DEBUG_MIN"},
               {"", "DEBUG_MIN"},
               {"MAX ", "DEBUG_MIN"}};
  // The cases share one configuration, so their order matters: "mid" follows "MAX" and must bring
  // the level back to DEBUG_MIN, which shows that unknown text resets the level instead of keeping
  // the last one. Matching is exact in case and blanks.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    confTraceLevel(c.text);
    EXPECT_EQ(prop(traceLoggers[TRACE_CORE], "level"), c.level);
    // A DEBUG_MID record passes at DEBUG_MID and DEBUG_MAX and is held back at DEBUG_MIN.
    EXPECT_EQ(VxrIsLoggable(traceLoggers[TRACE_CORE], VXR_LEVEL_DEBUG_MID),
              strcmp(c.level, "DEBUG_MIN") != 0 ? 1 : 0);
    // Inherited loggers keep their level; one at DEBUG_NULL is switched off.
    EXPECT_EQ(prop(traceLoggers[TRACE_CATALOG], "level"), "DEBUG_MIN");
    EXPECT_EQ(VxrIsObjectEnabled(traceLoggers[TRACE_CATALOG]), 1);
    EXPECT_EQ(VxrIsObjectEnabled(traceLoggers[TRACE_SYSTEM]), 0);
  }
}

TEST_F(LogSetupTest, SizesAndCountsOutOfRangeTakeTheirDefaults) {
  configure(LOGGER_MODE_DAEMON);
  setPernithCommonDir(common_.c_str(), "trace", "error", "msg", LOGGER_MODE_DAEMON);
  // Sizes from 65536 to 16777216, both included, are taken; others become 1048576. Trailing
  // letters are ignored, so "70000kb" gives 70000, while "x" holds no number and the twenty-digit
  // text lies far above the range, so both end at the default.
  struct Size {
    const char *text, *bytes;
  } sizes[] = {{"0", "1048576"},         {"100", "1048576"},
               {"99999999", "1048576"},  {"65536", "65536"},
               {"70000kb", "70000"},     {"x", "1048576"},
               {"16777216", "16777216"}, {"99999999999999999999", "1048576"}};
  for (const Size &s : sizes) {
    SCOPED_TRACE(s.text);
    confTraceSize(s.text);
    EXPECT_EQ(prop("agentHandler.agentDaemonTraceHandler", "maxFileBytes"), s.bytes);
    EXPECT_EQ(prop("agentHandler.agentDaemonTraceErrorHandler", "maxFileBytes"), s.bytes);
    confMsgLogSize(s.text);
    EXPECT_EQ(prop("agentHandler.agentDaemonMessageHandler", "maxFileBytes"), s.bytes);
  }
  // The range is 1 to 10 and the default 6, applied to each number by itself: "3" with 0 gives 3
  // trace files and 6 error files, "10" with 11 gives 10 and 6.
  struct Count {
    const char *text;
    int errors;
    int files, errorFiles;
  } counts[] = {{"0", 2, 6, 2}, {"11", 2, 6, 2}, {"3", 0, 3, 6}, {"10", 11, 10, 6}, {"1", 1, 1, 1}};
  for (const Count &c : counts) {
    SCOPED_TRACE(c.text);
    confTraceNumber(c.text, c.errors);
    EXPECT_EQ(traceNumberOfFiles, c.files);
    EXPECT_EQ(traceErrorNumberOfFiles, c.errorFiles);
    EXPECT_EQ(prop("agentHandler.agentDaemonTraceHandler", "maxFiles"), std::to_string(c.files));
    EXPECT_EQ(prop("agentHandler.agentDaemonTraceErrorHandler", "maxFiles"),
              std::to_string(c.errorFiles));
    confMsgLogNumber(c.text);
    EXPECT_EQ(messageNumberOfFiles, c.files);
    EXPECT_EQ(prop("agentHandler.agentDaemonMessageHandler", "maxFiles"), std::to_string(c.files));
  }
  // The arguments are the trace level, the trace size and the message size. The two sizes differ
  // so that a mix-up between them would show.
  EXPECT_EQ(loggerReload("MAX", "70000", "80000"), 0);
  EXPECT_EQ(prop(traceLoggers[TRACE_CORE], "level"), "DEBUG_MAX");
  EXPECT_EQ(prop("agentHandler.agentDaemonTraceHandler", "maxFileBytes"), "70000");
  EXPECT_EQ(prop("agentHandler.agentDaemonMessageHandler", "maxFileBytes"), "80000");
}

TEST_F(LogSetupTest, LogPathsOfTheDaemonAndTheCommandLine) {
  struct Case {
    LoggerMode mode;
    const char *trace, *error, *msg;
    const char *traceHandler, *messageHandler, *errorHandler;
  } cases[] = {
      {LOGGER_MODE_DAEMON, "trace", "error", "msg", "agentHandler.agentDaemonTraceHandler",
       "agentHandler.agentDaemonMessageHandler", "agentHandler.agentDaemonTraceErrorHandler"},
      {LOGGER_MODE_COMMAND_LINE, "trace_CLI", "error_CLI", "msg_CLI",
       "agentHandler.agentCliTraceHandler", "agentHandler.agentCliMessageHandler",
       "agentHandler.agentCliTraceErrorHandler"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.trace);
    configure(c.mode);
    setPernithCommonDir(common_.c_str(), c.trace, c.error, c.msg, c.mode);
    std::string trace = common_ + "/XEB/logs/agent/trace/" + c.trace + ".log";
    std::string error = common_ + "/XEB/logs/agent/trace/" + c.error + ".log";
    std::string msg = common_ + "/XEB/logs/agent/message/" + c.msg + ".log";
    EXPECT_EQ(std::string(pernith_common_dir_for_trace), trace);
    EXPECT_EQ(std::string(pernith_common_dir_for_trace_error), error);
    EXPECT_EQ(std::string(pernith_common_dir_for_message), msg);
    EXPECT_EQ(std::string(getPernithCommonDirForFfdc()), common_ + "/XEB/ffdc/agent");
    EXPECT_EQ(prop(c.traceHandler, "fileName"), trace);
    EXPECT_EQ(prop(c.messageHandler, "fileName"), msg);
    EXPECT_EQ(prop(c.errorHandler, "fileName"), error);
    EXPECT_EQ(prop(c.traceHandler, "filePermission"), "0644");
    // The files must exist as soon as the paths are set, before the test writes a record; empty
    // ones pass.
    for (const std::string &file : {trace, error, msg}) EXPECT_GE(fileSize(file), 0) << file;
    // The library's error handler follows whatever its fileEnabled value.
    EXPECT_EQ(prop("agentErrorHandler.agentErrorTraceHandler", "fileName"),
              common_ + "/XEB/logs/agent/trace/traceVEXRAErrs.log");
    shutDownLogger();
  }
}

TEST_F(LogSetupTest, SetupToolRunsOnBuiltInObjects) {
  ASSERT_EQ(loggerConfiguration(nullptr, LOGGER_MODE_SETUP), 0);
  // No error or message name is given in this mode. The message log still gets the name msg.log in
  // the install tree, while the error path stays empty.
  setPernithCommonDir(common_.c_str(), "traceDeployagent", nullptr, nullptr, LOGGER_MODE_SETUP);
  confTraceLevel("MAX");
  confTraceSize("100000");
  confTraceNumber("3", 0);
  std::string trace = common_ + "/XEB/logs/install/trace/traceDeployagent.log";
  std::string msg = common_ + "/XEB/logs/install/message/msg.log";
  EXPECT_EQ(std::string(pernith_common_dir_for_trace), trace);
  EXPECT_EQ(std::string(pernith_common_dir_for_trace_error), "");
  EXPECT_EQ(prop("agentHandler.agentDaemonTraceHandler", "maxFileBytes"), "100000");
  EXPECT_EQ(prop("agentHandler.agentDaemonTraceHandler", "maxFiles"), "3");
  // The error count of 0 is out of range and becomes 6, although no trace error handler listens in
  // this mode.
  EXPECT_EQ(traceErrorNumberOfFiles, 6);
  ZYL_TRACE_MAX(TRACE_INSTALL, "install step %d", 7);
  testing::internal::CaptureStdout();
  ZYL_MSG(consoleLogger, 5, "XEBOL005I shown on the console");
  ZYL_MSG(messageLogger, 6, "XEBOL006I kept in the log");
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("XEBOL005I shown on the console\n"), std::string::npos);
  // The files are read after the shut-down, so the checks do not depend on when the handlers write
  // their output through.
  shutDownLogger();
  EXPECT_NE(readFile(trace).find("install step 7"), std::string::npos);
  EXPECT_NE(readFile(msg).find("XEBOL006I kept in the log"), std::string::npos);
  EXPECT_EQ(readFile(trace).find("XEBOL006I"), std::string::npos);
}

TEST_F(LogSetupTest, CaptureListNamesLogsCachesScannerUploadAndExtraFiles) {
  configure(LOGGER_MODE_DAEMON);
  setPernithCommonDir(common_.c_str(), "trace", "error", "msg", LOGGER_MODE_DAEMON);
  // The counts set how many entries each log adds to the list: the active file, then backups
  // numbered from 1. Three trace files give trace.log, trace1.log and trace2.log, and the
  // command-line logs follow the same counts.
  confTraceNumber("3", 2);
  confMsgLogNumber("2");
  std::string data = qor::test::root() + "/data";
  // The list holds names, not files that were found: this test creates neither the cache files nor
  // the command-line logs, yet they are expected in it.
  snprintf(cacheDir, sizeof cacheDir, "%s/cache", data.c_str());
  std::string scanner = data + "/scanner", upload = data + "/upload";
  writeFile(scanner + "/sub/deep.xml", "1");
  qor::test::makeDirs(data + "/elsewhere");
  writeFile(data + "/elsewhere/hidden.txt", "never listed");
  // A link out of the scanner directory must be listed as itself and not followed, which keeps
  // hidden.txt out of the capture.
  ASSERT_EQ(symlink((data + "/elsewhere").c_str(), (scanner + "/link").c_str()), 0);
  writeFile(upload + "/hw.zip", "2");
  std::string extra = " \"/etc/oxa/oxa.ini\" \"/etc/qoragent.ini\"";
  ASSERT_EQ(setFFDCProperties(upload.c_str(), scanner.c_str(), extra.c_str()), 0);
  std::string t = common_ + "/XEB/logs/agent/trace/", m = common_ + "/XEB/logs/agent/message/";
  std::vector<std::string> expected = {t + "trace.log",
                                       t + "trace1.log",
                                       t + "trace2.log",
                                       t + "trace_CLI.log",
                                       t + "trace_CLI1.log",
                                       t + "trace_CLI2.log",
                                       t + "error.log",
                                       t + "error1.log",
                                       t + "error_CLI.log",
                                       t + "error_CLI1.log",
                                       data + "/cache/cmds.properties",
                                       data + "/cache/agent.properties"};
  std::string list;
  for (const std::string &path : expected) list += " \"" + path + "\"";
  // The scanner directory in its listing order: the link and the sub-directory's file.
  std::string head = list;
  std::string text = getFilesToCopy();
  // The head is checked first because substr throws when its start lies past the end of the text.
  ASSERT_EQ(text.substr(0, head.size()), head);
  std::string rest = text.substr(head.size());
  // Message logs come with the command line first, the reverse of the trace logs. Two blanks stand
  // after hw.zip: the separator and the one the extra text begins with.
  std::string tail = " \"" + m + "msg_CLI.log\" \"" + m + "msg_CLI1.log\" \"" + m + "msg.log\" \"" +
                     m + "msg1.log\" \"" + qor::sysrootPath("/etc/qorsubcapacity.cfg") + "\" \"" +
                     upload + "/hw.zip\" " + extra;
  // The sizes are unsigned, so a rest shorter than the tail would wrap round in the subtraction
  // below.
  ASSERT_GE(rest.size(), tail.size());
  EXPECT_EQ(rest.substr(rest.size() - tail.size()), tail);
  std::string scannerPart = rest.substr(0, rest.size() - tail.size());
  // Directory order is not fixed, so the two entries are looked for without regard to order. The
  // exact length rules out a third one, such as hidden.txt.
  EXPECT_EQ(scannerPart.size(),
            (" \"" + scanner + "/sub/deep.xml\"").size() + (" \"" + scanner + "/link\"").size());
  EXPECT_NE(scannerPart.find(" \"" + scanner + "/sub/deep.xml\""), std::string::npos);
  EXPECT_NE(scannerPart.find(" \"" + scanner + "/link\""), std::string::npos);
  EXPECT_EQ(prop("filecopyhandler", "filesToCopy"), text);
  EXPECT_EQ(prop("filecopyhandler", "baseDir"), common_ + "/XEB/ffdc/agent");
}

// An upload directory of more files than the list holds: the list stays whole entries within its
// size, and what is left out is traced once, not once per file.
TEST_F(LogSetupTest, AFullCaptureListTracesWhatIsLeftOutOnce) {
  configure(LOGGER_MODE_DAEMON);
  setPernithCommonDir(common_.c_str(), "trace", "error", "msg", LOGGER_MODE_DAEMON);
  std::string upload = qor::test::root() + "/upload";
  const std::string longName(200, 'u');
  const int files = 1000;  // about 250 bytes an entry: well over the list's size
  for (int i = 0; i < files; ++i) writeFile(upload + "/" + std::to_string(i) + longName, "x");
  // Created after the configuration, so that trace records from building the list go to the
  // capture and not to the log. It starts empty, and its destructor resets the trace handles
  // before TearDown runs.
  qor::test::TraceCapture capture;
  ASSERT_EQ(setFFDCProperties(upload.c_str(), nullptr, ""), 0);
  std::string text = getFilesToCopy();
  EXPECT_LT(text.size(), qor::logsetup::kFilesToCopySize);
  // The margin of 300 is a little more than one entry, so the list must go on until the next entry
  // no longer fits. At about 250 bytes each, 143360 bytes hold some 570 of the 1000 files.
  EXPECT_GT(text.size(), qor::logsetup::kFilesToCopySize - 300);
  int listed = 0;
  // Each name holds a run of exactly 200 letters ended by the quote, so going on from at + 1 does
  // not count an entry twice.
  for (size_t at = text.find(longName); at != std::string::npos; at = text.find(longName, at + 1))
    ++listed;
  ASSERT_GT(listed, 0);
  ASSERT_LT(listed, files);
  EXPECT_EQ(text.substr(text.size() - 2), "\" ");  // the last whole entry, then the extra's blank
  std::vector<std::string> full;
  for (const qor::test::TraceRecord &r : capture.records())
    if (r.text.find("Capture list full") != std::string::npos) full.push_back(r.text);
  ASSERT_EQ(full.size(), 1u);
  EXPECT_NE(full[0].find(", " + upload + "/"), std::string::npos) << full[0];
  EXPECT_NE(full[0].find(longName + " and what follows left out"), std::string::npos) << full[0];
}

TEST_F(LogSetupTest, WithoutACommonDirectoryTheLogEntriesLieInTheRoot) {
  configure(LOGGER_MODE_DAEMON);
  confTraceNumber("1", 1);
  confMsgLogNumber("1");
  ASSERT_EQ(setFFDCProperties(nullptr, nullptr, ""), 0);
  std::string text = getFilesToCopy();
  // Without setPernithCommonDir the directory part is empty, but the file names are still there. A
  // count of 1 leaves no numbered backups. rfind from position 0 can match just the start of the
  // text.
  EXPECT_EQ(text.rfind(" \"/trace.log\" \"/trace_CLI.log\" \"/error.log\" \"/error_CLI.log\"", 0),
            0u);
  EXPECT_NE(text.find(" \"/msg_CLI.log\" \"/msg.log\""), std::string::npos);
}

TEST_F(LogSetupTest, ATriggeringMessageCapturesTheListedFiles) {
  configure(LOGGER_MODE_DAEMON);
  setPernithCommonDir(common_.c_str(), "trace", "error", "msg", LOGGER_MODE_DAEMON);
  confTraceNumber("1", 1);
  confMsgLogNumber("1");
  std::string scanner = qor::test::root() + "/data/scanner";
  writeFile(scanner + "/scan1.xml", "scan result");
  ZYL_TRACE_MIN(TRACE_CORE, "before the failure");
  // The list must be set before the message, which starts the copying: XEBOL999E is the id in
  // agentTrigger.msgIds, and filecopyhandler is a listener of messageLogger.
  ASSERT_EQ(setFFDCProperties(nullptr, scanner.c_str(), ""), 0);
  ZYL_MSG(messageLogger, 99, "XEBOL999E something failed");
  std::string ffdc = common_ + "/XEB/ffdc/agent";
  DIR *dir = opendir(ffdc.c_str());
  ASSERT_NE(dir, nullptr);
  std::string capture;
  // The name of the capture directory is not known beforehand, so the entry without a leading dot
  // is taken. With several, the last one read would win.
  while (dirent *entry = readdir(dir))
    if (entry->d_name[0] != '.') capture = ffdc + "/" + entry->d_name;
  closedir(dir);
  ASSERT_FALSE(capture.empty());
  EXPECT_EQ(readFile(capture + "/scan1.xml"), "scan result");
  EXPECT_NE(readFile(capture + "/trace.log").find("before the failure"), std::string::npos);
}

// Two file handlers with different formatters listen on one logger, so a single message can be
// compared in both layouts. The override is private but is still reached through the virtual call
// in SetUp.
class FormatterTest : public LogSetupTest {
  std::string extraProperties() override {
    return "minimal.className=vxr_filehandler\n"
           "minimal.formatterName=minFormatter\n"
           "minimal.fileName=" +
           qor::test::root() +
           "/minimal.log\n"
           "minFormatter.className=qorMinimalisticFormatter\n"
           "plain.className=vxr_filehandler\n"
           "plain.formatterName=plainFormatter\n"
           "plain.fileName=" +
           qor::test::root() +
           "/plain.log\n"
           "plainFormatter.className=qorFormatter\n"
           "minLogger.className=vxr_basiclogger\n"
           "minLogger.listenerNames=minimal plain\n";
  }
};

TEST_F(FormatterTest, AgentFormattersWriteTheBoundMessage) {
  configure(LOGGER_MODE_DAEMON);
  VxrObject *logger = VxrGetObject("minLogger", nullptr);
  ASSERT_NE(logger, nullptr);
  VxrLogMsg(logger, nullptr, 1, 1, "hello %1$s", VXR_PARM_STRING, "there", 0);
  VxrReleaseObject(logger);
  shutDownLogger();
  std::string minimal = readFile(qor::test::root() + "/minimal.log");
  // regex_match must cover the whole file: the time line, the message line and one blank line. A
  // second record would make it fail.
  std::regex layout(
      "Millis=[0-9]+ \\([0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3}"
      "[+-][0-9]{2}:[0-9]{2}\\)\nhello there\n\n");
  EXPECT_TRUE(std::regex_match(minimal, layout)) << minimal;
  EXPECT_EQ(readFile(qor::test::root() + "/plain.log"), "hello there\n");
}

// A host named "agenthost", or one whose name cannot be had.
struct NamedHost : qor::sys::Forwarding {
  bool known = true;
  // On failure the buffer is left untouched, so the caller has to go by the result.
  int hostName(char *buffer, size_t size) override {
    if (!known) return -1;
    snprintf(buffer, size, "agenthost");
    return 0;
  }
};

TEST_F(LogSetupTest, HostNameBecomesTheClientPropertyWhenKnown) {
  NamedHost host;
  // host is declared first because locals are destroyed in reverse order: use ends before the
  // object it refers to.
  qor::sys::ScopedSystem use(host);
  configure(LOGGER_MODE_DAEMON);
  EXPECT_EQ(prop(traceLoggers[TRACE_NETWORK], "client"), "agenthost");
  EXPECT_EQ(prop(messageLogger, "client"), "agenthost");
  EXPECT_EQ(prop(consoleLogger, "client"), "<none>");
  shutDownLogger();
  // A new configuration asks for the name again; when it cannot be had, the property is left out,
  // not set to an empty text.
  host.known = false;
  configure(LOGGER_MODE_DAEMON);
  EXPECT_EQ(prop(traceLoggers[TRACE_NETWORK], "client"), "<none>");
}

TEST_F(LogSetupTest, CustomConfigurationAndComponents) {
  ASSERT_EQ(loggerCustomConfiguration(props_.c_str()), 0);
  EXPECT_NE(traceLoggers[TRACE_CORE], nullptr);
  EXPECT_EQ(prop(messageLogger, "listenerNames"),
            "agentHandler.agentDaemonMessageHandler filecopyhandler");
  // The properties file has no lines for agentLogger.custom, so its product has to come from the
  // parent, named by the part before the dot. The caller releases the reference, here before the
  // shut-down.
  VxrObject *component = logCustomComponent("agentLogger.custom");
  ASSERT_NE(component, nullptr);
  EXPECT_EQ(prop(component, "product"), "XEB");  // inherited from agentLogger
  VxrReleaseObject(component);
  shutDownLogger();
  EXPECT_EQ(traceLoggers[TRACE_CORE], nullptr);
  EXPECT_EQ(loggerCustomConfiguration((qor::test::root() + "/missing.properties").c_str()), -1);
}

}  // namespace
