// Fuzz target: key database files (certificate drops reach the agent from the server) and
// Base64 certificate files, read through the key-management library.
//
// A drop's integrity check is keyed with a password the server knows as well, so a hostile drop
// passes it: besides the input as it is, whatever PKCS #12 structure the input holds is opened
// again with a fresh check under that password, which takes the fuzzer on to the bags.
#include <kpzkit/kpzkm.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <stdint.h>
#include <stdio.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>

namespace {

constexpr char kPassword[] = "quvbarn";

// The bytes as a file in memory; its descriptor (and path), or -1.
int memoryFile(const void *data, size_t size, std::string &path) {
  int fd = memfd_create("keydb", MFD_CLOEXEC);
  if (fd < 0) return -1;
  if (write(fd, data, size) != static_cast<ssize_t>(size)) {
    close(fd);
    return -1;
  }
  path = "/proc/self/fd/" + std::to_string(fd);
  return fd;
}

void readDatabase(const std::string &path) {
  KPZKM_DB_HANDLE db = nullptr;
  if (KPZKM_OpenKeyDb(path.c_str(), kPassword, &db) != KPZKM_OK) return;
  KPZKM_LABEL_LIST *labels = nullptr;
  if (KPZKM_GetKeyDbLabelList(db, &labels) == KPZKM_OK) {
    for (KPZKM_LABEL_LIST *l = labels; l != nullptr; l = l->next) {
      KPZKM_KEY_ITEM *item = nullptr;
      if (KPZKM_GetKeyItemByLabel(db, l->label, &item) == KPZKM_OK) KPZKM_FreeKeyItem(item);
      KPZKM_KEY_ITEM_LIST *chain = nullptr;
      if (KPZKM_GetKeyItemListByLabel(db, l->label, &chain) == KPZKM_OK)
        KPZKM_FreeKeyItemList(chain);
    }
    KPZKM_FreeLabelList(labels);
  }
  KPZKM_CloseKeyDb(&db);
}

// The input's PKCS #12 structure with its integrity check made anew, as a file; or -1.
int remacced(const uint8_t *data, size_t size, std::string &path) {
  const unsigned char *p = data;
  PKCS12 *p12 = d2i_PKCS12(nullptr, &p, static_cast<long>(size));
  int fd = -1;
  unsigned char *der = nullptr;
  int length = 0;
  // One round: the fuzzer wants many inputs a second, not a strong key.
  if (p12 != nullptr &&
      PKCS12_set_mac(p12, kPassword, -1, nullptr, 0, 1, EVP_sha256()) == 1 &&
      (length = i2d_PKCS12(p12, &der)) > 0)
    fd = memoryFile(der, static_cast<size_t>(length), path);
  OPENSSL_free(der);
  PKCS12_free(p12);
  ERR_clear_error();
  return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const bool initialised = KPZKM_Init() == KPZKM_OK;
  if (!initialised) return 0;
  std::string path;
  int fd = memoryFile(data, size, path);
  if (fd < 0) return 0;
  readDatabase(path);
  unsigned char *der = nullptr;
  int length = 0;
  if (KPZKM_Base64DecodeFileToBuf(path.c_str(), &der, &length) == KPZKM_OK) {
    KPZKM_CERT_ITEM item;
    KPZKM_InitCertItem(&item);
    if (KPZKM_ExtractCertItem(der, length, &item) == KPZKM_OK) KPZKM_FreeCertItem(&item);
    KPZKM_Free(der);
  }
  close(fd);
  std::string again;
  int other = remacced(data, size, again);
  if (other >= 0) {
    readDatabase(again);
    close(other);
  }
  return 0;
}
