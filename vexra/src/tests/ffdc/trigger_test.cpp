// Tests of the capture trigger: repeat time, settings, missing settings, dated directories shared
// by handlers, the quota warnings and the three quota policies with the clean-up.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "vexra/src/tests/ffdc/ffdc_support.h"

namespace {

using ffdctest::Capture;
using ffdctest::exists;
using ffdctest::kDay;
using ffdctest::kMorning;
using ffdctest::kMorningDir;
using ffdctest::recorded;
using ffdctest::sparseFile;

// Takes over a heap string and frees it, so a getter that hands out a copy can stand directly
// inside an expectation. Null becomes the text <null>, because building a std::string from a null
// pointer is undefined and would end the run instead of failing one check.
std::string take(char *text) {
  std::string s = text != nullptr ? text : "<null>";
  NysMemoryFree(text);
  return s;
}

class Trigger : public Capture {
 protected:
  // Asks the trigger decision for an event of the level at the time.
  bool triggers(VxrObject *h, std::int64_t time, std::int32_t level = VXR_LEVEL_ERROR) {
    // The event carries its own time, so the outcome depends on the given number and not on the
    // clock.
    VxrEvent *event = ffdctest::makeEvent(level, "failure", 0);
    event->time = time;
    int answer;
    {
      // The open and the decision run under one hold of the API lock, and the block ends it before
      // the event is freed. The handler is opened on every call, so the tests count on a repeated
      // open keeping the time of the last capture.
      VxrAPILockGuard guard;
      VxrFFDCTriggerHandlerFOpen(h);
      answer = vxrShouldFFDCActionOccur(h, event);
    }
    VxrFreeEvent(event);
    return answer == 1;
  }
  // Only builds the path below base; nothing is created or looked up.
  std::string captured(const std::string &day, const std::string &name) const {
    return base + "/" + day + "/" + name;
  }
};

// An event captures only when it is later than the last capture plus the repeat time. The steps of
// a table depend on each other, because each capture moves the time that the following steps are
// measured from.
TEST_F(Trigger, RepeatTimeAndItsBoundary) {
  struct Step {
    std::int64_t offset;
    std::int32_t level;
    bool captures;
  };
  // With 60000 ms, the event at exactly 60000 is still held back and the one at 61000 captures. At
  // 200000 the warning comes first: it must neither capture nor move the last capture time, or the
  // error at the same millisecond would be held back too.
  const Step withMinute[] = {
      {0, VXR_LEVEL_ERROR, true},        {30000, VXR_LEVEL_ERROR, false},
      {60000, VXR_LEVEL_ERROR, false},   {61000, VXR_LEVEL_ERROR, true},
      {200000, VXR_LEVEL_WARN, false},   {200000, VXR_LEVEL_ERROR, true},
  };
  VxrObject *h = handler("ffdc.minute", {{"baseDir", base}, {"triggerRepeatTime", "60000"}});
  EXPECT_EQ(VxrFFDCTriggerHandlerGetInterval(h), 60000);
  for (const Step &step : withMinute) {
    SCOPED_TRACE(step.offset);
    EXPECT_EQ(triggers(h, kMorning + step.offset, step.level), step.captures);
  }
  // Without a repeat time only events not later than the last capture are held back.
  const Step withoutRepeat[] = {
      {0, VXR_LEVEL_ERROR, true}, {0, VXR_LEVEL_ERROR, false}, {-1, VXR_LEVEL_ERROR, false},
      {1, VXR_LEVEL_ERROR, true},
  };
  // The last capture belongs to the handler, not to the process: this one captures at kMorning
  // although ffdc.minute has already captured 200 seconds later.
  VxrObject *plain = handler("ffdc.plain", {{"baseDir", base}});
  for (const Step &step : withoutRepeat) {
    SCOPED_TRACE(step.offset);
    EXPECT_EQ(triggers(plain, kMorning + step.offset, step.level), step.captures);
  }
}

// One handler goes through all rows, so each row lists the complete state after its own change and
// the accepted changes before it. A refused value must leave the earlier one in place; reordering
// the rows changes what they expect.
TEST_F(Trigger, PropertiesTakeOnlyValidValues) {
  VxrObject *h = handler("ffdc.handler", {{"baseDir", base}});
  struct Case {
    const char *property;
    const char *value;
    double first;
    double second;
    // Needs 64 bits: the row with 6000000000 lies above 4294967296, the range of an unsigned
    // 32-bit number, and would come back cut off.
    std::int64_t maxDisk;
    std::int64_t repeat;
    const char *policy;
  };
  // The first two rows show the default 0.75 surviving 1.5 and 0. After 0.5 is accepted, the later
  // rows expect 0.5. A level of exactly 1 is refused as well, and policy names are compared with
  // their case, so quota_suspend changes nothing.
  const Case cases[] = {
      {"firstWarning", "1.5", 0.75, 0.9, 10485760, 0, "QUOTA_IGNORE"},
      {"firstWarning", "0", 0.75, 0.9, 10485760, 0, "QUOTA_IGNORE"},
      {"firstWarning", "0.5", 0.5, 0.9, 10485760, 0, "QUOTA_IGNORE"},
      {"secondWarning", "1", 0.5, 0.9, 10485760, 0, "QUOTA_IGNORE"},
      {"secondWarning", "0.8", 0.5, 0.8, 10485760, 0, "QUOTA_IGNORE"},
      {"maxDiskSpace", "0", 0.5, 0.8, 10485760, 0, "QUOTA_IGNORE"},
      {"maxDiskSpace", "-5", 0.5, 0.8, 10485760, 0, "QUOTA_IGNORE"},
      {"maxDiskSpace", "lots", 0.5, 0.8, 10485760, 0, "QUOTA_IGNORE"},
      {"maxDiskSpace", "6000000000", 0.5, 0.8, 6000000000LL, 0, "QUOTA_IGNORE"},
      {"triggerRepeatTime", "-1", 0.5, 0.8, 6000000000LL, 0, "QUOTA_IGNORE"},
      {"triggerRepeatTime", "5000", 0.5, 0.8, 6000000000LL, 5000, "QUOTA_IGNORE"},
      {"quotaPolicy", "quota_suspend", 0.5, 0.8, 6000000000LL, 5000, "QUOTA_IGNORE"},
      {"quotaPolicy", "QUOTA_SUSPEND", 0.5, 0.8, 6000000000LL, 5000, "QUOTA_SUSPEND"},
      {"quotaPolicy", "QUOTA_AUTODELETE", 0.5, 0.8, 6000000000LL, 5000, "QUOTA_AUTODELETE"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.property) + "=" + c.value);
    VxrSetObjProp(h, c.property, c.value);
    EXPECT_DOUBLE_EQ(VxrFFDCTriggerHandlerGetFirstWarning(h), c.first);
    EXPECT_DOUBLE_EQ(VxrFFDCTriggerHandlerGetSecondWarning(h), c.second);
    EXPECT_EQ(VxrFFDCTriggerHandlerGetMaxDisk(h), c.maxDisk);
    EXPECT_EQ(VxrFFDCTriggerHandlerGetInterval(h), c.repeat);
    EXPECT_EQ(take(VxrFFDCTriggerHandlerGetQuotaPolicy(h)), c.policy);
  }
  EXPECT_EQ(take(VxrFFDCTriggerHandlerGetFilterName(h)), "ffdc.trigger");
  // A base directory must be absolute and lead somewhere below the root.
  const char *refused[] = {"relative/dir", "/", "//", "/./", "/var/..", "/var/../etc"};
  // The last entry would resolve to /etc, which is below the root, and is refused all the same.
  // After each refusal the getter still gives the directory set when the handler was made.
  for (const char *dir : refused) {
    SCOPED_TRACE(dir);
    VxrSetObjProp(h, "baseDir", dir);
    EXPECT_EQ(take(VxrFFDCTriggerHandlerGetBaseDir(h)), base);
  }
  // The C++ literal stands for \var\ffdc. Backslashes are turned into slashes, and the result
  // counts as absolute.
  VxrSetObjProp(h, "baseDir", "\\var\\ffdc");
  EXPECT_EQ(take(VxrFFDCTriggerHandlerGetBaseDir(h)), "/var/ffdc");
  // Getters of an object that is no capture handler answer nothing.
  EXPECT_EQ(VxrFFDCTriggerHandlerGetBaseDir(logger), nullptr);
  EXPECT_EQ(VxrFFDCTriggerHandlerGetMaxDisk(logger), 0);
}

