// One service call: the POST with the protocol's headers and request body (file parts for
// uploads), a redirection followed into a local file, the reply fed to the service's reader and
// its control line parsed.
#include "agent/net/http/service_exec.h"

#include <stdlib.h>
#include <string.h>

#include <memory>
#include <string>

#include "agent/cache/prop_cache.h"
#include "agent/common/trace/trace.h"
#include "agent/common/utility/agent_globals.h"
#include "agent/common/utility/prop_list.h"
#include "agent/cache/agent_status.h"
#include "agent/cache/abs_clock.h"
#include "agent/common/utility/zyl_files.h"
#include "agent/net/http/http_connection.h"
#include "agent/net/http/service_defaults.h"
#include "agent/net/service_io.h"
#include "agent/net/services.h"

namespace {

// Runs a numbered service as one HTTP POST and turns the answer into a result code plus a parsed
// control line. executeService takes a snapshot of the defaults, opens the exchange, sets the
// headers, writes the body and only then asks for the response. The answer is read straight from
// the connection or, after a redirection, from a local file fetched with a second request; both
// ways meet in readReply. File downloads are the special case: some of their properties travel as
// headers, and the response headers decide the local file name.
constexpr char kRequestOk[] = "<request:ok>";
constexpr char kFileVersion[] = "FileVersion";
constexpr char kFileHash[] = "FileHash";
constexpr char kFileType[] = "fileType";
constexpr char kDestinationPath[] = "fileDestinationPath";
constexpr char kReplyExtension[] = ".xml";
// Copied with strcpy into a buffer of kRedirectExtensionSize bytes, so that size must hold this
// text and its terminator.
constexpr char kDefaultExtension[] = ".gz";
constexpr int kServerGuidSize = 64;

// Owner for objects allocated with malloc, such as the Url and HeaderData values used below;
// delete would be the wrong release for them.
template <class T>
using Owned = std::unique_ptr<T, void (*)(void *)>;
template <class T>
Owned<T> owned(T *p) {
  return Owned<T>(p, free);
}

using Buffer = std::unique_ptr<StringBuffer, void (*)(StringBuffer *)>;

// The five lines every request begins with.
int writeCommonLines(Stream *out, const ServiceDefaults &d) {
  PropList *list = createList(sizeof(PropEntry));
  if (list == nullptr) {
    ZYL_ERROR(TRACE_NETWORK, "Memory allocation failure for common properties");
    return XVT_INTERNAL_ERROR;
  }
  int32_t seconds = getZylAbsTimeWithOffset(0, nullptr);
  // Three zeros appended as text turn seconds into milliseconds without arithmetic that could
  // overflow 32 bits: 1700000000 becomes "1700000000000". Zero stays "0" instead of becoming
  // "0000".
  std::string timestamp = std::to_string(seconds) + (seconds != 0 ? "000" : "");
  // Starts empty, so the property is still sent, with an empty value, when the cache call stores
  // nothing.
  char guid[kServerGuidSize] = "";
  getAgentCacheCharValue(SERVER_GUID_ID, guid, sizeof guid);
  uint32_t status = getAgentStatus();
  char statusText[kAgentStatusTextMax + 1];
  getAgentStatusAsText(status, statusText);
  ZYL_TRACE_MID(TRACE_NETWORK, "Agent Status: %s", statusText);
  int rc = XVT_OK;
  // The additions stop at the first failure, and nothing is sent unless all five succeeded. The
  // list is deleted on each path from here on.
  if (addPropToList(&list, "timestamp", timestamp.c_str()) != 0 ||
      addPropToList(&list, "customer", d.organization.c_str()) != 0 ||
      addPropToList(&list, "agentId", std::to_string(d.agentId).c_str()) != 0 ||
      addPropToList(&list, "serverGUID", guid) != 0 ||
      addPropToList(&list, "agentStatus", std::to_string(status).c_str()) != 0) {
    ZYL_ERROR(TRACE_NETWORK, "Memory allocation failure for common properties");
    rc = XVT_INTERNAL_ERROR;
  } else if (sendGenericData(out, list) != XVT_OK) {
    rc = XVT_IO_ERROR;
  }
  deletePropList(list);
  return rc;
}

// FileVersion of a download names its file: digits, with at most one '.' between digits.
bool plainVersion(const char *v) {
  // "12" passes without a dot and "1.25" with one. ".5" has no leading digit, "5." nothing behind
  // the dot, and in "1.2.3" the digits behind the first dot stop at the second, so all three fail.
  // The version becomes part of a local path, and this form leaves no room for a '/'.
  const char *dot = strchr(v, '.');
  size_t digits = strspn(v, "0123456789");
  if (dot == nullptr) return digits > 0 && v[digits] == '\0';
  return digits > 0 && v + digits == dot && dot[1] != '\0' &&
         strspn(dot + 1, "0123456789") == strlen(dot + 1);
}

// Takes a property out of the list: its value, and whether it was there.
bool takeProp(PropList *list, const char *name, std::string *value) {
  const char *v = list == nullptr ? nullptr : getPropValueNoTrace(list, name);
  if (v == nullptr) return false;
  *value = v;
  // The value is copied out before this, because v may point into the entry being removed.
  rmPropEntry(list, name);
  return true;
}

// What a Download File call needs besides the common request.
struct Download {
  // version and hash are the values asked for and go out as request headers; the values the server
  // answers with go to the reply list instead. target is filled by downloadTarget and still lacks
  // its extension when the response is a redirection.
  std::string version, hash, directory, target;
};

// Changes the caller's list: the version, hash and destination entries are gone before the
// service's writer sees it. The same list therefore cannot be used for a second call without
// adding them again. The fileType entry stays, because downloadTarget reads it later.
int prepareDownload(PropList *request, Download *d) {
  for (const char *name : {kFileVersion, kFileHash}) {
    // Comparing the pointers is enough, since the loop runs over these very arrays and not over
    // copies of their text.
    if (!takeProp(request, name, name == kFileVersion ? &d->version : &d->hash)) {
      ZYL_ERROR(TRACE_NETWORK, "Property %s does not exist in input properties list", name);
      return XVT_INTERNAL_ERROR;
    }
  }
  if (!takeProp(request, kDestinationPath, &d->directory)) {
    // A missing destination is logged but does not stop the download.
    d->directory = scannerDir;
    ZYL_ERROR(TRACE_NETWORK,
              "Cannot get FILE_DEST_PATH_PROPERTY for downloaded file. Using default one: %s",
              scannerDir);
  }
  return XVT_OK;
}

// The headers and target of the downloaded file, after the response head.
int downloadTarget(HttpUrlConnection *c, PropList *request, PropList *reply, bool redirected,
                   Download *d) {
  // For a redirected download these headers must be on the redirecting response itself, since the
  // later GET does not look for them.
  HeaderData version, hash;
  for (const char *name : {kFileVersion, kFileHash}) {
    if (getResponseHeaderByName(c, name, name == kFileVersion ? &version : &hash) != 0) {
      ZYL_ERROR(TRACE_NETWORK,
                "HTTP response does not contain %s header. Wrong response from server!", name);
      return XVT_PROTOCOL_NOT_SUPPORTED;
    }
  }
  // Checked before the value reaches the reply list or the path. A truncated value is refused too,
  // because it could look like a shorter valid version.
  if (!plainVersion(version.value) || version.truncated) {
    ZYL_ERROR(TRACE_NETWORK, "ERROR - the FileVersion header is no version number: %s",
              version.value);
    return XVT_DATA_FORMAT_ERROR;
  }
  if (addPropToList(&reply, kFileVersion, version.value) != 0 ||
      addPropToList(&reply, kFileHash, hash.value) != 0)
    return XVT_INTERNAL_ERROR;
  const char *typeText = getPropValueNoTrace(request, kFileType);
  int type;
  char prefix[kFileNameTextSize];
  if (typeText == nullptr) {
    ZYL_ERROR(TRACE_NETWORK, "Cannot get FILE_TYPE_PROPERTY for downloaded file.");
    return XVT_HTTP_ERROR;
  }
  if (stringToInt(typeText, &type) != 1) {
    ZYL_ERROR(TRACE_NETWORK, "Cannot convert string to int! Internal conversion error!");
    return XVT_HTTP_ERROR;
  }
  if (getDownloadedFileName(type, prefix) != 0) {
    ZYL_ERROR(TRACE_NETWORK, "Cannot get name for downloaded file type: %d", type);
    return XVT_HTTP_ERROR;
  }
  // The name uses the version the server sent, not the one requested. With directory "/opt/scan",
  // type 5 and version "1.25" it is "/opt/scan/catalog_1.25".
  d->target = d->directory + "/" + prefix + version.value;
  // A direct reply gets its extension here, giving "/opt/scan/catalog_1.25.xml", and the path is
  // put in the reply list. With a redirection the extension depends on the Location, so
  // followRedirection adds it and reports the path in result instead.
  if (!redirected) {
    d->target += kReplyExtension;
    if (addPropToList(&reply, kDestinationPath, d->target.c_str()) != 0) return XVT_INTERNAL_ERROR;
  }
  return XVT_OK;
}

// Reads the reply from in and parses its control line into result.
int readReply(int id, Stream *in, void *replyData, ServiceResult *result) {
  // One line buffer is shared with the reader, and whatever it holds at the end is parsed as the
  // control line.
  Buffer line(newStringBuffer(kLineBufferChunk), freeStringBuffer);
  if (line == nullptr) return XVT_INTERNAL_ERROR;
  ServiceReader reader;
  getReceiveFunction(id, &reader);
  // Without a reader the reply's first line is already the control line.
  if (reader == nullptr) {
    if (!gotLine(fetchLine(in, line.get()), line.get())) return XVT_DATA_FORMAT_ERROR;
    ZYL_TRACE_MID(TRACE_NETWORK, "executeService() - About to parse service control data: %s",
                  line->data);
  } else if (id == SERVICE_DOWNLOAD_PARAMETERS || id == SERVICE_DOWNLOAD_FILE) {
    int rc = reader(in, replyData, line.get());
    if (rc != XVT_OK) return rc;
  } else {
    // The other readers get the first line already fetched and go on from there, and the control
    // line normally follows their data.
    if (!gotLine(fetchLine(in, line.get()), line.get())) return XVT_DATA_FORMAT_ERROR;
    int rc = reader(in, replyData, line.get());
    if (rc != XVT_OK) return rc;
    // When a self-update reply has its controlLine filled, no further line is fetched, and the
    // buffer is parsed as the reader left it. Fetching one more here would look for a line beyond
    // the control line.
    bool controlFirst = id == SERVICE_SELF_UPDATE &&
                        static_cast<SelfUpdateReply *>(replyData)->controlLine[0] != '\0';
    if (!controlFirst && !gotLine(fetchLine(in, line.get()), line.get()))
      return XVT_DATA_FORMAT_ERROR;
  }
  if (parseServiceControlData(line.get(), result) != 1) {
    ZYL_ERROR(TRACE_NETWORK,
              "executeService() - service=%s (id=%d). Could not parse service control data!",
              servicesNames[id], id);
    return XVT_DATA_FORMAT_ERROR;
  }
  ZYL_TRACE_MID(TRACE_NETWORK, "executeService() - Service control data parsed successfully");
  return XVT_OK;
}

void traceResponse(const HttpUrlConnection *c) {
  ZYL_TRACE_MID(TRACE_NETWORK, "HTTP response: version=%s, code=%i, reason=%s", c->version,
                c->status, c->reason);
}

// Follows a redirection: the Location's content into a local file, then the reply read from it.
int followRedirection(HttpUrlConnection *c, int id, const Proxy *proxy, int timeout,
                      const ServiceDefaults &d, Download *download, void *replyData,
                      ServiceResult *result) {
  traceResponse(c);
  // The response on c supplies only the target address; the content comes over a separate
  // connection opened by retrieveFile while c is still open.
  Owned<Url> location = owned(getRedirectionURL(c));
  if (location == nullptr) return XVT_HTTP_ERROR;
  ZYL_TRACE_MID(TRACE_NETWORK, "Url redirected: protocol=%d, host=%s, port=%d, uri=%s",
                location->protocol, location->host, static_cast<int>(location->port),
                location->uri);
  char local[kFileNameTextSize];
  int rc;
  if (id == SERVICE_DOWNLOAD_FILE) {
    char extension[kRedirectExtensionSize];
    if (getFileExtentionFromUrl(location.get(), extension, sizeof extension) != 0) {
      ZYL_ERROR(TRACE_NETWORK, "Error getting file extension from url (%s), assuming .gz",
                location->uri);
      strcpy(extension, kDefaultExtension);
    }
    // Here the full name is known, so retrieveFile is told not to append anything:
    // "/opt/scan/catalog_1.25" and ".gz" give "/opt/scan/catalog_1.25.gz".
    snprintf(local, sizeof local, "%s%s", download->target.c_str(), extension);
    ZYL_TRACE_MID(TRACE_NETWORK, "Download file service, downloading file from %s to %s",
                  location->uri, local);
    rc = retrieveFile(location.get(), proxy, local, sizeof local, timeout, 0);
  } else {
    // For other services local starts as the download directory, and retrieveFile extends it with
    // a name taken from the Location.
    snprintf(local, sizeof local, "%s", d.downloadPath.c_str());
    rc = retrieveFile(location.get(), proxy, local, sizeof local, timeout, 1);
  }
  if (rc != XVT_OK) {
    ZYL_ERROR(TRACE_NETWORK, "HTTP retrieve file failure. From host: %s, port=%i, uri=%s",
              location->host, static_cast<int>(location->port), location->uri);
    // The detailed code from retrieveFile appears only in its own log messages; the caller sees
    // each failure as an HTTP error.
    return XVT_HTTP_ERROR;
  }
  // Guards the memcpy below. A path that is cut would name a different file, so a long one is
  // refused.
  if (strlen(local) >= sizeof result->path) {
    ZYL_ERROR(TRACE_NETWORK, "ERROR - the redirected reply's path is too long: %s", local);
    return XVT_INTERNAL_ERROR;
  }
  // For a file download this is the final outcome, since no control line is read. For other
  // services readReply parses the control line from the saved file into the same result.
  result->ok = 1;
  result->code = 0;
  snprintf(result->text, sizeof result->text, "Service redirected");
  memcpy(result->path, local, strlen(local) + 1);
  // Mode 0644 lets the owner write and everybody read. The downloaded file is the product itself,
  // so its content is not parsed as a reply.
  if (id == SERVICE_DOWNLOAD_FILE) return zyl_chmod(local, 0644) == 0 ? XVT_OK : XVT_INTERNAL_ERROR;
  Stream *file = newFileStream(local, static_cast<int32_t>(strlen(local)), ZYL_FILE_OPEN_EXISTING);
  if (file == nullptr) {
    ZYL_ERROR(TRACE_NETWORK, "ERROR - file stream not created %s", local);
    return XVT_INTERNAL_ERROR;
  }
  if (file->open(file->impl) != 0) {
    ZYL_ERROR(TRACE_NETWORK, "ERROR - file not opened");
    // A stream that failed to open is only disposed of; close belongs to a successful open, as
    // after readReply below. The saved file stays on disk in either case.
    closeFileStream(file);
    return XVT_INTERNAL_ERROR;
  }
  rc = readReply(id, file, replyData, result);
  file->close(file->impl);
  closeFileStream(file);
  return rc;
}

// The request headers after the four fixed ones, in their order.
int setServiceHeaders(HttpUrlConnection *c, bool upload, HeaderData *service, HeaderData *version,
                      HeaderData *hash, HeaderData *subject) {
  // Null entries are skipped, which is how the version and hash headers appear for file downloads
  // only. The content type follows the same condition on files that makes writeBody write a
  // multipart body, and the two must agree.
  HeaderData *list[] = {&acceptCharset, upload ? &contentTypeMultipart : &contentType,
                        &subjectType, &xvtVersion, service, version, hash, subject};
  for (HeaderData *h : list)
    if (h != nullptr && setRequestHeader(c, h) != 0) return -1;
  return 0;
}

int writeBody(Stream *out, int id, void *requestData, List *files, const ServiceDefaults &d) {
  // In an upload, the request lines form the first part, and the file parts follow after the end
  // marker. A list without entries still gives a multipart body.
  if (files != nullptr && startFirstMultipartBody(out, "text/plain") != 1) return XVT_IO_ERROR;
  int rc = writeCommonLines(out, d);
  if (rc != XVT_OK) return rc;
  ServiceWriter writer;
  getSendFunction(id, &writer);
  // A service without a writer sends just the common lines and the end marker.
  if (writer != nullptr && (rc = writer(out, requestData)) != XVT_OK) return rc;
  if (writeLine(out, kRequestOk) < 0) return XVT_IO_ERROR;
  if (files == nullptr) return XVT_OK;
  // Both functions also write the closing delimiter and answer 1 for success, which is translated
  // into a result code here.
  int parts = id == SERVICE_UPLOAD_REMOTE_INVENTORY ? processRemoteInventoryFile(out, files)
                                                    : processMultipartContent(out, files);
  return parts == 1 ? XVT_OK : XVT_IO_ERROR;
}

}  // namespace

