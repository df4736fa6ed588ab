// File downloads with GET, the names of downloaded files, and the download and result name
// tables of the agent's scanner files.
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <string>

#include "agent/common/trace/trace.h"
#include "agent/common/utility/zyl_files.h"
#include "agent/net/download_file.h"
#include "agent/net/http/http_connection.h"
#include "agent/net/http/service_defaults.h"
#include "agent/net/http/service_exec.h"
#include "agent/net/services.h"

namespace {

// Type-indexed names; NULL where a type has none.
const char *const kDownloadedFilePrefixes[] = {
    "qor_hw_config_", "qor_fullhw_config_", "qor_local_sw_config_", "qor_remote_sw_config_",
    "qor_use_config_", "catalog_", nullptr};
// The index is the type, and it is not the same numbering as for the download prefixes: "qor_use_"
// stands at 6 here, while "qor_use_config_" stands at 4 there. Types 4 and 5 have no name in this
// table.
const char *const kOutputBaseNames[] = {"qor_hw_",        "qor_fullhw_", "qor_local_sw_",
                                        "qor_remote_sw_", nullptr,       nullptr,
                                        "qor_use_"};
// Has its gaps at the same indexes as kOutputBaseNames, so a scan type that has a base name also
// has a part name.
const char *const kUploadPartNames[] = {"HW Scan", "Full HW Scan", "SW Scan", "Remote SW Scan",
                                        nullptr,   nullptr,        "Use Scan"};
// The one bound for all three tables, so each must keep exactly seven entries, with a null pointer
// filling a gap. A shorter table would be read past its end.
constexpr int kNameTypes = 7;

int nameFromTable(const char *const *table, int type, char *out, const char *failure) {
  // The range is tested before the table is indexed; a gap is then refused like a type outside the
  // range, and out stays untouched in both cases.
  if (type < 0 || type >= kNameTypes || table[type] == nullptr) {
    // The failure text serves as the format, so a caller has to pass one with a single %d for the
    // type.
    ZYL_ERROR(TRACE_NETWORK, failure, type);
    return XVT_INTERNAL_ERROR;
  }
  snprintf(out, kFileNameTextSize, "%s", table[type]);
  return XVT_OK;
}

// A name that can stand alone in a directory: no '/', not "." or "..", no leading '.'.
bool plainName(const std::string &name) { return !name.empty() && name[0] != '.' &&
                                                  name.find('/') == std::string::npos; }

// The text appended to the path for the URL: the uri's last segment (the whole uri when it holds
// one '/'), or host and port when that text is a single character or the segment is no plain
// file name.
std::string appendedName(const Url *url) {
  // Three cases: "/a/b/file.xml" gives "file.xml"; "/file.xml" holds one slash and gives
  // "/file.xml" with the slash kept; "/" has an empty segment, so host "srv" and port 8080 give
  // "srv8080".
  std::string uri = url->uri;
  size_t last = uri.rfind('/');
  bool oneSlash = last != std::string::npos && uri.find('/') == last;
  std::string segment = last == std::string::npos ? uri : uri.substr(last + 1);
  std::string name = oneSlash ? uri : segment;
  // The segment is tested rather than the name, since the name may carry the uri's slash. This
  // keeps a last segment such as ".." from becoming part of the local path. The size test catches
  // "/a/x", whose name is just "x", while "/x" passes with two characters.
  if (!plainName(segment) || name.size() == 1)
    return std::string(url->host) + std::to_string(url->port);
  return name;
}

// Copies the body into the file at path; an XvtResultCode.
int saveBody(Stream *in, const char *path, const char *uri) {
  DownloadFile file;
  if (!file.open(path)) {
    ZYL_ERROR(TRACE_NETWORK, "ERROR - Couldn't open file %s for saving (errno=)", path);
    return XVT_INTERNAL_ERROR;
  }
  char chunk[kFileCopyChunk];
  for (;;) {
    int32_t n = in->read(in->impl, chunk, sizeof chunk, 0);
    // The end value is tested before the error test, so it ends the loop normally whatever its
    // sign.
    if (n == ZYL_STREAM_END) break;
    if (n < 0) {
      ZYL_ERROR(TRACE_NETWORK, "ERROR - Getting Http content, error %d", n);
      return XVT_HTTP_ERROR;
    }
    if (!file.write(chunk, n)) {
      ZYL_ERROR(TRACE_NETWORK, "ERROR - Saving %s, retval %d", path, n);
      return XVT_INTERNAL_ERROR;
    }
  }
  // Reached only after the stream has reported its end, so a body broken off by a read or write
  // error is never committed.
  if (!file.commit()) {
    ZYL_ERROR(TRACE_NETWORK, "ERROR - Saving %s, retval %d", path, 0);
    return XVT_INTERNAL_ERROR;
  }
  ZYL_TRACE_MIN(TRACE_NETWORK, "OK - Get %s, %d bytes", uri, static_cast<int>(file.written()));
  return XVT_OK;
}

}  // namespace