// The two complaints belong to the opening of the handler, not to the event: two events give one
// message of each kind, and a close followed by another event gives one more.
TEST_F(Trigger, MissingFilterAndBaseDirAreReportedOncePerOpen) {
  // The configuration is written before the object exists, since VxrGetObject below passes no
  // class name and has to find it there. Neither a filter nor a base directory is set.
  VxrObjCfg *node = VxrLogMgrGetCfg("ffdc.bare");
  VxrSetObjCfgProp(node, "className", "vxr_ffdc_filecopy_handler");
  VxrSetObjCfgProp(node, "filesToCopy", source("a.txt", "a").c_str());
  VxrReleaseObjCfg(node);
  VxrObject *bare = VxrGetObject("ffdc.bare", nullptr);
  held.push_back(bare);
  logger = VxrGetObject("app.logger", "vxr_basiclogger");
  held.push_back(logger);
  VxrSetObjProp(logger, "listenerNames", "ffdc.bare");
  deliver(kMorning);
  deliver(kMorning + kDay);
  // Comparing the whole vector checks the text and also that the second event added no further
  // message.
  EXPECT_EQ(messages(11), std::vector<std::string>{
                              "VXRFF0011E No triggering filter has been specified for the First "
                              "Failure Data Capture handler ffdc.bare."});
  EXPECT_EQ(messages(12), std::vector<std::string>{
                              "VXRFF0012E The First Failure Data Capture base directory has not "
                              "been specified for the handler ffdc.bare."});
  {
    // Closing needs the API lock, and the block gives it back before the next delivery. That
    // delivery opens the handler again, which brings both counts to two.
    VxrAPILockGuard guard;
    VxrFFDCTriggerHandlerFClose(bare);
  }
  deliver(kMorning + 2 * kDay);
  EXPECT_EQ(messages(11).size(), 2u);
  EXPECT_EQ(messages(12).size(), 2u);
}

