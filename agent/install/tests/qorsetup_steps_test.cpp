// Steps and helpers of the setup run on their own: the command line, removals that must refuse
// some paths, the directories of the oldest agent generation, children's output lines and the
// lookup through the software-distribution component.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "agent/common/os_utils/zyl_process.h"
#include "agent/common/trace/testing/trace_capture.h"
#include "agent/common/utility/unix/testing/system_variants.h"
#include "agent/install/qorsetup.h"
#include "platform/zylwvar/testing/zylwvar_standin.h"
#include "testing/test_root.h"

namespace {

using qor::test::readFile;
using qor::test::writeFile;

bool present(const std::string &path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}
std::string at(const std::string &path) { return qor::test::root() + path; }

TEST(CommandLineTest, DirectoriesGetTheirSlashAndTheDataDirectoryDefaultsToTheInstallOne) {
  writeFile(at("/answers.txt"), "");
  std::string answers = at("/answers.txt");
  std::string longDir = "/" + std::string(511, 'd');
  struct Case {
    std::vector<std::string> args;
    int result;
    const char *install, *data, *response;
  } cases[] = {
      {{"/opt/agent"}, 1, "/opt/agent/", "/opt/agent/", ""},
      {{"/opt/x/../agent/", "/var/data"}, 1, "/opt/agent/", "/var/data/", ""},
      {{"/opt/agent", "", answers}, 1, "/opt/agent/", "/opt/agent/", answers.c_str()},
      {{"/opt/agent", "/var/d", at("/none.txt")}, 0, "", "", ""},
      {{"--help"}, 0, "", "", ""},
      {{""}, 0, "", "", ""},
      {{longDir}, 0, "", "", ""},
      {{}, 0, "", "", ""},
      {{"a", "b", "c", "d"}, 0, "", "", ""},
  };
  for (const Case &c : cases) {
    std::vector<std::string> words = {"qorsetup"};
    words.insert(words.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(words.size() > 1 ? words[1] : "none");
    std::vector<char *> argv;
    for (std::string &w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    char install[qor::setup::kParamSize], data[qor::setup::kParamSize],
        response[qor::setup::kParamSize];
    ASSERT_EQ(readNewAgentBaseDir(static_cast<int>(words.size()), argv.data(), install, data,
                                  response),
              c.result);
    if (c.result == 1) {
      EXPECT_STREQ(install, c.install);
      EXPECT_STREQ(data, c.data);
      EXPECT_STREQ(response, c.response);
    }
  }
}

TEST(RemovalTest, ComputedPathsNeverReachTheRootTopLevelDirectoriesOrLinks) {
  writeFile(at("/opt/real/keep"), "real");
  ASSERT_EQ(symlink(at("/opt/real").c_str(), at("/opt/link").c_str()), 0);
  writeFile(at("/usr/keep"), "system");
  qor::test::TraceCapture trace;
  EXPECT_EQ(remove_directory(at("/").c_str(), nullptr, 1), SETUP_CACHE_NOT_REMOVED);
  EXPECT_EQ(remove_directory(at("").c_str(), "usr", 1), SETUP_CACHE_NOT_REMOVED);
  EXPECT_EQ(remove_directory(at("/opt").c_str(), "link", 1), SETUP_CACHE_NOT_REMOVED);
  EXPECT_EQ(remove_directory(at("/opt/link/").c_str(), nullptr, 0), 0) << "not fatal";
  EXPECT_EQ(remove_directory("opt/real", nullptr, 1), SETUP_CACHE_NOT_REMOVED);
  EXPECT_EQ(readFile(at("/opt/real/keep")), "real");
  EXPECT_EQ(readFile(at("/usr/keep")), "system");
  EXPECT_TRUE(trace.saw("is a link, the root or a top-level directory"));
  EXPECT_EQ(remove_directory(at("/opt").c_str(), "missing", 1), 0);
  EXPECT_TRUE(trace.saw("directory: %s does not exists, %s"));
  EXPECT_EQ(remove_directory(at("/opt").c_str(), "real", 1), 0);
  EXPECT_FALSE(present(at("/opt/real")));
  EXPECT_TRUE(present(at("/opt/link"))) << "the link itself was not the removal's to take";
}

TEST(RemovalTest, AFatalFileRemovalStopsAtTheFirstFailureAndAnOtherGoesOn) {
  const char *names[] = {"a", "missing", "b"};
  for (int fatal : {1, 0}) {
    SCOPED_TRACE(fatal);
    writeFile(at("/d/s/a"), "");
    writeFile(at("/d/s/b"), "");
    qor::sys::FaultSystem faults(qor::sys::posix());
    faults.failNth(qor::sys::Call::Unlink, 1, EACCES);
    qor::sys::ScopedSystem use(faults);
    EXPECT_EQ(remove_file_list(at("/d/").c_str(), "s", names, 3, fatal),
              fatal ? SETUP_OLD_MARKER_NOT_REMOVED : 0);
    EXPECT_TRUE(present(at("/d/s/a")));
    EXPECT_EQ(present(at("/d/s/b")), fatal == 1);
  }
}

TEST(OldestGenerationTest, ItsDirectoriesGoAfterTheWaitButALinkStays) {
  ASSERT_EQ(zyl_system_init(), 0);
  qor::setup::RunState run;
  strcpy(run.oldBaseDir, at("/opt/agent/").c_str());
  writeFile(at("/opt/agent/hvqtmp/t"), "");
  writeFile(at("/opt/agent/hvqagent/lib/x.jar"), "");
  qor::sys::ManualClock clock;
  {
    qor::sys::ScopedSystem use(clock);
    EXPECT_EQ(qor::setup::removeOldestGeneration(run), SETUP_OK);
  }
  EXPECT_FALSE(present(at("/opt/agent/hvqtmp")));
  EXPECT_FALSE(present(at("/opt/agent/hvqagent")));
  EXPECT_EQ(clock.sleptMillis(), 10000);

  writeFile(at("/elsewhere/keep"), "");
  ASSERT_EQ(symlink(at("/elsewhere").c_str(), at("/opt/agent/hvqagent").c_str()), 0);
  qor::sys::ManualClock second;
  {
    qor::sys::ScopedSystem use(second);
    EXPECT_EQ(qor::setup::removeOldestGeneration(run), SETUP_OK);
  }
  EXPECT_TRUE(present(at("/elsewhere/keep")));
  EXPECT_EQ(second.sleptMillis(), 0);
  zyl_system_shutdown();
}

TEST(OutputLinesTest, LinesAreCutAtLineFeedsAndKeptShort) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::string text = "one\n\n" + std::string(5000, 'x') + "\nlast without end";
  ASSERT_EQ(write(fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
  close(fds[1]);
  std::vector<std::string> lines;
  EXPECT_EQ(qor::setup::readOutputLines(fds[0], [&](const std::string &l) { lines.push_back(l); }),
            0);
  close(fds[0]);
  EXPECT_EQ(lines, (std::vector<std::string>{"one", "", std::string(1023, 'x'),
                                             "last without end"}));
}

TEST(DistributionLookupTest, TheFirstLineTrimmedIsTheDirectoryWhenTheCommandSucceeds) {
  ASSERT_EQ(zyl_system_init(), 0);
  std::string component = at("/old/utilities/ylwcli");
  struct Case {
    int status;
    std::string output;
    int result;
    const char *dir;
  } cases[] = {{0, "\t/opt/product \n/ignored\n", 1, "/opt/product"},
               {1, "/opt/product\n", 0, ""},
               {0, "", 0, ""}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.output);
    qor::test::installZylwvar(component, c.status, c.output);
    char dir[qor::setup::kParamSize] = "";
    EXPECT_EQ(get_directory_ylwdis(component.c_str(), dir, sizeof dir), c.result);
    if (c.result == 1) {
      EXPECT_STREQ(dir, c.dir);
    }
  }
  EXPECT_EQ(getenv("YLWDIS_INI_SECTION"), nullptr) << "set for the command alone";
  zyl_system_shutdown();
}

}  // namespace
