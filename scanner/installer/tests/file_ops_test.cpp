// The file operations and the event log: what each records, what a rollback or a commit leaves.
#include "scanner/installer/file_ops.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "scanner/installer/testing/test_package.h"
#include "scanner/installer/testing/tree_snapshot.h"
#include "scanner/installer/unix/faulty_fs.h"
#include "scanner/installer/unix/oxa_fs.h"
#include "scanner/installer/zip_file.h"
#include "testing/test_root.h"

namespace oxa {
namespace {

namespace qt = qor::test;

namespace fs = std::filesystem;
using test::PackageMember;
using test::TestPackage;

// Exercises the operations that change files through an Installer, whose event log lets a run be
// undone or made final. The usual course is to take a snapshot, run an operation, check its
// numeric status and the recorded events, then roll back and require an empty difference, or
// commit and check that the backup is gone. A FaultyFileSystem handed to the Installer makes one
// numbered call fail, which leaves an operation half done at a known step. Paths are placed below
// the test root by this helper, and events() takes that root off again.
std::string at(const std::string &path) { return qt::root() + path; }

unsigned modeOf(const std::string &path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

std::string events(const Installer &installer) {
  std::string out;
  for (const EventLogEntry &e : installer.eventLog()) {
    // Operation numbers start at 1, so 1 shows as B, 2 as C and 4 as D; a 3 would show as a
    // question mark.
    out += "BC?D"[e.op - 1];
    // Cuts the test root off the front, so each logged path must lie below it. With the root /r,
    // the path /r/d/f.txt shows as /d/f.txt.
    out += " " + e.path.substr(qt::root().size()) + "\n";
  }
  return out;
}

// The caller owns the result. Archives in use at the same time need different names, since a
// second one of the same name overwrites the first.
ZipFile *makeZip(const std::vector<PackageMember> &members, const std::string &name = "p.zip") {
  TestPackage p;
  p.members = members;
  std::string path = at("/" + name);
  // EXPECT and not ASSERT, because ASSERT can only be used in a function that returns void.
  EXPECT_TRUE(test::writeBytes(path, test::zipBytes(p)));
  return new ZipFile(path);
}

TEST(FileOpsTest, StatusTextsAndWriteErrors) {
  EXPECT_STREQ(fmErrorToString(0), "Ok");
  EXPECT_STREQ(fmErrorToString(6), "Cannot write file (out of space)");
  EXPECT_STREQ(fmErrorToString(13), "Cannot change file permissions");
  // 13 is the last status with a text of its own; numbers on either side of the range get the
  // common one.
  EXPECT_STREQ(fmErrorToString(14), "Unknown error");
  EXPECT_STREQ(fmErrorToString(-1), "Unknown error");
  EXPECT_EQ(writeErrorStatus(EACCES), 7);
  EXPECT_EQ(writeErrorStatus(ENOSPC), 6);
  // A file size limit is reported like a full disk, while other errors such as EIO fall to the
  // general 5.
  EXPECT_EQ(writeErrorStatus(EFBIG), 6);
  EXPECT_EQ(writeErrorStatus(EIO), 5);
}

TEST(FileOpsTest, NamesAndLists) {
  // The two functions differ only for an empty name: the first leaves "/etc/", the second "/etc".
  // A separator is added only where the directory lacks one.
  struct {
    std::string dir, name, made, madeNew;
  } cases[] = {
      {"/etc/", "oxa.ini", "/etc/oxa.ini", "/etc/oxa.ini"},
      {"/etc", "oxa.ini", "/etc/oxa.ini", "/etc/oxa.ini"},
      {"", "oxa.ini", "/oxa.ini", "/oxa.ini"},
      {"/etc", "", "/etc/", "/etc"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.dir + " + " + c.name);
    EXPECT_EQ(makeFileName(c.dir, c.name), c.made);
    EXPECT_EQ(makeFileName_new(c.dir, c.name), c.madeNew);
  }
  EXPECT_TRUE(hasTrailingPathSeparator(""));
  EXPECT_TRUE(hasTrailingPathSeparator("/opt/"));
  EXPECT_FALSE(hasTrailingPathSeparator("/opt"));
  std::string list;
  addToList(list, "pkg/bin/tool");
  addToList(list, "b");
  // Each item has a bar on both sides, so a search for a whole item cannot match part of another:
  // "pkg/bin" and "tool" are both inside "pkg/bin/tool" and are still not found.
  EXPECT_EQ(list, "|pkg/bin/tool||b|");
  EXPECT_TRUE(isInList(list, "b"));
  EXPECT_TRUE(isInList(list, "pkg/bin/tool"));
  EXPECT_FALSE(isInList(list, "pkg/bin"));
  EXPECT_FALSE(isInList(list, "tool"));
}

TEST(FileOpsTest, BackupThenRollbackOrCommit) {
  std::string file = at("/d/f.txt");
  // Both outcomes start from the same old content, which is written again at the top of each
  // round.
  for (bool commit : {false, true}) {
    SCOPED_TRACE(commit ? "commit" : "rollback");
    qt::writeFile(file, "old");
    test::TreeSnapshot before = test::snapshotTree(at("/d"));
    Installer installer;
    ASSERT_EQ(backupFile(installer, file), 0);
    // The C entry after the B entry marks whatever now stands at the path as the run's own, so a
    // rollback can remove it and bring the backup back.
    EXPECT_EQ(events(installer), "B /d/f.txt\nC /d/f.txt\n");
    EXPECT_EQ(installer.eventLog()[0].backup, file + ".bak");
    EXPECT_EQ(qt::readFile(file + ".bak"), "old");
    qt::writeFile(file, "new");
    if (commit) {
      EXPECT_EQ(installer.commitEventLog(), 0);
      EXPECT_FALSE(fs::exists(file + ".bak"));
      EXPECT_EQ(qt::readFile(file), "new");
    } else {
      EXPECT_EQ(installer.rollbackEventLog(), 0);
      EXPECT_EQ(test::diffTrees(before, test::snapshotTree(at("/d"))), "");
    }
    EXPECT_TRUE(installer.eventLog().empty());
  }
}

// A failed copy records nothing and leaves no partial backup.
TEST(FileOpsTest, FailedBackupLeavesNothing) {
  std::string file = at("/d/f.txt");
  // Large enough that the copy needs more than one write, so that a later write can fail with part
  // of the backup on disk.
  qt::writeFile(file, test::sampleBytes(200000, 1, false));
  test::TreeSnapshot before = test::snapshotTree(at("/d"));
  sys::FaultyFileSystem faulty;
  Installer installer(true, faulty);
  faulty.failAt(3, ENOSPC);  // the second block of the copy
  EXPECT_EQ(backupFile(installer, file), 6);
  EXPECT_TRUE(installer.eventLog().empty());
  // There was no rollback, so the failed copy itself has to remove its partial file.
  EXPECT_EQ(test::diffTrees(before, test::snapshotTree(at("/d"))), "");
}

// A file already named like the backup is never deleted or overwritten: the backup takes the
// next free name.
TEST(FileOpsTest, BackupNamesNeverReplaceAnExistingFile) {
  std::string file = at("/d/f.txt");
  qt::writeFile(file, "current");
  qt::writeFile(file + ".bak", "someone's");
  qt::writeFile(file + ".bak.1", "another");
  test::TreeSnapshot before = test::snapshotTree(at("/d"));
  Installer installer;
  ASSERT_EQ(moveToBackup(installer, file), 0);
  // Both .bak and .bak.1 are taken, so the search goes on to .bak.2.
  EXPECT_EQ(installer.eventLog()[0].backup, file + ".bak.2");
  EXPECT_EQ(qt::readFile(file + ".bak"), "someone's");
  installer.rollbackEventLog();
  EXPECT_EQ(test::diffTrees(before, test::snapshotTree(at("/d"))), "");
  // A second move of the run's own file keeps the first backup (the original).
  ASSERT_EQ(moveToBackup(installer, file), 0);
  qt::writeFile(file, "run's own");
  installer.logEvent(kEventCreated, file);
  ASSERT_EQ(moveToBackup(installer, file), 0);
  // The file moved the second time was recorded as created by this run, so no second B entry is
  // added. Had one been, a rollback could end with "run's own" in place of "current".
  EXPECT_EQ(installer.eventLog().size(), 2u);
  installer.rollbackEventLog();
  EXPECT_EQ(qt::readFile(file), "current");
}

TEST(FileOpsTest, MoveToBackupWithBackupsOff) {
  std::unique_ptr<ZipFile> zip(makeZip({{"tool", "new tool"}}));
  std::string file = at("/x/tool");
  qt::writeFile(file, "old tool");
  // With false no backups are kept, so the old tool is not recorded and cannot come back.
  Installer installer(false);
  ASSERT_EQ(moveToBackup(installer, file), 0);
  EXPECT_TRUE(installer.eventLog().empty());
  ASSERT_EQ(extractFile(installer, *zip, zip->entries()[0], file, 0750), 0);
  EXPECT_EQ(qt::readFile(file), "new tool");
  EXPECT_EQ(modeOf(file), 0750u);
  EXPECT_EQ(events(installer), "C /x/tool\n");
  installer.rollbackEventLog();
  // The rollback removes the created file and has nothing to put in its place.
  EXPECT_FALSE(fs::exists(file));
}

TEST(FileOpsTest, ModeChangesAreRolledBack) {
  qt::makeDirs(at("/d"));
  fs::permissions(at("/d"), fs::perms(01777));
  Installer installer;
  ASSERT_EQ(changeFileMode(installer, at("/d"), 0755), 0);
  ASSERT_EQ(changeFileMode(installer, at("/d"), 0700), 0);
  EXPECT_EQ(changeFileMode(installer, at("/none"), 0700), 13);
  // The failed change of the missing path recorded nothing.
  EXPECT_EQ(installer.eventLog().size(), 2u);
  installer.rollbackEventLog();
  // The entries must be undone last first: 0755 comes back, then 01777. In the order of recording
  // the directory would end at 0755.
  EXPECT_EQ(modeOf(at("/d")), 01777u);
}

TEST(FileOpsTest, CreatePathRecordsEachLevelAndRollsBackDeepestFirst) {
  qt::makeDirs(at("/opt"));
  Installer installer;
  // The trailing slash makes b a directory to create. /opt already exists, so it is not recorded
  // and a rollback leaves it alone.
  ASSERT_EQ(createPath(installer, at("/opt/a/b/"), 0755), 0);
  EXPECT_EQ(events(installer), "D /opt/a\nD /opt/a/b\n");
  EXPECT_EQ(modeOf(at("/opt/a/b")), 0755u);
  installer.rollbackEventLog();
  EXPECT_FALSE(fs::exists(at("/opt/a")));
  // Without the trailing slash the last part is taken as a file name, so only /opt/a is created.
  ASSERT_EQ(createPath(installer, at("/opt/a/b"), 0755), 0);
  EXPECT_EQ(events(installer), "D /opt/a\n");
  installer.rollbackEventLog();
  // Starts at a value that no count can have, so the check below shows that the call set it.
  int count = -1;
  // Here the last part counts as a directory even without a slash, so a and b make 2.
  ASSERT_EQ(createPathNew(installer, at("/opt/a/b"), 01777, &count), 0);
  EXPECT_EQ(count, 2);
  // The exact mode, whatever the process mask.
  EXPECT_EQ(modeOf(at("/opt/a/b")), 01777u);
  qt::writeFile(at("/opt/file"), "");
  // A plain file stands where a parent directory is needed.
  EXPECT_EQ(createPathNew(installer, at("/opt/file/sub"), 0755, &count), 11);
}

TEST(FileOpsTest, ExtractFilesUnderAPrefix) {
  std::unique_ptr<ZipFile> zip(makeZip({{"pkg/bin/", ""},
                                        {"pkg/bin/tool", "tool"},
                                        {"pkg/bin/sub/deep", "deep", false},
                                        {"pkg/bin/skip", "skipped"},
                                        {"other/y", "y"},
                                        {"pkg/binary", "not below pkg/bin/"}}));
  std::string list;
  // The list of members to skip holds whole member names, not names relative to the prefix.
  addToList(list, "pkg/bin/skip");
  Installer installer;
  std::vector<std::string> written;
  ASSERT_EQ(extractFiles(installer, *zip, "pkg/bin/", at("/opt/x"), 0755, &list, &written), 0);
  EXPECT_EQ(qt::readFile(at("/opt/x/tool")), "tool");
  EXPECT_EQ(qt::readFile(at("/opt/x/sub/deep")), "deep");
  EXPECT_FALSE(fs::exists(at("/opt/x/skip")));
  // The written paths come in archive order, without the directory entry and the skipped member.
  EXPECT_EQ(written, (std::vector<std::string>{at("/opt/x/tool"), at("/opt/x/sub/deep")}));
  EXPECT_EQ(modeOf(at("/opt/x/tool")), 0755u);
  installer.rollbackEventLog();
  // /opt was absent at the start, and a snapshot of an absent root is empty, so 0 means that the
  // rollback removed /opt too.
  EXPECT_EQ(test::snapshotTree(at("/opt")).size(), 0u);
}

TEST(FileOpsTest, MemberNamesThatLeaveTheTargetAreRefused) {
  // Names with "." or ".." parts are refused even where they would stay inside the target, as
  // "./x" would. The explicit length 3 keeps the zero byte in the last name; without it the string
  // would end after "a".
  for (std::string rest : std::vector<std::string>{"../escaped", "./x", "a/../../escaped", "a/./b",
                                                   "..", "a/..", std::string("a\0b", 3)}) {
    SCOPED_TRACE(rest);
    std::unique_ptr<ZipFile> zip(makeZip({{"pkg/ok", "fine"}, {"pkg/" + rest, "bad"}}));
    // Taken after the archive is written, so that the archive itself is no difference.
    test::TreeSnapshot before = test::snapshotTree(qt::root());
    Installer installer;
    EXPECT_EQ(extractFiles(installer, *zip, "pkg/", at("/inst/t"), 0755, nullptr, nullptr), 7);
    // The good member stands before the bad one, so files or directories may already exist when
    // the refusal comes.
    installer.rollbackEventLog();
    EXPECT_EQ(test::diffTrees(before, test::snapshotTree(qt::root())), "");
  }
}

TEST(FileOpsTest, NeverWritesThroughALinkBelowTheTarget) {
  qt::writeFile(at("/outside/victim"), "precious");
  qt::makeDirs(at("/t"));
  fs::create_directory_symlink(at("/outside"), at("/t/sub"));
  fs::create_symlink(at("/outside/victim"), at("/t/tool"));
  test::TreeSnapshot before = test::snapshotTree(qt::root());
  std::unique_ptr<ZipFile> viaDir(makeZip({{"pkg/sub/victim", "overwritten"}}, "a.zip"));
  std::unique_ptr<ZipFile> dirMember(makeZip({{"pkg/sub/", ""}}, "b.zip"));
  std::unique_ptr<ZipFile> viaFile(makeZip({{"pkg/tool", "overwritten"}}, "c.zip"));
  // Taken again because the three archives were written below the root after the first snapshot.
  before = test::snapshotTree(qt::root());
  // One archive writes a file through the linked directory, the other names the link itself as a
  // directory; both are refused with 7.
  for (const ZipFile *zip : {viaDir.get(), dirMember.get()}) {
    Installer installer;
    EXPECT_EQ(extractFiles(installer, *zip, "pkg/", at("/t"), 0755, nullptr, nullptr), 7);
  }
  // With backups off the link is not moved aside and still stands at the target path, so the write
  // is refused.
  Installer noBackup(false);
  EXPECT_EQ(extractFiles(noBackup, *viaFile, "pkg/", at("/t"), 0755, nullptr, nullptr), 7);
  // No rollback has run yet, so this judges what the refused extractions themselves left.
  EXPECT_EQ(test::diffTrees(before, test::snapshotTree(qt::root())), "");
  // With backups the link itself is kept aside and a new file takes its place.
  Installer installer;
  EXPECT_EQ(extractFiles(installer, *viaFile, "pkg/", at("/t"), 0755, nullptr, nullptr), 0);
  EXPECT_EQ(qt::readFile(at("/outside/victim")), "precious");
  EXPECT_EQ(qt::readFile(at("/t/tool")), "overwritten");
  installer.rollbackEventLog();
  EXPECT_EQ(test::diffTrees(before, test::snapshotTree(qt::root())), "");
}

TEST(FileOpsTest, ExtractFileResults) {
  PackageMember odd("odd", "x");
  // The number goes into both headers only. The extraction then ends with 1 before any output file
  // is created.
  odd.method = 12;
  std::unique_ptr<ZipFile> zip(
      makeZip({{"empty", "", false}, {"big", test::sampleBytes(300000, 2, false)}, odd}));
  Installer installer;
  ASSERT_EQ(extractFile(installer, *zip, zip->entries()[0], at("/e"), 0644), 0);
  EXPECT_EQ(fs::file_size(at("/e")), 0u);
  EXPECT_EQ(extractFile(installer, *zip, zip->entries()[2], at("/odd"), 0644), 1);
  EXPECT_FALSE(fs::exists(at("/odd")));
  // A full disk: 6, the partial file stays recorded until the rollback.
  sys::FaultyFileSystem faulty;
  Installer full(true, faulty);
  faulty.failAt(3, ENOSPC);
  EXPECT_EQ(extractFile(full, *zip, zip->entries()[1], at("/big"), 0644), 6);
  EXPECT_TRUE(fs::exists(at("/big")));
  full.rollbackEventLog();
  EXPECT_FALSE(fs::exists(at("/big")));
  // extractFile does not create parent directories, so a missing one gives 2; extractFiles creates
  // them itself.
  EXPECT_EQ(extractFile(installer, *zip, zip->entries()[1], at("/no/dir/big"), 0644), 2);
}

TEST(FileOpsTest, CopyFileRollsBackAPartialDestination) {
  qt::writeFile(at("/src"), test::sampleBytes(300000, 4, true));
  qt::writeFile(at("/dst"), "old destination");
  test::TreeSnapshot before = test::snapshotTree(qt::root());
  sys::FaultyFileSystem faulty;
  Installer installer(true, faulty);
  faulty.failAt(4, EIO);  // rename, create, first write, second write
  EXPECT_EQ(copyFile(installer, at("/src"), at("/dst")), 5);
  // Both entries are there although the copy failed, which is what lets the rollback remove the
  // partial file and restore the old one.
  EXPECT_EQ(events(installer), "B /dst\nC /dst\n");
  installer.rollbackEventLog();
  EXPECT_EQ(test::diffTrees(before, test::snapshotTree(qt::root())), "");
  // A source that cannot be opened gives 1.
  EXPECT_EQ(copyFile(installer, at("/none"), at("/dst2")), 1);
  // The fault strikes once, so the same Installer can roll back and then copy successfully.
  ASSERT_EQ(copyFile(installer, at("/src"), at("/dst")), 0);
  EXPECT_EQ(qt::readFile(at("/dst")), qt::readFile(at("/src")));
  installer.commitEventLog();
  EXPECT_FALSE(fs::exists(at("/dst.bak")));
}

TEST(FileOpsTest, ReplaceFileContentKeepsTheOldFileOnFailure) {
  std::string file = at("/etc/oxa/oxa.ini");
  qt::writeFile(file, "old registry");
  sys::FaultyFileSystem faulty;
  Installer installer(true, faulty);
  // backup: create, write, close; then: remove leftover, create, write -> fails
  faulty.failAt(6, ENOSPC);
  EXPECT_EQ(replaceFileContent(installer, file, "new registry", 0644), 6);
  // Read before the rollback: the new text had not reached the real name when its write failed, so
  // the old file is still whole.
  EXPECT_EQ(qt::readFile(file), "old registry");
  installer.rollbackEventLog();
  test::TreeSnapshot after = test::snapshotTree(at("/etc/oxa"));
  // The two entries are the directory itself and oxa.ini, so neither a backup nor a temporary file
  // remains.
  EXPECT_EQ(after.size(), 2u) << test::diffTrees({}, after);
  ASSERT_EQ(replaceFileContent(installer, file, "new registry", 0644), 0);
  EXPECT_EQ(qt::readFile(file), "new registry");
  ASSERT_EQ(replaceFileContent(installer, at("/etc/oxa/new.ini"), "fresh", 0600), 0);
  EXPECT_EQ(modeOf(at("/etc/oxa/new.ini")), 0600u);
  // One rollback undoes both calls: the replaced file gets its old text back and the new one is
  // deleted.
  installer.rollbackEventLog();
  EXPECT_EQ(qt::readFile(file), "old registry");
  EXPECT_FALSE(fs::exists(at("/etc/oxa/new.ini")));
}

TEST(FileOpsTest, DeleteTreeNeverFollowsLinks) {
  qt::writeFile(at("/outside/keep"), "keep");
  qt::writeFile(at("/tree/a/file"), "x");
  qt::writeFile(at("/tree/top"), "y");
  fs::create_directory_symlink(at("/outside"), at("/tree/a/link"));
  fs::create_directory_symlink(at("/tree"), at("/treelink"));
  // The root given is itself a link to a directory, so nothing below it is deleted and the result
  // is false.
  EXPECT_FALSE(deleteTree(at("/treelink"), true, false, sys::systemFileSystem()));
  EXPECT_TRUE(fs::exists(at("/tree/top")));
  // Keep the directories: only files and links go.
  EXPECT_TRUE(deleteTree(at("/tree"), true, true, sys::systemFileSystem()));
  EXPECT_TRUE(fs::is_directory(at("/tree/a")));
  EXPECT_FALSE(fs::exists(at("/tree/top")));
  // is_symlink looks at the link itself, whereas exists would follow it and answer for the target.
  EXPECT_FALSE(fs::is_symlink(at("/tree/a/link")));
  EXPECT_EQ(qt::readFile(at("/outside/keep")), "keep");
  // Without recursion a non-empty sub-directory stays and the result says so.
  qt::writeFile(at("/tree/a/file"), "x");
  EXPECT_FALSE(deleteTree(at("/tree"), false, false, sys::systemFileSystem()));
  EXPECT_TRUE(fs::exists(at("/tree/a/file")));
  EXPECT_TRUE(deleteTree(at("/tree"), true, false, sys::systemFileSystem()));
  EXPECT_FALSE(fs::exists(at("/tree")));
  // A tree that is already gone gives false, not success.
  EXPECT_FALSE(deleteTree(at("/tree"), true, false, sys::systemFileSystem()));
}

TEST(FileOpsTest, DeleteTreeReportsAnUndeletableEntry) {
  qt::writeFile(at("/tree/a/b/file"), "x");
  qt::writeFile(at("/tree/other"), "y");
  sys::FaultyFileSystem faulty;
  // Which of the two files meets the failing call depends on the directory order, so only the
  // result and a kept directory are checked.
  faulty.failAt(1, EPERM);
  EXPECT_FALSE(deleteTree(at("/tree"), true, true, faulty));
  EXPECT_TRUE(fs::is_directory(at("/tree/a/b")));
}

TEST(InstallerTest, Variables) {
  Installer installer;
  // The value contains its own name, so a replacement that scanned inserted text again would never
  // end.
  installer.setVariable("HOME", "/opt/$HOME");
  installer.setVariable("B", "b");
  installer.setVariable("B", "bee");
  EXPECT_EQ(installer.getVariable("B"), "bee");
  EXPECT_EQ(installer.getVariable("none"), "");
  // A null pointer tells an unset variable from one set to an empty string, which getVariable
  // cannot do.
  EXPECT_EQ(installer.lookupVariable("none"), nullptr);
  std::string text = "$HOME and $B, $HOME";
  // Counts replacements, not variables: $HOME twice and $B once make 3.
  EXPECT_EQ(installer.resolveVariables(&text), 3);
  EXPECT_EQ(text, "/opt/$HOME and bee, /opt/$HOME");
  EXPECT_EQ(installer.resolveVariables(nullptr), 0);
}

TEST(InstallerTest, EventLogFile) {
  Installer installer;
  installer.logEvent(kEventDirectory, "/opt/a");
  installer.logEvent(kEventCreated, "/opt/a/f");
  installer.logEvent(kEventBackup, "/opt/a/g", "/opt/a/g.bak");
  installer.logModeChange("/opt/a b", 01777);
  ASSERT_EQ(installer.saveEventLogToFile(at("/log")), 0);
  // The mode is written in octal, and the path comes last on the line so that it may contain
  // spaces.
  EXPECT_EQ(qt::readFile(at("/log")), "D /opt/a\nC /opt/a/f\nB /opt/a/g\nM 1777 /opt/a b\n");
  Installer loaded;
  ASSERT_EQ(loaded.loadEventLogFromFile(at("/log")), 0);
  ASSERT_EQ(loaded.eventLog().size(), 4u);
  // The B line holds only the original path; loading forms the backup name by adding .bak.
  EXPECT_EQ(loaded.eventLog()[2].backup, "/opt/a/g.bak");
  EXPECT_EQ(loaded.eventLog()[3].path, "/opt/a b");
  EXPECT_EQ(loaded.eventLog()[3].oldMode, 01777u);
  EXPECT_EQ(loaded.loadEventLogFromFile(at("/none")), 1);
  qt::writeFile(at("/bad"), "C /x\nX /y\nC /z\n");
  EXPECT_EQ(loaded.loadEventLogFromFile(at("/bad")), 4);
  // Loading drops the four earlier entries, keeps the one read before the unknown letter X and
  // stops there, so "C /z" is not reached.
  EXPECT_EQ(loaded.eventLog().size(), 1u);
  qt::writeFile(at("/short"), "C\n");
  // A letter without a path is as invalid as an unknown letter.
  EXPECT_EQ(loaded.loadEventLogFromFile(at("/short")), 4);
  EXPECT_EQ(installer.saveEventLogToFile(at("/no/such/dir/log")), 2);
}

}  // namespace
}  // namespace oxa
