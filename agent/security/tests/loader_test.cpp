// Loading the toolkit: the SSL group and the crypto library bound whole or not at all, the
// messages of a missing library or symbol, the version text, the path limits, and unloading.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "agent/common/utility/unix/system.h"
#include "agent/security/kpz_loader.h"
#include "agent/security/kpz_symbols.h"
#include "agent/security/security_limits.h"
#include "agent/security/tests/toolkit_fixture.h"
#include "platform/kpzkit/testing/kpz_test_support.h"

namespace qor::test {
namespace {

using qor::security::KpzLibrary;

// How many of the library's pointers are set.
size_t boundCount(const KpzLibrary &library) {
  size_t n = 0;
  // The table holds the addresses of the global function pointers, so this reads their state at
  // the time of the call. Each comparison adds 0 or 1.
  for (size_t i = 0; i < library.count; ++i) n += *library.symbols[i].slot != nullptr;
  return n;
}

// Looks at three separate signs of a loaded library: the global handles, the bound pointers and
// the process's memory map. The checks are EXPECTs, so one leftover doesn't hide the next.
void expectNothingLoaded() {
  EXPECT_EQ(hKpzLibInst, nullptr);
  EXPECT_EQ(hZtbLibInst, nullptr);
  EXPECT_EQ(hKjniLibInst, nullptr);
  EXPECT_EQ(hVrcsLibInst, nullptr);
  for (const KpzLibrary *l : {&security::kSslLibrarySymbols, &security::kKmLibrarySymbols,
                              &security::kKjniLibrarySymbols, &security::kVrcLibrarySymbols})
    EXPECT_EQ(boundCount(*l), 0u);
  // A handle set to null without a matching close would pass the checks above; the file would
  // still be mapped, and that shows here.
  for (const char *file : {kKpzSslLibrary, kKpzKmLibrary, kKpzKjniLibrary, kKpzVrcsLibrary})
    EXPECT_FALSE(isMapped(file)) << file;
}

TEST(KpzLoader, BindsTheSslGroupAndReadsItsVersion) {
  ToolkitAt toolkit(toolkitDir());
  // Declared after toolkit and so destroyed before it: the table never outlives its use here. The
  // later tests keep the same order.
  sys::ScopedSystem scoped(toolkit);
  TraceCapture capture;
  char version[security::kKpzVersionSize];
  ASSERT_EQ(loadKpzkit(toolkitDir().c_str(), version, sizeof version), 0);
  EXPECT_STREQ(version, KPZKIT_VERSION);
  // The two counts are literals: a symbol added to or dropped from either table has to be changed
  // here too.
  EXPECT_EQ(boundCount(security::kSslLibrarySymbols), 17u);
  EXPECT_EQ(boundCount(security::kKmLibrarySymbols), 27u);
  EXPECT_NE(kpzkjni_SCCSInfo, nullptr);
  // loadKpzkit leaves this library alone; loadVRC opens it further down.
  EXPECT_EQ(hVrcsLibInst, nullptr);
  EXPECT_STREQ(getenv("VRC_IGNORE_FIPS"), "yes");
  EXPECT_TRUE(capture.traced("The Kpzkit installation directory is = " + toolkitDir() + "/lib"));
  EXPECT_TRUE(tracedStart(capture, "kpz_strerror = 0x"));
  EXPECT_TRUE(tracedStart(capture, "KPZKM_FreeEPKIItem = 0x"));
  // The pointers reach the library.
  EXPECT_STREQ(kpz_str_error(KPZ_END_OF_DATA), "The peer ended the connection");
  EXPECT_EQ(kpzkm_init(), KPZKM_OK);
  unloadKpzkit();
  expectNothingLoaded();
  // One close each for the SSL, km and kjni libraries.
  EXPECT_EQ(toolkit.closes, 3);

  ASSERT_EQ(loadVRC(toolkitDir().c_str()), 0);
  EXPECT_EQ(boundCount(security::kVrcLibrarySymbols), 31u);
  // Two slots of the table hold the same address here, and so do the two cleanup slots below. A
  // count of set pointers alone would not show which function a slot got.
  EXPECT_EQ(kpzvrc_evp_digestinit, kpzvrc_evp_verifyinit);
  EXPECT_EQ(kpzvrc_cleanup, kpzvrc_status_cleanup);
  EXPECT_EQ(unloadVRC(), 0);
  expectNothingLoaded();
}

struct Failure {
  const char *variant;
  bool crypto;  // loadVRC, else loadKpzkit
  // An "@" stands for the variant's lib directory, which is known only at run time; the test body
  // fills it in.
  std::vector<std::string> messages;  // beginnings of records that must be there
};

// GoogleTest finds this by argument-dependent lookup and prints the variant's name for a failed
// case, where it would otherwise dump the struct's bytes.
void PrintTo(const Failure &f, std::ostream *out) { *out << f.variant; }

class KpzLoadFailure : public ::testing::TestWithParam<Failure> {};

TEST_P(KpzLoadFailure, LeavesNothingLoaded) {
  const Failure &f = GetParam();
  // lib ends in a slash, so "@libkpz7km.so" becomes the variant's directory followed by
  // "/lib/libkpz7km.so".
  const std::string dir = variantDir(f.variant), lib = dir + "/lib/";
  ToolkitAt toolkit(dir);
  sys::ScopedSystem scoped(toolkit);
  TraceCapture capture;
  char version[security::kKpzVersionSize] = "";
  int rc = f.crypto ? loadVRC(dir.c_str()) : loadKpzkit(dir.c_str(), version, sizeof version);
  EXPECT_EQ(rc, -1);
  // Taken by value because the parameter is const and the placeholder is replaced in place.
  for (std::string message : f.messages) {
    size_t at = message.find("@");
    if (at != std::string::npos) message.replace(at, 1, lib);
    // Compared as a beginning, so the loader's own error text, which follows "error message: ",
    // may differ from system to system.
    EXPECT_TRUE(tracedStart(capture, message)) << message;
  }
  expectNothingLoaded();  // each library that opened is closed again
}

INSTANTIATE_TEST_SUITE_P(
    Variants, KpzLoadFailure,
    ::testing::Values(
        Failure{"missing-ssl", false,
                {"WARNING - No libkpz7ssl.so library file loaded, error message: ",
                 "The SSL library (@libkpz7ssl.so) hasn't been loaded"}},
        Failure{"missing-km", false,
                {"WARNING - No libkpz7km.so library file loaded, error message: ",
                 "The km library (@libkpz7km.so) hasn't been loaded."}},
        Failure{"missing-kjni", false,
                {"Cannot load library filelibkpz7kjni.so, error message: ",
                 "The kjni library (@libkpz7kjni.so) hasn't been loaded."}},
        Failure{"missing-vrcs", true,
                {"WARNING - No libkpz7vrcs.so library file loaded, error message: ",
                 "The VRC library (@libkpz7vrcs.so) hasn't been loaded"}},
        Failure{"ssl-no-environment-open", false,
                {"ERROR - LOAD_SYMBOL for kpz_environment_open", "The SSL library ("}},
        Failure{"ssl-no-strerror", false, {"ERROR - LOAD_SYMBOL for kpz_strerror"}},
        Failure{"km-no-init", false, {"ERROR - dlsym for KPZKM_Init", "The km library ("}},
        Failure{"km-no-free-epki", false, {"ERROR - dlsym for KPZKM_FreeEPKIItem"}},
        Failure{"kjni-no-sccsinfo", false,
                {"ERROR - LOAD_SYMBOL for kpzkjni_SCCSInfo", "The kjni library ("}},
        Failure{"kjni-no-marker", false, {"Couldn't retrieve kpzversion"}},
        Failure{"vrcs-no-pkey-size", true,
                {"ERROR - LOAD_SYMBOL for kpzvrc_evp_pkey_size", "The VRC library ("}},
        Failure{"vrcs-no-rand-seed", true, {"ERROR - LOAD_SYMBOL for kpzvrc_rand_seed"}}),
    [](const ::testing::TestParamInfo<Failure> &info) {
      // GoogleTest allows letters, digits and underscores in these names but no hyphens:
      // "missing-ssl" becomes "missing_ssl". Two variants that differ only in "-" and "_" would
      // collide.
      std::string name = info.param.variant;
      for (char &c : name)
        if (c == '-') c = '_';
      return name;
    });

// The version runs from the marker to the end of its line. Blanks and tabs before it are skipped,
// spaces inside it stay, and carriage returns are dropped even in the middle: "7\r.0\r" gives
// "7.0". Size 4 holds "7.0" and its NUL, and such a cut still returns 0, as does an empty version.
// A text without the marker returns -1.
TEST(KpzLoader, VersionText) {
  struct Case {
    const char *text;
    int size;
    int rc;
    const char *version;
  } cases[] = {
      {"@(#)ProductVersion: 7.0.1.0\n", 256, 0, "7.0.1.0"},
      {"@(#)ProductVersion:\t 7.0.1.0\r\n", 256, 0, "7.0.1.0"},
      {"built 2026 @(#)ProductVersion:  7.0.1.0 beta\nnext line", 256, 0, "7.0.1.0 beta"},
      {"@(#)ProductVersion:7\r.0\r", 256, 0, "7.0"},
      {"@(#)ProductVersion: 7.0.1.0", 4, 0, "7.0"},
      {"@(#)ProductVersion: \n", 256, 0, ""},
      {"@(#)Version: 7.0", 256, -1, nullptr},
      {"", 256, -1, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    char out[256];
    // With no zero byte in the buffer beforehand, a missing terminator can't pass unnoticed.
    memset(out, 'x', sizeof out);
    EXPECT_EQ(getKpzVersionFromSCCSInfo(c.text, out, c.size), c.rc);
    if (c.version != nullptr) {
      EXPECT_STREQ(out, c.version);
    }
  }
  char out[8];
  EXPECT_EQ(getKpzVersionFromSCCSInfo(nullptr, out, sizeof out), -1);
}

TEST(KpzLoader, PathLimits) {
  char out[security::kKpzPathSize];
  // 1019 characters, the 4 of "/lib" and the NUL make 1024 bytes; one character more is refused,
  // not cut short.
  const std::string fits(1019, 'd'), over(1020, 'd');
  EXPECT_EQ(getKPZLibDir(fits.c_str(), out, sizeof out), 0);
  EXPECT_EQ(strlen(out), 1023u);
  EXPECT_EQ(getKPZLibDir(over.c_str(), out, sizeof out), -1);
  // 17 characters plus 4 plus the NUL is exactly 22, so the size passed in counts the terminator.
  EXPECT_EQ(getKPZLibDir("/opt/agent/kpzkit", out, 22), 0);
  EXPECT_STREQ(out, "/opt/agent/kpzkit/lib");
  EXPECT_EQ(getKPZLibDir("/opt/agent/kpzkit", out, 21), -1);

  ToolkitAt toolkit(toolkitDir());  // bare names open in the build's toolkit whatever dir says
  sys::ScopedSystem scoped(toolkit);
  TraceCapture capture;
  char version[security::kKpzVersionSize];
  // dir + "/lib/libkpz7kjni.so" (the longest name, as long as libkpz7vrcs.so) and its NUL in
  // 1024 bytes: a directory of 1004 characters fits, one of 1005 does not.
  const std::string longest = "/" + std::string(1003, 'd'), tooLong = longest + "d";
  // Guards the arithmetic above: 1004 + 5 + 14 + 1. A renamed library fails here first and not in
  // the loads below.
  ASSERT_EQ(longest.size() + strlen("/lib/") + strlen(kKpzKjniLibrary) + 1, 1024u);
  EXPECT_EQ(loadKpzkit(longest.c_str(), version, sizeof version), 0);
  unloadKpzkit();
  EXPECT_EQ(loadVRC(longest.c_str()), 0);
  EXPECT_EQ(unloadVRC(), 0);
  const int opened = toolkit.opens;
  // The directory itself still fits (1005 + 4 + 1 = 1010), so the failure comes when the library's
  // file name is added. The 1020 characters of over fail a step earlier, at the directory, hence
  // the different message.
  EXPECT_EQ(loadKpzkit(tooLong.c_str(), version, sizeof version), -1);
  EXPECT_TRUE(capture.traced("Couldn't build directories for the KPZKIT libraries"));
  EXPECT_EQ(loadVRC(tooLong.c_str()), -1);
  EXPECT_EQ(loadKpzkit(over.c_str(), version, sizeof version), -1);
  EXPECT_TRUE(capture.traced("Couldn't retrieve Kpzkit installation directory"));
  // The refused loads gave up before opening any library, so there was nothing to undo.
  EXPECT_EQ(toolkit.opens, opened);
  expectNothingLoaded();
}

TEST(KpzLoader, UnloadWithoutLoadAndTwice) {
  ToolkitAt toolkit(toolkitDir());
  sys::ScopedSystem scoped(toolkit);
  TraceCapture capture;
  unloadKpzkit();
  EXPECT_EQ(unloadVRC(), 0);
  char version[security::kKpzVersionSize];
  ASSERT_EQ(loadKpzkit(toolkitDir().c_str(), version, sizeof version), 0);
  ASSERT_EQ(loadVRC(toolkitDir().c_str()), 0);
  unloadKpzkit();
  unloadKpzkit();
  EXPECT_EQ(unloadVRC(), 0);
  EXPECT_EQ(unloadVRC(), 0);
  // Three closes for loadKpzkit's libraries and one for loadVRC's. The unloads before the load and
  // the repeated ones add none, since a null handle is not closed.
  EXPECT_EQ(toolkit.closes, 4);
  EXPECT_FALSE(tracedStart(capture, "Couldn't unload"));
  EXPECT_EQ(loadSSLLibrary(nullptr), nullptr);
  EXPECT_EQ(unloadSSLLibrary(nullptr), 0);
  expectNothingLoaded();
}

TEST(KpzLoader, RefusedCloseKeepsThePointersAndIsLogged) {
  ToolkitAt toolkit(toolkitDir());
  sys::ScopedSystem scoped(toolkit);
  TraceCapture capture;
  char version[security::kKpzVersionSize];
  ASSERT_EQ(loadKpzkit(toolkitDir().c_str(), version, sizeof version), 0);
  ASSERT_EQ(loadVRC(toolkitDir().c_str()), 0);
  toolkit.refuseCloses = true;
  // Called directly, the refusal comes back as -1 and the handle stays set, so unloadKpzkit below
  // tries this library again.
  EXPECT_EQ(unloadSSLLibrary(hKpzLibInst), -1);
  EXPECT_EQ(boundCount(security::kSslLibrarySymbols), 17u);
  // A refusal doesn't stop the sequence: each of the three libraries gets its own message.
  // unloadVRC returns 0 even though its close was refused.
  unloadKpzkit();
  EXPECT_EQ(unloadVRC(), 0);
  for (const char *message : {"Couldn't unload the kjni library", "Couldn't unload the km library",
                              "Couldn't unload the SSL library", "Couldn't unload the VRC library"})
    EXPECT_TRUE(capture.traced(message)) << message;
  // The handles are cleared all the same: nothing is closed twice.
  EXPECT_EQ(hKpzLibInst, nullptr);
  EXPECT_EQ(hVrcsLibInst, nullptr);
  // ToolkitAt counts a close before refusing it, so a second attempt on an old handle would raise
  // this number. The refused closes never reach the system, so the libraries stay mapped and
  // expectNothingLoaded would fail here.
  const int closes = toolkit.closes;
  unloadKpzkit();
  EXPECT_EQ(toolkit.closes, closes);
}

TEST(KpzLoader, RefusedEnvironmentLoadsNothing) {
  ToolkitAt toolkit(toolkitDir());
  toolkit.refuseSetEnv = true;
  sys::ScopedSystem scoped(toolkit);
  TraceCapture capture;
  char version[security::kKpzVersionSize];
  EXPECT_EQ(loadKpzkit(toolkitDir().c_str(), version, sizeof version), -1);
  EXPECT_TRUE(capture.traced("Couldn't put environment variable VRC_IGNORE_FIPS=yes"));
  // The variable has to be set before the first library is opened; a refusal therefore leaves
  // nothing to close.
  EXPECT_EQ(toolkit.opens, 0);
}

// The agent's processes find the libraries through LD_LIBRARY_PATH, which the dynamic loader reads
// only at a program's start: this test runs itself again in a child started with it.
TEST(KpzLoader, FindsTheLibrariesThroughTheLibrarySearchPath) {
  // The variable marks the child. Without it the child would take this branch too and start
  // another one, without end.
  if (getenv("KPZ_TEST_IN_CHILD") == nullptr) {
    std::string output;
    // The link is resolved in this process: passed on as it is, "/proc/self/exe" would name env's
    // own program by the time env starts it. The filter repeats this test's name and must change
    // with it.
    int status = kpz::test::run(
        {"env", "LD_LIBRARY_PATH=" + toolkitDir() + "/lib", "KPZ_TEST_IN_CHILD=1",
         std::filesystem::read_symlink("/proc/self/exe").string(),
         "--gtest_filter=KpzLoader.FindsTheLibrariesThroughTheLibrarySearchPath"},
        &output);
    EXPECT_EQ(status, 0) << output;
    // A filter that matches no test can still end with status 0, so the summary has to show that
    // one test ran.
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
    return;
  }
  // In the child no ToolkitAt is installed: the bare library names go to the real dynamic loader,
  // which searches LD_LIBRARY_PATH.
  TraceCapture capture;
  char version[security::kKpzVersionSize];
  ASSERT_EQ(loadKpzkit(toolkitDir().c_str(), version, sizeof version), 0);
  EXPECT_TRUE(capture.traced("LD_LIBRARY_PATH is " + toolkitDir() + "/lib"));
  ASSERT_EQ(loadVRC(toolkitDir().c_str()), 0);
  unloadKpzkit();
  EXPECT_EQ(unloadVRC(), 0);
  expectNothingLoaded();
}

}  // namespace
}  // namespace qor::test
