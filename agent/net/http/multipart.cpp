// Multipart framing of uploads and the file parts of upload bodies.
#include "agent/net/http/multipart.h"

#include <string.h>

#include <string>

#include "agent/net/http/http_body.h"
#include "agent/net/http/http_connection.h"
#include "agent/net/xvt_text.h"

namespace {

// Writes a multipart body onto a stream piece by piece, each piece built from CR LF text lines. A
// body opens with one first part, goes on with further parts that each begin by closing the data
// before them, and finishes with a closing delimiter. The two list functions run the later steps
// for a list of files and write that closing delimiter themselves, so a caller starts the first
// part, writes its lines and then calls one of them once.
constexpr char kPlainText[] = "text/plain";
constexpr char kRequestOk[] = "<request:ok>";

bool line(Stream *out, const std::string &text) { return writeLine(out, text.c_str()) >= 0; }

bool contentTypeLine(Stream *out, const char *type) {
  return line(out, std::string("Content-Type: ") + type);
}

// The empty line that ends the previous part's data, and a delimiter line.
bool delimiter(Stream *out) { return line(out, "") && line(out, kMultipartBoundary); }

}  // namespace

int startFirstMultipartBody(Stream *out, const char *type) {
  // No empty line comes first here, because no earlier part's data has to be ended.
  return line(out, kMultipartBoundary) && contentTypeLine(out, type) && line(out, "") ? 1 : -1;
}

int startNextMultipartBody(Stream *out, const char *name, const char *filename, const char *type) {
  if (!delimiter(out)) return -1;
  // The delimiter is already on the stream when names are refused, so after -1 the body cannot be
  // continued.
  if (strlen(name) + strlen(filename) > static_cast<size_t>(kMultipartNamesMax)) return -1;
  std::string disposition = std::string("Content-Disposition: form-data; name=\"") + name +
                            "\"; filename=\"" + filename + "\"";
  return line(out, disposition) && contentTypeLine(out, type) && line(out, "") ? 1 : -1;
}

int startNextXvtBody(Stream *out) {
  return delimiter(out) && contentTypeLine(out, kPlainText) && line(out, "") ? 1 : -1;
}

int endMultipartBody(Stream *out) {
  return line(out, "") && line(out, std::string(kMultipartBoundary) + "--") ? 1 : -1;
}

int processMultipartContent(Stream *out, List *files) {
  for (UploadFileEntry *e = static_cast<UploadFileEntry *>(getNext(files, nullptr)); e != nullptr;
       e = static_cast<UploadFileEntry *>(getNext(files, e))) {
    // An entry with contentType "text/xml", partName "HW Scan" and fileName "a.xml" gives
    // name="text/xml", filename="HW Scan" and Content-Type: a.xml. processRemoteInventoryFile
    // passes the same three fields in the plain order of name, file name and type.
    if (startNextMultipartBody(out, e->contentType, e->partName, e->fileName) != 1 ||
        appendFileToStream(out, e->path) != 0)
      return -1;
  }
  return endMultipartBody(out);
}

int processRemoteInventoryFile(Stream *out, List *files) {
  for (UploadFileEntry *e = static_cast<UploadFileEntry *>(getNext(files, nullptr)); e != nullptr;
       e = static_cast<UploadFileEntry *>(getNext(files, e))) {
    // The protocol part names the file; its number and texts carry no further data here.
    if (startNextXvtBody(out) != 1 || writeLineEncoded(out, e->fileName) < 0 ||
        writeLine(out, "0") < 0 || writeLineEncoded(out, e->partName) < 0 ||
        writeLineEncoded(out, e->contentType) < 0 || writeLineEncoded(out, "") < 0 ||
        writeLine(out, kRequestOk) < 0 ||
        startNextMultipartBody(out, e->partName, e->fileName, e->contentType) != 1 ||
        appendFileToStream(out, e->path) != 0)
      return -1;
  }
  return endMultipartBody(out);
}
