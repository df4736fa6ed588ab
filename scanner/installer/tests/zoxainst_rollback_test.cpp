// Failed runs of zoxainst leave the tree exactly as it was, and the scanners are enabled again
// only after the rollback; a user other than root installs into the per-user places.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "scanner/installer/tests/zoxainst_fixture.h"
#include "testing/test_root.h"

namespace oxa::test {
namespace {

namespace fs = std::filesystem;
namespace qt = qor::test;

using Changes = std::vector<std::string>;
using RollbackOverTheProgramTest = ZoxainstTest;

// The standard package of a version whose last extracted member is damaged.
TestPackage damagedLastMember(int version) {
  TestPackage p = standardPackage(version);
  // The search runs backwards to the last member under the prefix. All the members before it are
  // intact, so the failure comes as late as possible and the rollback has the most to undo.
  for (auto it = p.members.rbegin(); it != p.members.rend(); ++it) {
    if (it->name.rfind(kPackagePrefix, 0) == 0) {
      it->badCrc = true;
      break;
    }
  }
  return p;
}

// The caller takes both snapshots: before after its preparations, after once the run has ended.
// The "~", "+" and "-" entries must all be absent, so changed, added and lost paths count alike.
void expectRolledBack(const ProgramRun &run, const TreeSnapshot &before,
                      const TreeSnapshot &after) {
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  EXPECT_NE(run.out.find("Installation failed, rolling back\n"), std::string::npos) << run.out;
  EXPECT_EQ(ZoxainstTest::changedPaths(before, after), Changes{});
}

TEST_F(RollbackOverTheProgramTest, FreshInstallFailures) {
  struct Case {
    const char *name;
    std::function<void()> prepare;
    // A command line put in front of zoxainst; when empty, the program is started directly.
    std::vector<std::string> prefix;
  } cases[] = {
      {"a damaged last member", [] { writePackage(package(1), damagedLastMember(1)); }, {}},
      {"a file where a directory must go",
       [] { qt::writeFile(home() + "/config", "in the way"); },
       {}},
      {"the file-size limit during a large member",
       [] {
         TestPackage p = standardPackage(1);
         // The member has 3 << 20 = 3145728 bytes against a limit of 1000000, so writing it breaks
         // off midway, after the nine members before it. Going over the limit raises SIGXFSZ,
         // which ends a process by default; the expected status 1 and the rollback therefore need
         // the program to outlive it.
         p.members.insert(p.members.begin() + 9,
                          PackageMember(std::string(kPackagePrefix) + "properties/big.dat",
                                        sampleBytes(3 << 20, 8, false), false));
         writePackage(package(1), p);
       },
       {"prlimit", "--fsize=1000000"}},
      {"the registry path is a directory", [] { qt::makeDirs(registry()); }, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts without a home or a registry and with an intact package, since the case
    // before may have damaged the package or left an obstacle in its place.
    fs::remove_all(at("/opt"));
    fs::remove_all(at("/etc/oxa"));
    writePackage(package(1), standardPackage(1));
    c.prepare();
    // Taken after prepare, so the obstacle itself belongs to the tree that the rollback must leave
    // alone.
    TreeSnapshot before = snapshot();
    ProgramRun run = runZoxainst({"i", "9901-Q58", "-s", package(1)}, c.prefix);
    expectRolledBack(run, before, snapshot());
  }
}

TEST_F(RollbackOverTheProgramTest, UpdateFailuresRestoreTheInstallationBeforeTheScannersRestart) {
  struct Case {
    const char *name;
    std::function<void()> prepare;
  } cases[] = {
      {"a damaged last member", [] { writePackage(package(2), damagedLastMember(2)); }},
      {"zprobcfg -disable fails", [] { scriptExit("zprobcfg", "-disable", 1); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(at("/opt"));
    fs::remove_all(at("/etc/oxa"));
    // The logs of the previous case go as well, so the calls read below belong to this case.
    fs::remove_all(at("/standins"));
    qt::makeDirs(at("/standins"));
    writePackage(package(2), standardPackage(2));
    installFirst();
    // An upgrade clears the cache, so this file is there afterwards only if the rollback brings it
    // back.
    qt::writeFile(home() + "/cache_data/user.cache", "kept");
    c.prepare();
    TreeSnapshot before = snapshot();
    qt::writeFile(at("/standins/versions"), "");
    ProgramRun run = runZoxainst({"i", "9901-Q58", "-s", package(2)});
    expectRolledBack(run, before, snapshot());
    // find returns the first match, so requiring the rollback message before it shows that no
    // -enable ran earlier in the output.
    size_t rollback = run.out.find("Installation failed, rolling back\n");
    size_t enable = run.out.find("zprobcfg -enable all >/dev/null 2>&1' returned 0\n");
    EXPECT_NE(enable, std::string::npos) << run.out;
    EXPECT_LT(rollback, enable);
    // The program that is enabled is the one the rollback put back, not the new release's.
    std::string versions = qt::readFile(at("/standins/versions.log"));
    // The text from the last zprobcfg to the end must be this one line, so enabling is also the
    // last thing logged.
    EXPECT_EQ(versions.substr(versions.rfind("zprobcfg")), "zprobcfg -enable version 1\n");
    std::string calls = standinCalls();
    EXPECT_EQ(calls.substr(calls.rfind("zprobcfg")),
              "zprobcfg [-enable] [all] LD_LIBRARY_PATH=" + home() + "/bin\n");
  }
}

// nobody installs into its own home (its password entry names /nonexistent) and removes it.
TEST_F(RollbackOverTheProgramTest, AUserOtherThanRootInstallsPerUser) {
  const std::vector<std::string> asNobody = {"setpriv", "--reuid=65534", "--regid=65534",
                                             "--clear-groups"};
  fs::permissions(qt::root(), fs::perms(0755));
  std::string userHome = at("/nonexistent");
  qt::makeDirs(userHome);
  // nobody must own the directory to create its installation and registry there. Changing the
  // owner takes root, so the test itself has to run as root.
  ASSERT_EQ(chown(userHome.c_str(), 65534, 65534), 0);
  fs::permissions(at("/standins"), fs::perms(0777));
  ProgramRun run = runZoxainst({"i", "9901-Q58", "-s", package(1)}, asNobody);
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  std::string oxaHome = userHome + "/pernith/oxa";
  EXPECT_NE(run.out.find("Install type: local\n"), std::string::npos);
  EXPECT_NE(run.out.find("INI location: " + userHome + "/.oxa/oxa.ini\n"), std::string::npos);
  EXPECT_NE(qt::readFile(userHome + "/.oxa/oxa.ini").find("OXA_HomeDirectory = " + oxaHome + "\n"),
            std::string::npos);
  EXPECT_EQ(qt::readFile(oxaHome + "/install/oxa_install.properties"), "OXA_InstallType=local\n");
  struct stat st;
  ASSERT_EQ(stat((oxaHome + "/cache_data").c_str(), &st), 0);
  // A shared installation gives this directory 01777; here only the owner and the group get in.
  EXPECT_EQ(st.st_mode & 07777, 0770u);
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(standinCalls(), "") << "no common trace path for a per-user installation";
  EXPECT_FALSE(fs::exists(registry()));
  // A shared installation as nobody is refused over its per-user one.
  run = runZoxainst({"i", "9901-Q58", "-s", package(1), "-d", oxaHome, "-eeo", "-g"}, asNobody);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(
      run.out.find("*** Error: incompatible install type\nOXA already installed as local in " +
                   oxaHome + "\n"),
      std::string::npos)
      << run.out;
  // The refused run must have left the installation and its registry usable, as this removal works
  // from them.
  run = runZoxainst({"r", "9901-Q58"}, asNobody);
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_FALSE(fs::exists(oxaHome));
  EXPECT_FALSE(fs::exists(userHome + "/.oxa"));
}

}  // namespace
}  // namespace oxa::test