int executeService(const Url *url, const Proxy *proxy, int id, void *requestData, List *files,
                   void *replyData, ServiceResult *result, int timeout) {
  // Checked first because id later indexes servicesNames. The two excluded ids lie within the
  // range but cannot be run.
  if (id <= 0 || id > SERVICE_ID_LAST || id == SERVICE_DOWNLOAD_SYSTEM_INFO ||
      id == SERVICE_DOWNLOAD_DIVISION_INFO) {
    ZYL_ERROR(TRACE_NETWORK, "ServiceID %d doesn't exist", id);
    return XVT_INTERNAL_ERROR;
  }
  // Preset so that a later early return leaves a readable text. ok and code are not set here, so
  // the return value has to be checked before they are used.
  snprintf(result->text, sizeof result->text, "xvt service failed");
  ServiceDefaults d;
  if (!copyServiceDefaults(url, proxy, &d)) return XVT_INTERNAL_ERROR;
  Download download;
  // Used as a property list only for SERVICE_DOWNLOAD_FILE; for other services the pointer goes to
  // the writer as it came.
  PropList *request = static_cast<PropList *>(requestData);
  if (id == SERVICE_DOWNLOAD_FILE) {
    // Done before connecting, so a request that lacks its version or hash opens no connection.
    int rc = prepareDownload(request, &download);
    if (rc != XVT_OK) return rc;
  }
  ServiceExchange exchange;
  int rc = openServiceExchange(d, HTTP_POST, timeout, &exchange);
  if (rc != XVT_OK) return rc;
  HttpUrlConnection *c = exchange.connection.get();
  Owned<HeaderData> service = owned(newHeaderData("Service", std::to_string(id).c_str()));
  // The type is spelled out because it cannot be deduced from nullptr.
  Owned<HeaderData> version = owned<HeaderData>(nullptr), hash = owned<HeaderData>(nullptr);
  if (id == SERVICE_DOWNLOAD_FILE) {
    version.reset(newHeaderData(kFileVersion, download.version.c_str()));
    hash.reset(newHeaderData(kFileHash, download.hash.c_str()));
  }
  if (service == nullptr || (id == SERVICE_DOWNLOAD_FILE && (version == nullptr || hash == nullptr)))
    return XVT_INTERNAL_ERROR;
  if (setServiceHeaders(c, files != nullptr, service.get(), version.get(), hash.get(),
                        d.subjectId.get()) != 0)
    return XVT_INTERNAL_ERROR;
  Stream *out = getOutputStream(c);
  if (out == nullptr) return XVT_INTERNAL_ERROR;
  rc = writeBody(out, id, requestData, files, d);
  if (rc != XVT_OK) return rc;

  int http;
  Stream *in = getInputStream(c, &http);
  // A redirection is recognized by http rather than by the stream, and it is handled before the
  // null test on in, as it needs no body.
  bool redirected = http == HTTP_REDIRECTION;
  if (id == SERVICE_DOWNLOAD_FILE) {
    if (http != HTTP_OK && !redirected) {
      ZYL_ERROR(TRACE_NETWORK, "Http request end up with error %d and http message=%s", http,
                getHttpMessage(http));
      return getXvtCodeByHttpCode(http);
    }
    // A refusal such as 404 is an HTTP error, not a download without its headers.
    if (!redirected && (c->status < kHttpStatusFirstOk || c->status > kHttpStatusLastOk)) {
      traceResponse(c);
      return XVT_HTTP_ERROR;
    }
    // Has to run before followRedirection, which builds the local name from download.target.
    rc = downloadTarget(c, request, static_cast<PropList *>(replyData), redirected,
                        &download);
    if (rc != XVT_OK) return rc;
  }
  if (redirected)
    return followRedirection(c, id, d.proxy.get(), timeout, d, &download, replyData, result);
  if (in == nullptr) {
    ZYL_ERROR(TRACE_NETWORK, "Get input stream failure, http message=%s", getHttpMessage(http));
    return getXvtCodeByHttpCode(http);
  }
  traceResponse(c);
  // Other services reach the status check only here, after a redirection has been dealt with.
  if (c->status < kHttpStatusFirstOk || c->status > kHttpStatusLastOk) return XVT_HTTP_ERROR;
  return readReply(id, in, replyData, result);
}