TEST_F(Trigger, EachLocalDayHasItsOwnDirectory) {
  VxrObject *h = handler("ffdc.handler", {{"baseDir", base}, {"filesToCopy", source("a.txt", "a")}});
  ASSERT_NE(h, nullptr);
  // Fourteen hours after kMorning is local midnight, so kMorning is 10:00. One millisecond less is
  // the last moment of the day, and the two deliveries fall on either side of the change of date.
  const std::int64_t lastMs = kMorning + 14 * 3600000LL - 1;  // 23:59:59.999
  deliver(lastMs);
  deliver(lastMs + 1);
  EXPECT_TRUE(exists(captured(kMorningDir, "a.txt"))) << allMessages();
  EXPECT_TRUE(exists(captured("2026.03.05", "a.txt")));
  struct stat st {};
  ASSERT_EQ(stat((base + "/" + kMorningDir).c_str(), &st), 0);
  // The mask drops the file type bits and keeps the set-id and sticky bits, so an unwanted one of
  // those would fail the check too.
  EXPECT_EQ(st.st_mode & 07777, 0771u);

  VxrEvent *event = ffdctest::makeEvent(VXR_LEVEL_ERROR, "x", 0);
  event->time = kMorning;
  std::string made;
  {
    VxrAPILockGuard guard;
    // Called directly to see its two results: the returned path, which ends in a slash, and the
    // same path stored on the event as ffdcDir. The directory already exists from the first
    // delivery, and that is no error.
    made = take(vxrMakeFFDCDir(h, event));
  }
  EXPECT_EQ(made, base + "/" + kMorningDir + "/");
  EXPECT_EQ(take(VxrGetEventProp(event, "ffdcDir", nullptr)), made);
  VxrFreeEvent(event);
}

