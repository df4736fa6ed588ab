// Writers and readers of the services that no agent operation requests. Numbers are decimal,
// texts escaped, and '|' separates the fields of a line.
//
// Service 3 reply: an int line; the catalogue timestamp; "<components>" rows id|int|int|int
// "</components>"; "<files>" rows id|name|size|int|int|text|text|ids "</files>" (ids: 64-bit
// numbers separated by single blanks, a lone blank for none); a last 64-bit line.
// Service 23 reply: "<inventoryFiles>" rows name|text|text|number "</inventoryFiles>".
#include <stdlib.h>
#include <string.h>

#include <string>

#include "agent/common/trace/trace.h"
#include "agent/net/service_io.h"
#include "agent/net/services.h"
#include "agent/net/xvt_text.h"

namespace {

// Turns request records into protocol lines and parses reply lines back into list elements. The
// senders chain pieces through one LineWriter and take their result code from it at the end. The
// receivers are entered with the reply's first line already in the buffer and fetch every later
// line into that same buffer, so a line must be fully parsed before the next fetch. Tables pass
// through readTable, which gives each row to a parser that splits it in place and only then
// decodes its text fields. Id arrays allocated while parsing a catalogue stay with the signature
// list until freeDownloadCatalogReply.
constexpr char kComponentsTable[] = "components";
constexpr char kFilesTable[] = "files";
constexpr char kInventoryFilesTable[] = "inventoryFiles";
constexpr char kOfflineStart[] = "<offline_request>";
constexpr char kOfflineEnd[] = "</offline_request>";
constexpr char kInventoryStart[] = "<inventory_records>";
constexpr char kInventoryEnd[] = "</inventory_records>";
constexpr char kRemoteStart[] = "<remoteInventories>";
constexpr char kRemoteEnd[] = "</remoteInventories>";
constexpr char kSep = '|';

// Builds one request line piece by piece; the first failed write sticks.
class LineWriter {
 public:
  explicit LineWriter(Stream *out) : out_(out) {}
  // A null text is how the senders express an absent value, which the request records define as
  // "&nil;" on the wire.
  LineWriter &text(const char *t) { return put(writeChunkEncoded(out_, t)); }
  LineWriter &raw(const std::string &t) { return put(writeLine(out_, t.c_str())); }
  LineWriter &number(zyl_int64 v) { return field(std::to_string(v)); }
  LineWriter &unsignedNumber(uint64_t v) { return field(std::to_string(v)); }
  LineWriter &millis(int32_t seconds) {
    // Appending three zeros as text avoids a 32-bit multiplication: 3000000 seconds would overflow
    // as milliseconds but is written "3000000000". Zero is handled apart so that it stays "0" and
    // does not become "0000".
    return field(seconds == 0 ? "0" : std::to_string(seconds) + "000");
  }
  LineWriter &sep() { return field(std::string(1, kSep)); }
  LineWriter &end() { return field("\r\n"); }
  // Nothing clears failed_, so a whole request can be chained without checks and judged once here.
  int result() const { return failed_ ? XVT_IO_ERROR : XVT_OK; }

