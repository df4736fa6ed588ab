// Running one service call from request to parsed control line, file downloads with GET, and
// the service layer's defaults (server URL, proxy, agent id, organization, download directory).
#pragma once

#include "agent/common/utility/zyl_containers.h"
#include "agent/common/utility/zyl_int64.h"
#include "agent/net/http/multipart.h"
#include "agent/net/http/url.h"
#include "agent/net/xvt_text.h"

// Keeps copies of the URL and proxy, the agent id, the organization and the download directory
// (ending with '/'), and the SubjectID header with the host name; 1, or -1 (nothing kept).
int initServices(const Url *url, const Proxy *proxy, zyl_int64 agentId, const char *organization,
                 const char *hostName, const char *downloadPath);
// Replaces each default given (not NULL); 0, or 8 when memory runs out (nothing replaced).
int changeDefaultSettings(const Url *url, const Proxy *proxy, const zyl_int64 *agentId,
                          const char *organization, const char *hostName,
                          const char *downloadPath);
void closeServices(void);

// One service call; NULL url or proxy means the defaults. An XvtResultCode; the outcome of a
// call that got its control line is in result. files (UploadFileEntry) makes it an upload.
int executeService(const Url *url, const Proxy *proxy, int serviceId, void *requestData,
                   List *files, void *replyData, ServiceResult *result, int timeout);

// Downloads the URL with GET into the file path (pathSize bytes; with appendName a name from
// the URL is appended to it first). An XvtResultCode.
int retrieveFile(const Url *url, const Proxy *proxy, char *path, int pathSize, int timeout,
                 int appendName);

// The extension of the URL's last path segment, from its last '.', cut to size - 1; 0, or 6.
int getFileExtentionFromUrl(const Url *url, char *out, int size);

// Name texts into a buffer of kFileNameTextSize bytes; 0, or 6 for a type outside the table.
int getDownloadedFileName(int fileType, char *out);       // downloaded scanner file prefix
int getOxaOutputFileBaseName(int scanType, char *out);    // scan result base name
int getUploadFileServiceContentName(int scanType, char *out);  // upload part name