// Both handlers get the same event, and the dated directory made for the first serves the second
// as well. The second handler's own baseDir stays unused, so the files of one failure lie
// together. The test counts on ffdc.first getting the event first.
TEST_F(Trigger, SecondHandlerWritesIntoTheFirstHandlersDirectory) {
  const std::string otherBase = qor::test::root() + "/other";
  handler("ffdc.first", {{"baseDir", base}, {"filesToCopy", source("a.txt", "a")}});
  handler("ffdc.second", {{"baseDir", otherBase}, {"filesToCopy", source("b.txt", "b")}});
  deliver(kMorning);
  EXPECT_TRUE(exists(captured(kMorningDir, "a.txt"))) << allMessages();
  EXPECT_TRUE(exists(captured(kMorningDir, "b.txt")));
  EXPECT_FALSE(exists(otherBase + "/" + kMorningDir));
}

TEST_F(Trigger, WarningNamesTheHighestLevelReached) {
  struct Case {
    std::int64_t used;
    const char *percent;  // nullptr: no warning
  };
  // Of 10485760 bytes the levels are 7864320 (75 percent) and 9437184 (90 percent). 7 MB stays
  // below both, 8 MB passes the first, and 9961472 passes both but must give a single warning that
  // names 90.00.
  const Case cases[] = {{7 * 1048576, nullptr}, {8 * 1048576, "75.00"}, {9961472, "90.00"}};
  std::int64_t day = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.used);
    recorded().clear();
    // The same path is written in every round, so the fixture's size replaces the last one instead
    // of adding to it.
    sparseFile(base + "/2026.01.01/fixture", c.used, 1000);
    std::string name = "ffdc.h" + std::to_string(day);
    handler(name, {{"baseDir", base}, {"filesToCopy", source("hello", "hello")}});
    // Each round has a day of its own and so a new directory with a five-byte hello. In the third
    // round two of them exist, and the warning reports 9961472 + 10 = 9961482 bytes used.
    deliver(kMorning + day * kDay);
    std::vector<std::string> warnings = messages(60);
    if (c.percent == nullptr) {
      EXPECT_TRUE(warnings.empty()) << allMessages();
    } else {
      ASSERT_EQ(warnings.size(), 1u) << allMessages();
      // Earlier captures of this test add their few bytes to the space used.
      std::int64_t used = c.used + 5 * day;
      EXPECT_EQ(warnings[0],
                "VXRFF0060W The First Failure Data Capture (FFDC) disk space requested has "
                "exceeded " + std::string(c.percent) +
                    " percent of the maximum disk space, 10485760 bytes. The current space used "
                    "is " + std::to_string(used) +
                    " bytes, and the estimated space needed to complete the FFDC action is 5 "
                    "bytes for handler, " + name + ".");
    }
    // Within the quota every policy captures.
    EXPECT_TRUE(exists(base + "/" + ffdctest::dayDir(kMorning + day * kDay) + "/hello"));
    // Only this round's handler listens from now on.
    listeners.clear();
    ++day;
  }
}

TEST_F(Trigger, QuotaPoliciesOverTheQuota) {
  struct Case {
    const char *policy;
    bool captures;
    bool fixtureKept;
    std::int32_t message;  // 0: none beyond the warning
  };
  // Each round has 900 bytes in use and needs 200 more: 1100 against a limit of 1000. The warning
  // comes under every policy; what differs is whether the capture goes on and whether the old file
  // pays for it.
  const Case cases[] = {
      {"QUOTA_IGNORE", true, true, 0},
      {"QUOTA_SUSPEND", false, true, 61},
      {"QUOTA_AUTODELETE", true, false, 15},
  };
  int round = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.policy);
    recorded().clear();
    // A base directory per round keeps the files captured or deleted under one policy out of the
    // space counted for the next.
    const std::string roundBase = base + std::to_string(round);
    sparseFile(roundBase + "/2026.01.01/old", 900, 1000);
    std::string name = "ffdc.h" + std::to_string(round);
    listeners.clear();
    handler(name, {{"baseDir", roundBase},
                   {"maxDiskSpace", "1000"},
                   {"quotaPolicy", c.policy},
                   {"filesToCopy", source("new", std::string(200, 'n'))}});
    deliver(kMorning);
    EXPECT_EQ(exists(roundBase + "/" + kMorningDir + "/new"), c.captures) << allMessages();
    EXPECT_EQ(exists(roundBase + "/2026.01.01/old"), c.fixtureKept);
    EXPECT_EQ(messages(60).size(), 1u) << allMessages();
    if (c.message != 0) {
      EXPECT_EQ(messages(c.message).size(), 1u) << allMessages();
    }
    if (c.message == 61) {
      // The message gives the 900 bytes in use before the capture, not the 1100 it would have led
      // to.
      EXPECT_EQ(messages(61)[0],
                "VXRFF0061E First Failure Data Capture (FFDC) actions cannot be peformed since the "
                "maximum disk space allocated for FFDC will be exceeded and quota policy is "
                "QUOTA_SUSPEND. The disk space used by directory, " + roundBase +
                    " is 900 bytes and the maximum disk space specified for FFDC for handler, " +
                    name + ", is 1000 bytes.");
    }
    ++round;
  }
}

