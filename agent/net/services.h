// The vocabulary of the service protocol: service ids and names, the request writer and reply
// reader of each service, and the result codes of the protocol and HTTP layers with their texts.
#pragma once

#include "agent/common/utility/stream/stream.h"
#include "agent/net/string_buffer.h"

typedef enum ServiceId {
  SERVICE_PING = 1,
  SERVICE_PLUGIN = 2,
  SERVICE_DOWNLOAD_CATALOG = 3,
  SERVICE_SEND_PARAMETERS = 4,
  SERVICE_UPLOAD_UNKNOWN_FILES = 7,
  SERVICE_DOWNLOAD_PARAMETERS = 8,
  SERVICE_DOWNLOAD_SYSTEM_INFO = 9,
  SERVICE_DOWNLOAD_DIVISION_INFO = 10,
  SERVICE_SELF_UPDATE = 12,
  SERVICE_OFFLINE_LICENSE = 18,
  SERVICE_UPLOAD_INVENTORY = 19,
  SERVICE_UPLOAD_HW_SCAN = 20,
  SERVICE_UPLOAD_REMOTE_INVENTORY = 22,
  SERVICE_DOWNLOAD_REMOTE_INVENTORY = 23,
  SERVICE_UPLOAD_NATIVE_INVENTORY = 24,
  SERVICE_UPLOAD_DATA = 25,
  SERVICE_DOWNLOAD_FILE = 26,
  SERVICE_ID_LAST = 26
} ServiceId;

// Display names indexed by the id ("" for the unnamed ones).
extern const char *const servicesNames[];

typedef enum XvtResultCode {
  XVT_OK = 0,
  XVT_CONNECT_ERROR = 1,
  XVT_HTTP_ERROR = 2,
  XVT_IO_ERROR = 3,
  XVT_DATA_FORMAT_ERROR = 4,
  XVT_PROTOCOL_NOT_SUPPORTED = 5,
  XVT_INTERNAL_ERROR = 6,
  XVT_REDIRECTED_OK = 7,
  XVT_PROCESSING_ERROR = 8,  // a reply record could not be stored
  XVT_CATALOG_NOT_NEWER = 11
} XvtResultCode;

typedef enum HttpResultCode {
  HTTP_OK = 0,
  HTTP_PROTOCOL_NOT_SUPPORTED = 1,
  HTTP_INTERNAL_ERROR = 2,
  HTTP_CONNECT_ERROR = 3,
  HTTP_IO_ERROR = 4,
  HTTP_DATA_FORMAT_ERROR = 5,
  HTTP_REDIRECTION = 6  // status 301 or 302: not a failure
} HttpResultCode;

// Protocol names for log texts, indexed by a URL's protocol (0 HTTP, 1 HTTPS).
extern const char *const protocolNames[2];

// A request writer: the service's own request lines; 0, or 3 when a write fails.
typedef int (*ServiceWriter)(Stream *out, void *requestData);
// A reply reader: line holds the reply's first line on entry (services 8 and 26 read from
// their first line on); an XvtResultCode.
typedef int (*ServiceReader)(Stream *in, void *replyData, StringBuffer *line);

// Table entries (NULL for a service without one); the id must be 0 to 26. All return 0.
int getSendFunction(int id, ServiceWriter *writer);
int getReceiveFunction(int id, ServiceReader *reader);
int setSendFunction(int id, ServiceWriter writer);
int setReceiveFunction(int id, ServiceReader reader);

// The texts of the codes; slot 0's text for a code outside the table.
const char *getXvtMessage(int code);
const char *getHttpMessage(int code);
// The XvtResultCode of an HttpResultCode; 6 for a code outside 0 to 5.
int getXvtCodeByHttpCode(int code);
