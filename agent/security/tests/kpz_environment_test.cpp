// The SSL set-up at start (status by keystore, the client certificate's validity, FIPS and
// non-FIPS environments), a failed rebuild that keeps the old environments, the close, the
// records, the slots' results and the null-cipher filter.
#include <gtest/gtest.h>

#include <filesystem>

#include "agent/security/key_database.h"
#include "agent/security/kpz_environment.h"
#include "agent/security/ssl_environment.h"
#include "agent/security/tests/secure_fixture.h"

namespace qor::test {
namespace {

using kpz::test::pkiFile;

// The list is read in steps of two characters. "G10001G2029D" is G1 00 01 G2 02 9D and leaves G1
// G2 9D. "0G2003" is 0G 20 03: the "00" in its middle spans two codes and must stay, which a plain
// text search would get wrong.
TEST(NullCipherSpecs, AreLeftOutInOrder) {
  struct Case {
    const char *in;
    bool ok;
    const char *out;
  } cases[] = {{"G10001G2029D", true, "G1G29D"}, {"000102", true, ""},  {"", true, ""},
               {"0G2003", true, "0G2003"},       {"G1G", false, ""},    {"0", false, ""}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.in);
    char out[16] = "";
    int length = static_cast<int>(strlen(c.in));
    // The output never grows beyond the input, so length + 1 is enough even when nothing is left
    // out; for the empty list that is a single byte for the NUL.
    EXPECT_EQ(security::withoutNullCipherSpecs(c.in, length, out, length + 1), c.ok);
    if (c.ok) {
      EXPECT_STREQ(out, c.out);
    }
  }
}

TEST(KpzStatusMessages, OneTextPerStatusAndOneForTheRest) {
  EXPECT_STREQ(getKpzStatusMessage(0), "The KPZKIT is not installed or is not correctly working.");
  EXPECT_STREQ(getKpzStatusMessage(1), "The KPZKIT is installed and is working correclty.");
  EXPECT_STREQ(getKpzStatusMessage(3), "The KPZKIT is installed and is roking correctly, but the "
                                       "QOR CA certificate is not present.");
  // One value above the statuses that have a text here and one below them.
  for (int status : {4, -1}) EXPECT_STREQ(getKpzStatusMessage(status), "The KPZKIT status is unknown.");
}

class EnvironmentTest : public SecureTest {
 protected:
  // The toolkit hands out a pointer and a length, so the string is built from both. An environment
  // without a client certificate label gives "".
  std::string label(SslEnvironmentHandle env) {
    const char *text = nullptr;
    int length = 0;
    EXPECT_EQ(kpz_attr_get_buffer(env, KPZ_KEYRING_LABEL, &text, &length), KPZ_OK);
    return std::string(text, static_cast<size_t>(length));
  }
  int fipsMode(SslEnvironmentHandle env) {
    int mode = 0;
    EXPECT_EQ(kpz_attr_get_enum(env, KPZ_FIPS_MODE, &mode), KPZ_OK);
    return mode;
  }
};

// A missing CA certificate is a status of its own, not a failure: the toolkit stays loaded and
// reports its version. The second half shows that a close leaves nothing that hinders a new set-up
// in the same process.
TEST_F(EnvironmentTest, TheStatusTellsWhetherTheKeystoreHoldsACaCertificate) {
  // The database does hold a CA certificate, but under a label without the agent's prefix, so it
  // does not count.
  keystore("", {{"root", pkiFile("ca.pem")}});
  TraceCapture capture;
  EXPECT_EQ(initKpzkitEnvironment(toolkitDir().c_str(), base().c_str(), 0),
            KPZKIT_NO_CA_CERTIFICATE);
  EXPECT_TRUE(capture.traced("No ZOMV CA certificate file in the keyring db"));
  EXPECT_TRUE(capture.traced("No ZOMV private certificate file in the keyring db"));
  int status = 0;
  // Too small on purpose: the version must come back cut to its first 7 characters and a NUL.
  char version[8];
  int32_t start = 1, end = 1;
  getKpzkitInfo(&status, version, sizeof version, &start, &end);
  EXPECT_EQ(status, KPZKIT_NO_CA_CERTIFICATE);
  EXPECT_STREQ(version, std::string(KPZKIT_VERSION).substr(0, 7).c_str());
  EXPECT_EQ(start, 0);
  EXPECT_EQ(end, 0);
  closeKpzkitEnvironment();
  // After the close the status falls back, the library handle is cleared and the lock is gone, so
  // code that runs later can tell that nothing is up.
  EXPECT_EQ(getKpzkitStatus(), KPZKIT_NOT_WORKING);
  EXPECT_EQ(hKpzLibInst, nullptr);
  EXPECT_EQ(ssl_handles_lock, nullptr);

  // Without this the next set-up would find the old database, whose CA label does not count, and
  // could not start from an empty directory.
  std::filesystem::remove_all(keydb());
  ASSERT_EQ(bringUp(), KPZKIT_WORKING);
  getKpzkitInfo(&status, version, sizeof version, &start, &end);
  int32_t wantStart = 0, wantEnd = 0;
  ASSERT_EQ(extractCertTime(pkiFile("ca.pem").c_str(), &wantStart, &wantEnd), 0);
  EXPECT_EQ(start, wantStart);
  EXPECT_EQ(end, wantEnd);
}

// The keystore fails after the toolkit was loaded, so the set-up has to undo its own steps: both
// library handles, the lock and the current environment must be NULL again.
TEST_F(EnvironmentTest, AKeystoreTheStashDoesNotOpenLeavesNothingUp) {
  keystore("", {{"ZOMV_Certificate_x", pkiFile("ca.pem")}}, "not the password");
  TraceCapture capture;
  EXPECT_EQ(initKpzkitEnvironment(toolkitDir().c_str(), base().c_str(), 0), KPZKIT_NOT_WORKING);
  EXPECT_TRUE(capture.traced("Error during the setup of kesytore"));
  EXPECT_EQ(hKpzLibInst, nullptr);
  EXPECT_EQ(hZtbLibInst, nullptr);
  EXPECT_EQ(ssl_handles_lock, nullptr);
  EXPECT_EQ(current_env_handle, nullptr);
  int status = -1;
  char version[32];
  int32_t start = 0, end = 0;
  getKpzkitInfo(&status, version, sizeof version, &start, &end);
  EXPECT_EQ(status, KPZKIT_NOT_WORKING);
  EXPECT_STREQ(version, KPZKIT_VERSION);  // the version read stays
}

// The judgement of the dates affects only what the environments offer. A certificate that is not
// valid yet is still reported with its id, organization and dates, and the set-up still counts as
// working.
TEST_F(EnvironmentTest, AClientCertificateIsOfferedOnlyWhileValid) {
  struct Case {
    const char *name;
    std::string start, end;
    const char *judged;
    bool offered;
  } cases[] = {
      {"valid", "", "", "The client certificate validity range is ok !", true},
      {"not yet valid", "20300101000000Z", "20310101000000Z",
       "ERROR: the client certificate starts its validity in the future ...", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Empty dates select the helper's default, valid from yesterday for 30 days. The other case
    // needs a start that lies ahead of the clock the test runs on.
    std::string p12 = makeClientP12(std::string("client-") + c.name,
                                    "/CN=42/OU=ZOMV AGENT/O=Test Org/C=US", c.start, c.end);
    keystore(p12, {{"ZOMV_Certificate_x", pkiFile("ca.pem")}});
    TraceCapture capture;
    ASSERT_EQ(initKpzkitEnvironment(toolkitDir().c_str(), base().c_str(), 0), KPZKIT_WORKING);
    EXPECT_TRUE(capture.traced(c.judged));
    int present = 0;
    zyl_int64 agentId = 0;
    // Four characters and the NUL, so "Test Org" is reported as "Test".
    char organization[5];
    int32_t start = 0, end = 0;
    getClientCertInfo(&present, &agentId, organization, sizeof organization, &start, &end);
    EXPECT_EQ(present, 1);
    EXPECT_EQ(agentId, 42);
    EXPECT_STREQ(organization, "Test");
    EXPECT_LT(start, end);
    // The label attribute is what makes an environment offer the certificate, so it is read back
    // from both; "" means that none is offered.
    EXPECT_EQ(label(env_handle_fips), c.offered ? ZYL_CLIENT_CERT_LABEL : "");
    EXPECT_EQ(label(env_handle_not_fips), c.offered ? ZYL_CLIENT_CERT_LABEL : "");
    // The next round writes a new keystore, which only a fresh set-up reads; the environments must
    // be closed before that.
    closeKpzkitEnvironment();
  }
  // The toolkit counts the certificate itself in its chain: an expired one reads as absent.
  keystore(pkiFile("client-expired.p12"), {{"ZOMV_Certificate_x", pkiFile("ca.pem")}});
  ASSERT_EQ(initKpzkitEnvironment(toolkitDir().c_str(), base().c_str(), 0), KPZKIT_WORKING);
  // Unlike the certificate that is not valid yet, the expired one is not even reported as present,
  // though the status is again the working one.
  EXPECT_EQ(clientCertInfo.present, 0);
  EXPECT_EQ(label(current_env_handle), "");
}

// With FIPS flag 0 both environments exist and new connections use the non-FIPS one; with 1 only
// the FIPS one exists and is the current one.
TEST_F(EnvironmentTest, FipsAndNonFipsEnvironments) {
  {
    TraceCapture capture;
    ASSERT_EQ(bringUp(0), KPZKIT_WORKING);
    EXPECT_TRUE(capture.traced("Now the allowed V3 Cipher Specs are: G1G2G3G4C1C29D9C - Setting "
                               "these values..."));
    EXPECT_TRUE(capture.traced("No V2 cipher specs will be used."));
    EXPECT_TRUE(capture.traced("There is no client certificate"));
    ASSERT_NE(env_handle_not_fips, nullptr);
    EXPECT_EQ(current_env_handle, env_handle_not_fips);
    EXPECT_EQ(fipsMode(env_handle_fips), KPZ_FIPS_MODE_ON);
    EXPECT_EQ(fipsMode(env_handle_not_fips), KPZ_FIPS_MODE_OFF);
  }
  closeKpzkitEnvironment();
  ASSERT_EQ(bringUp(1), KPZKIT_WORKING);
  EXPECT_EQ(env_handle_not_fips, nullptr);
  EXPECT_EQ(current_env_handle, env_handle_fips);
  startServer("server.pem");
  // A real handshake and request, to show that the FIPS environment works as the only one and not
  // merely that its handle is set.
  auto c = connect(server.port(), "localhost");
  ASSERT_EQ(c->openResult, 0);
  int last = 0;
  EXPECT_NE(c->exchange(kGet, &last).find("HTTP/1.0 200 ok"), std::string::npos);
}

// Two ways of having no environment, both ending in -11. Before any set-up the lock is NULL, so
// getting a connection fails outright. After closeSsl the getter succeeds with a NULL connection,
// which the open itself must turn into the error.
TEST_F(EnvironmentTest, OpeningWithoutEnvironments) {
  startServer("server.pem");
  {
    TraceCapture capture;  // before any set-up: not even the lock exists
    EXPECT_EQ(connect(server.port(), "localhost")->openResult, -11);
    EXPECT_TRUE(capture.traced("Error during getting of new SSL connection handle"));
  }
  ASSERT_EQ(bringUp(), KPZKIT_WORKING);
  // Closes just the environments; the lock has a close function of its own and stays usable, so
  // the next open gets as far as looking for a current environment.
  EXPECT_EQ(closeSsl(), 0);
  TraceCapture capture;
  EXPECT_EQ(connect(server.port(), "localhost")->openResult, -11);
  EXPECT_TRUE(capture.traced("Error: handles not initialized..."));
  EXPECT_TRUE(capture.traced("The SSL environement is not initialized..."));
}

// Fails the init of every environment that filter picks; the real init otherwise.
decltype(kpz_env_init) realInit = nullptr;
// A plain function pointer, because the toolkit's entry carries no user data; a lambda assigned to
// it must not capture anything.
bool (*failFor)(kpz_handle) = nullptr;
// Stands in for kpz_env_init, so realInit and failFor must both be set before it is swapped in.
int filteredInit(kpz_handle env) { return failFor(env) ? KPZ_INIT_ERROR : realInit(env); }

// A reload must be all or nothing: when one of the new environments cannot be initialised, both
// old ones stay in place and keep serving connections.
TEST_F(EnvironmentTest, AFailedRebuildKeepsTheOldEnvironments) {
  ASSERT_EQ(bringUp(), KPZKIT_WORKING);
  importClient(pkiFile("client.p12"));  // a rebuild of its own would succeed
  startServer("server.pem");
  // Kept for comparison only: the same handle values after a failed reload mean that nothing was
  // swapped.
  SslEnvironmentHandle fips = env_handle_fips, notFips = env_handle_not_fips;
  // Saved before the filter goes in. Taken afterwards, it would be the filter itself, which would
  // then call itself without end.
  realInit = kpz_env_init;
  // In the first case the new FIPS environment can be initialised and only the other fails, so a
  // half-finished rebuild has to be thrown away. In the second no environment gets through.
  const std::pair<const char *, bool (*)(kpz_handle)> failures[] = {
      {"non-FIPS", [](kpz_handle env) {
         int mode = 0;
         // The mode is read inside the init call, so this picks the right environment only because
         // the FIPS attribute is set before the init.
         return kpz_attr_get_enum(env, KPZ_FIPS_MODE, &mode) == KPZ_OK && mode != KPZ_FIPS_MODE_ON;
       }},
      {"both", [](kpz_handle) { return true; }}};
  for (const auto &failure : failures) {
    SCOPED_TRACE(failure.first);
    failFor = failure.second;
    kpz_env_init = filteredInit;
    TraceCapture capture;
    EXPECT_EQ(reloadSslEnvironment(), -1);
    // Put back before the first ASSERT of the round, which would leave the test at once and let
    // the filter reach the tests after it.
    kpz_env_init = realInit;
    EXPECT_TRUE(capture.traced("Error during reload of SSL handles..."));
    EXPECT_EQ(env_handle_fips, fips);
    EXPECT_EQ(env_handle_not_fips, notFips);
    EXPECT_EQ(current_env_handle, notFips);
    // Equal handle values do not show that the old environments are still open; a handshake and an
    // answered request do.
    auto c = connect(server.port(), "localhost");
    ASSERT_EQ(c->openResult, 0);
    int last = 0;
    EXPECT_NE(c->exchange(kGet, &last).find("HTTP/1.0 200 ok"), std::string::npos);
  }
  ASSERT_EQ(reloadSslEnvironment(), 0);
  // The new environments are built while the old ones still exist, so their handles cannot have
  // the same values by chance.
  EXPECT_NE(env_handle_fips, fips);
  EXPECT_NE(current_env_handle, notFips);
}

// What the read and write slots make of the toolkit's results.
int readResult = KPZ_OK, readCount = 0;
// Leaves the buffer alone: the test looks only at how the result and the count are turned into the
// slot's return value.
int fakeRead(kpz_handle, char *, int, int *count) {
  *count = readCount;
  return readResult;
}
int fakeWrite(kpz_handle, const char *, int, int *count) {
  *count = 0;
  return KPZ_IO_ERROR;
}

// Calls the slots directly with the toolkit's read and write replaced, so that results a real peer
// seldom produces can be forced one by one.
TEST_F(EnvironmentTest, TheSlotsResults) {
  // Needed although no connection is made: it loads the toolkit, which sets the entries saved
  // below. Saving them earlier would put the wrong values back at the end.
  ASSERT_EQ(bringUp(), KPZKIT_WORKING);
  auto realRead = kpz_sec_soc_read;
  auto realWrite = kpz_sec_soc_write;
  kpz_sec_soc_read = fakeRead;
  kpz_sec_soc_write = fakeWrite;
  int handle = 0;
  // The connection only has to be non-NULL. The address of a local variable will do, because the
  // fakes never look at it; the socket and the host play no part in reading and writing.
  SecureSocket s{nullptr, reinterpret_cast<SslConnectionHandle>(&handle), nullptr};
  char buffer[16];
  // A good result with a count of 0 means the end of the data just as the explicit end result does
  // (-6). A negative count is an error (-10) even when the toolkit reports success, so the slot
  // has to check both values.
  const struct {
    int rc, count, result;
  } reads[] = {{KPZ_OK, 7, 7}, {KPZ_OK, 0, -6}, {KPZ_END_OF_DATA, 0, -6}, {KPZ_IO_ERROR, 0, -10},
               {KPZ_OK, -1, -10}};
  TraceCapture capture;
  for (const auto &r : reads) {
    readResult = r.rc;
    readCount = r.count;
    EXPECT_EQ(zyl_ssread(&s, buffer, sizeof buffer), r.result) << r.rc << " " << r.count;
  }
  EXPECT_EQ(zyl_sswrite(&s, "x", 1), -10);
  // The checks above are EXPECTs, which carry on after a failure, so this point is reached and the
  // fixture's clean-up meets the real functions.
  kpz_sec_soc_read = realRead;
  kpz_sec_soc_write = realWrite;
  // Comes from the row with KPZ_END_OF_DATA: an end announced by the peer is traced as an orderly
  // end, not as an error.
  EXPECT_TRUE(capture.traced("kpz_sec_soc_read function returned: rc=The peer ended the "
                             "connection, rd_bytes=0, stream ended correctly"));
  EXPECT_TRUE(capture.saw("Error during kpz_sec_soc_write function - rc=%s"));
}

}  // namespace
}  // namespace qor::test
