// Request writers and reply readers of the services, with their request and reply records.
#pragma once

#include <stdint.h>

#include "agent/common/utility/prop_list.h"
#include "agent/common/utility/stream/stream.h"
#include "agent/common/utility/zyl_int64.h"
#include "agent/net/net_limits.h"
#include "agent/net/string_buffer.h"

// Reply of service 12; the files list (elements of kSelfUpdateFileNameSize bytes) is the
// caller's.
typedef struct SelfUpdateReply {
  char firstLine[kSelfUpdateFirstLineSize];  // the installer's arguments; "" for a bare reply
  List *files;
  char responseFileName[kSelfUpdateResponseNameSize];
  char responseFileText[kSelfUpdateResponseTextSize];
  char controlLine[kSelfUpdateControlLineSize];  // when the reply began with it, else ""
} SelfUpdateReply;

// Services the agent uses.
// One escaped line name=value per entry of the PropList, each cut to 1023 characters.
int sendGenericData(Stream *out, void *propList);
// The same over the PropList that a PropList* designates.
int sendSelfUpdateData(Stream *out, void *propListPointer);
// Service 8: name=value lines (not decoded) into the PropList up to the control line.
int receiveGenericData(Stream *in, void *propList, StringBuffer *line);
// Service 12: a SelfUpdateReply.
int receiveSelfUpdateData(Stream *in, void *selfUpdateReply, StringBuffer *line);
// Service 26: the reply's lines into the file named by the PropList's "fileDestinationPath".
int receiveDownloadFileData(Stream *in, void *propList, StringBuffer *line);

// Copies reply lines into a file, LF-ended, up to the control line, which stays in line. The
// lines go to a temporary file beside path that takes path's name only when the control line
// ended the copy, so an interrupted reply never leaves a file that looks complete. 0, or 6.
int zylWriteStreamToFile(const char *path, Stream *stream, StringBuffer *line);

// Services that no agent operation requests; fields within a line are separated by '|'.

typedef struct DownloadCatalogRequest {
  char name[kCatalogRequestNameSize];
  int number;
  zyl_int64 value;
} DownloadCatalogRequest;

typedef struct CatalogComponent {
  zyl_int64 id;
  int fields[3];
} CatalogComponent;

typedef struct CatalogSignature {
  zyl_int64 id;
  char name[kCatalogNameSize];
  zyl_int64 size;
  int fields[2];
  char texts[2][kCatalogTextSize];
  int hasText[2];          // 0 where the field was "&nil;"
  zyl_int64 *componentIds;  // malloc'ed, freed by freeDownloadCatalogReply
  int componentIdCount;
} CatalogSignature;

// The caller makes both lists and puts its cached timestamp in; the reader replaces it.
typedef struct DownloadCatalogReply {
  int first;
  zyl_int64 timestamp;
  List *components;  // CatalogComponent
  List *signatures;  // CatalogSignature
  zyl_int64 last;
} DownloadCatalogReply;

// Frees the signatures' id arrays and both lists.
void freeDownloadCatalogReply(DownloadCatalogReply *reply);

typedef struct OfflineLicenseEntry {
  char name[kCatalogNameSize];
  uint64_t first;
  int32_t fromSeconds;  // written in milliseconds ("000" appended) unless 0
  int32_t toSeconds;
  uint64_t second;
  uint64_t third;
  int hasThird;  // 0: written "&nil;"
} OfflineLicenseEntry;

typedef struct OfflineLicenseRequest {
  zyl_int64 number;
  List *entries;  // OfflineLicenseEntry
} OfflineLicenseRequest;

typedef struct InventoryRecord {
  uint64_t id;
  char name[kCatalogNameSize];
  int hasName;
  uint64_t value;
  int hasValue;
  uint64_t size;
  int kind;
} InventoryRecord;

typedef struct UploadInventoryRequest {
  zyl_int64 numbers[3];
  List *records;  // InventoryRecord
} UploadInventoryRequest;

typedef struct UploadHwScanRequest {
  zyl_int64 number;
} UploadHwScanRequest;

typedef struct RemoteInventoryQuery {
  char first[kRemoteInventoryNameSize];
  char second[kRemoteInventoryNameSize];
  zyl_int64 number;
} RemoteInventoryQuery;

typedef struct RemoteInventoryFile {
  char name[kRemoteInventoryNameSize];
  char first[kRemoteInventoryTextSize];
  char second[kRemoteInventoryTextSize];
  zyl_int64 number;
} RemoteInventoryFile;

int sendDownloadCatalogData(Stream *out, void *downloadCatalogRequest);
int receiveDownloadCatalogData(Stream *in, void *downloadCatalogReply, StringBuffer *line);
int sendRequestOfflineLicenseData(Stream *out, void *offlineLicenseRequest);
int sendUploadInventoryData(Stream *out, void *uploadInventoryRequest);
int sendUploadHwScanData(Stream *out, void *uploadHwScanRequest);
// Request: a List of RemoteInventoryQuery; reply: a List of RemoteInventoryFile.
int sendDownloadRemoteInventoryData(Stream *out, void *queryList);
int receiveDownloadRemoteInventoryData(Stream *in, void *fileList, StringBuffer *line);

// Splits a line in place at sep into exactly count non-empty fields; 1, else 0 (also for a
// leading, trailing or doubled separator).
int tokenizeBuffer(char *line, char sep, char **fields, int count);
