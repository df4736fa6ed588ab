// The keystore tests' toolkit, certificates and key databases.
#include "agent/security/tests/keystore_fixture.h"

#include <sys/stat.h>

namespace qor::test {
namespace {

// Looks the label up and copies out the DER bytes of either the encrypted private key or the
// certificate. An unknown label and an entry without the wanted part both give an empty string, so
// comparing two results proves something only if one is known not to be empty.
std::string itemBytes(KPZKM_DB_HANDLE db, const std::string &label, bool key) {
  KPZKM_KEY_ITEM *item = nullptr;
  if (kpzkm_get_key_item_by_label(db, label.c_str(), &item) != KPZKM_OK) return "";
  std::string bytes;
  if (key && item->privateKey != nullptr)
    bytes.assign(reinterpret_cast<char *>(item->privateKey->der),
                 static_cast<size_t>(item->privateKey->length));
  else if (!key && item->certificate != nullptr)
    bytes.assign(reinterpret_cast<char *>(item->certificate->der),
                 static_cast<size_t>(item->certificate->derLength));
  // The bytes are copied before this call, as the item owns the buffers they came from.
  kpzkm_free_key_item(item);
  return bytes;
}

// The open database of path, closed when the holder goes.
struct OpenDb {
  // A constructor can't return a failure, so a failed open is recorded as a test failure and users
  // check db for null before going on.
  OpenDb(const std::string &path, const std::string &password) {
    EXPECT_EQ(kpzkm_open_key_db(path.c_str(), password.c_str(), &db), KPZKM_OK) << path;
  }
  ~OpenDb() { kpzkm_close_key_db(&db); }
  KPZKM_DB_HANDLE db = nullptr;
};

// Runs the certificate script with the arguments and returns the output path even when the script
// fails. The failure is recorded with the script's output, and the test goes on.
std::string makeCert(const std::vector<std::string> &arguments, const std::string &out) {
  std::vector<std::string> argv{KPZ_SECURITY_CERT_SCRIPT};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::string output;
  EXPECT_EQ(kpz::test::run(argv, &output), 0) << output;
  return out;
}

}  // namespace

std::string makeCa(const std::string &name, const std::string &subject, const std::string &start,
                   const std::string &end) {
  std::string out = root() + "/" + name + ".pem";
  return makeCert({"ca", out, subject, start, end}, out);
}

std::string makeClientP12(const std::string &name, const std::string &subject,
                          const std::string &start, const std::string &end) {
  std::string out = root() + "/" + name + ".p12";
  // Without a start date both dates are left out and the script's default validity applies; an end
  // given alone is ignored.
  if (start.empty()) return makeCert({"client", out, subject}, out);
  return makeCert({"client", out, subject, start, end}, out);
}

// scoped_ is built from toolkit_, so toolkit_ has to stay declared before it in the class: members
// are constructed in that order and destroyed in reverse.
KeystoreTest::KeystoreTest(bool preload) : scoped_(toolkit_), preload_(preload) {}

// Unloading happens here and not in TearDown, so that destructors of derived fixtures, which run
// earlier, can still close their databases.
KeystoreTest::~KeystoreTest() {
  if (preload_) unloadKpzkit();
}

void KeystoreTest::SetUp() {
  makeDirs(base());
  // Without preload only the data directory is made, and the code under test has to load the
  // toolkit itself.
  if (!preload_) return;
  char version[security::kKpzVersionSize];
  ASSERT_EQ(loadKpzkit(toolkitDir().c_str(), version, sizeof version), 0);
  // Works only after loadKpzkit has succeeded; the assertion above ends SetUp otherwise.
  ASSERT_EQ(kpzkm_init(), KPZKM_OK);
}

void KeystoreTest::makeDb(const std::string &path, const std::string &password,
                          const std::string &p12, const std::string &label,
                          const std::vector<std::pair<std::string, std::string>> &cas) {
  KPZKM_DB_HANDLE db = nullptr;
  // Clears what an earlier call left at the path. The result is ignored because there is often
  // nothing to remove.
  kpzkm_remove_key_db(path.c_str());
  ASSERT_EQ(kpzkm_create_new_key_db(path.c_str(), password.c_str(), 0, &db), KPZKM_OK) << path;
  // CA entries go in before the .p12, in the order given, which tests of the label order rely on.
  for (const auto &ca : cas) {
    std::string der = derOf(ca.second);
    EXPECT_EQ(kpzkm_store_ca_cert(db, reinterpret_cast<const unsigned char *>(der.data()),
                                  static_cast<int>(der.size()), ca.first.c_str()),
              KPZKM_OK)
        << ca.first;
  }
  if (!p12.empty()) {
    // The .p12 is always opened with kP12Password; the password parameter protects only the new
    // database.
    EXPECT_EQ(kpzkm_import_keys(db, p12.c_str(), kP12Password, label.c_str()), KPZKM_OK) << p12;
  }
  kpzkm_close_key_db(&db);
}

std::vector<std::string> KeystoreTest::labels(const std::string &path,
                                              const std::string &password) {
  OpenDb open(path, password);
  KPZKM_LABEL_LIST *list = nullptr;
  std::vector<std::string> out;
  // A failure gives an empty list, just like a database without entries; a failed open has by then
  // been recorded by OpenDb.
  if (open.db == nullptr || kpzkm_get_key_db_label_list(open.db, &list) != KPZKM_OK) return out;
  for (KPZKM_LABEL_LIST *l = list; l != nullptr; l = l->next) out.push_back(l->label);
  // The labels are already copied into out, and the database closes only after this, when open
  // goes out of scope.
  kpzkm_free_label_list(list);
  return out;
}

std::string KeystoreTest::certificateOf(const std::string &path, const std::string &password,
                                        const std::string &label) {
  OpenDb open(path, password);
  return open.db != nullptr ? itemBytes(open.db, label, false) : "";
}

std::string KeystoreTest::privateKeyOf(const std::string &path, const std::string &password,
                                       const std::string &label) {
  OpenDb open(path, password);
  return open.db != nullptr ? itemBytes(open.db, label, true) : "";
}

std::string KeystoreTest::derOf(const std::string &pemFile) {
  unsigned char *der = nullptr;
  int length = 0;
  EXPECT_EQ(kpzkm_base64_decode_file_to_buf(pemFile.c_str(), &der, &length), KPZKM_OK) << pemFile;
  std::string bytes(reinterpret_cast<char *>(der), static_cast<size_t>(length));
  // The toolkit allocated the buffer, so it goes back through the toolkit's own free.
  kpzkm_free(der);
  return bytes;
}

// Puts the root CA in place as cert.arm before the set-up runs, since the set-up is given only the
// base directory and has to find the file there.
void KeystoreTest::setUpKeystoreWithRootCa() {
  makeDirs(keydb());
  writeFile(certArm(), readFile(kpz::test::pkiFile("ca.pem")));
  // Sets the mode outright so that it doesn't depend on the umask of the test run.
  ASSERT_EQ(chmod(certArm().c_str(), 0644), 0);
  ASSERT_EQ(setupKeystore(base().c_str()), 0);
}

}  // namespace qor::test
