// The zoxainst command line over the program: every option, repeats, missing values and unknown
// commands, with exit statuses and messages.
#include <gtest/gtest.h>

#include "scanner/installer/tests/zoxainst_fixture.h"
#include "testing/test_root.h"

namespace oxa::test {
namespace {

namespace qt = qor::test;

// Runs the real program with good and bad command lines and compares its exit status, standard
// output and standard error with the expected text. Plain argument errors go through a table; the
// other tests make several runs in a row, and what one run leaves on disk is there for the next,
// so the report test must ask for its "Not installed" state before it installs. This constant is
// the exact help block that usage errors must end with, so a change to the program's help has to
// be repeated here.
const std::string kUsage =
    "Usage: zoxainst i|r|t <exploiterID> [-o <log file>] [-s <qbkblock_path>] [-d <target_dir>] "
    "[-f <fs_provider>] [-n] [-r]\n"
    "\n"
    "  i                 install/upgrade specified quabekin\n"
    "  r                 remove OXA for specified exploiter\n"
    "  t                 display install info\n"
    "  <exploiterID>     name of exploiter that is installing/removing OXA\n"
    "  -s <qbkblock_path> full path of QBK file (required to install or upgrade)\n"
    "  -o <log file>     redirect output to a file\n"
    "  -d <target_dir>   directory where OXA must be installed\n"
    "  -f <fs_provider>  default provider for file system scanner\n"
    "  -n                does not add <exploiterID> to the OXA install registry\n"
    "  -r                enable single user mode\n"
    "  -p                private mode\n"
    "\n";

using CommandLineTest = ZoxainstTest;

TEST_F(CommandLineTest, ArgumentErrors) {
  // Options are handled from left to right, and their progress lines appear before a later error:
  // in the row with "-d", "/x", "-o" the target directory is printed although -o then lacks its
  // argument.
  struct {
    std::vector<std::string> args;
    std::string err;  // exact standard error
    std::string out;  // standard output must contain this
    bool usageShown;  // standard output ends with the usage block
  } cases[] = {
      {{}, "", "", true},
      {{"i"}, "", "", true},
      {{"t", "A1"}, "Invalid command: t\n", "", true},
      {{"x", "A1"}, "Invalid command: x\n", "", true},
      {{"i", "a:b", "-s", "p"}, "Exploiter name must not contain ':'\n", "", false},
      {{"i", "a;reboot", "-s", "p"}, "Invalid exploiter name: 'a;reboot'\n", "", false},
      {{"i", "", "-s", "p"}, "Invalid exploiter name: ''\n", "", false},
      {{"i", "A1", "-q"}, "Invalid option: -q\n", "", true},
      {{"i", "A1", "-ss", "p"}, "Invalid option: -ss\n", "", true},
      {{"i", "A1", "s"}, "Invalid option: s\n", "", true},
      {{"i", "A1", "-l"}, "Invalid option: -l\n", "", true},
      {{"i", "A1", "-z"}, "Invalid option: -z\n", "", true},
      {{"i", "A1", "-s"}, "Missing argument for option: -s\n", "", true},
      {{"r", "A1", "-d", "/x", "-o"},
       "Missing argument for option: -o\n",
       "Target directory: /x\n",
       true},
      {{"i", "A1", "-p", "-d", "/x"}, "For privatePath -d parameter is mandatory\n", "", false},
      {{"i", "A1", "-s", "p", "-f", "provider_bogus"},
       "",
       "QBK file: p\nInvalid provider specified: provider_bogus\n",
       true},
      {{"i", "A1", "-d", "/x"}, "", "Error: an QBK file is required to install or upgrade\n", true},
  };
  for (const auto &c : cases) {
    std::string words;
    // The brackets make an empty argument visible in a failure: {"i", ""} is traced as "[i] [] ".
    for (const std::string &a : c.args) words += "[" + a + "] ";
    SCOPED_TRACE(words);
    ProgramRun run = runZoxainst(c.args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, c.err);
    // An empty out is found in any text, so for such rows this check says nothing; rows without
    // the usage block are held to the exact output below.
    EXPECT_NE(run.out.find(c.out), std::string::npos) << run.out;
    if (c.usageShown) {
      // Must stop the test when the output is too short, since the unsigned subtraction in the
      // next line would wrap around and substr would throw.
      ASSERT_GE(run.out.size(), kUsage.size());
      EXPECT_EQ(run.out.substr(run.out.size() - kUsage.size()), kUsage);
    } else {
      EXPECT_EQ(run.out, c.out);
    }
  }
  // Set-up writes only outside the places that a snapshot covers, so they start out empty, and a
  // single entry would mean that one of the rows left something behind.
  EXPECT_EQ(snapshot().size(), 0u) << "an argument error changed nothing";
}

TEST_F(CommandLineTest, OptionsAndTheirProgressLines) {
  std::string log = at("/logs/run.log");
  // The directory has to exist beforehand, because a log file in a missing one cannot be opened,
  // as the second run shows.
  qt::makeDirs(at("/logs"));
  // The place of -o in the middle matters, as it splits the progress lines between the two
  // outputs. -l and -z, which the table above shows being rejected, are accepted here behind -eeo.
  // Of -l and -g the later one wins, with a warning.
  ProgramRun run = runZoxainst({"r", "A1", "-d", "/x/", "-f", "provider_standard", "-n", "-eeo",
                                "-l", "-g", "-z", "-o", log, "-d", "/y"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "");
  // Lines before -o stay on standard output, the rest goes to the file.
  EXPECT_EQ(run.out, "Target directory: /x/\nFile scanner mode: provider_standard\n");
  std::string text = qt::readFile(log);
  // Position 0 is required: nothing may come before the first line printed after -o. The install
  // type lines are in this file although -l and -g precede -o, so they are printed only after the
  // options have been read.
  EXPECT_EQ(text.find("Target directory: /y\n"), 0u) << text;
  for (const char *line : {"Warning: install type has been specified multiple times\n",
                           "Install type: global\n", "Register exploiter: no\n",
                           "*** Error: INI file not found: nothing to remove.\n", "Done.\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << text;
  }
  // A log file that cannot be opened: said on the current stream, which stays in use.
  run = runZoxainst({"r", "A1", "-o", at("/no/such/dir/log")});
  // The status comes from a removal that finds nothing installed; "Done." shows that the run went
  // on after the log file failed.
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.out.find("Can't open log file: " + at("/no/such/dir/log") + "\n"),
            std::string::npos);
  EXPECT_NE(run.out.find("Done.\n"), std::string::npos);
  // -eeo -l: the per-user registry.
  run = runZoxainst({"r", "A1", "-eeo", "-l"});
  EXPECT_NE(run.out.find("INI location: " + at("/root/.oxa/oxa.ini") + "\n"), std::string::npos);
  EXPECT_NE(run.out.find("Install type: local\n"), std::string::npos);
}

TEST_F(CommandLineTest, ReportAndRepeatedOptions) {
  // The report takes no exploiter: "t" alone succeeds, while "t" with a name is an invalid command
  // in the table above.
  ProgramRun run = runZoxainst({"t"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out,
            "OXA installer version: 12/07/02oxa_2.7.0.2013\n"
            "Default install type: global\n"
            "Pernith common dir = " +
                common() +
                "\n"
                "\nStatus of shared (global) installation:\n"
                "INI file = " +
                registry() +
                "\n"
                "Not installed\n"
                "\nStatus of installation for current user:\n"
                "INI file = " +
                at("/root/.oxa/oxa.ini") +
                "\n"
                "Not installed\n");
  // A later option overrides an earlier one.
  run = runZoxainst(
      {"i", "9901-Q58", "-s", at("/none"), "-s", package(1), "-d", at("/x/"), "-d", home() + "/"});
  // Success shows that the package came from the second -s, as the first names a file that does
  // not exist; both still print their line.
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("QBK file: " + at("/none") + "\nQBK file: " + package(1) + "\n"),
            std::string::npos);
  EXPECT_NE(run.out.find("Log file is: " + home() + "/OXA_files\n"), std::string::npos);
  run = runZoxainst({"t"});
  // The target was given with a trailing slash, but the registry must hold it without one.
  EXPECT_NE(run.out.find("Install dir = " + home() +
                         "\nInstall version = 2.7.0.2013\n"
                         "Exploiter list = 9901-Q58:\n"),
            std::string::npos)
      << run.out;
  // This target is the real root directory and not a path below the test root, so the program has
  // to refuse it before it writes anything.
  run = runZoxainst({"i", "A1", "-s", package(1), "-d", "/"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.out.find("*** Error: the target directory must not be /\n"), std::string::npos);
  // The runner starts the program without a shell, so "$(reboot)" arrives as plain text and it is
  // the program that must turn it down.
  run = runZoxainst({"i", "A1", "-s", package(1), "-d", at("/opt/a$(reboot)")});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.out.find("*** Error: the target directory holds characters that are not allowed"),
            std::string::npos);
}

}  // namespace
}  // namespace oxa::test
