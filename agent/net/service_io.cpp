// Request writers and reply readers of the services the agent uses.
//
// Service 8 reply:   name=value lines (not decoded), then the control line.
// Service 12 reply:  the control line alone, or: the installer's arguments, "<files>", one file
//                    name per line, "</files>", the response-file name, the response-file text
//                    (each escaped), then the control line.
// Service 26 reply:  the file's lines, then the control line.
#include <string.h>

#include <memory>
#include <string>

#include "agent/common/trace/trace.h"
#include "agent/net/download_file.h"
#include "agent/net/service_io.h"
#include "agent/net/services.h"
#include "agent/net/xvt_text.h"

namespace {

constexpr char kDestinationPathKey[] = "fileDestinationPath";
constexpr char kFilesTable[] = "files";

using BufferPtr = std::unique_ptr<StringBuffer, void (*)(StringBuffer *)>;

BufferPtr newLineBuffer() { return BufferPtr(newStringBuffer(kLineBufferChunk), freeStringBuffer); }

// Copies at most size - 1 bytes of the buffer's text and the NUL.
void copyCut(char *out, size_t size, const StringBuffer *buf) {
  size_t n = static_cast<size_t>(buf->size) < size - 1 ? static_cast<size_t>(buf->size) : size - 1;
  memcpy(out, buf->data, n);
  out[n] = '\0';
}

int writePropLines(Stream *out, PropList *list) {
  if (list == nullptr) return XVT_OK;
  for (PropEntry *e = static_cast<PropEntry *>(getNext(list, nullptr)); e != nullptr;
       e = static_cast<PropEntry *>(getNext(list, e))) {
    std::string line = std::string(e->name) + "=" + e->value;
    if (line.size() > kRequestLineSize - 1) line.resize(kRequestLineSize - 1);
    if (writeLineEncoded(out, line.c_str()) < 0) return XVT_IO_ERROR;
  }
  return XVT_OK;
}

// The next line decoded into out (cut to size - 1); XVT_OK or XVT_DATA_FORMAT_ERROR.
int readDecodedInto(Stream *in, StringBuffer *line, char *out, size_t size) {
  if (!readLineEncoded(in, line)) return XVT_DATA_FORMAT_ERROR;
  copyCut(out, size, line);
  return XVT_OK;
}

}  // namespace

int sendGenericData(Stream *out, void *propList) {
  return writePropLines(out, static_cast<PropList *>(propList));
}

int sendSelfUpdateData(Stream *out, void *propListPointer) {
  PropList **list = static_cast<PropList **>(propListPointer);
  return writePropLines(out, list == nullptr ? nullptr : *list);
}

int receiveGenericData(Stream *in, void *propList, StringBuffer *line) {
  PropList *list = static_cast<PropList *>(propList);
  if (line == nullptr || list == nullptr) return XVT_INTERNAL_ERROR;
  for (int count = 0;; ++count) {
    if (!gotLine(fetchLine(in, line), line)) return XVT_DATA_FORMAT_ERROR;
    // The control line ends the list even when its text holds an '='.
    if (isControlLine(line->data)) return XVT_OK;
    char *name, *value;
    if (count >= kNetListEntriesMax || parselnStrict(line->data, &name, &value) != 0)
      return XVT_DATA_FORMAT_ERROR;
    if (addPropToList(&list, name, value) != 0) return XVT_PROCESSING_ERROR;
  }
}

int receiveSelfUpdateData(Stream *in, void *selfUpdateReply, StringBuffer *line) {
  SelfUpdateReply *reply = static_cast<SelfUpdateReply *>(selfUpdateReply);
  if (reply == nullptr || line == nullptr) return XVT_INTERNAL_ERROR;
  if (isControlLine(line->data)) {
    copyCut(reply->controlLine, sizeof reply->controlLine, line);
    reply->firstLine[0] = '\0';
    return XVT_OK;
  }
  reply->controlLine[0] = '\0';
  if (decodeXvtBuffer(line) < 0) return XVT_DATA_FORMAT_ERROR;
  copyCut(reply->firstLine, sizeof reply->firstLine, line);
  BufferPtr next = newLineBuffer();
  if (next == nullptr) return XVT_INTERNAL_ERROR;
  if (!readLineEncoded(in, next.get()) || !parseStartTable(next.get(), kFilesTable))
    return XVT_DATA_FORMAT_ERROR;
  for (int count = 0;; ++count) {
    if (!readLineEncoded(in, next.get())) return XVT_DATA_FORMAT_ERROR;
    if (parseEndTable(next.get(), kFilesTable)) break;
    if (count >= kNetListEntriesMax) return XVT_DATA_FORMAT_ERROR;
    char name[kSelfUpdateFileNameSize];
    copyCut(name, sizeof name, next.get());
    if (reply->files == nullptr || append(reply->files, name) != 0) return XVT_INTERNAL_ERROR;
  }
  int rc = readDecodedInto(in, next.get(), reply->responseFileName, sizeof reply->responseFileName);
  if (rc != XVT_OK) return rc;
  // An empty text is a valid, empty response file.
  return readDecodedInto(in, next.get(), reply->responseFileText, sizeof reply->responseFileText);
}

int receiveDownloadFileData(Stream *in, void *propList, StringBuffer *line) {
  const char *path =
      propList == nullptr ? nullptr : getPropValueNoTrace(static_cast<PropList *>(propList),
                                                          kDestinationPathKey);
  if (path == nullptr) {
    ZYL_ERROR(TRACE_NETWORK,
              "Cannot get FILE_DESTINATION_PATH for downloaded file. Internal error!");
    return XVT_INTERNAL_ERROR;
  }
  if (zylWriteStreamToFile(path, in, line) != 0) {
    ZYL_ERROR(TRACE_NETWORK, "Cannot save downloaded file to disk.");
    return XVT_INTERNAL_ERROR;
  }
  return XVT_OK;
}

int zylWriteStreamToFile(const char *path, Stream *stream, StringBuffer *line) {
  if (line == nullptr) return XVT_INTERNAL_ERROR;
  DownloadFile file;
  if (!file.open(path)) {
    ZYL_ERROR(TRACE_NETWORK, "ERROR - Couldn't open file %s for saving (errno=)", path);
    return XVT_INTERNAL_ERROR;
  }
  for (;;) {
    int32_t rc = fetchLine(stream, line);
    if (isControlLine(line->data)) break;
    if (rc <= 0) return XVT_OK;  // no control line: the copy is dropped, the caller sees why
    if (!file.write(line->data, line->size) || !file.write("\n", 1)) {
      ZYL_ERROR(TRACE_NETWORK, "ERROR - Saving %s, retval %d", path, static_cast<int>(XVT_INTERNAL_ERROR));
      return XVT_INTERNAL_ERROR;
    }
  }
  if (!file.commit()) {
    ZYL_ERROR(TRACE_NETWORK, "ERROR - Saving %s, retval %d", path, static_cast<int>(XVT_INTERNAL_ERROR));
    return XVT_INTERNAL_ERROR;
  }
  ZYL_TRACE_MIN(TRACE_NETWORK, "OK - Wrote %d bytes from stream to output file %s",
                static_cast<int>(file.written()), path);
  return XVT_OK;
}
