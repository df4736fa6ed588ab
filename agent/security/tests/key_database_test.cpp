// The key database object over the build's toolkit: creation over an old file, a wrong password,
// CA labels and their collisions, the newest CA, private certificates and their import with the
// chain.
#include <gtest/gtest.h>
#include <time.h>

#include "agent/security/key_database.h"
#include "agent/security/tests/keystore_fixture.h"

namespace qor::test {
namespace {

using kpz::test::pkiFile;

// 2026-12-19 13:45:07 UTC and the label time text it gives.
constexpr int64_t kDay19Second7 = 1797687907;
// The 19 after the m is the day of the month and the closing 07 the seconds of 13:45:07. Tests
// that freeze the clock at kDay19Second7 build their expected labels from this text.
constexpr char kDay19Text[] = "m195/21/12M07";

class KeyDatabaseTest : public KeystoreTest {
 protected:
  // Closes the databases before the base destructor runs, which may unload the toolkit that
  // closing them needs. Every object made through object() is closed here, even when an assertion
  // ended the test early.
  ~KeyDatabaseTest() override {
    for (KeyDatabase *db : objects_) closeZenTabs(db);
  }
  // An initialised object on the path (not yet created or opened).
  KeyDatabase *object(const std::string &path, const std::string &password) {
    KeyDatabase *db = newZenTabs(path.c_str(), password.c_str());
    EXPECT_NE(db, nullptr);
    EXPECT_EQ(db->zyl_ztbinit(&db->context), 0);
    // The newest object is last in the list, so a test can reach the one it has just made through
    // objects_.back().
    objects_.push_back(db);
    return db;
  }
  KeyDatabase *opened(const std::string &path, const std::string &password) {
    KeyDatabase *db = object(path, password);
    EXPECT_EQ(db->zyl_ztbOpenDb(&db->context), 0);
    return db;
  }
  // Each call opens a further object on the path, so the answer comes from the file as it stands
  // now and not from a handle the test already holds. The label is assigned on failure too; the
  // return code tells whether it means anything.
  int mostRecent(const std::string &path, const std::string &password, std::string *label) {
    char text[security::kLabelSize] = "";
    int rc = zyl_ztbGetMostRecentLabel(opened(path, password)->context.handle, text);
    *label = text;
    return rc;
  }
  std::string path = root() + "/test.kdb";
  // Owns the objects until the test ends. Several may be open on the same path at once, as nothing
  // is closed between steps.
  std::vector<KeyDatabase *> objects_;
};

TEST(LabelTimeText, HoldsTheDayOfMonthAndTheSeconds) {
  char text[security::kTimeTextSize];
  security::labelTimeText(static_cast<time_t>(kDay19Second7), text, sizeof text);
  EXPECT_STREQ(text, kDay19Text);
}

// Creation has to succeed over a valid database with a client certificate and over a file that is
// no database. The valid one is given an entry on purpose: the empty label list afterwards then
// shows that the old content is gone and was not merely opened again.
TEST_F(KeyDatabaseTest, CreateReplacesAnExistingFileWithAnEmptyDatabase) {
  for (bool garbage : {false, true}) {
    SCOPED_TRACE(garbage);
    if (garbage)
      writeFile(path, "not a key database");
    else
      makeDb(path, kDefaultPassword, pkiFile("client.p12"));
    TraceCapture capture;
    KeyDatabase *db = object(path, kDefaultPassword);
    ASSERT_EQ(db->zyl_ztbCreateDb(&db->context), 0);
    EXPECT_TRUE(capture.traced(
        "Couldn't create keystore because already exists, remove it and create again"));
    // Reads through a separate handle while db is still open, so it checks what reached the file
    // under the given password.
    EXPECT_TRUE(labels(path, kDefaultPassword).empty());
  }
}

TEST_F(KeyDatabaseTest, OpenTellsAWrongPasswordFromOtherFailures) {
  makeDb(path, "right password");
  // An empty password is reported as a wrong one, with the same -4, and not as a missing argument.
  for (const char *password : {"wrong password", ""}) {
    TraceCapture capture;
    // The argument uses objects_.back(), so object() must have run before it is evaluated; C++17
    // orders the call's left side before its arguments.
    EXPECT_EQ(object(path, password)->zyl_ztbOpenDb(&objects_.back()->context), -4) << password;
    EXPECT_TRUE(capture.traced("A wrong password was supplied"));
  }
  TraceCapture capture;
  // A missing file gives the general -1, and the wrong password trace must stay away, or callers
  // could not tell the two cases apart.
  EXPECT_EQ(object(root() + "/missing.kdb", "x")->zyl_ztbOpenDb(&objects_.back()->context), -1);
  EXPECT_FALSE(capture.traced("A wrong password was supplied"));
}

TEST_F(KeyDatabaseTest, CaCertificatesGetTimeLabelsAndATakenLabelASuffix) {
  makeDb(path, kDefaultPassword);
  // With the clock frozen, every label made below gets the same time text, so the collisions are
  // certain and don't depend on how fast the test runs.
  toolkit_.fixedSeconds = kDay19Second7;
  KeyDatabase *db = opened(path, kDefaultPassword);
  const std::string label = std::string("ZOMV_Certificate_") + kDay19Text;
  ASSERT_EQ(db->zyl_ztbAddCACertificate(&db->context, pkiFile("ca.pem").c_str()), 0);
  {
    TraceCapture capture;
    // Adding the same certificate again counts as success but stores nothing, which the label list
    // further down confirms.
    EXPECT_EQ(db->zyl_ztbAddCACertificate(&db->context, pkiFile("ca.pem").c_str()), 0);
    EXPECT_TRUE(capture.traced("The certificate is already present, do nothing"));
  }
  // Two more CA certificates within the same second.
  ASSERT_EQ(db->zyl_ztbAddCACertificate(&db->context, pkiFile("other-ca.pem").c_str()), 0);
  ASSERT_EQ(db->zyl_ztbAddCACertificate(&db->context, pkiFile("intermediate.pem").c_str()), 0);
  // Three entries for four calls: ca.pem holds the plain label, other-ca.pem gets _2 and
  // intermediate.pem _3. Suffixes start at 2, and the repeated ca.pem used none up.
  EXPECT_EQ(labels(path, kDefaultPassword),
            (std::vector<std::string>{label, label + "_2", label + "_3"}));
  EXPECT_EQ(certificateOf(path, kDefaultPassword, label + "_2"), derOf(pkiFile("other-ca.pem")));

  TraceCapture capture;
  writeFile(root() + "/bad.arm", "-----BEGIN CERTIFICATE-----\nnot base64 at all\n");
  // The file has a proper header line but a body that doesn't decode, so the failure comes from
  // decoding and not from a missing file.
  EXPECT_EQ(db->zyl_ztbAddCACertificate(&db->context, (root() + "/bad.arm").c_str()), -1);
  EXPECT_TRUE(capture.saw("Couldn't decode certificate - kpzkm_base64_decode_file_to_buf"));
}

// The start of validity is compared first, and only equal starts fall back to the label text. The
// newer and twin certificates both start on 2025-01-01, so between them m205 beats m195 because
// '2' sorts after '1'. In the first case the older certificate has the greater label and still
// loses, since 2024 is before 2025.
TEST_F(KeyDatabaseTest, TheNewestCaIsTheLatestValidityStartWithTheLabelAsTieBreak) {
  std::string older = makeCa("older", "/CN=Older CA", "20240101000000Z", "20340101000000Z");
  std::string newer = makeCa("newer", "/CN=Newer CA", "20250101000000Z", "20340101000000Z");
  std::string twin = makeCa("twin", "/CN=Twin CA", "20250101000000Z", "20350101000000Z");
  struct Case {
    const char *name;
    // Pairs of label and PEM file, stored in this order. The two tie cases hold the same entries
    // in opposite orders, so the position in the database can't be what decides.
    std::vector<std::pair<std::string, std::string>> cas;
    const char *newest;
  } cases[] = {
      // The label text alone would take day 20 for the newer one.
      {"dates decide", {{"ZOMV_Certificate_m195/21/12M07", newer},
                        {"ZOMV_Certificate_m205/21/12M03", older}},
       "ZOMV_Certificate_m195/21/12M07"},
      {"tie, day 20 last", {{"ZOMV_Certificate_m195/21/12M07", newer},
                            {"ZOMV_Certificate_m205/21/12M03", twin}, {"root", older}},
       "ZOMV_Certificate_m205/21/12M03"},
      {"tie, day 20 first", {{"root", older}, {"ZOMV_Certificate_m205/21/12M03", twin},
                             {"ZOMV_Certificate_m195/21/12M07", newer}},
       "ZOMV_Certificate_m205/21/12M03"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    makeDb(path, kDefaultPassword, pkiFile("client.p12"), ZYL_CLIENT_CERT_LABEL, c.cas);
    std::string label;
    ASSERT_EQ(mostRecent(path, kDefaultPassword, &label), 0);
    EXPECT_EQ(label, c.newest);
    std::string exported = root() + "/exported.arm";
    KeyDatabase *db = opened(path, kDefaultPassword);
    ASSERT_EQ(db->zyl_ztbExtractCACertificate(&db->context, exported.c_str()), 0);
    // With a start position of 0, rfind can match only at the beginning, so this is a test for the
    // prefix.
    EXPECT_EQ(readFile(exported).rfind("-----BEGIN CERTIFICATE-----", 0), 0u);
    // Compares decoded bytes, as the exported file is base64 text while the database gives DER.
    EXPECT_EQ(derOf(exported), certificateOf(path, kDefaultPassword, label));
  }
}

// Two different failures are kept apart: -2 when there are labels but none has the prefix, and -1
// when the database has no labels at all. The export passes on the -2 of the first case.
TEST_F(KeyDatabaseTest, WithoutCaLabelsThereIsNoNewestCa) {
  makeDb(path, kDefaultPassword, pkiFile("client.p12"), ZYL_CLIENT_CERT_LABEL,
         {{"root", pkiFile("ca.pem")}});
  std::string label;
  {
    TraceCapture capture;
    EXPECT_EQ(mostRecent(path, kDefaultPassword, &label), -2);
    EXPECT_TRUE(capture.traced("There are no labels with ZOMV prefix"));
    KeyDatabase *db = opened(path, kDefaultPassword);
    EXPECT_EQ(db->zyl_ztbExtractCACertificate(&db->context, (root() + "/x.arm").c_str()), -2);
  }
  makeDb(path, kDefaultPassword);
  TraceCapture capture;
  EXPECT_EQ(mostRecent(path, kDefaultPassword, &label), -1);
  EXPECT_TRUE(capture.traced("ERROR - labels list is empty"));
}

TEST_F(KeyDatabaseTest, ReadsTheCertificateDatesOfABase64File) {
  std::string ca = makeCa("dated", "/CN=Dated CA", "20240101000000Z", "20340101000000Z");
  int32_t start = 0, end = 0;
  TraceCapture capture;
  ASSERT_EQ(extractCertTime(ca.c_str(), &start, &end), 0);
  // These are 2024-01-01 and 2034-01-01 at midnight UTC, the dates given to makeCa. Both fit the
  // int32_t results, which end in January 2038.
  EXPECT_EQ(start, 1704067200);
  EXPECT_EQ(end, 2019686400);
  EXPECT_TRUE(capture.traced(
      "Certificate with common name (Dated CA) has validity range from (1704067200) to "
      "(2019686400)..."));
  writeFile(root() + "/bad.arm", "");
  EXPECT_EQ(extractCertTime((root() + "/bad.arm").c_str(), &start, &end), -1);
}

TEST_F(KeyDatabaseTest, PrivateCertificateInfo) {
  makeDb(path, kDefaultPassword, pkiFile("client.p12"), ZYL_CLIENT_CERT_LABEL,
         {{"root label", pkiFile("other-ca.pem")}});
  makeDb(root() + "/expired.kdb", kDefaultPassword, pkiFile("client-expired.p12"));
  // The one size passed to the call holds for all four names, so each is cut to 7 characters and a
  // terminator at size 8. The organization is cut to "Test Or" although its buffer has 16 bytes.
  char cn[8], ou[8], o[16], c[8];
  int32_t start = 0, end = 0, wantStart = 0, wantEnd = 0;
  // The expected dates are read from the PEM file, so the test doesn't depend on when the
  // certificates were generated.
  ASSERT_EQ(extractCertTime(pkiFile("client.pem").c_str(), &wantStart, &wantEnd), 0);
  KeyDatabase *db = opened(path, kDefaultPassword);
  auto info = [&](KeyDatabase *d, const char *label, int size) {
    return zyl_ztbExtractPrivateCertificateInfo(&d->context, label, cn, ou, o, c, size, &start,
                                                &end);
  };
  ASSERT_EQ(info(db, ZYL_CLIENT_CERT_LABEL, 8), 0);
  EXPECT_STREQ(cn, "1234567");
  EXPECT_STREQ(ou, "ZOMV AG");  // cut to the size
  EXPECT_STREQ(o, "Test Or");
  EXPECT_STREQ(c, "US");
  EXPECT_EQ(start, wantStart);
  EXPECT_EQ(end, wantEnd);
  {
    TraceCapture capture;
    // An unknown label and a certificate without a private key share the code -3; only the trace
    // tells them apart.
    EXPECT_EQ(info(db, "no such label", 8), -3);
    EXPECT_TRUE(capture.traced("The label is not present"));
    EXPECT_EQ(info(db, "root label", 8), -3);
    EXPECT_TRUE(capture.traced("The certificate with label (root label) has no private key "
                               "associated!"));
  }
  TraceCapture capture;
  // Cleared so that a value other than 0 below can come only from the expired call: it fails with
  // -5 but still fills in the dates.
  start = 0;
  EXPECT_EQ(info(opened(root() + "/expired.kdb", kDefaultPassword), ZYL_CLIENT_CERT_LABEL, 8),
            -5);
  EXPECT_TRUE(capture.traced("At least one certificate of certificate chain has expired!"));
  EXPECT_STREQ(cn, "1234567");
  EXPECT_NE(start, 0);
}

TEST_F(KeyDatabaseTest, DeleteAndStash) {
  makeDb(path, kDefaultPassword, pkiFile("client.p12"));
  KeyDatabase *db = opened(path, kDefaultPassword);
  EXPECT_EQ(db->zyl_ztbDeleteKey(&db->context, ZYL_CLIENT_CERT_LABEL), 0);
  {
    TraceCapture capture;
    // Deleting a label that is already gone is an error, not a silent success.
    EXPECT_EQ(db->zyl_ztbDeleteKey(&db->context, ZYL_CLIENT_CERT_LABEL), -1);
    EXPECT_TRUE(capture.traced("kpzkm_delete_key returned 117 - see zentabs doc"));
  }
  ASSERT_EQ(db->zyl_ztbCreateStash(&db->context, "stashed secret"), 0);
  char password[security::kKeystorePasswordSize];
  // The stash lies beside the database under the same base name, test.kdb giving test.sth. It
  // holds the password passed to the call, which here differs from the one that opens the
  // database.
  ASSERT_EQ(recoverStashPassword((root() + "/test.sth").c_str(), password, sizeof password), 0);
  EXPECT_STREQ(password, "stashed secret");
}

// Imports from a source database whose password differs from the usual destination password, under
// a frozen clock, so that the labels given to the chain can be predicted.
class ImportTest : public KeyDatabaseTest {
 protected:
  void SetUp() override {
    // Must come first: it loads and initialises the toolkit that makeDb calls.
    KeyDatabaseTest::SetUp();
    makeDb(source, kP12Password, pkiFile("client.p12"));
    toolkit_.fixedSeconds = kDay19Second7;
  }
  // Opens new objects for both sides on every call, so a test may rebuild the source or
  // destination file between two imports.
  int import(const std::string &destinationPassword) {
    return zyl_ztbImportPrivateCertificate(&opened(source, kP12Password)->context,
                                           ZYL_CLIENT_CERT_LABEL,
                                           &opened(path, destinationPassword)->context);
  }
  std::string source = root() + "/source.kdb";
  std::string ca = std::string("ZOMV_Certificate_") + kDay19Text;
  std::string intermediate = std::string("ZOMV_Intermediate_") + kDay19Text + "_1";
};

// The chain is client, intermediate.pem, ca.pem. The direct issuer gets the CA label even though
// it is not the root, and the root gets the intermediate label, which carries a number from _1 on
// even without a collision.
TEST_F(ImportTest, TheIssuerTakesTheCaLabelAndTheRootTheIntermediateLabel) {
  makeDb(path, kDefaultPassword);
  ASSERT_EQ(import(kDefaultPassword), 0);
  EXPECT_EQ(labels(path, kDefaultPassword),
            (std::vector<std::string>{ca, intermediate, ZYL_CLIENT_CERT_LABEL}));
  EXPECT_EQ(certificateOf(path, kDefaultPassword, ca), derOf(pkiFile("intermediate.pem")));
  EXPECT_EQ(certificateOf(path, kDefaultPassword, intermediate), derOf(pkiFile("ca.pem")));
  EXPECT_EQ(certificateOf(path, kDefaultPassword, ZYL_CLIENT_CERT_LABEL),
            derOf(pkiFile("client.pem")));
  // Another password: the key was encrypted anew (the toolkit refuses a key it cannot open).
  EXPECT_NE(privateKeyOf(path, kDefaultPassword, ZYL_CLIENT_CERT_LABEL),
            privateKeyOf(source, kP12Password, ZYL_CLIENT_CERT_LABEL));
}

// With equal passwords on both sides the encrypted key arrives byte for byte the same; with
// different ones it can't.
TEST_F(ImportTest, TheSamePasswordKeepsTheEncryptedKey) {
  makeDb(path, kP12Password);
  ASSERT_EQ(import(kP12Password), 0);
  EXPECT_EQ(privateKeyOf(path, kP12Password, ZYL_CLIENT_CERT_LABEL),
            privateKeyOf(source, kP12Password, ZYL_CLIENT_CERT_LABEL));
}

TEST_F(ImportTest, KnownCertificatesAreSkippedAndTakenLabelsGetASuffix) {
  // The root is already there under another label, and the label meant for the issuer is held by
  // an unrelated CA. So the root is skipped, leaving no intermediate label, and the issuer is
  // stored with _2.
  makeDb(path, kDefaultPassword, "", ZYL_CLIENT_CERT_LABEL,
         {{"ZOMV_Certificate_old", pkiFile("ca.pem")}, {ca, pkiFile("other-ca.pem")}});
  TraceCapture capture;
  ASSERT_EQ(import(kDefaultPassword), 0);
  EXPECT_TRUE(capture.traced("The certificate is already present, skipping"));
  EXPECT_EQ(labels(path, kDefaultPassword),
            (std::vector<std::string>{"ZOMV_Certificate_old", ca, ca + "_2",
                                      ZYL_CLIENT_CERT_LABEL}));
  EXPECT_EQ(certificateOf(path, kDefaultPassword, ca + "_2"), derOf(pkiFile("intermediate.pem")));
}

TEST_F(ImportTest, Refusals) {
  makeDb(path, kDefaultPassword);
  ASSERT_EQ(import(kDefaultPassword), 0);
  {
    TraceCapture capture;
    EXPECT_EQ(import(kDefaultPassword), -1);  // already there
    EXPECT_TRUE(capture.saw("Couldn't import private certificate - return code is %d"));
  }
  // A self-signed certificate has no issuer to bring along, so its chain has one element and the
  // import refuses it.
  makeDb(source, kP12Password, makeClientP12("alone", "/CN=1/OU=ZOMV AGENT/O=Test Org"));
  {
    TraceCapture capture;
    EXPECT_EQ(import(kDefaultPassword), -1);
    EXPECT_TRUE(capture.traced("The certificate chain has only one element!"));
  }
  // Puts a CA certificate under the client label, so the lookup succeeds and the refusal is due to
  // the absent private key.
  makeDb(source, kP12Password, "", "", {{ZYL_CLIENT_CERT_LABEL, pkiFile("ca.pem")}});
  TraceCapture capture;
  EXPECT_EQ(import(kDefaultPassword), -1);
  EXPECT_TRUE(capture.traced("The certificate with label (zomv agent certificate) has no private "
                             "key associated!"));
}

}  // namespace
}  // namespace qor::test
