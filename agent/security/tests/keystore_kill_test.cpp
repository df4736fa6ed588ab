// A keystore writer killed with SIGKILL at random moments of its writes (CA certificates taken
// in and deleted, the client certificate backed up, removed, imported and restored) always
// leaves a whole key database that its stashed password opens and the agent's set-up takes.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <random>

#include "agent/security/tests/keystore_fixture.h"

namespace qor::test {
namespace {

using kpz::test::pkiFile;

constexpr int kKills = 25;
constexpr int kLongestDelayMs = 80;  // a writer cycle takes some 30 ms

class KeystoreKillTest : public KeystoreTest {
 protected:
  // The database opens with the stashed password and every entry reads back.
  void expectWhole() {
    char password[security::kKeystorePasswordSize];
    ASSERT_EQ(recoverStashPassword(stash().c_str(), password, sizeof password), 0);
    KPZKM_DB_HANDLE db = nullptr;
    ASSERT_EQ(kpzkm_open_key_db(keyDb().c_str(), password, &db), KPZKM_OK);
    KPZKM_LABEL_LIST *list = nullptr;
    ASSERT_EQ(kpzkm_get_key_db_label_list(db, &list), KPZKM_OK);
    for (KPZKM_LABEL_LIST *l = list; l != nullptr; l = l->next) {
      KPZKM_KEY_ITEM *item = nullptr;
      EXPECT_EQ(kpzkm_get_key_item_by_label(db, l->label, &item), KPZKM_OK) << l->label;
      kpzkm_free_key_item(item);
    }
    kpzkm_free_label_list(list);
    kpzkm_close_key_db(&db);
    ASSERT_EQ(initKeystoreManager(base().c_str()), 0);
    int present = 0;
    zyl_int64 id = 0;
    char organization[security::kCertNameSize];
    int32_t start = 0, end = 0;
    EXPECT_EQ(extractClientCertificateInfo(&present, &id, organization, sizeof organization,
                                           &start, &end),
              0);
  }
};

TEST_F(KeystoreKillTest, AKillAtAnyMomentLeavesAWholeDatabase) {
  const std::string source = root() + "/source.kdb";
  makeDb(source, kP12Password, pkiFile("client.p12"));
  ASSERT_EQ(setupKeystore(base().c_str()), 0);
  ASSERT_EQ(setenv("LD_LIBRARY_PATH", (toolkitDir() + "/lib").c_str(), 1), 0);
  unsigned seed = std::random_device()();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> delay(0, kLongestDelayMs);
  const std::string output = root() + "/writer.out";
  for (int i = 0; i < kKills; ++i) {
    SCOPED_TRACE("kill " + std::to_string(i));
    kpz::test::Child writer;
    ASSERT_TRUE(writer.start({KPZ_KEYSTORE_WRITER, base(), toolkitDir(), pkiFile("ca.pem"),
                              pkiFile("other-ca.pem"), source, kP12Password},
                             output));
    // The moment of the kill: the writer must still be writing then.
    ASSERT_EQ(writer.wait(delay(random)), -2) << readFile(output);
    writer.signal(SIGKILL);
    ASSERT_EQ(writer.wait(5000), -1);
    expectWhole();
  }
}

}  // namespace
}  // namespace qor::test
