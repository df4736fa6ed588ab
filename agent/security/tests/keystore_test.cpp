// The keystore manager: file names, the stash, the set-up at start with and without a stash and
// a waiting cert.arm, the CA and client certificate information, and the client certificate's
// import, removal, backup and restore.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "agent/security/key_database.h"
#include "agent/security/tests/keystore_fixture.h"

namespace qor::test {
namespace {

using kpz::test::pkiFile;

// lstat looks at the name itself, so a symbolic link reports its own mode and not its target's.
// The mask drops the file type and keeps the permission, set-id and sticky bits: a private
// directory reads as 0700, not 040700.
mode_t modeOf(const std::string &path) {
  struct stat st;
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// A symbolic link counts as existing even when its target is gone, because lstat does not follow
// it. The refused-link case below relies on this to see that the link itself stayed.
bool exists(const std::string &path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// No record shows the password.
void expectNeverTraced(const TraceCapture &capture, const std::string &password) {
  // Searches the finished text of each captured record, so a password that is only part of a
  // longer message is found too.
  for (const TraceRecord &r : capture.records())
    EXPECT_EQ(r.text.find(password), std::string::npos) << r.text;
}

TEST(KeystoreInfo, FillsTheFiveTextsOrNothing) {
  char db[64], backup[64], stash[64], password[64], cert[64];
  ASSERT_EQ(initKeystoreInfo("/d/keydb", db, 64, backup, 64, stash, 64, password, 64, cert, 64), 0);
  EXPECT_STREQ(db, "/d/keydb/key.kdb");
  EXPECT_STREQ(backup, "/d/keydb/key.kdb.bck");
  EXPECT_STREQ(stash, "/d/keydb/key.sth");
  EXPECT_STREQ(password, kDefaultPassword);
  EXPECT_STREQ(cert, "/d/keydb/cert.arm");
  // Each size one short of its text and NUL.
  const int exact[5] = {17, 21, 17, 8, 18};
  // One buffer at a time is a byte too small while the other four keep 64. With i = 1 the backup
  // gets 20 bytes, but "/d/keydb/key.kdb.bck" has 20 characters and needs 21 with its NUL, so the
  // whole call must fail.
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    int sizes[5] = {64, 64, 64, 64, 64};
    sizes[i] = exact[i] - 1;
    char *outs[5] = {db, backup, stash, password, cert};
    // Refilled before each call, so that a text written before the short buffer was noticed shows
    // up below, also in the buffers that were large enough.
    for (char *out : outs) snprintf(out, 64, "untouched");
    EXPECT_EQ(initKeystoreInfo("/d/keydb", db, sizes[0], backup, sizes[1], stash, sizes[2],
                               password, sizes[3], cert, sizes[4]),
              -1);
    for (char *out : outs) EXPECT_STREQ(out, "untouched");
  }
}

class KeystoreManagerTest : public KeystoreTest {};

// Runs the set-up twice over one directory: the first run has to make the database and the stash,
// the second has to find and use them. The different trace texts show which branch each run took,
// since both return 0.
TEST_F(KeystoreManagerTest, WithoutAStashTheDefaultPasswordIsUsedAndStashed) {
  TraceCapture capture;
  ASSERT_EQ(setupKeystore(base().c_str()), 0);
  EXPECT_TRUE(capture.traced("The stash file is not present -> setting the keydb password to the "
                             "default password..."));
  EXPECT_TRUE(capture.traced("The zentabs key db file is not present -> creating it ..."));
  EXPECT_TRUE(capture.traced("The certificate file is NOT present -> do nothing ..."));
  EXPECT_EQ(modeOf(keydb()), 0700u);
  EXPECT_EQ(modeOf(keyDb()), 0600u);
  EXPECT_EQ(modeOf(stash()), 0600u);
  // Reading the stash back proves that it holds the default password; the file's presence and mode
  // alone would not.
  char password[security::kKeystorePasswordSize];
  ASSERT_EQ(recoverStashPassword(stash().c_str(), password, sizeof password), 0);
  EXPECT_STREQ(password, kDefaultPassword);
  EXPECT_TRUE(labels(keyDb(), kDefaultPassword).empty());

  // The capture is still the one of the first run, so the password check at the end covers the
  // records of both the creating and the opening path.
  ASSERT_EQ(setupKeystore(base().c_str()), 0);
  EXPECT_TRUE(capture.traced("The stash file is present -> recover the password ..."));
  EXPECT_TRUE(capture.traced("The zentabs key db file is present -> opening it ..."));
  expectNeverTraced(capture, kDefaultPassword);
}

TEST_F(KeystoreManagerTest, TheKeystoreDirectoryIsMadePrivate) {
  // The directory exists beforehand and is opened up to 0755 on purpose: the set-up must tighten a
  // directory it finds, not just choose the mode of one it makes.
  makeDirs(keydb());
  ASSERT_EQ(chmod(keydb().c_str(), 0755), 0);
  ASSERT_EQ(setupKeystore(base().c_str()), 0);
  EXPECT_EQ(modeOf(keydb()), 0700u);
}

TEST_F(KeystoreManagerTest, AStashedPasswordIsUsedWhole) {
  // 100 characters, far longer than the default password, so that a short buffer anywhere between
  // the stash and zyl_keyRingPasswd would show as a cut password.
  const std::string password(100, 'p');
  makeDirs(keydb());
  makeDb(keyDb(), password);
  ASSERT_EQ(kpzkm_stash_key_db_pwd(keyDb().c_str(), password.c_str()), KPZKM_OK);
  TraceCapture capture;
  ASSERT_EQ(setupKeystore(base().c_str()), 0);
  EXPECT_EQ(std::string(zyl_keyRingPasswd), password);
  expectNeverTraced(capture, password);
  // A small buffer is no error for the recovery: the 100 characters are cut to the 7 that fit
  // before the NUL, and the result is still 0. A caller that needs the whole password must bring
  // enough room.
  char cut[8];
  ASSERT_EQ(recoverStashPassword(stash().c_str(), cut, sizeof cut), 0);
  EXPECT_STREQ(cut, "ppppppp");
}

// Both failures return -2, so only the trace tells them apart: first the database refuses the
// password, then the stash itself cannot be read.
TEST_F(KeystoreManagerTest, AWrongOrShortStashFailsTheSetUp) {
  makeDirs(keydb());
  makeDb(keyDb(), "another password");
  {
    TraceCapture capture;  // no stash: the default password does not open it
    EXPECT_EQ(setupKeystore(base().c_str()), -2);
    EXPECT_TRUE(capture.traced("ERROR - The zentabs key db file was NOT opened"));
  }
  // One byte less than a full stash. The recovery must fail on it and end the set-up there,
  // without falling back to the default password as it does when no stash exists.
  writeFile(stash(), std::string(security::kStashFileSize - 1, '\xF5'));
  TraceCapture capture;
  EXPECT_EQ(setupKeystore(base().c_str()), -2);
  EXPECT_TRUE(capture.traced("ERROR - The stahsed password was NOT recovered"));
}

TEST_F(KeystoreManagerTest, CertArmIsTakenInAsTheNewestCa) {
  setUpKeystoreWithRootCa();
  EXPECT_FALSE(exists(certArm()));
  std::vector<std::string> stored = labels(keyDb(), kDefaultPassword);
  ASSERT_EQ(stored.size(), 1u);
  // rfind with position 0 can match only at the start, so this tests that the label begins with
  // the prefix; what follows the prefix is left open.
  EXPECT_EQ(stored[0].rfind(ZYL_CA_LABEL_PREFIX, 0), 0u);
  // Compares DER bytes, because the PEM text of the same certificate may differ in line breaks or
  // surrounding text.
  EXPECT_EQ(certificateOf(keyDb(), kDefaultPassword, stored[0]), derOf(pkiFile("ca.pem")));

  int present = 0;
  int32_t start = 0, end = 0, wantStart = 0, wantEnd = 0;
  // The expected dates are read from the same PEM file the set-up took in, so the test holds for
  // whatever validity the generated CA has.
  ASSERT_EQ(extractCertTime(pkiFile("ca.pem").c_str(), &wantStart, &wantEnd), 0);
  TraceCapture capture;
  ASSERT_EQ(extractServerCertificateInfo(&present, &start, &end), 0);
  EXPECT_EQ(present, 1);
  EXPECT_EQ(start, wantStart);
  EXPECT_EQ(end, wantEnd);
  EXPECT_FALSE(exists(certArm()));  // the export is removed again
  // cert.arm was already gone before the call, so its absence alone proves nothing; this record
  // shows that the call did export the certificate to that path and then removed it.
  EXPECT_TRUE(capture.traced("Removing file=" + certArm()));
}

TEST_F(KeystoreManagerTest, AMalformedCertArmStopsTheSetUpAndStays) {
  makeDirs(keydb());
  writeFile(certArm(), "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n");
  // 0600 keeps the file clear of the check on who could have written it, whatever the umask, so
  // the set-up fails on the content.
  ASSERT_EQ(chmod(certArm().c_str(), 0600), 0);
  TraceCapture capture;
  EXPECT_EQ(setupKeystore(base().c_str()), -2);
  EXPECT_TRUE(capture.traced("WARNING - The certificate file " + certArm() +
                             " hasn't been added to db " + keyDb()));
  EXPECT_TRUE(exists(certArm()));
}

// A refused file does not fail the set-up, unlike a malformed one: the result is 0, the database
// is there without a CA, and the file stays. Changing owners to other users needs root, so the
// test has to run as root.
TEST_F(KeystoreManagerTest, ACertArmOthersCouldHaveWrittenIsRefused) {
  struct Case {
    const char *name;
    mode_t mode;
    uid_t owner;
    bool link;
  } cases[] = {{"group-writable", 0664, 0, false},
               {"writable by others", 0646, 0, false},
               {"owned by another user", 0644, 65534, false},
               {"a symbolic link", 0644, 0, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    makeDirs(keydb());
    // For the link case the certificate lies elsewhere with a mode and owner that would be
    // accepted, so that being a link is the one reason left for the refusal.
    std::string file = c.link ? root() + "/elsewhere.arm" : certArm();
    writeFile(file, readFile(pkiFile("ca.pem")));
    ASSERT_EQ(chmod(file.c_str(), c.mode), 0);
    ASSERT_EQ(chown(file.c_str(), c.owner, 0), 0);
    if (c.link) {
      ASSERT_EQ(symlink(file.c_str(), certArm().c_str()), 0);
    }
    TraceCapture capture;
    EXPECT_EQ(setupKeystore(base().c_str()), 0);
    EXPECT_TRUE(capture.saw("ERROR - The certificate file %s is refused"));
    EXPECT_TRUE(tracedStart(capture, "ERROR - The certificate file " + certArm() + " is refused"));
    // The four rounds share one database, so an empty label list also shows that no earlier round
    // slipped a certificate in.
    EXPECT_TRUE(labels(keyDb(), kDefaultPassword).empty());
    EXPECT_TRUE(exists(certArm()));
    // Removes the file, or the link but not its target. Without this the last round's symlink call
    // would fail, as the name would still be taken.
    ASSERT_EQ(unlink(certArm().c_str()), 0);
  }
}

TEST_F(KeystoreManagerTest, ACertArmOfTheAgentsOwnUserIsTakenIn) {
  // Changes just the user the agent code is told it runs as; the test process keeps its own. It
  // must be set before the set-up, which compares the file's owner with it. Each test has a
  // fixture of its own, so nothing needs resetting.
  toolkit_.agentUser = 4242;  // an agent that runs as a user of its own
  makeDirs(keydb());
  writeFile(certArm(), readFile(pkiFile("ca.pem")));
  ASSERT_EQ(chmod(certArm().c_str(), 0644), 0);
  ASSERT_EQ(chown(certArm().c_str(), 4242, 0), 0);
  ASSERT_EQ(setupKeystore(base().c_str()), 0);
  EXPECT_FALSE(exists(certArm()));
  EXPECT_EQ(labels(keyDb(), kDefaultPassword).size(), 1u);
}

TEST_F(KeystoreManagerTest, NoCaLabelMeansNoServerCertificate) {
  makeDirs(keydb());
  // The same CA certificate as elsewhere, but under a label without the agent's prefix: the label
  // decides, not the content.
  makeDb(keyDb(), kDefaultPassword, "", "", {{"root", pkiFile("ca.pem")}});
  ASSERT_EQ(initKeystoreManager(base().c_str()), 0);
  // Starting from 1 makes the zeros below prove that the call wrote all three values.
  int present = 1;
  int32_t start = 1, end = 1;
  TraceCapture capture;
  EXPECT_EQ(extractServerCertificateInfo(&present, &start, &end), 0);
  EXPECT_EQ(present, 0);
  EXPECT_EQ(start, 0);
  EXPECT_EQ(end, 0);
  EXPECT_TRUE(capture.traced("WARNING - No ZOMV CA certificate in db"));
}

// The certificate under the agent's label counts when its chain is not expired, its ou is exactly
// "ZOMV AGENT" and its cn is a number. A wrong subject or no certificate is no error (0, present
// 0); an expired chain is (-4).
TEST_F(KeystoreManagerTest, WhatMakesAClientCertificateTheAgents) {
  struct Case {
    const char *name;
    std::string p12;
    int result, present;
    const char *traced;
  } cases[] = {
      {"the agent's", pkiFile("client.p12"), 0, 1,
       "Ok, ZOMV private cert is present: org=(Test Org), agent id=(1234567)"},
      {"expired", pkiFile("client-expired.p12"), -4, 0,
       "Private certificate with label (zomv agent certificate) found but his certificate's "
       "chain is expired"},
      {"ou a first word", makeClientP12("ou1", "/CN=7/OU=ZOMV/O=Test Org"), 0, 0,
       "Private certificate ou not correct=(ZOMV)"},
      {"ou longer", makeClientP12("ou2", "/CN=7/OU=ZOMV AGENTS/O=Test Org"), 0, 0,
       "Private certificate ou not correct=(ZOMV AGENTS)"},
      {"no ou", makeClientP12("ou3", "/CN=7/O=Test Org"), 0, 0,
       "Private certificate ou not correct=()"},
      {"cn not a number", makeClientP12("cn", "/CN=agent7/OU=ZOMV AGENT/O=Test Org"), 0, 0,
       "Private certificate cn is not a long=(agent7)"},
      {"no certificate", "", 0, 0,
       "Private certificate with label (zomv agent certificate) not found"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string file = root() + "/source.kdb";
    makeDb(file, kP12Password, c.p12);
    int present = -1;
    zyl_int64 agentId = 0;
    // Room for 5 characters and the NUL: "Test Org" comes back as "Test " with its trailing space,
    // while the trace still shows the full name.
    char organization[6] = "";
    int32_t start = 0, end = 0;
    TraceCapture capture;
    EXPECT_EQ(extractClientCertificateInfoFromFile(file.c_str(), kP12Password, &present, &agentId,
                                                   organization, sizeof organization, &start,
                                                   &end),
              c.result);
    EXPECT_EQ(present, c.present);
    EXPECT_TRUE(capture.traced(c.traced));
    if (c.present) {
      EXPECT_EQ(agentId, 1234567);
      EXPECT_STREQ(organization, "Test ");
      EXPECT_LT(start, end);
    }
  }
  TraceCapture capture;
  int present = 0;
  zyl_int64 agentId = 0;
  char organization[16];
  int32_t start = 0, end = 0;
  // The file left by the last round holds no client certificate, yet the result is -3: the
  // password is judged before anything is looked up.
  EXPECT_EQ(extractClientCertificateInfoFromFile((root() + "/source.kdb").c_str(), "wrong",
                                                 &present, &agentId, organization,
                                                 sizeof organization, &start, &end),
            -3);
  EXPECT_TRUE(capture.traced("ERROR - The password provided is incorrect"));
}

// Walks the steps of replacing a client certificate in order, each one starting from the state the
// step before left in the keystore.
TEST_F(KeystoreManagerTest, ImportRemoveBackupAndRestore) {
  setUpKeystoreWithRootCa();
  const std::string source = root() + "/source.kdb";
  makeDb(source, kP12Password, pkiFile("client.p12"));
  // The source's password is tried first with a wrong value; the import right after it must still
  // work, so the failed attempt may leave nothing in the way.
  EXPECT_EQ(importClientCertificate(source.c_str(), "wrong"), -2);
  ASSERT_EQ(importClientCertificate(source.c_str(), kP12Password), 0);
  // Checks that the query itself succeeds and returns the flag, so that "no certificate" (0) is
  // not mistaken for a failed query, which leaves -1.
  auto present = [] {
    int p = -1;
    zyl_int64 id = 0;
    char organization[64];
    int32_t start = 0, end = 0;
    EXPECT_EQ(extractClientCertificateInfo(&p, &id, organization, sizeof organization, &start,
                                           &end),
              0);
    return p;
  };
  EXPECT_EQ(present(), 1);
  const std::string backup = keyDb() + ".bck";
  ASSERT_EQ(backupKeystore(), 0);
  EXPECT_EQ(readFile(backup), readFile(keyDb()));
  ASSERT_EQ(removeClientCertificate(), 0);
  EXPECT_EQ(present(), 0);
  // Removing what is no longer there is an error, so a caller has to ask for the certificate's
  // presence first, as keystore_writer does.
  EXPECT_EQ(removeClientCertificate(), -2);
  // The restore renames the backup over the database: the removed certificate is back and the
  // backup is gone. One backup therefore serves one restore.
  restoreKeystore();
  EXPECT_EQ(present(), 1);
  EXPECT_FALSE(exists(backup));
  {
    TraceCapture capture;  // nothing to restore: the database stays
    restoreKeystore();
    EXPECT_TRUE(capture.traced("rename failed"));
    EXPECT_EQ(present(), 1);
  }
  // The other way to end a replacement: after a success the backup is dropped without touching the
  // database.
  ASSERT_EQ(backupKeystore(), 0);
  removeBackup();
  EXPECT_FALSE(exists(backup));
}

}  // namespace
}  // namespace qor::test
