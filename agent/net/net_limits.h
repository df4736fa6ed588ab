// Fixed sizes and ceilings of the service protocol and the HTTP client, each with its reason.
#pragma once

#include <stdint.h>

// Ceilings on what a server may send: a hostile or broken server cannot make the agent hold
// more than this. A longer line, or a longer list, is a data format error.
constexpr int32_t kNetLineMax = 64 * 1024;     // one protocol or HTTP head line, in bytes
constexpr int32_t kNetListEntriesMax = 10000;  // entries of one reply list or table

// Growth units of the string buffers: a reply line, and a request body.
constexpr int32_t kLineBufferChunk = 1024;
constexpr int32_t kBodyBufferChunk = 4096;

// ServiceResult text and path fields: 255 characters and the NUL.
constexpr int32_t kServiceTextSize = 256;
constexpr int32_t kServicePathSize = 256;

// A request line name=value is cut to this many characters (1023 and the NUL).
constexpr int32_t kRequestLineSize = 1024;

// SelfUpdateReply slots.
constexpr int32_t kSelfUpdateFirstLineSize = 256;
constexpr int32_t kSelfUpdateFileNameSize = 256;  // one element of the files list
constexpr int32_t kSelfUpdateResponseNameSize = 255;
constexpr int32_t kSelfUpdateResponseTextSize = 4096;
constexpr int32_t kSelfUpdateControlLineSize = 1024;

// Catalogue and remote-inventory records (services no agent operation requests).
constexpr int32_t kCatalogNameSize = 256;       // file names in a catalogue, 255 characters
constexpr int32_t kCatalogTextSize = 256;       // the two optional texts of a catalogue file row
constexpr int32_t kCatalogRequestNameSize = 256;
constexpr int32_t kRemoteInventoryNameSize = 256;
constexpr int32_t kRemoteInventoryTextSize = 1024;
constexpr int32_t kCatalogFileIdsMax = 1000;  // 64-bit numbers in the last field of a file row

// Entities of the escaped field text: the longest name between '&' and ';'.
constexpr int32_t kEntityNameMax = 4;

// Service ids 0 to 26.
constexpr int32_t kServiceCount = 27;

// Message tables: slot 0 is the text for a code outside the table.
constexpr int32_t kXvtMessageCount = 14;
constexpr int32_t kHttpMessageCount = 8;

// Buffer between a download and its file.
constexpr int32_t kDownloadBufferSize = 64 * 1024;
// A download goes to its path with this suffix until it is complete.
constexpr char kDownloadTempSuffix[] = ".part";
// Mode of a downloaded file.
constexpr int kDownloadFileMode = 0644;

// HTTP client. Address records.
constexpr int32_t kUrlHostSize = 512;   // host name or address text, 511 characters
constexpr int32_t kUrlUriSize = 1024;   // path part (or tunnel target), 1023 characters
// Header records: name 63 and value 127 characters.
constexpr int32_t kHeaderNameSize = 64;
constexpr int32_t kHeaderValueSize = 128;
// Headers of one request, and of one response: a 21st is refused.
constexpr int32_t kRequestHeadersMax = 20;
constexpr int32_t kResponseHeadersMax = 20;
constexpr int32_t kHttpVersionSize = 12;
constexpr int32_t kHttpReasonSize = 128;
// The buffer between a connection and its socket.
constexpr int32_t kHttpBufferSize = 4096;
// Socket time-out when the caller gives none, in seconds.
constexpr int32_t kDefaultHttpTimeout = 180;
// Status codes taken as success.
constexpr int kHttpStatusFirstOk = 200;
constexpr int kHttpStatusLastOk = 206;
// Pieces in which a reply body or a file is copied.
constexpr int32_t kFileCopyChunk = 4048;
// Pieces in which an upload's file is sent straight to the connection.
constexpr int32_t kUploadChunk = 64 * 1024;
// A multipart part header's name and file name together (its value must fit 127 characters).
constexpr int32_t kMultipartNamesMax = 96;
// Service-layer default texts (organization, download path): 255 characters.
constexpr int32_t kServiceDefaultTextSize = 256;
// A redirected download's extension, with its '.': 4 characters.
constexpr int32_t kRedirectExtensionSize = 5;
// Name texts of the download, result and part-name tables.
constexpr int32_t kFileNameTextSize = 1024;
