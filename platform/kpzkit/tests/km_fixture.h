// What the key-management tests share: a temporary key database, the test PKI, and the openssl
// command as the reader of what the library writes.
#pragma once

#include <dirent.h>
#include <gtest/gtest.h>
#include <kpzkit/kpzkm.h>

#include <string>
#include <vector>

#include "platform/kpzkit/testing/kpz_test_support.h"
#include "testing/test_root.h"

namespace kpz::test {

constexpr char kDbPassword[] = "quvbarn";
constexpr char kP12Password[] = "p12secret";

inline std::vector<std::string> labelsOf(KPZKM_DB_HANDLE db) {
  KPZKM_LABEL_LIST *list = nullptr;
  EXPECT_EQ(KPZKM_GetKeyDbLabelList(db, &list), KPZKM_OK);
  std::vector<std::string> labels;
  for (KPZKM_LABEL_LIST *l = list; l != nullptr; l = l->next) labels.push_back(l->label);
  KPZKM_FreeLabelList(list);
  return labels;
}

// The DER bytes of a PEM certificate file of the PKI.
inline std::vector<unsigned char> derOf(const std::string &pemFile) {
  unsigned char *buffer = nullptr;
  int length = 0;
  EXPECT_EQ(KPZKM_Base64DecodeFileToBuf(pemFile.c_str(), &buffer, &length), KPZKM_OK) << pemFile;
  std::vector<unsigned char> der(buffer, buffer + length);
  KPZKM_Free(buffer);
  return der;
}

// Output of an openssl command that must succeed.
inline std::string openssl(const std::vector<std::string> &arguments) {
  std::vector<std::string> argv{"openssl"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::string output;
  EXPECT_EQ(run(argv, &output), 0) << output;
  return output;
}

class KeyDbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(KPZKM_Init(), KPZKM_OK);
    dir = qor::test::root() + "/keydb";
    qor::test::makeDirs(dir);
    path = dir + "/key.kdb";
  }
  void TearDown() override { KPZKM_CloseKeyDb(&db); }

  void create(const char *password = kDbPassword) {
    ASSERT_EQ(KPZKM_CreateNewKeyDb(path.c_str(), password, 0, &db), KPZKM_OK);
  }
  int storeCa(const std::string &pem, const std::string &label) {
    std::vector<unsigned char> der = derOf(pkiFile(pem));
    return KPZKM_StoreCACert(db, der.data(), static_cast<int>(der.size()), label.c_str());
  }
  int importClient(const std::string &p12 = "client.p12",
                   const std::string &label = "zomv agent certificate") {
    return KPZKM_ImportKeys(db, pkiFile(p12).c_str(), kP12Password, label.c_str());
  }
  void reopen(const char *password = kDbPassword) {
    KPZKM_CloseKeyDb(&db);
    ASSERT_EQ(KPZKM_OpenKeyDb(path.c_str(), password, &db), KPZKM_OK);
  }
  // Names in the database's directory other than the database and its stash: temporary files
  // that a write left behind.
  std::vector<std::string> strayFiles() const {
    std::vector<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
      while (dirent *e = readdir(d)) {
        std::string name = e->d_name;
        if (name != "." && name != ".." && name != "key.kdb" && name != "key.sth")
          names.push_back(name);
      }
      closedir(d);
    }
    return names;
  }

  std::string dir, path;
  KPZKM_DB_HANDLE db = nullptr;
};

}  // namespace kpz::test
