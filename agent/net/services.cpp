// Service names, the writer and reader tables, and the result code texts.
#include "agent/net/services.h"

#include "agent/net/net_limits.h"
#include "agent/net/service_io.h"

// Turns a service id into its display name, request writer and reply reader, and a result code
// into its text. The two function tables are filled at start and changed by the setters for the
// whole process, with no locking here, so replacements belong before other threads look entries
// up. The text lookups share one scheme: slot 0 is the fallback and code n sits in slot n + 1. Id
// 18 has a writer but an empty name.
const char *const servicesNames[kServiceCount] = {
    "", "Ping", "Plugin", "Download Catalog", "Send Parameters", "", "",
    "Upload Unknown Files", "Download Parameters", "Download System Info",
    "Download Division Info", "", "SelfUpdate", "", "", "", "", "", "", "Upload Inventory",
    "Upload HW Scan", "", "Upload Remote Inventory", "Download Remote Inventory",
    "Upload Native Inventory", "Upload Data", "Download File"};

const char *const protocolNames[2] = {"Http", "Https"};

namespace {

ServiceWriter sendFunctions[kServiceCount] = {
    nullptr, nullptr, sendGenericData, sendDownloadCatalogData, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, sendSelfUpdateData, nullptr, nullptr, nullptr,
    nullptr, nullptr, sendRequestOfflineLicenseData, sendUploadInventoryData,
    sendUploadHwScanData, nullptr, nullptr, sendDownloadRemoteInventoryData, nullptr, nullptr,
    sendGenericData};

ServiceReader receiveFunctions[kServiceCount] = {
    nullptr, nullptr, nullptr, receiveDownloadCatalogData, nullptr, nullptr, nullptr, nullptr,
    receiveGenericData, nullptr, nullptr, nullptr, receiveSelfUpdateData, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    receiveDownloadRemoteInventoryData, nullptr, nullptr, receiveDownloadFileData};

const char *const xvtErrorMessages[kXvtMessageCount] = {
    "Xvt: Unknown error",       "Xvt: Service OK",     "Xvt: Connect error",
    "Xvt: HTTP error",          "Xvt: I/O error",      "Xvt: Data format error",
    "Xvt: Protocol not supported", "Xvt: Internal error", "Xvt: Service redirected OK",
    "Xvt: Processing error",    "",                    "",
    "",                         ""};

const char *const httpErrorMessages[kHttpMessageCount] = {
    "Http: Unknown error", "Http: OK",       "Http: Protocol not supported",
    "Http: Internal error", "Http: Connect error", "Http: I/O error",
    "Http: Data format Error", "Http: Redirection"};

// Indexed by HttpResultCode, so the order must follow that enum: HTTP code 3 (connect error) gives
// XVT code 1.
constexpr int xvtByHttpCodes[] = {XVT_OK, XVT_PROTOCOL_NOT_SUPPORTED, XVT_INTERNAL_ERROR,
                                  XVT_CONNECT_ERROR, XVT_IO_ERROR, XVT_DATA_FORMAT_ERROR};

}  // namespace

// The return value does not tell whether the service has a writer; check *writer for null before
// calling it.
int getSendFunction(int id, ServiceWriter *writer) {
  *writer = sendFunctions[id];
  return 0;
}

int getReceiveFunction(int id, ServiceReader *reader) {
  *reader = receiveFunctions[id];
  return 0;
}

// The former entry is lost, so a caller that wants to restore it must fetch it with
// getSendFunction first.
int setSendFunction(int id, ServiceWriter writer) {
  sendFunctions[id] = writer;
  return 0;
}

int setReceiveFunction(int id, ServiceReader reader) {
  receiveFunctions[id] = reader;
  return 0;
}

// Code 8 reads slot 9, "Xvt: Processing error"; code 11 reads slot 12 and gives an empty text, not
// the fallback.
const char *getXvtMessage(int code) {
  return (code >= 0 && code < kXvtMessageCount - 1) ? xvtErrorMessages[code + 1]
                                                    : xvtErrorMessages[0];
}

const char *getHttpMessage(int code) {
  return (code >= 0 && code < kHttpMessageCount - 1) ? httpErrorMessages[code + 1]
                                                     : httpErrorMessages[0];
}

// HTTP_REDIRECTION (6) lies past the table and becomes XVT_INTERNAL_ERROR, so callers must handle
// a redirection before converting.
int getXvtCodeByHttpCode(int code) {
  constexpr int n = sizeof xvtByHttpCodes / sizeof xvtByHttpCodes[0];
  return (code >= 0 && code < n) ? xvtByHttpCodes[code] : XVT_INTERNAL_ERROR;
}
