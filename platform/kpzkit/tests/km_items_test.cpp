// Entries of a key database: CA certificates and their codes, certificate and key items, chains,
// private keys moved between databases, PKCS #12 import and Base64 certificate files.
#include <string.h>

#include "platform/kpzkit/tests/km_fixture.h"

namespace kpz::test {
namespace {

// Seconds since the epoch of "openssl x509 -startdate/-enddate".
int64_t opensslDate(const std::string &pem, const char *which) {
  // The ISO form has a fixed layout with numeric months, which is what strptime reads below.
  std::string out = openssl({"x509", "-in", pkiFile(pem), "-noout", which, "-dateopt", "iso_8601"});
  // Starts zeroed because strptime sets only the fields that its format names.
  struct tm tm = {};
  const char *value = strchr(out.c_str(), '=');
  EXPECT_NE(value, nullptr) << out;
  EXPECT_NE(strptime(value + 1, "%Y-%m-%d %H:%M:%SZ", &tm), nullptr) << out;
  // timegm reads the fields as UTC, which the trailing Z stands for; mktime would shift the result
  // by the local time zone.
  return static_cast<int64_t>(timegm(&tm));
}

TEST_F(KeyDbTest, CaCertificatesByLabelAndContent) {
  create();
  EXPECT_EQ(storeCa("ca.pem", "ZOMV_Certificate_m205/21/12M03"), KPZKM_OK);
  // The same certificate again, under another label: present, nothing added.
  EXPECT_EQ(storeCa("ca.pem", "ZOMV_Certificate_m215/21/12M04"), KPZKM_ERR_ALREADY_PRESENT);
  // The reverse of the case above: a new certificate under a label already in use, which has a
  // code of its own.
  EXPECT_EQ(storeCa("other-ca.pem", "ZOMV_Certificate_m205/21/12M03"), KPZKM_ERR_LABEL_EXISTS);
  // A label of 128 characters is over the limit and is refused as an argument, before it could
  // count as a new entry.
  EXPECT_EQ(storeCa("other-ca.pem", std::string(128, 'l')), KPZKM_ERR_BAD_ARGUMENT);
  EXPECT_EQ(labelsOf(db), std::vector<std::string>{"ZOMV_Certificate_m205/21/12M03"});
  std::vector<unsigned char> der = derOf(pkiFile("ca.pem"));
  // The length must match the certificate exactly. One byte short cuts the DER structure, and the
  // zero appended below leaves a byte after its end; both are refused.
  EXPECT_EQ(KPZKM_StoreCACert(db, der.data(), static_cast<int>(der.size()) - 1, "cut"),
            KPZKM_ERR_BAD_CERTIFICATE);
  der.push_back(0);
  EXPECT_EQ(KPZKM_StoreCACert(db, der.data(), static_cast<int>(der.size()), "long"),
            KPZKM_ERR_BAD_CERTIFICATE);

  std::string base64 = dir + "/cert.arm", binary = dir + "/cert.der";
  ASSERT_EQ(KPZKM_ExportCert(db, "ZOMV_Certificate_m205/21/12M03", base64.c_str(),
                             KPZKM_FORMAT_BASE64), KPZKM_OK);
  ASSERT_EQ(KPZKM_ExportCert(db, "ZOMV_Certificate_m205/21/12M03", binary.c_str(),
                             KPZKM_FORMAT_DER), KPZKM_OK);
  // The fingerprint is taken over the DER bytes, so it is equal for both export formats only if
  // the certificate came through unchanged.
  std::string fingerprint = openssl({"x509", "-in", pkiFile("ca.pem"), "-noout", "-fingerprint"});
  EXPECT_EQ(openssl({"x509", "-in", base64, "-noout", "-fingerprint"}), fingerprint);
  EXPECT_EQ(openssl({"x509", "-in", binary, "-inform", "DER", "-noout", "-fingerprint"}),
            fingerprint);
  EXPECT_EQ(KPZKM_ExportCert(db, "none", base64.c_str(), KPZKM_FORMAT_BASE64),
            KPZKM_ERR_LABEL_NOT_FOUND);
  EXPECT_EQ(KPZKM_ExportCert(db, "ZOMV_Certificate_m205/21/12M03", base64.c_str(), 2),
            KPZKM_ERR_BAD_ARGUMENT);
}

TEST_F(KeyDbTest, Base64FilesInTheirForms) {
  std::string pem = qor::test::readFile(pkiFile("ca.pem"));
  std::vector<unsigned char> der = derOf(pkiFile("ca.pem"));
  // Drops the first line and then everything from the end line on, leaving the bare Base64 lines
  // with their line breaks.
  std::string body = pem.substr(pem.find('\n') + 1);
  body = body.substr(0, body.find("-----END"));
  std::string crlf;
  // Turns each line feed into a carriage return and line feed and copies every other character as
  // it is.
  for (char c : pem) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  // The accepted forms must all decode to the same der. Among the refused ones, "cut group" ends
  // in a group of three characters where Base64 needs four.
  struct Case {
    const char *name;
    std::string text;
    int rc;
  } cases[] = {
      {"armoured", pem, KPZKM_OK},
      {"bare", body, KPZKM_OK},
      {"crlf", crlf, KPZKM_OK},
      {"text before the armour", "issued to us:\n" + pem, KPZKM_OK},
      {"empty", "", KPZKM_ERR_BAD_BASE64},
      {"no end line", pem.substr(0, pem.find("-----END")), KPZKM_ERR_BAD_BASE64},
      {"outside the alphabet", "QUJD*QUJD\n", KPZKM_ERR_BAD_BASE64},
      {"cut group", "QUJDRA=\n", KPZKM_ERR_BAD_BASE64},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string file = dir + "/in.arm";
    qor::test::writeFile(file, c.text);
    unsigned char *buffer = nullptr;
    // Starts at -1 so that the zero expected after a failure must have been set by the call.
    int length = -1;
    EXPECT_EQ(KPZKM_Base64DecodeFileToBuf(file.c_str(), &buffer, &length), c.rc);
    if (c.rc == KPZKM_OK) {
      EXPECT_EQ(std::vector<unsigned char>(buffer, buffer + length), der);
    } else {
      EXPECT_EQ(buffer, nullptr);
      EXPECT_EQ(length, 0);
    }
    KPZKM_Free(buffer);
  }
  unsigned char *buffer = nullptr;
  int length = 0;
  EXPECT_EQ(KPZKM_Base64DecodeFileToBuf((dir + "/none").c_str(), &buffer, &length),
            KPZKM_ERR_FILE_NOT_FOUND);
}

TEST_F(KeyDbTest, CertificateItemHoldsNamesAndDates) {
  std::vector<unsigned char> der = derOf(pkiFile("client.pem"));
  KPZKM_CERT_ITEM item;
  // The item lives on the stack with undefined contents, so its pointers have to be set before the
  // library fills or frees it.
  KPZKM_InitCertItem(&item);
  ASSERT_EQ(KPZKM_ExtractCertItem(der.data(), static_cast<int>(der.size()), &item), KPZKM_OK);
  ASSERT_NE(item.subject, nullptr);
  EXPECT_STREQ(item.subject->commonName, "1234567");
  EXPECT_STREQ(item.subject->organizationalUnit, "ZOMV AGENT");
  EXPECT_STREQ(item.subject->organization, "Test Org");
  EXPECT_STREQ(item.subject->country, "US");
  ASSERT_NE(item.issuer, nullptr);
  EXPECT_STREQ(item.issuer->commonName, "Test Intermediate CA");
  // A name part that the certificate lacks is NULL and not an empty string, so callers must test
  // it before use.
  EXPECT_EQ(item.issuer->country, nullptr);
  EXPECT_EQ(item.notBefore, opensslDate("client.pem", "-startdate"));
  EXPECT_EQ(item.notAfter, opensslDate("client.pem", "-enddate"));
  // The item also carries the whole certificate, byte for byte as it was passed in.
  EXPECT_EQ(std::vector<unsigned char>(item.der, item.der + item.derLength), der);
  KPZKM_FreeCertItem(&item);
  // Freeing resets the pointer, so the second call below finds nothing to free.
  EXPECT_EQ(item.der, nullptr);
  KPZKM_FreeCertItem(&item);  // twice is harmless
  // The first 20 bytes are only the start of the DER structure, so nothing can be extracted.
  EXPECT_EQ(KPZKM_ExtractCertItem(der.data(), 20, &item), KPZKM_ERR_BAD_CERTIFICATE);
}

TEST_F(KeyDbTest, KeyItemsAndTheirChain) {
  create();
  ASSERT_EQ(importClient(), KPZKM_OK);
  // A certificate outside the client's chain, there to show that the chain below leaves it out.
  ASSERT_EQ(storeCa("other-ca.pem", "unrelated"), KPZKM_OK);
  KPZKM_KEY_ITEM *item = nullptr;
  ASSERT_EQ(KPZKM_GetKeyItemByLabel(db, "zomv agent certificate", &item), KPZKM_OK);
  EXPECT_STREQ(item->label, "zomv agent certificate");
  ASSERT_NE(item->privateKey, nullptr);
  EXPECT_GT(item->privateKey->length, 0);
  EXPECT_STREQ(item->certificate->subject->commonName, "1234567");
  KPZKM_FreeKeyItem(item);
  ASSERT_EQ(KPZKM_GetKeyItemByLabel(db, "Test Root CA", &item), KPZKM_OK);
  // An entry stored without a key has a NULL privateKey, which is how a CA certificate differs
  // from a personal one here.
  EXPECT_EQ(item->privateKey, nullptr);
  KPZKM_FreeKeyItem(item);
  EXPECT_EQ(KPZKM_GetKeyItemByLabel(db, "none", &item), KPZKM_ERR_LABEL_NOT_FOUND);
  // item still held the address of the entry just freed, so this shows that a failed lookup
  // overwrites it with NULL.
  EXPECT_EQ(item, nullptr);

  KPZKM_KEY_ITEM_LIST *chain = nullptr;
  ASSERT_EQ(KPZKM_GetKeyItemListByLabel(db, "zomv agent certificate", &chain), KPZKM_OK);
  std::vector<std::string> labels;
  for (KPZKM_KEY_ITEM_LIST *l = chain; l != nullptr; l = l->next) labels.push_back(l->item->label);
  // The chain starts with the entry asked for and goes on from each certificate to its issuer,
  // ending at the root; the unrelated CA is not in it.
  EXPECT_EQ(labels, (std::vector<std::string>{"zomv agent certificate", "Test Intermediate CA",
                                              "Test Root CA"}));
  KPZKM_FreeKeyItemList(chain);
  EXPECT_EQ(KPZKM_GetKeyItemListByLabel(db, "none", &chain), KPZKM_ERR_LABEL_NOT_FOUND);
}

TEST_F(KeyDbTest, ChainWithAnExpiredCertificate) {
  create();
  ASSERT_EQ(importClient("client-expired.p12", "expired"), KPZKM_OK);
  KPZKM_KEY_ITEM_LIST *chain = nullptr;
  // One expired certificate fails the whole lookup, and no partial list is handed out.
  EXPECT_EQ(KPZKM_GetKeyItemListByLabel(db, "expired", &chain), KPZKM_ERR_CHAIN_EXPIRED);
  EXPECT_EQ(chain, nullptr);
  // An issuer missing from the database ends the chain early.
  ASSERT_EQ(KPZKM_DeleteKey(db, "Test Intermediate CA"), KPZKM_OK);
  ASSERT_EQ(storeCa("server.pem", "server"), KPZKM_OK);
  ASSERT_EQ(KPZKM_GetKeyItemListByLabel(db, "server", &chain), KPZKM_OK);
  // The list holds the server certificate alone, and the call still succeeds: a short chain is not
  // an error, so callers must look at its end themselves.
  EXPECT_EQ(chain->next, nullptr);
  KPZKM_FreeKeyItemList(chain);
}

// Moves an entry between databases with different passwords: the key is decrypted with the source
// password, encrypted again with the target's, and put into the item before it is inserted.
TEST_F(KeyDbTest, PrivateCertificateMovesBetweenPasswords) {
  std::string sourcePath = dir + "/source.kdb";
  KPZKM_DB_HANDLE source = nullptr;
  ASSERT_EQ(KPZKM_CreateNewKeyDb(sourcePath.c_str(), "sourcepw", 0, &source), KPZKM_OK);
  ASSERT_EQ(KPZKM_ImportKeys(source, pkiFile("client.p12").c_str(), kP12Password, "agent"),
            KPZKM_OK);
  create();
  KPZKM_KEY_ITEM *item = nullptr;
  ASSERT_EQ(KPZKM_GetKeyItemByLabel(source, "agent", &item), KPZKM_OK);
  // Its key is encrypted under the source password, which this database cannot open.
  EXPECT_EQ(KPZKM_InsertKeyItem(db, item), KPZKM_ERR_BAD_PRIVATE_KEY);
  KPZKM_PRIVKEY_INFO_ITEM *plain = nullptr;
  EXPECT_EQ(KPZKM_GetPrivKeyInfoItemFromEPKIItem(item->privateKey, kDbPassword, &plain),
            KPZKM_ERR_BAD_PRIVATE_KEY);
  ASSERT_EQ(KPZKM_GetPrivKeyInfoItemFromEPKIItem(item->privateKey, "sourcepw", &plain), KPZKM_OK);
  KPZKM_EPKI_ITEM *reencrypted = nullptr;
  ASSERT_EQ(KPZKM_GetEPKIItemFromPrivateKey(plain, kDbPassword, &reencrypted), KPZKM_OK);
  std::string plainFile = dir + "/plain.der";
  qor::test::writeFile(plainFile, std::string(reinterpret_cast<char *>(plain->der),
                                               static_cast<size_t>(plain->length)));
  // openssl reads the decrypted bytes as an ordinary unencrypted key, and the equal public halves
  // show that it is the client's.
  EXPECT_EQ(openssl({"pkey", "-in", plainFile, "-inform", "DER", "-pubout"}),
            openssl({"pkey", "-in", pkiFile("client.key"), "-pubout"}));
  KPZKM_FreePrivKeyInfoItem(plain);
  // The item's own key is kept aside and put back before FreeKeyItem, so that each of the two
  // encrypted keys is freed once, by the call meant for it.
  KPZKM_EPKI_ITEM *own = item->privateKey;
  item->privateKey = reencrypted;
  EXPECT_EQ(KPZKM_InsertKeyItem(db, item), KPZKM_OK);
  EXPECT_EQ(KPZKM_InsertKeyItem(db, item), KPZKM_ERR_ALREADY_PRESENT);
  item->privateKey = own;
  KPZKM_FreeEPKIItem(reencrypted);
  KPZKM_FreeKeyItem(item);
  KPZKM_CloseKeyDb(&source);
  // The key is then read back from the file, which proves that the copy under the new password was
  // saved.
  reopen();
  ASSERT_EQ(KPZKM_GetKeyItemByLabel(db, "agent", &item), KPZKM_OK);
  EXPECT_EQ(KPZKM_GetPrivKeyInfoItemFromEPKIItem(item->privateKey, kDbPassword, &plain), KPZKM_OK);
  KPZKM_FreePrivKeyInfoItem(plain);
  KPZKM_FreeKeyItem(item);
}

TEST_F(KeyDbTest, InsertedCaUnderAnotherLabel) {
  create();
  ASSERT_EQ(importClient(), KPZKM_OK);
  KPZKM_KEY_ITEM *item = nullptr;
  ASSERT_EQ(KPZKM_GetKeyItemByLabel(db, "Test Root CA", &item), KPZKM_OK);
  char *own = item->label;
  char other[] = "ZOMV_Intermediate_m275/21/12M07_1";
  // Only the label differs from the stored entry, so the refusal shows that the certificate's
  // content decides. The label points at a local array and must be put back before the item is
  // freed.
  item->label = other;
  EXPECT_EQ(KPZKM_InsertKeyItem(db, item), KPZKM_ERR_ALREADY_PRESENT);
  item->label = own;
  KPZKM_FreeKeyItem(item);
  KPZKM_KEY_ITEM *client = nullptr;
  ASSERT_EQ(KPZKM_GetKeyItemByLabel(db, "zomv agent certificate", &client), KPZKM_OK);
  std::vector<unsigned char> der = derOf(pkiFile("server.pem"));
  KPZKM_CERT_ITEM *cert = client->certificate;
  KPZKM_CERT_ITEM serverItem;
  KPZKM_InitCertItem(&serverItem);
  ASSERT_EQ(KPZKM_ExtractCertItem(der.data(), static_cast<int>(der.size()), &serverItem), KPZKM_OK);
  // Neither this certificate nor the label below is in the database yet, so the mismatched key is
  // the one reason left for a refusal.
  client->certificate = &serverItem;  // a key that is not this certificate's
  char label[] = "mismatch";
  own = client->label;
  client->label = label;
  EXPECT_EQ(KPZKM_InsertKeyItem(db, client), KPZKM_ERR_BAD_PRIVATE_KEY);
  // Both borrowed pointers are put back first: the label is a local array, and the certificate
  // belongs to serverItem, which is freed on its own.
  client->label = own;
  client->certificate = cert;
  KPZKM_FreeCertItem(&serverItem);
  KPZKM_FreeKeyItem(client);
}

TEST_F(KeyDbTest, Pkcs12ImportCodes) {
  create();
  EXPECT_EQ(KPZKM_ImportKeys(db, pkiFile("client.p12").c_str(), "wrong", "a"),
            KPZKM_ERR_WRONG_PASSWORD);
  EXPECT_EQ(KPZKM_ImportKeys(db, pkiFile("client.pem").c_str(), kP12Password, "a"),
            KPZKM_ERR_BAD_FORMAT);
  EXPECT_EQ(KPZKM_ImportKeys(db, (dir + "/none.p12").c_str(), kP12Password, "a"),
            KPZKM_ERR_FILE_NOT_FOUND);
  ASSERT_EQ(storeCa("other-ca.pem", "taken"), KPZKM_OK);
  EXPECT_EQ(importClient("client.p12", "taken"), KPZKM_ERR_LABEL_EXISTS);
  // A refused import adds nothing at all, not even the CA certificates that came with it in the
  // file.
  EXPECT_EQ(labelsOf(db), std::vector<std::string>{"taken"});
  ASSERT_EQ(importClient(), KPZKM_OK);
  // The label is free this time, but the client certificate is already stored, and that decides.
  EXPECT_EQ(importClient("client.p12", "again"), KPZKM_ERR_ALREADY_PRESENT);
  // The expired twin shares the chain: only its own certificate is new.
  ASSERT_EQ(importClient("client-expired.p12", "expired"), KPZKM_OK);
  // The five are the CA stored first, the client, the intermediate, the root and the expired
  // certificate.
  EXPECT_EQ(labelsOf(db).size(), 5u);
}

}  // namespace
}  // namespace kpz::test
