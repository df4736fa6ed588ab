// The path-mode list and its walk.
#include "scanner/installer/path_modes.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "scanner/installer/log_stream.h"
#include "scanner/installer/settings.h"
#include "scanner/installer/unix/faulty_fs.h"
#include "testing/test_root.h"

namespace oxa {
namespace {

namespace fs = std::filesystem;
namespace qt = qor::test;

// Builds a small installation tree with deliberately narrow modes, applies the list from
// installPathModes() to it and reads the modes back. The list names the paths, and
// applyPathModes() picks the entries for the local or global scope and carries them out through a
// file system that a test can make fail. Single-user mode is shared state in settings() and must
// be set before the list is built.
std::string at(const std::string &path) { return qt::root() + path; }
std::string home() { return at("/opt/pernith/oxa"); }

// Uses lstat, so a link reports its own mode and not its target's. A missing path gives 0, which
// matches none of the expected modes.
unsigned modeOf(const std::string &path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Directories are set to 0700, a mode the tests do not expect from the walk, so an entry that was
// skipped shows up. Calling it again resets the directories for the next case.
void makeHome() {
  for (const char *dir : {"cache_data", "config/xss", "bin/customscanners", "bin/etc/zprobfs",
                          "bin/plugins", "install", "logs", "_uninst"}) {
    qt::makeDirs(home() + "/" + dir);
    fs::permissions(home() + "/" + dir, fs::perms(0700));
  }
  for (const char *file :
       {"config/Oxa.properties", "install/zprobcfg.sh", "install/oxa_install.properties"}) {
    qt::writeFile(home() + "/" + file, "x");
  }
  qt::writeFile(at("/etc/oxa/oxa.ini"), "x");
}

TEST(PathModesTest, SharedAndPerUserScopes) {
  struct {
    bool local;
    bool singleUser;
    unsigned cache, logs, etc;
  } cases[] = {
      {false, false, 01777, 01777, 01777},
      {true, false, 0770, 01777, 01777},
      {false, true, 0755, 0755, 0755},
      {true, true, 0770, 0755, 0755},
  };
  // A local installation gives the cache 0770 in either user mode. Otherwise single-user mode
  // decides, turning the shared 01777 into 0755; the entries checked below the first three are the
  // same in all four cases.
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.local ? "local" : "global") + (c.singleUser ? ", single user" : ""));
    makeHome();
    // Single-user mode would otherwise carry over from one case to the next.
    settings() = Settings();
    if (c.singleUser) switchOnSingleUserMode();
    applyPathModes(installPathModes(home(), at("/etc/oxa"), false), c.local);
    EXPECT_EQ(modeOf(home() + "/cache_data"), c.cache);
    EXPECT_EQ(modeOf(home() + "/logs"), c.logs);
    EXPECT_EQ(modeOf(home() + "/bin/etc/zprobfs"), c.etc);
    EXPECT_EQ(modeOf(home() + "/bin/customscanners"), 0755u);
    EXPECT_EQ(modeOf(home() + "/config/Oxa.properties"), 0644u);
    EXPECT_EQ(modeOf(home() + "/install/oxa_install.properties"), 0640u);
    EXPECT_EQ(modeOf(home() + "/install/zprobcfg.sh"), 0750u);
    EXPECT_EQ(modeOf(at("/etc/oxa/oxa.ini")), 0644u);
    EXPECT_EQ(modeOf(at("/etc/oxa")), 0755u);
  }
}

TEST(PathModesTest, TheHomeOnlyWhenAskedAndMissingPathsSilently) {
  ASSERT_TRUE(openLogFile(at("/log.txt")));
  makeHome();
  // 0700 stands for a mode the user chose. It must survive the walk unless the third argument of
  // installPathModes() asks for the home directory too.
  fs::permissions(home(), fs::perms(0700));
  applyPathModes(installPathModes(home(), at("/etc/oxa"), false), false);
  EXPECT_EQ(modeOf(home()), 0700u);
  applyPathModes(installPathModes(home(), at("/etc/oxa"), true), false);
  EXPECT_EQ(modeOf(home()), 0755u);
  // makeHome() creates far fewer paths than the list has, so an empty log shows that missing ones
  // are passed over without a message.
  EXPECT_EQ(qt::readFile(at("/log.txt")), "");
  // Pins the length of the list with the home entry included; adding or removing a path means
  // changing this number.
  EXPECT_EQ(installPathModes(home(), at("/etc/oxa"), true).size(), 26u);
  applyPathModes({}, false);
}

// A link planted in a shared directory must not carry the mode change elsewhere; a refused change
// is logged and the walk goes on.
TEST(PathModesTest, LinksAreNotFollowedAndRefusalsAreLogged) {
  ASSERT_TRUE(openLogFile(at("/log.txt")));
  makeHome();
  // Stands for a file outside the installation whose mode must stay 0600 although a listed path
  // links to it.
  qt::writeFile(at("/etc/shadow"), "secret");
  fs::permissions(at("/etc/shadow"), fs::perms(0600));
  fs::create_symlink(at("/etc/shadow"), home() + "/bin/etc/zprobvpd");
  applyPathModes(installPathModes(home(), at("/etc/oxa"), false), false);
  EXPECT_EQ(modeOf(at("/etc/shadow")), 0600u);
  // Compares the complete log: the link is reported once, and the missing paths add nothing.
  EXPECT_EQ(qt::readFile(at("/log.txt")),
            "Unable to change permissions to '" + home() + "/bin/etc/zprobvpd' file/directory\n");
  EXPECT_EQ(modeOf(home() + "/bin/etc/zprobfs"), 01777u);
  sys::FaultyFileSystem faulty;
  // Refuses just the first change. The list below has two entries, so cache_data fails and logs
  // must still get its 0755.
  faulty.failAt(1, EPERM);
  fs::remove(home() + "/bin/etc/zprobvpd");
  fs::permissions(home() + "/logs", fs::perms(0700));
  applyPathModes({{home(), "cache_data", 0750, "all"}, {home(), "logs", 0755, "all"}}, false,
                 faulty);
  EXPECT_EQ(modeOf(home() + "/logs"), 0755u);
  EXPECT_NE(qt::readFile(at("/log.txt"))
                .find("Unable to change permissions to '" + home() + "/cache_data' file/directory"),
            std::string::npos);
}

}  // namespace
}  // namespace oxa