// The clean-up removes files by age across all dated directories and stops once the space is down
// to the first warning level. Here 9.5 MB are used and 1 MB more is needed, which passes the 10 MB
// limit and starts it.
TEST_F(Trigger, AutoDeleteRemovesOldestCapturedFilesDownToTheFirstLevel) {
  const std::int64_t mb = 1048576;
  // The last argument orders the files by age: f1, f3, f2, f4. Removing f1 alone leaves 6.5 MB
  // plus the link, already below the level of 7.5 MB, so the other three must stay.
  sparseFile(base + "/2026.01.01/f1", 3 * mb, 1000);
  sparseFile(base + "/2026.01.01/sub/f2", 3 * mb, 2000);
  sparseFile(base + "/2026.02.01/f3", 2 * mb, 1500);
  sparseFile(base + "/2026.02.01/f4", 3 * mb / 2, 3000);
  // Nothing but the dated directories is the handler's: older and larger files elsewhere below
  // the base directory are neither counted nor removed, and links are never followed.
  sparseFile(base + "/other/ancient", 5 * mb, 1);
  sparseFile(base + "/notes.txt", mb, 1);
  sparseFile(sources + "/outside", 4 * mb, 1);
  const std::string link = base + "/2026.01.01/link";
  ASSERT_EQ(symlink((sources + "/outside").c_str(), link.c_str()), 0);
  // A link with a dated name is not entered and not counted: neither the 5 MB behind it nor the
  // link's own length appears in the expected sum.
  ASSERT_EQ(symlink((base + "/other").c_str(), (base + "/2026.05.05").c_str()), 0);
  // A link inside a dated directory counts with its own size, which is the length of the path it
  // holds, not with the 4 MB of its target.
  const std::int64_t linkSize = static_cast<std::int64_t>((sources + "/outside").size());
  const std::int64_t used = 9 * mb + mb / 2 + linkSize;
  {
    VxrAPILockGuard guard;
    EXPECT_EQ(vxrCountFFDCSpaceUsed(base.c_str()), used);
  }

  handler("ffdc.handler", {{"baseDir", base},
                           {"quotaPolicy", "QUOTA_AUTODELETE"},
                           {"filesToCopy", source("big", std::string(mb, 'b'))}});
  deliver(kMorning);
  // 7864320 is 75 percent of 10485760. The reported amount is what is used now minus that level;
  // the megabyte about to be captured is not part of it.
  const std::int64_t excess = used - 7864320;
  EXPECT_EQ(messages(15), std::vector<std::string>{
      "VXRFF0015I Attempting to delete the oldest files in the FFDC directory, " + base +
      ", to reduce it below the first warning limit, 75.00, percent of the maximum disk space, "
      "10485760. This is approximately " + std::to_string(excess) +
      " bytes being deleted by handler, ffdc.handler."}) << allMessages();
  EXPECT_TRUE(messages(14).empty());
  EXPECT_FALSE(exists(base + "/2026.01.01/f1"));
  for (const char *kept : {"/2026.01.01/sub/f2", "/2026.02.01/f3", "/2026.02.01/f4",
                           "/other/ancient", "/notes.txt", "/2026.01.01/link", "/2026.05.05"})
    EXPECT_TRUE(exists(base + kept)) << kept;
  EXPECT_TRUE(exists(sources + "/outside"));
  EXPECT_TRUE(exists(base + "/2026.01.01/sub"));
  EXPECT_TRUE(exists(base + "/" + kMorningDir + "/big"));
  VxrAPILockGuard guard;
  // The level bounds the space before the capture, not after it: 6.5 MB plus the new 1 MB is
  // exactly 7864320, and the link's length comes on top. One megabyte of allowance covers the
  // capture.
  EXPECT_LE(vxrCountFFDCSpaceUsed(base.c_str()), 7864320 + mb);
}

