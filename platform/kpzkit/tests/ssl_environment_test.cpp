// SSL environments: their attributes and defaults, the settings that fail their init, the
// client certificate information, the cipher specs and the emulated FIPS mode.
#include "platform/kpzkit/tests/ssl_fixture.h"

#include <ctype.h>

#include <map>

#include "platform/kpzkit/tests/km_fixture.h"
#include "testing/test_root.h"

namespace kpz::test {
namespace {

// Environment settings are checked before, during and after initialisation, and then by their
// effect on a handshake. Three small readers turn the library's out parameters into values to
// compare. Tests of attributes and failing inits open the environment themselves, because
// environment() fills in working settings and initialises it, after which changes are refused. The
// certificate and cipher tests do use environment(), with the label, FIPS flag or specs under
// test. All environments go into the fixture's list, which TearDown closes.
std::string buffer(kpz_handle handle, int id) {
  const char *value = nullptr;
  int length = -1;
  EXPECT_EQ(kpz_attribute_get_buffer(handle, id, &value, &length), KPZ_OK) << id;
  return value != nullptr ? std::string(value, static_cast<size_t>(length)) : "";
}

// The value starts at -1, which no caller expects, so a call that fails without writing it also
// fails the comparison.
int enumValue(kpz_handle handle, int id) {
  int value = -1;
  EXPECT_EQ(kpz_attribute_get_enum(handle, id, &value), KPZ_OK) << id;
  return value;
}

int numeric(kpz_handle handle, int id) {
  int value = -1;
  EXPECT_EQ(kpz_attribute_get_numeric_value(handle, id, &value), KPZ_OK) << id;
  return value;
}

TEST_F(SslTest, DefaultsAndWhatCanBeSet) {
  kpz_handle env = nullptr;
  // Opened by hand, since environment() would already have changed the close option and
  // initialised it.
  ASSERT_EQ(kpz_environment_open(&env), KPZ_OK);
  envs.push_back(env);
  EXPECT_EQ(enumValue(env, KPZ_CIPHER_V2), KPZ_CIPHER_V2_OFF);
  EXPECT_EQ(enumValue(env, KPZ_CIPHER_V3), KPZ_CIPHER_V3_ON);
  EXPECT_EQ(enumValue(env, KPZ_PROTOCOL_TLSV1), KPZ_PROTOCOL_TLSV1_OFF);
  EXPECT_EQ(enumValue(env, KPZ_FIPS_MODE), KPZ_FIPS_MODE_OFF);
  EXPECT_EQ(buffer(env, KPZ_V2_CIPHER_SPECS), "");
  EXPECT_EQ(buffer(env, KPZ_TLS_CIPHER_SPECS), "");
  // Eight codes of two characters each, 16 in all; this is why a spec string of odd length is
  // refused below.
  EXPECT_EQ(buffer(env, KPZ_V3_CIPHER_SPECS), "G1G2G3G4C1C29D9C");
  EXPECT_EQ(numeric(env, KPZ_V2_SESSION_TIMEOUT), 0);
  EXPECT_EQ(numeric(env, KPZ_V3_SESSION_TIMEOUT), 7200);
  EXPECT_EQ(numeric(env, KPZ_V3_SESSION_CACHE_SIZE), 8);

  // The set calls run while the array is being initialised, from top to bottom, so a row works on
  // the state left by the rows above it. The loop afterwards only compares the recorded codes.
  struct Set {
    const char *what;
    int rc;
    int actual;
  } sets[] = {
      {"specs kept in order", KPZ_OK,
       kpz_attribute_set_buffer(env, KPZ_V3_CIPHER_SPECS, "9CG4", 0)},
      {"null-encryption codes", KPZ_INVALID_VALUE,
       kpz_attribute_set_buffer(env, KPZ_V3_CIPHER_SPECS, "0102G4", 0)},
      {"odd length", KPZ_INVALID_VALUE, kpz_attribute_set_buffer(env, KPZ_V3_CIPHER_SPECS, "G4G", 0)},
      {"read-only V2 specs", KPZ_INVALID_ATTRIBUTE,
       kpz_attribute_set_buffer(env, KPZ_V2_CIPHER_SPECS, "G4", 0)},
      {"delayed close", KPZ_OK, kpz_attribute_set_enum(env, KPZ_CLOSE_OPTION, KPZ_CLOSE_DELAYED)},
      {"other close", KPZ_INVALID_VALUE, kpz_attribute_set_enum(env, KPZ_CLOSE_OPTION, 535)},
      {"VRC crypto", KPZ_OK, kpz_attribute_set_enum(env, KPZ_CRYPTO_LIBRARY, KPZ_CRYPTO_VRC)},
      {"no DES", KPZ_OK, kpz_attribute_set_enum(env, KPZ_NO_DES, 1)},
      {"DES wanted", KPZ_INVALID_VALUE, kpz_attribute_set_enum(env, KPZ_NO_DES, 0)},
      {"V2 cache", KPZ_OK, kpz_attribute_set_numeric_value(env, KPZ_V2_SESSION_CACHE_SIZE, 8)},
      {"negative cache", KPZ_INVALID_VALUE,
       kpz_attribute_set_numeric_value(env, KPZ_V3_SESSION_CACHE_SIZE, -1)},
      {"connection attribute", KPZ_INVALID_ATTRIBUTE,
       kpz_attribute_set_buffer(env, KPZ_PEER_ID, "x", 0)},
      {"descriptor on an environment", KPZ_INVALID_ATTRIBUTE,
       kpz_attribute_set_numeric_value(env, KPZ_FD, 3)},
      {"no handle", KPZ_INVALID_HANDLE, kpz_attribute_set_enum(nullptr, KPZ_FIPS_MODE, 0)},
  };
  for (const Set &s : sets) EXPECT_EQ(s.actual, s.rc) << s.what;
  // The specs of the first row survive the two refused strings after it: a rejected set leaves the
  // old value. Length 0 made the call take the text up to its terminating null.
  EXPECT_EQ(buffer(env, KPZ_V3_CIPHER_SPECS), "9CG4");
  // The third member must be null, as it is in environment(); pointing it at the structure itself
  // is simply a convenient non-null value.
  kpz_iocallback reserved{receiveCallback, sendCallback, &reserved, nullptr};
  EXPECT_EQ(kpz_attribute_set_callback(env, KPZ_IO_CALLBACK, &reserved), KPZ_INVALID_VALUE);
  // The same structure gives another code here because the id is no callback attribute: the id is
  // judged before the value.
  EXPECT_EQ(kpz_attribute_set_callback(env, 801, &reserved), KPZ_INVALID_ATTRIBUTE);
  EXPECT_STREQ(kpz_strerror(12345), "Unknown error code");
}

TEST_F(SslTest, SettingsThatFailTheInit) {
  // Opens a new environment per call and skips the setting of an empty argument, so a case can
  // leave out exactly one thing. The result is the code of the init.
  auto init = [&](const std::string &file, const std::string &stashFile, const std::string &label,
                  bool callbacks) {
    // Static because the environments stay open until TearDown, long after this lambda has
    // returned.
    static kpz_iocallback io{receiveCallback, sendCallback, nullptr, nullptr};
    kpz_handle env = nullptr;
    EXPECT_EQ(kpz_environment_open(&env), KPZ_OK);
    envs.push_back(env);
    if (!file.empty()) kpz_attribute_set_buffer(env, KPZ_KEYRING_FILE, file.c_str(), 0);
    if (!stashFile.empty()) kpz_attribute_set_buffer(env, KPZ_KEYRING_STASH_FILE, stashFile.c_str(), 0);
    if (!label.empty()) kpz_attribute_set_buffer(env, KPZ_KEYRING_LABEL, label.c_str(), 0);
    if (callbacks) kpz_attribute_set_callback(env, KPZ_IO_CALLBACK, &io);
    return kpz_environment_init(env);
  };
  std::string wrongStash = dir + "/wrong.sth";
  // The stash is written beside the named database with the extension .sth, giving wrongStash; no
  // wrong.kdb is created. The file is well formed and holds a password that does not open key.kdb.
  ASSERT_EQ(KPZKM_StashKeyDbPwd((dir + "/wrong.kdb").c_str(), "not the password"), KPZKM_OK);
  qor::test::writeFile(dir + "/short.sth", "abc");
  // The complete set of settings succeeds, so each failure below is due to the one argument that
  // differs.
  EXPECT_EQ(init(keyDb, stash, "", true), KPZ_OK);
  EXPECT_EQ(init(keyDb, stash, "", false), KPZ_INIT_ERROR);
  EXPECT_EQ(init("", stash, "", true), KPZ_NO_KEYRING);
  EXPECT_EQ(init(keyDb, "", "", true), KPZ_NO_KEYRING);
  EXPECT_EQ(init(dir + "/none.kdb", stash, "", true), KPZ_KEYRING_OPEN_ERROR);
  EXPECT_EQ(init(keyDb, dir + "/none.sth", "", true), KPZ_STASH_ERROR);
  // A stash too short to decode is a stash error, whereas a readable one with the wrong password,
  // in the next case, is a password error.
  EXPECT_EQ(init(keyDb, dir + "/short.sth", "", true), KPZ_STASH_ERROR);
  EXPECT_EQ(init(keyDb, wrongStash, "", true), KPZ_KEYRING_PASSWORD_ERROR);
  EXPECT_EQ(init(keyDb, stash, "no such label", true), KPZ_LABEL_NOT_FOUND);
  // This label exists: makeKeyDb() stored the CA certificate under it. Without a private key it
  // cannot serve as a client certificate, which differs from a label that is not found.
  EXPECT_EQ(init(keyDb, stash, "ZOMV_Certificate_m275/21/12M07", true), KPZ_BAD_CLIENT_CERTIFICATE);
  // Once initialised, an environment takes no further settings.
  kpz_handle env = environment();
  EXPECT_EQ(kpz_environment_init(env), KPZ_INVALID_STATE);
  EXPECT_EQ(kpz_attribute_set_buffer(env, KPZ_V3_CIPHER_SPECS, "G4", 0), KPZ_INVALID_STATE);
  EXPECT_EQ(kpz_attribute_set_enum(env, KPZ_FIPS_MODE, KPZ_FIPS_MODE_ON), KPZ_INVALID_STATE);
}

TEST_F(SslTest, ClientCertificateInformation) {
  // The database holds the agent's certificate here too, but without a label the environment does
  // not use it.
  kpz_handle plain = environment();
  const kpz_cert_data_elem *elements = nullptr;
  int count = -1;
  EXPECT_EQ(kpz_attribute_get_cert_info(plain, KPZ_CLIENT_CERT_INFO, &elements, &count),
            KPZ_NO_CERTIFICATE);
  kpz_handle env = environment({kAgentLabel, false, ""});
  ASSERT_EQ(kpz_attribute_get_cert_info(env, KPZ_CLIENT_CERT_INFO, &elements, &count), KPZ_OK);
  std::map<int, std::string> values;
  // Elements come with an explicit length, so the strings are built from it and not from a
  // terminator. An id that is missing later reads as an empty string and fails its comparison.
  for (int i = 0; i < count; ++i)
    values[elements[i].cert_data_id] =
        std::string(elements[i].cert_data_p, static_cast<size_t>(elements[i].cert_data_l));
  EXPECT_EQ(values[KPZ_CERT_COMMON_NAME], "1234567");
  EXPECT_EQ(values[KPZ_CERT_ORG_UNIT], "ZOMV AGENT");
  EXPECT_EQ(values[KPZ_CERT_ORGANIZATION], "Test Org");
  EXPECT_EQ(values[KPZ_CERT_COUNTRY], "US");
  // "notBefore=2026-12-26 00:45:57Z" against "20261226004557Z".
  auto date = [](const std::string &pem, const char *which) {
    std::string text = openssl({"x509", "-in", pkiFile(pem), "-noout", which, "-dateopt",
                                "iso_8601"});
    std::string digits;
    // Text after the '=' keeps only its digits: "2026-12-26 00:45:57Z" becomes "20261226004557",
    // and the return adds the Z. The filter also drops the newline that ends the output.
    for (char c : text.substr(text.find('=') + 1))
      if (isdigit(static_cast<unsigned char>(c))) digits += c;
    return digits + "Z";
  };
  EXPECT_EQ(values[KPZ_CERT_START_DATE], date("client.pem", "-startdate"));
  EXPECT_EQ(values[KPZ_CERT_END_DATE], date("client.pem", "-enddate"));

  // With two private certificates in the database, the label chooses.
  KPZKM_DB_HANDLE db = nullptr;
  // Imported and closed again before the environments below are created, as they read the database
  // at their init.
  ASSERT_EQ(KPZKM_OpenKeyDb(keyDb.c_str(), "quvbarn", &db), KPZKM_OK);
  ASSERT_EQ(KPZKM_ImportKeys(db, pkiFile("client-expired.p12").c_str(), "p12secret", "older"),
            KPZKM_OK);
  KPZKM_CloseKeyDb(&db);
  // The two certificates are told apart by their end dates, so the date shows which one the label
  // selected.
  for (const auto &[label, pem] : {std::pair<std::string, std::string>{"older", "client-expired.pem"},
                                   {kAgentLabel, "client.pem"}}) {
    SCOPED_TRACE(label);
    // The previous handle is not lost by the assignment: environment() has put it in the fixture's
    // list.
    env = environment({label, false, ""});
    ASSERT_EQ(kpz_attribute_get_cert_info(env, KPZ_CLIENT_CERT_INFO, &elements, &count), KPZ_OK);
    std::string end;
    for (int i = 0; i < count; ++i)
      if (elements[i].cert_data_id == KPZ_CERT_END_DATE)
        end.assign(elements[i].cert_data_p, static_cast<size_t>(elements[i].cert_data_l));
    EXPECT_EQ(end, date(pem, "-enddate"));
  }
}

// The server accepts a single suite, so the handshake succeeds exactly when the client offers that
// one. This makes the client's list visible without inspecting it.
TEST_F(SslTest, CipherSpecsAndFipsModeChooseTheSuites) {
  startServer("server-chain", {"-www", "-tls1_2", "-cipher", "ECDHE-ECDSA-CHACHA20-POLY1305"});
  struct Case {
    const char *what;
    Settings settings;
    int rc;
  } cases[] = {
      {"defaults", {}, KPZ_OK},
      {"FIPS mode leaves CHACHA20 out", {"", true, ""}, KPZ_HANDSHAKE_FAILED},
      {"specs without it", {"", false, "G1G3"}, KPZ_HANDSHAKE_FAILED},
      {"specs with it alone", {"", false, "C1"}, KPZ_OK},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    int rc = -1;
    kpz_handle conn = connect(environment(c.settings), "localhost", &rc);
    EXPECT_EQ(rc, c.rc) << kpz_strerror(rc);
    closeConnection(conn);
  }
  int rc = -1;
  // Passing rc keeps environment() from expecting success itself. Both codes are valid specs, but
  // FIPS mode removes them, and the empty list is reported at init rather than at the first
  // handshake.
  environment({"", true, "C1C2"}, &rc);
  EXPECT_EQ(rc, KPZ_INIT_ERROR);  // FIPS mode without one suite left
}

}  // namespace
}  // namespace kpz::test