int getDownloadedFileName(int type, char *out) {
  return nameFromTable(kDownloadedFilePrefixes, type, out,
                       "Wrong downloaded file type: %d. Cannot create name!");
}

int getOxaOutputFileBaseName(int type, char *out) {
  return nameFromTable(kOutputBaseNames, type, out,
                       "Wrong OXA output file type: %d - cannot create name!");
}

int getUploadFileServiceContentName(int type, char *out) {
  return nameFromTable(kUploadPartNames, type, out,
                       "Wrong upload file type %d - cannot create uploading file content name!");
}

int getFileExtentionFromUrl(const Url *url, char *out, int size) {
  const char *slash = strrchr(url->uri, '/');
  // Looking only behind the last slash keeps a dot in a directory from counting: "/v1.2/file" has
  // no extension. A segment shorter than two characters is refused as well.
  if (slash == nullptr || strlen(slash + 1) < 2) return XVT_INTERNAL_ERROR;
  const char *dot = strrchr(slash + 1, '.');
  if (dot == nullptr || size <= 0) return XVT_INTERNAL_ERROR;
  // The dot is part of the result: "/a/scan.tar.gz" gives ".gz".
  snprintf(out, static_cast<size_t>(size), "%s", dot);
  return XVT_OK;
}

// path is both input and output: the caller passes a full file name, or a directory prefix with
// appendName set, and afterwards reads from it the name that was used. followRedirection depends
// on this to open the saved reply.
int retrieveFile(const Url *url, const Proxy *proxy, char *path, int pathSize, int timeout,
                 int appendName) {
  ServiceDefaults d;
  if (!copyServiceDefaults(url, proxy, &d)) return XVT_INTERNAL_ERROR;
  const Url *u = d.url.get();
  if (d.proxy == nullptr)
    ZYL_TRACE_MID(TRACE_NETWORK, "retrieveFile() - server protocol=%s,server=%s,serverPort=%d,serverUri=%s",
                  protocolNames[u->protocol], u->host, static_cast<int>(u->port), u->uri);
  else
    ZYL_TRACE_MID(TRACE_NETWORK,
                  "retrieveFile() - server protocol=%s,server=%s,serverPort=%d,serverUri=%s,"
                  "proxy host=%s,proxy port=%d",
                  protocolNames[u->protocol], u->host, static_cast<int>(u->port), u->uri,
                  d.proxy->host, static_cast<int>(d.proxy->port));
  ServiceExchange exchange;
  int rc = openServiceExchange(d, HTTP_GET, timeout, &exchange);
  if (rc != XVT_OK) return rc;
  HttpUrlConnection *c = exchange.connection.get();
  for (HeaderData *h : {&acceptCharset, &contentType, &subjectType, &xvtVersion, d.subjectId.get()})
    if (setRequestHeader(c, h) != 0) return XVT_INTERNAL_ERROR;
  int http;
  Stream *in = getInputStream(c, &http);
  if (in == nullptr) {
    ZYL_ERROR(TRACE_NETWORK, "Get input stream failure, http message=%s", getHttpMessage(http));
    return getXvtCodeByHttpCode(http);
  }
  // A response outside the accepted range is turned away before path is changed or any directory
  // or file is created.
  if (c->status < kHttpStatusFirstOk || c->status > kHttpStatusLastOk) {
    ZYL_ERROR(TRACE_NETWORK, "HTTP response: version=%s, code=%i, reason=%s", c->version,
              c->status, c->reason);
    return XVT_HTTP_ERROR;
  }
  // The name is joined without adding a separator. Since most uris yield a bare segment, the
  // prefix should end with '/': "/tmp/dl/" and "file.xml" give "/tmp/dl/file.xml".
  if (appendName) {
    size_t used = strlen(path);
    snprintf(path + used, static_cast<size_t>(pathSize) - used, "%s", appendedName(u).c_str());
  }
  if (path[0] == '\0') {
    ZYL_ERROR(TRACE_NETWORK, "ERROR - dirPath for creating new file is empty!");
    return XVT_INTERNAL_ERROR;
  }
  const char *slash = strrchr(path, '/');
  // A path without a slash, or with its only slash at the front as in "/file.xml", has no
  // directory to create.
  if (slash != nullptr && slash != path) {
    std::string dir(path, static_cast<size_t>(slash - path));
    if (zyl_mkdir(dir.c_str()) != 0) {
      ZYL_ERROR(TRACE_NETWORK, "ERROR - Couldn't create directory %s for saving file %s (errno=%d)",
                dir.c_str(), path, errno);
      return XVT_INTERNAL_ERROR;
    }
  }
  return saveBody(in, path, u->uri);
}
