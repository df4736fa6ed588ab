// Fuzz target: every reply reader and the control-line parser over the same bytes, delivered
// through an in-memory Stream in pieces. Readers must end with a result code of their table,
// keep their records within their slots and leave a line within the ceiling.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "agent/net/service_io.h"
#include "agent/net/tests/net_test_support.h"
#include "agent/net/services.h"
#include "agent/net/xvt_text.h"

namespace {

void check(bool ok) {
  if (!ok) abort();
}

bool knownResult(int rc) {
  return rc == XVT_OK || rc == XVT_DATA_FORMAT_ERROR || rc == XVT_INTERNAL_ERROR ||
         rc == XVT_PROCESSING_ERROR || rc == XVT_CATALOG_NOT_NEWER;
}

// Runs one reader as service execution does and then parses the control line it leaves.
void runReader(int service, const uint8_t *data, size_t size) {
  qor::test::FakeStream fake;
  qor::test::feed(fake, std::string(reinterpret_cast<const char *>(data), size), 1 + size % 7);
  Stream &in = *fake.stream();
  StringBuffer *line = newStringBuffer(kLineBufferChunk);
  check(line != nullptr);
  if (service != SERVICE_DOWNLOAD_PARAMETERS) (void)fetchLine(&in, line);
  ServiceReader reader;
  getReceiveFunction(service, &reader);
  int rc = XVT_INTERNAL_ERROR;
  if (service == SERVICE_DOWNLOAD_PARAMETERS) {
    PropList *list = createList(sizeof(PropEntry));
    rc = reader(&in, list, line);
    check(entries(list) <= kNetListEntriesMax);
    deletePropList(list);
  } else if (service == SERVICE_SELF_UPDATE) {
    SelfUpdateReply r{};
    r.files = createList(kSelfUpdateFileNameSize);
    rc = reader(&in, &r, line);
    check(strlen(r.firstLine) < sizeof r.firstLine && strlen(r.controlLine) < sizeof r.controlLine);
    check(strlen(r.responseFileName) < sizeof r.responseFileName);
    check(strlen(r.responseFileText) < sizeof r.responseFileText);
    check(entries(r.files) <= kNetListEntriesMax);
    deleteList(r.files);
  } else if (service == SERVICE_DOWNLOAD_CATALOG) {
    DownloadCatalogReply r{};
    r.components = createList(sizeof(CatalogComponent));
    r.signatures = createList(sizeof(CatalogSignature));
    rc = reader(&in, &r, line);
    freeDownloadCatalogReply(&r);
  } else {
    List *files = createList(sizeof(RemoteInventoryFile));
    rc = reader(&in, files, line);
    deleteList(files);
  }
  check(knownResult(rc));
  check(line->size <= kNetLineMax && line->data[line->size] == '\0');
  ServiceResult result;
  if (parseServiceControlData(line, &result) == 1) {
    check(strlen(result.text) < sizeof result.text && result.path[0] == '\0');
    check(isControlLine(line->data));
  }
  freeStringBuffer(line);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  for (int service : {SERVICE_DOWNLOAD_PARAMETERS, SERVICE_SELF_UPDATE, SERVICE_DOWNLOAD_CATALOG,
                      SERVICE_DOWNLOAD_REMOTE_INVENTORY})
    runReader(service, data, size);
  return 0;
}