TEST_F(Trigger, AutoDeleteThatCannotReachTheLevelStopsTheCapture) {
  // Only a link takes the space; links are never removed.
  qor::test::makeDirs(base + "/2026.01.01");
  // The path has 80 characters, so the link counts as 80 bytes; its target need not exist. With 30
  // more needed, 110 passes the limit of 100. The clean-up would have to get down to 50 but finds
  // nothing it may remove, so message 14 follows 15 and no file is captured.
  const std::string target = "/" + std::string(79, 't');
  ASSERT_EQ(symlink(target.c_str(), (base + "/2026.01.01/link").c_str()), 0);
  handler("ffdc.handler", {{"baseDir", base},
                           {"maxDiskSpace", "100"},
                           {"firstWarning", "0.5"},
                           {"quotaPolicy", "QUOTA_AUTODELETE"},
                           {"filesToCopy", source("new", std::string(30, 'n'))}});
  deliver(kMorning);
  EXPECT_EQ(messages(15).size(), 1u) << allMessages();
  EXPECT_EQ(messages(14), std::vector<std::string>{
      "VXRFF0014W Could not delete all the oldest files in the FFDC directory " + base +
      " to reduce the disk space below the first warning limit, 50.00 percent of the maxiumum "
      "disk space, 100 bytes, for handler, ffdc.handler."});
  EXPECT_TRUE(exists(base + "/2026.01.01/link"));
  EXPECT_FALSE(exists(base + "/" + kMorningDir + "/new"));
}

// Closing and opening the toolkit again must bring back the handler classes and a working way for
// their messages.
TEST_F(Trigger, ClassesAndTheErrorLoggerSurviveAReopen) {
  VxrObject *h = handler("ffdc.handler", {{"baseDir", base}});
  EXPECT_EQ(take(VxrGetObjectDesc(h)),
            "Copies local files to a problem determination directory, based on the RVQ message "
            "ids of incoming events.");
  // Everything held goes back before the toolkit closes. The list and the pointers are emptied
  // too, since they would otherwise name objects of the closed toolkit.
  for (VxrObject *object : held) VxrReleaseObject(object);
  held.clear();
  logger = nullptr;
  listeners.clear();
  VxrCloseToolkit();
  recorded().clear();
  ASSERT_EQ(VxrOpenToolkit(nullptr), 1);
  // The order matters: the extension is set up after the opening and before an object of its class
  // is asked for, and the recorder is attached anew before the first message is expected.
  VxrInitFFDCExtensions();
  attachRecorder();
  VxrObject *trigger = VxrGetObject("ffdc.plain", "vxr_ffdc_trigger_handler");
  ASSERT_NE(trigger, nullptr) << allMessages();
  held.push_back(trigger);
  EXPECT_EQ(take(VxrGetObjectDesc(trigger)),
            "Performs First Failure Data Capture (FFDC) actions based on the RVQ message ids of "
            "incoming events.");
  {
    VxrAPILockGuard guard;
    // The new handler has neither a filter nor a base directory, so opening it is enough to
    // produce messages 11 and 12 without an event.
    VxrFFDCTriggerHandlerFOpen(trigger);
  }
  // The messages reach the error logger of this opening.
  EXPECT_EQ(messages(11).size(), 1u) << allMessages();
  EXPECT_EQ(messages(12).size(), 1u);
}

}  // namespace
