// The toolkit as installed: each library exports exactly its operations, the test variants lack
// exactly theirs, the prerequisite script finds the libraries in the build and install trees, and
// the key database tool builds what the libraries read.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <sstream>

#include "platform/kpzkit/testing/kpz_test_support.h"
#include "testing/test_root.h"

namespace kpz::test {
namespace {

// Checks the built toolkit from the outside, running nm, cmake, the shell script and the database
// tool as child processes and judging them by exit status and output. words turns both the nm
// output and the expected export lists into sets, so the order of names does not matter.
// kLibraries is the common table: the export, variant and install tests all walk it or index into
// it. The tool test builds up one database step by step, and its failure cases rely on the state
// that those steps left.
std::set<std::string> words(const std::string &text) {
  std::istringstream in(text);
  std::set<std::string> out;
  for (std::string w; in >> w;) out.insert(w);
  return out;
}

std::set<std::string> exportsOf(const std::string &library) {
  std::string output;
  // Lists only the dynamic symbols that the library itself defines, as bare names, so the output
  // can be split into words as it is.
  EXPECT_EQ(run({"nm", "-D", "--defined-only", "--format=just-symbols", library}, &output), 0)
      << output;
  return words(output);
}

struct Library {
  const char *file;
  const char *exports;
};
// The order matters: the variants below pick their library by its index in this table.
const Library kLibraries[] = {
    {"libkpz7ssl.so", KPZ_SSL_EXPORTS},
    {"libkpz7km.so", KPZ_KM_EXPORTS},
    {"libkpz7vrcs.so", KPZ_VRCS_EXPORTS},
    {"libkpz7kjni.so", KPZ_KJNI_EXPORTS},
};

TEST(KpzPackage, EachLibraryExportsExactlyItsOperations) {
  for (const Library &lib : kLibraries) {
    SCOPED_TRACE(lib.file);
    EXPECT_EQ(exportsOf(std::string(KPZ_KPZKIT_DIR "/lib/") + lib.file), words(lib.exports));
  }
  // The comparison above would still pass if an operation vanished from a library and its list
  // together; these counts would not.
  EXPECT_EQ(words(KPZ_SSL_EXPORTS).size(), 17u);
  EXPECT_EQ(words(KPZ_KM_EXPORTS).size(), 27u);
  EXPECT_EQ(words(KPZ_VRCS_EXPORTS).size(), 28u);
}

TEST(KpzPackage, VariantsLackExactlyOneExport) {
  struct Variant {
    const char *dir;
    size_t library;
    const char *missing;
  } variants[] = {
      {"ssl-no-strerror", 0, "kpz_strerror"},
      {"ssl-no-environment-open", 0, "kpz_environment_open"},
      {"km-no-free-epki", 1, "KPZKM_FreeEPKIItem"},
      {"km-no-init", 1, "KPZKM_Init"},
      {"vrcs-no-pkey-size", 2, "VRC_EVP_PKEY_size"},
      {"vrcs-no-rand-seed", 2, "VRC_RAND_seed"},
      {"kjni-no-sccsinfo", 3, "kpzkjni_SCCSInfo"},
  };
  for (const Variant &v : variants) {
    SCOPED_TRACE(v.dir);
    const Library &lib = kLibraries[v.library];
    std::set<std::string> expected = words(lib.exports);
    expected.erase(v.missing);
    // Equality in both directions: the variant must lack the named operation and must neither lose
    // nor gain another.
    EXPECT_EQ(exportsOf(std::string(KPZ_VARIANTS_DIR "/") + v.dir + "/lib/" + lib.file), expected);
  }
}

TEST(KpzPackage, PrerequisiteScriptInTheBuildAndInstallTrees) {
  std::string output;
  EXPECT_EQ(run({KPZ_KPZKIT_DIR "/private_checkinstall"}, &output), 0) << output;
  EXPECT_NE(output.find("found"), std::string::npos);
  std::string prefix = qor::test::root() + "/opt/agent";
  // Installs only the toolkit's component into a directory of this test, so the script there is
  // judged by the libraries beside it.
  ASSERT_EQ(run({"cmake", "--install", KPZ_BUILD_DIR, "--prefix", prefix, "--component", "kpzkit"},
                &output), 0) << output;
  for (const Library &lib : kLibraries)
    EXPECT_EQ(access((prefix + "/kpzkit/lib/" + lib.file).c_str(), R_OK), 0) << lib.file;
  std::string script = prefix + "/kpzkit/private_checkinstall";
  EXPECT_EQ(run({script}, &output), 0) << output;
  EXPECT_EQ(run({prefix + "/kpzkit/bin/kpzkm"}, &output), 2) << output;  // usage, but it loads
  // Comes last because it breaks the installed tree: the script must now fail and name the full
  // path of the library that is gone.
  ASSERT_EQ(unlink((prefix + "/kpzkit/lib/libkpz7km.so").c_str()), 0);
  EXPECT_EQ(run({script}, &output), 1);
  EXPECT_NE(output.find("missing " + prefix + "/kpzkit/lib/libkpz7km.so"), std::string::npos)
      << output;
}

TEST(KpzPackage, ToolMakesTheKeyDatabasesOfFixtures) {
  const std::string tool = KPZ_KPZKIT_DIR "/bin/kpzkm";
  const std::string db = qor::test::root() + "/private/agent.kdb";
  qor::test::makeDirs(qor::test::root() + "/private");
  setenv("KPZ_TOOL_PW", "quvbarn", 1);
  setenv("KPZ_TOOL_P12", "p12secret", 1);
  std::string out;
  // The -stash option also writes agent.sth beside the database, which lets the later commands use
  // "-pw stash".
  ASSERT_EQ(run({tool, "create", "-db", db, "-pw", "env:KPZ_TOOL_PW", "-stash"}, &out), 0) << out;
  EXPECT_EQ(qor::test::readFile(qor::test::root() + "/private/agent.sth").size(), 129u);
  ASSERT_EQ(run({tool, "add-ca", "-db", db, "-pw", "stash", "-label", "ZOMV_Certificate_m015/21/12M09",
                 "-file", pkiFile("ca.pem")}, &out), 0) << out;
  ASSERT_EQ(run({tool, "import", "-db", db, "-pw", "env:KPZ_TOOL_PW", "-p12", pkiFile("client.p12"),
                 "-p12pw", "env:KPZ_TOOL_P12", "-label", "zomv agent certificate"}, &out), 0) << out;
  // The line break at the end must not count as part of the password, or the list command below
  // could not open the database.
  qor::test::writeFile(qor::test::root() + "/pw.txt", "quvbarn\n");
  ASSERT_EQ(run({tool, "list", "-db", db, "-pw", "file:" + qor::test::root() + "/pw.txt"}, &out), 0);
  // The import adds two entries, not three: the root of the client's chain is already stored under
  // the label given to add-ca.
  EXPECT_EQ(out, "ZOMV_Certificate_m015/21/12M09\tca\nzomv agent certificate\tpersonal\n"
                 "Test Intermediate CA\tca\n");
  // The openssl command reads it with the same password.
  EXPECT_EQ(run({"openssl", "pkcs12", "-in", db, "-passin", "env:KPZ_TOOL_PW", "-noout"}, &out), 0)
      << out;

  // The tool ends with 1 when a well-formed command fails and with 2 when the command line itself
  // is wrong, such as missing options or an unknown command.
  struct Failure {
    std::vector<std::string> argv;
    int status;
  } failures[] = {
      {{tool, "list", "-db", db, "-pw", "env:KPZ_TOOL_P12"}, 1},       // wrong password
      {{tool, "list", "-db", db, "-pw", "env:NO_SUCH_VARIABLE"}, 1},   // no password
      {{tool, "list", "-db", db, "-pw", "quvbarn"}, 1},                // never a bare password
      {{tool, "create", "-db", db, "-pw", "env:KPZ_TOOL_PW"}, 1},      // exists
      {{tool, "add-ca", "-db", db, "-pw", "stash", "-label", "again", "-file", pkiFile("ca.pem")}, 1},
      {{tool, "add-ca", "-db", db, "-pw", "stash"}, 2},
      {{tool, "rename", "-db", db, "-pw", "stash"}, 2},
      {{tool}, 2},
  };
  for (const Failure &f : failures) {
    // Names the failing case by its command and last argument; the case without a command has no
    // argv[1] to show.
    SCOPED_TRACE(f.argv.size() > 1 ? f.argv[1] + " " + f.argv.back() : "no command");
    EXPECT_EQ(run(f.argv, &out), f.status) << out;
  }
}

}  // namespace
}  // namespace kpz::test
