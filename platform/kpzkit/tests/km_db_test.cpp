// Key databases of the key-management library: life cycle and codes, the PKCS #12 file as the
// openssl command reads it, durable writes, and the stash file.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>

#include "platform/kpzkit/tests/km_fixture.h"

namespace kpz::test {
namespace {

// Exercises the key database as a file on disk: its life cycle, damage to it, writes that fail or
// are killed midway, and the password stash beside it. The tests share the fixture's path and db
// handle: create makes the file and leaves it open, storeCa and importClient add entries through
// that handle, and reopen closes it so that the checks after it see what was written. The openssl
// command acts as a second reader and writer of the same format. modeOf and strayFiles check what
// a write leaves in the directory.
mode_t modeOf(const std::string &path) {
  struct stat st;
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  // The mask drops the file type and keeps the permission, set-id and sticky bits, so a regular
  // file compares equal to 0600 rather than 0100600.
  return st.st_mode & 07777;
}

TEST_F(KeyDbTest, CreateOpenAndTheirCodes) {
  create();
  EXPECT_EQ(modeOf(path), 0600u);
  EXPECT_TRUE(labelsOf(db).empty());
  EXPECT_TRUE(strayFiles().empty());
  // Shared by the failing calls below and checked for NULL again after the opens, so a refused
  // call that still stored a handle would show.
  KPZKM_DB_HANDLE second = nullptr;
  EXPECT_EQ(KPZKM_CreateNewKeyDb(path.c_str(), kDbPassword, 0, &second), KPZKM_ERR_DB_EXISTS);
  EXPECT_EQ(second, nullptr);
  reopen();
  // Two codes are told apart here: a password of acceptable length that does not match is wrong,
  // while an empty one or one of 129 characters is bad whatever the file holds.
  EXPECT_EQ(KPZKM_OpenKeyDb(path.c_str(), "wrong", &second), KPZKM_ERR_WRONG_PASSWORD);
  EXPECT_EQ(KPZKM_OpenKeyDb(path.c_str(), "", &second), KPZKM_ERR_BAD_PASSWORD);
  EXPECT_EQ(KPZKM_OpenKeyDb(path.c_str(), std::string(129, 'x').c_str(), &second),
            KPZKM_ERR_BAD_PASSWORD);
  EXPECT_EQ(KPZKM_OpenKeyDb((dir + "/none.kdb").c_str(), kDbPassword, &second),
            KPZKM_ERR_FILE_NOT_FOUND);
  qor::test::writeFile(dir + "/junk.kdb", "not a key database");
  EXPECT_EQ(KPZKM_OpenKeyDb((dir + "/junk.kdb").c_str(), kDbPassword, &second),
            KPZKM_ERR_BAD_FORMAT);
  EXPECT_EQ(second, nullptr);
  EXPECT_EQ(KPZKM_CreateNewKeyDb((dir + "/x.kdb").c_str(), kDbPassword, 1, &second),
            KPZKM_ERR_BAD_ARGUMENT);
  // db still holds the file open after reopen; the removal succeeds all the same, and the second
  // call finds nothing left.
  EXPECT_EQ(KPZKM_RemoveKeyDb(path.c_str()), KPZKM_OK);
  EXPECT_EQ(KPZKM_RemoveKeyDb(path.c_str()), KPZKM_ERR_FILE_NOT_FOUND);
  EXPECT_EQ(KPZKM_CloseKeyDb(&second), KPZKM_OK);  // a NULL handle
}

TEST_F(KeyDbTest, DamagedFileIsRefused) {
  create();
  ASSERT_EQ(storeCa("ca.pem", "ZOMV_Certificate_m275/21/12M07"), KPZKM_OK);
  std::string good = qor::test::readFile(path);
  // Every pass starts from the good bytes, so exactly one byte is damaged at a time: for a file of
  // 3000 bytes, those at 1000, 1500 and 2995.
  for (size_t at : {good.size() / 3, good.size() / 2, good.size() - 5}) {
    std::string bad = good;
    bad[at] ^= 0x40;
    qor::test::writeFile(path, bad);
    KPZKM_DB_HANDLE other = nullptr;
    int rc = KPZKM_OpenKeyDb(path.c_str(), kDbPassword, &other);
    // Either code is right: the flipped bit may break the structure, or only data under the MAC,
    // and a MAC mismatch looks the same as a wrong password.
    EXPECT_TRUE(rc == KPZKM_ERR_BAD_FORMAT || rc == KPZKM_ERR_WRONG_PASSWORD) << at << " " << rc;
    EXPECT_EQ(other, nullptr);
  }
  // With the last byte gone the outer DER length no longer fits the file, so here only the format
  // code is accepted.
  qor::test::writeFile(path, good.substr(0, good.size() - 1));
  KPZKM_DB_HANDLE other = nullptr;
  EXPECT_EQ(KPZKM_OpenKeyDb(path.c_str(), kDbPassword, &other), KPZKM_ERR_BAD_FORMAT);
}

TEST_F(KeyDbTest, FileIsPkcs12WithOneBagPerEntry) {
  create();
  ASSERT_EQ(storeCa("other-ca.pem", "ZOMV_Certificate_m195/21/12M07"), KPZKM_OK);
  ASSERT_EQ(importClient(), KPZKM_OK);
  setenv("KPZ_TEST_DB_PW", kDbPassword, 1);
  std::string info = openssl({"pkcs12", "-in", path, "-passin", "env:KPZ_TEST_DB_PW", "-info",
                              "-nokeys", "-noout"});
  // Two plain data safes: the certificates, then the shrouded key.
  EXPECT_NE(info.find("MAC: sha256"), std::string::npos) << info;
  EXPECT_NE(info.find("Shrouded Keybag: PBES2, PBKDF2, AES-256-CBC"), std::string::npos) << info;
  std::string bags = openssl({"pkcs12", "-in", path, "-passin", "env:KPZ_TEST_DB_PW", "-nokeys"});
  // The caller chose the first two labels; the intermediate and the root came along inside
  // client.p12 and were labelled by the import.
  for (const char *label : {"friendlyName: ZOMV_Certificate_m195/21/12M07",
                            "friendlyName: zomv agent certificate",
                            "friendlyName: Test Intermediate CA", "friendlyName: Test Root CA"})
    EXPECT_NE(bags.find(label), std::string::npos) << label << "\n" << bags;
  // The key bag and its certificate bag carry the same local key id.
  std::string keys = openssl({"pkcs12", "-in", path, "-passin", "env:KPZ_TEST_DB_PW", "-nocerts",
                              "-nodes"});
  size_t id = keys.find("localKeyID:");
  ASSERT_NE(id, std::string::npos) << keys;
  // Cuts from "localKeyID:" to the end of that line, so the id itself is part of the text looked
  // up in the certificate listing.
  std::string keyId = keys.substr(id, keys.find('\n', id) - id);
  EXPECT_NE(bags.find(keyId), std::string::npos);
  qor::test::writeFile(dir + "/key.pem", keys);
  // Comparing the public halves shows that the key is the client's own, however each file encodes
  // the private key.
  EXPECT_EQ(openssl({"pkey", "-in", dir + "/key.pem", "-pubout"}),
            openssl({"pkey", "-in", pkiFile("client.key"), "-pubout"}));
  // Labels come in the order the entries were added, with the imported certificate before its
  // chain.
  EXPECT_EQ(labelsOf(db), (std::vector<std::string>{"ZOMV_Certificate_m195/21/12M07",
                                                    "zomv agent certificate",
                                                    "Test Intermediate CA", "Test Root CA"}));
  reopen();
  EXPECT_EQ(labelsOf(db).size(), 4u);
}

TEST_F(KeyDbTest, ReadsADatabaseTheOpensslCommandWrote) {
  // The layout this library writes, made by an independent writer: certificate bags with
  // friendly names, the client key shrouded and linked by its local key id.
  setenv("KPZ_TEST_DB_PW", kDbPassword, 1);
  // Each -caname names the next certificate of the chain file, in order, and -certpbe NONE leaves
  // the certificate bags unencrypted, as this library does.
  openssl({"pkcs12", "-export", "-in", pkiFile("client.pem"), "-inkey", pkiFile("client.key"),
           "-certfile", pkiFile("ca-chain.pem"), "-name", "zomv agent certificate", "-caname",
           "ZOMV_Certificate_m015/21/12M01", "-caname", "ZOMV_Intermediate_m015/21/12M01_1",
           "-certpbe", "NONE", "-macalg", "sha256", "-passout", "env:KPZ_TEST_DB_PW", "-out", path});
  // Opened without create, since the command has already made the file; TearDown closes the
  // handle.
  ASSERT_EQ(KPZKM_OpenKeyDb(path.c_str(), kDbPassword, &db), KPZKM_OK);
  EXPECT_EQ(labelsOf(db), (std::vector<std::string>{"zomv agent certificate",
                                                    "ZOMV_Certificate_m015/21/12M01",
                                                    "ZOMV_Intermediate_m015/21/12M01_1"}));
  KPZKM_KEY_ITEM *item = nullptr;
  ASSERT_EQ(KPZKM_GetKeyItemByLabel(db, "zomv agent certificate", &item), KPZKM_OK);
  // A key here means that the reader joined the key bag to its certificate through the local key
  // id.
  EXPECT_NE(item->privateKey, nullptr);
  KPZKM_FreeKeyItem(item);
}

TEST_F(KeyDbTest, DeleteRewritesTheFile) {
  create();
  ASSERT_EQ(storeCa("ca.pem", "one"), KPZKM_OK);
  ASSERT_EQ(storeCa("other-ca.pem", "two"), KPZKM_OK);
  EXPECT_EQ(KPZKM_DeleteKey(db, "one"), KPZKM_OK);
  EXPECT_EQ(KPZKM_DeleteKey(db, "one"), KPZKM_ERR_LABEL_NOT_FOUND);
  // Reads the file afresh, so the deletion is proved on disk and not just in the open handle.
  reopen();
  EXPECT_EQ(labelsOf(db), std::vector<std::string>{"two"});
  EXPECT_EQ(modeOf(path), 0600u);
  EXPECT_TRUE(strayFiles().empty());
}

TEST_F(KeyDbTest, FailedWriteKeepsTheOldFileAndEntries) {
  create();
  // Also gets the test PKI made, which happens on first use and could not be done under the file
  // size limit set below.
  ASSERT_EQ(storeCa("ca.pem", "kept"), KPZKM_OK);
  std::string before = qor::test::readFile(path);
  // A write beyond the limit raises SIGXFSZ, which would end the test process; when it is ignored,
  // the write fails with an error that the library can report.
  signal(SIGXFSZ, SIG_IGN);
  rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // Only the soft limit drops. The hard limit stays, because an unprivileged process could not
  // raise it again afterwards.
  rlimit small{64, saved.rlim_max};  // smaller than even an empty database
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  // Results are kept and checked once the limit is back, since a failure report going to a file
  // would run into the limit too.
  int stored = storeCa("other-ca.pem", "lost");
  int deleted = KPZKM_DeleteKey(db, "kept");
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
  EXPECT_EQ(stored, KPZKM_ERR_IO);
  EXPECT_EQ(deleted, KPZKM_ERR_IO);
  // The open handle must match the file: the failed store is not listed and the failed delete has
  // not dropped its entry.
  EXPECT_EQ(labelsOf(db), std::vector<std::string>{"kept"});
  EXPECT_EQ(qor::test::readFile(path), before);
  EXPECT_TRUE(strayFiles().empty());
}

// A writer killed at any moment leaves the old or the new database, never a broken one.
TEST_F(KeyDbTest, KillDuringWritesLeavesAWholeDatabase) {
  create();
  // No handle is open across the fork: each writer opens the file itself, and the parent opens it
  // again after the kill.
  KPZKM_CloseKeyDb(&db);
  // Read here, before any fork: the test PKI is made on first use, and a writer that made it
  // would be killed while its script ran on, so that it never wrote at all.
  std::vector<unsigned char> der = derOf(pkiFile("ca.pem"));
  ASSERT_FALSE(der.empty());
  // A fixed seed asks for the same delays in each run.
  std::mt19937 random(12345);
  for (int round = 0; round < 12; ++round) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      KPZKM_DB_HANDLE w = nullptr;
      // _exit leaves at once, without running the parent's exit handlers in the child, and its
      // number tells which step failed.
      if (KPZKM_OpenKeyDb(path.c_str(), kDbPassword, &w) != KPZKM_OK) _exit(1);
      // The writer before may have been killed with the entry stored.
      int first = KPZKM_DeleteKey(w, "flip");
      if (first != KPZKM_OK && first != KPZKM_ERR_LABEL_NOT_FOUND) _exit(2);
      // Stores and deletes without end, so the child stops only by the kill or by a failure of its
      // own.
      for (;;) {
        if (KPZKM_StoreCACert(w, der.data(), static_cast<int>(der.size()), "flip") != KPZKM_OK ||
            KPZKM_DeleteKey(w, "flip") != KPZKM_OK)
          _exit(3);
      }
    }
    // Waits between 2000 and 41999 microseconds, so that the kills land at different points of
    // opening and writing.
    usleep(static_cast<useconds_t>(random() % 40000 + 2000));
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A child that ended by itself had an error, and then its exit status, 1 to 3, names the step.
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer failed with " << WEXITSTATUS(status);
    ASSERT_EQ(KPZKM_OpenKeyDb(path.c_str(), kDbPassword, &db), KPZKM_OK) << "round " << round;
    std::vector<std::string> labels = labelsOf(db);
    // Both states are whole: the kill came either before the entry was stored or while it was in
    // place.
    EXPECT_TRUE(labels.empty() || labels == std::vector<std::string>{"flip"});
    KPZKM_CloseKeyDb(&db);
    // A killed writer may leave its temporary file; it never stands in for the database.
    for (const std::string &name : strayFiles()) unlink((dir + "/" + name).c_str());
  }
}

