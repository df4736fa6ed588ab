// The agent's multipart upload bodies, in the exact form the server reads.
//
// Delimiter lines are the 40-character boundary text itself (without the two leading dashes of
// the MIME form); only the closing one carries a trailing "--". Every line ends with CR LF:
//
//   <boundary>                                     the protocol part
//   Content-Type: text/plain
//                                                  (empty line)
//   <request lines> ... <request:ok>
//                                                  (empty line: the previous part's data ends)
//   <boundary>                                     one file part each
//   Content-Disposition: form-data; name="<name>"; filename="<filename>"
//   Content-Type: <content type>
//                                                  (empty line)
//   <the file's bytes>
//                                                  (empty line)
//   <boundary>--
#pragma once

#include "agent/common/utility/stream/stream.h"
#include "agent/common/utility/zyl_containers.h"
#include "agent/net/net_limits.h"

// An entry of the list of files to upload.
typedef struct UploadFileEntry {
  int serviceId;
  int spare;
  char path[1025];
  char fileName[1025];
  char contentType[199];  // "application/octet-stream" for scan results, "text/xml" for the
                          // sub-capacity file
  char partName[199];
} UploadFileEntry;

// Each 1, or -1 on a failed write (or names over kMultipartNamesMax for a file part).
int startFirstMultipartBody(Stream *out, const char *contentType);
int startNextMultipartBody(Stream *out, const char *name, const char *filename,
                           const char *contentType);
int startNextXvtBody(Stream *out);
int endMultipartBody(Stream *out);

// One file part per entry in list order, then the closing delimiter. The part header is written
// as the server expects it: name= the entry's MIME type, filename= its part name, Content-Type:
// the file's name. 1, or -1.
int processMultipartContent(Stream *out, List *files);
// The same for remote inventory uploads: before each file part a protocol part with the
// entry's name, a number, three texts and "<request:ok>".
int processRemoteInventoryFile(Stream *out, List *files);