 private:
  LineWriter &field(const std::string &t) {
    // A short write counts as a failure too, since the rest of the piece is not retried. After a
    // failure this sends no further separators, numbers or line ends.
    if (!failed_ && out_->write(out_->impl, t.data(), static_cast<int32_t>(t.size()), 0) !=
                        static_cast<int32_t>(t.size()))
      failed_ = true;
    return *this;
  }
  LineWriter &put(int32_t rc) {
    if (rc < 0) failed_ = true;
    return *this;
  }
  // Borrowed from the caller; the writer neither closes nor frees it.
  Stream *out_;
  bool failed_ = false;
};

template <class T>
T *next(List *list, T *element) {
  return static_cast<T *>(getNext(list, element));
}

// An escaped field decoded in place into out (size bytes). "&nil;" is allowed only where
// present is given (it then receives 0). False for a decoding error or a text that does not fit.
bool decodeField(char *field, char *out, size_t size, int *present = nullptr) {
  char *text = field;
  // The decoder moves the local pointer, and a null afterwards marks the absent value, as opposed
  // to an empty text.
  if (decodeXvtToken(&text, static_cast<int32_t>(strlen(field))) < 0) return false;
  if (present != nullptr) *present = text != nullptr;
  if (text == nullptr) {
    out[0] = '\0';
    return present != nullptr;
  }
  size_t n = strlen(text);
  // An over-long text is refused, not cut: a 256-byte field takes 255 bytes and the NUL, and 256
  // bytes of text fail the row.
  if (n >= size) return false;
  memcpy(out, text, n + 1);
  return true;
}

bool toInt(const char *t, int *v) { return stringToInt(t, v) == 1; }
bool toInt64(const char *t, zyl_int64 *v) { return stringToZylInt64(t, v) == 1; }

// The next line into buf; false at the end of the reply or for an over-long line.
bool nextLine(Stream *in, StringBuffer *buf) { return gotLine(fetchLine(in, buf), buf); }

// A row "12|1|2|3" gives id 12 and fields 1, 2, 3; a missing, extra or empty field fails the whole
// row.
bool parseComponent(char *line, CatalogComponent *c) {
  char *f[4];
  return tokenizeBuffer(line, kSep, f, 4) && toInt64(f[0], &c->id) && toInt(f[1], &c->fields[0]) &&
         toInt(f[2], &c->fields[1]) && toInt(f[3], &c->fields[2]);
}

// On failure the signature owns nothing: componentIds is null and the count 0. readTable relies on
// this, because it does not call dropRow for a row that failed to parse.
bool parseIds(char *text, CatalogSignature *s) {
  s->componentIds = nullptr;
  s->componentIdCount = 0;
  if (strcmp(text, " ") == 0) return true;
  char *f[kCatalogFileIdsMax];
  int count = 1;
  // One more field than there are blanks: "5 7 9" has two blanks, so count is 3. A doubled blank
  // raises the count as well, but tokenizeBuffer then rejects the empty field.
  for (const char *p = text; *p; ++p) count += *p == ' ';
  // The limit must be tested first, because f has room for only kCatalogFileIdsMax pointers.
  if (count > kCatalogFileIdsMax || !tokenizeBuffer(text, ' ', f, count)) return false;
  s->componentIds = static_cast<zyl_int64 *>(malloc(sizeof(zyl_int64) * count));
  if (s->componentIds == nullptr) return false;
  for (int i = 0; i < count; ++i)
    if (!toInt64(f[i], &s->componentIds[i])) {
      free(s->componentIds);
      s->componentIds = nullptr;
      return false;
    }
  // Set only after every number has converted, so a non-zero count always goes with a complete
  // array.
  s->componentIdCount = count;
  return true;
}

// Splitting comes before decoding, so a '|' that appears through decoding stays inside its text.
// parseIds must remain the last step: it allocates, and a check failing after it would leave the
// array without an owner.
bool parseSignature(char *line, CatalogSignature *s) {
  char *f[8];
  return tokenizeBuffer(line, kSep, f, 8) && toInt64(f[0], &s->id) &&
         decodeField(f[1], s->name, sizeof s->name) && toInt64(f[2], &s->size) &&
         toInt(f[3], &s->fields[0]) && toInt(f[4], &s->fields[1]) &&
         decodeField(f[5], s->texts[0], sizeof s->texts[0], &s->hasText[0]) &&
         decodeField(f[6], s->texts[1], sizeof s->texts[1], &s->hasText[1]) && parseIds(f[7], s);
}

// What a parsed row owns, freed when the row cannot be kept.
template <class T>
void dropRow(T *) {}
// Overload resolution prefers this to the empty template for a CatalogSignature. A new row type
// that owns memory needs its own overload, declared before readTable.
void dropRow(CatalogSignature *s) { free(s->componentIds); }

// Reads the rows of a table whose start tag is in buf up to its end tag; each row parsed into
// a T and appended. The table's XvtResultCode.
template <class T, bool (*parse)(char *, T *)>
int readTable(Stream *in, StringBuffer *buf, const char *table, List *list, int *count) {
  if (!parseStartTable(buf, table)) return XVT_DATA_FORMAT_ERROR;
  for (*count = 0;; ++*count) {
    if (!nextLine(in, buf)) return XVT_DATA_FORMAT_ERROR;
    if (parseEndTable(buf, table)) return XVT_OK;
    // Zeroed for each row, so no value carries over from the row before.
    T row{};
    // The end tag is checked earlier, so exactly 10000 rows are accepted and a 10001st is refused
    // before it is parsed or allocates anything.
    if (*count >= kNetListEntriesMax || !parse(buf->data, &row)) return XVT_DATA_FORMAT_ERROR;
    // Once appended, what the row owns belongs to the list. Rows added before a later error stay
    // there for the caller to free.
    if (append(list, &row) != 0) {
      dropRow(&row);
      return XVT_PROCESSING_ERROR;
    }
  }
}

}  // namespace

