// Fuzz target: key database files (certificate drops reach the agent from the server) and
// Base64 certificate files, read through the key-management library.
#include <kpzkit/kpzkm.h>
#include <stdint.h>
#include <stdio.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const bool initialised = KPZKM_Init() == KPZKM_OK;
  if (!initialised) return 0;
  int fd = memfd_create("keydb", MFD_CLOEXEC);
  if (fd < 0) return 0;
  if (write(fd, data, size) != static_cast<ssize_t>(size)) {
    close(fd);
    return 0;
  }
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  KPZKM_DB_HANDLE db = nullptr;
  if (KPZKM_OpenKeyDb(path.c_str(), "quvbarn", &db) == KPZKM_OK) {
    KPZKM_LABEL_LIST *labels = nullptr;
    if (KPZKM_GetKeyDbLabelList(db, &labels) == KPZKM_OK) {
      for (KPZKM_LABEL_LIST *l = labels; l != nullptr; l = l->next) {
        KPZKM_KEY_ITEM_LIST *chain = nullptr;
        if (KPZKM_GetKeyItemListByLabel(db, l->label, &chain) == KPZKM_OK)
          KPZKM_FreeKeyItemList(chain);
      }
      KPZKM_FreeLabelList(labels);
    }
    KPZKM_CloseKeyDb(&db);
  }
  unsigned char *der = nullptr;
  int length = 0;
  if (KPZKM_Base64DecodeFileToBuf(path.c_str(), &der, &length) == KPZKM_OK) {
    KPZKM_CERT_ITEM item;
    KPZKM_InitCertItem(&item);
    if (KPZKM_ExtractCertItem(der, length, &item) == KPZKM_OK) KPZKM_FreeCertItem(&item);
    KPZKM_Free(der);
  }
  close(fd);
  return 0;
}