TEST_F(KeyDbTest, StashFileIsThePasswordMasked) {
  // No database is created here: the path only supplies the name, and key.kdb gives key.sth.
  ASSERT_EQ(KPZKM_StashKeyDbPwd(path.c_str(), kDbPassword), KPZKM_OK);
  std::string stash = qor::test::readFile(dir + "/key.sth");
  // Room for the longest password, 128 characters, and a closing zero; the size does not give away
  // the real length.
  ASSERT_EQ(stash.size(), 129u);
  EXPECT_EQ(modeOf(dir + "/key.sth"), 0600u);
  std::string plain;
  // XOR with the same byte undoes the mask: 'q' is 0x71 and is stored as 0x84, and a padding zero
  // is stored as 0xF5.
  for (char c : stash) plain += static_cast<char>(c ^ 0xF5);
  // The 7 is the length of kDbPassword, leaving 122 zeros; it must change together with that
  // constant.
  EXPECT_EQ(plain, std::string(kDbPassword) + std::string(129 - 7, '\0'));
  const std::string longest(128, 'p');
  ASSERT_EQ(KPZKM_StashKeyDbPwd((dir + "/other").c_str(), longest.c_str()), KPZKM_OK);
  EXPECT_EQ(qor::test::readFile(dir + "/other.sth").size(), 129u);
  EXPECT_EQ(KPZKM_StashKeyDbPwd(path.c_str(), (longest + "p").c_str()), KPZKM_ERR_BAD_PASSWORD);
  EXPECT_EQ(KPZKM_StashKeyDbPwd(path.c_str(), ""), KPZKM_ERR_BAD_PASSWORD);
  // The two refused calls named this same stash, and it must still hold the earlier password.
  EXPECT_EQ(qor::test::readFile(dir + "/key.sth"), stash);
}

}  // namespace
}  // namespace kpz::test