// With count 2, "a|b" yields "a" and "b", while "a", "a||b" and "a|b|c" return 0. The fields point
// into line, so they last only as long as its contents, and a failed call may already have
// replaced some separators with NULs.
int tokenizeBuffer(char *line, char sep, char **fields, int count) {
  int n = 0;
  char *start = line;
  for (char *p = line;; ++p) {
    if (*p != sep && *p != '\0') continue;
    // The n == count test also keeps the next store within the caller's array.
    if (p == start || n == count) return 0;  // an empty field, or one too many
    fields[n++] = start;
    // Tested before the separator is overwritten, so the NULs written here never end the scan
    // early.
    if (*p == '\0') break;
    *p = '\0';
    start = p + 1;
  }
  return n == count;
}

// The id arrays go first, since they are reachable only through the list elements. Both pointers
// end up null, which makes a second call harmless; the reply record itself stays the caller's.
void freeDownloadCatalogReply(DownloadCatalogReply *reply) {
  if (reply->signatures != nullptr) {
    for (CatalogSignature *s = next<CatalogSignature>(reply->signatures, nullptr); s != nullptr;
         s = next(reply->signatures, s))
      free(s->componentIds);
    deleteList(reply->signatures);
  }
  if (reply->components != nullptr) deleteList(reply->components);
  reply->signatures = reply->components = nullptr;
}

// Sends three lines: name, number, value. The name goes through writeLine, not through the
// encoding writer used for row texts.
int sendDownloadCatalogData(Stream *out, void *data) {
  const DownloadCatalogRequest *r = static_cast<const DownloadCatalogRequest *>(data);
  return LineWriter(out).raw(r->name).raw(std::to_string(r->number)).raw(std::to_string(r->value))
      .result();
}

int receiveDownloadCatalogData(Stream *in, void *data, StringBuffer *line) {
  DownloadCatalogReply *reply = static_cast<DownloadCatalogReply *>(data);
  if (reply == nullptr || line == nullptr || reply->components == nullptr ||
      reply->signatures == nullptr)
    return XVT_INTERNAL_ERROR;
  zyl_int64 timestamp;
  if (!toInt(line->data, &reply->first) || !nextLine(in, line) || !toInt64(line->data, &timestamp))
    return XVT_DATA_FORMAT_ERROR;
  // Equal counts as not newer: with 100 cached, a received 100 stops here and 101 goes on. The
  // cached value is kept and the tables are left unread.
  if (timestamp <= reply->timestamp) {
    ZYL_ERROR(TRACE_NETWORK,
              "Catalog timestamp mismatch because new timestamp is: %lu and the one saved in "
              "cache is: %lu",
              static_cast<long>(timestamp), static_cast<long>(reply->timestamp));
    return XVT_CATALOG_NOT_NEWER;
  }
  reply->timestamp = timestamp;
  int count = 0;
  if (!nextLine(in, line)) return XVT_DATA_FORMAT_ERROR;
  int rc = readTable<CatalogComponent, parseComponent>(in, line, kComponentsTable,
                                                       reply->components, &count);
  if (rc != XVT_OK) return rc;
  ZYL_TRACE_MIN(TRACE_NETWORK, "Download catalog: %d components successfully parsed ", count);
  // readTable stops with the end tag in line, so the next table's start tag has to be fetched
  // first.
  if (!nextLine(in, line)) return XVT_DATA_FORMAT_ERROR;
  rc = readTable<CatalogSignature, parseSignature>(in, line, kFilesTable, reply->signatures,
                                                         &count);
  if (rc != XVT_OK) return rc;
  ZYL_TRACE_MIN(TRACE_NETWORK, "Download catalog: %d signatures successfully parsed ", count);
  if (!nextLine(in, line) || !toInt64(line->data, &reply->last)) return XVT_DATA_FORMAT_ERROR;
  return XVT_OK;
}

// Each entry becomes one row name|first|from|to|second|third, with both times in milliseconds.
int sendRequestOfflineLicenseData(Stream *out, void *data) {
  const OfflineLicenseRequest *r = static_cast<const OfflineLicenseRequest *>(data);
  LineWriter w(out);
  w.raw(std::to_string(r->number)).raw(kOfflineStart);
  for (OfflineLicenseEntry *e = next<OfflineLicenseEntry>(r->entries, nullptr); e != nullptr;
       e = next(r->entries, e)) {
    w.text(e->name).sep().unsignedNumber(e->first).sep().millis(e->fromSeconds).sep();
    w.millis(e->toSeconds).sep().unsignedNumber(e->second).sep();
    if (e->hasThird)
      w.unsignedNumber(e->third);
    else
      w.text(nullptr);
    w.end();
  }
  return w.raw(kOfflineEnd).result();
}

// Three number lines precede the records, each a row id|name|value|size|kind. A missing name or
// value still takes its place, so the later fields keep their positions.
int sendUploadInventoryData(Stream *out, void *data) {
  const UploadInventoryRequest *r = static_cast<const UploadInventoryRequest *>(data);
  LineWriter w(out);
  for (zyl_int64 n : r->numbers) w.raw(std::to_string(n));
  w.raw(kInventoryStart);
  for (InventoryRecord *e = next<InventoryRecord>(r->records, nullptr); e != nullptr;
       e = next(r->records, e)) {
    w.unsignedNumber(e->id).sep().text(e->hasName ? e->name : nullptr).sep();
    if (e->hasValue)
      w.unsignedNumber(e->value);
    else
      w.text(nullptr);
    w.sep().unsignedNumber(e->size).sep().number(e->kind).end();
  }
  return w.raw(kInventoryEnd).result();
}

int sendUploadHwScanData(Stream *out, void *data) {
  return LineWriter(out).raw(std::to_string(static_cast<UploadHwScanRequest *>(data)->number))
      .result();
}

// The data is the list itself, not a record holding one.
int sendDownloadRemoteInventoryData(Stream *out, void *data) {
  List *list = static_cast<List *>(data);
  LineWriter w(out);
  w.raw(kRemoteStart);
  for (RemoteInventoryQuery *q = next<RemoteInventoryQuery>(list, nullptr); q != nullptr;
       q = next(list, q))
    w.text(q->first).sep().text(q->second).sep().number(q->number).end();
  return w.raw(kRemoteEnd).result();
}

namespace {

// No present flag is passed, so "&nil;" in any of the three texts fails the row.
bool parseRemoteFile(char *line, RemoteInventoryFile *f) {
  char *x[4];
  return tokenizeBuffer(line, kSep, x, 4) && decodeField(x[0], f->name, sizeof f->name) &&
         decodeField(x[1], f->first, sizeof f->first) &&
         decodeField(x[2], f->second, sizeof f->second) && toInt64(x[3], &f->number);
}

}  // namespace

int receiveDownloadRemoteInventoryData(Stream *in, void *data, StringBuffer *line) {
  List *list = static_cast<List *>(data);
  if (list == nullptr || line == nullptr) return XVT_INTERNAL_ERROR;
  // Only this first line is decoded whole, before it is compared with the start tag. Rows are
  // fetched undecoded and their texts decoded after the split.
  if (decodeXvtBuffer(line) < 0) return XVT_DATA_FORMAT_ERROR;
  int count = 0;
  return readTable<RemoteInventoryFile, parseRemoteFile>(in, line, kInventoryFilesTable, list,
                                                         &count);
}
