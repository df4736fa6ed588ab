// Result mapping of the communication control, with its log texts. Every text of a service call
// begins "ctrlCommService - Service <id>-<name> ".
#include "agent/net/http/comm_results.h"

#include <string>

#include "agent/common/trace/trace.h"
#include "agent/cache/abs_clock.h"
#include "agent/net/services.h"

namespace {

// Turns the outcome of a service call or a download into a status number and logs it. For a
// service call the first stage that applies decides: a transport failure, then a reply that is not
// ok, then the server's result code. Codes are looked up in constant tables, with a fallback row
// for unknown ones. Two codes also act on the agent's clock: time not in sync adjusts it, and 0
// marks the time as valid. A download has a transport code only.
constexpr int kTimeNotInSync = 6;

// middle is pasted into a printf format between the prefix and the code, so it must not hold a
// bare '%'.
struct CodeRow {
  int code;
  int status;
  const char *middle;
  bool error;  // logged with Error, else traced
};

// Code 6 is handled apart: its status depends on the clock.
constexpr CodeRow kCodes[] = {
    {0, COMM_OK, "ok", false},
    {1, COMM_NEW_AGENT_PLUGIN, "new agent plugin", false},
    {510, COMM_HW_RESCAN, "Server's HW_RESET request to perform hw rescan", false},
    {-1, COMM_UNKNOWN_AGENT, "unknown agent", true},
    {-2, COMM_UNKNOWN_DIVISION, "unknown division", true},
    {-3, COMM_UNKNOWN_NODE, "unknown node", true},
    {-4, COMM_OBSOLETE_INVENTORY, "obsolete inventory", false},
    {-5, COMM_NO_NEW_AGENT, "no new agent", false},
    {-6, COMM_INVALID_AGENT, "invalid agent", false},
    {-8, COMM_PACKET_ALREADY_RECEIVED, "packet already received", true},
    {-9, COMM_INVALID_CATALOG, "invalid agent catalog", true},
    {-10, COMM_INVALID_CATALOG_TIMESTAMP, "invalid agent catalog timestamp", true},
    {-11, COMM_PLUGIN_DENIED, "plug-in denied by \"force\"", true},
    {-499, COMM_FAILURE, "server busy", false},
    {-501, COMM_PLUGIN_DENIED, "wrong serverID", true},
    {-503, COMM_INVENTORY_DIFF_FAILED, "inventory diff update fail", false},
    {-506, COMM_FAILURE, "bl server busy", false},
    {-600, COMM_FAILURE, "- The authentication failed because is coming from unsecure channel",
     false},
    {-601, COMM_FAILURE,
     "The authentication failed because the SSL connection do not have private cert", false},
    {-602, COMM_FAILURE,
     "The authentication failed because the certificate organization mismatch the agent org",
     false},
    {-603, COMM_FAILURE,
     "The authentication failed because the certificate agent id mismatch the agent id", false},
    {-604, COMM_FAILURE,
     "The authentication failed because the server organization mismatch the agent org", false},
    {-800, COMM_FAILURE, "bl remote filesystem not known on the server", false},
    {-802, COMM_UNKNOWN_FILE, "unknown file", false},
    {-804, COMM_WRONG_FILE_CONTENT, "wrong file content", false},
    {-999, COMM_FAILURE, "server internal error", true},
};
// Its code is not compared with anything; the row serves when no other matches, and the log shows
// the code received.
constexpr CodeRow kUnknownCode = {0, COMM_FAILURE, "unknown error", true};

// Unlike middle above, text brings its own conversion: exactly one %d, for the transport code.
struct TransportRow {
  int xvt;
  int status;
  const char *text;
  bool error;
};

constexpr TransportRow kTransport[] = {
    {XVT_CONNECT_ERROR, COMM_CONNECTION_ERROR, "connection error (%d)", false},
    {XVT_IO_ERROR, COMM_CONNECTION_ERROR, "I/O error (%d)", false},
    {XVT_HTTP_ERROR, COMM_FAILURE, "http error (%d)", true},
    {XVT_DATA_FORMAT_ERROR, COMM_FAILURE, "data format error (%d)", true},
    {XVT_PROTOCOL_NOT_SUPPORTED, COMM_FAILURE, "protocol error (%d)", true},
    {XVT_INTERNAL_ERROR, COMM_FAILURE, "local internal error (%d)", true},
};
constexpr TransportRow kUnknownTransport = {0, COMM_FAILURE, "unknown error (%d)", true};

// The format is built at run time, and its conversions must take an int, a string, an int and a
// string in this order.
void report(bool error, const std::string &format, int id, const char *name, int code,
            const char *text) {
  if (error)
    ZYL_ERROR(TRACE_NETWORK, format.c_str(), id, name, code, text);
  else
    ZYL_TRACE_MIN(TRACE_NETWORK, format.c_str(), id, name, code, text);
}

// A transport failure has no server text to show, so this format takes one argument fewer than the
// one for report.
void reportTransport(bool error, const std::string &format, int id, const char *name, int rc) {
  if (error)
    ZYL_ERROR(TRACE_NETWORK, format.c_str(), id, name, rc);
  else
    ZYL_TRACE_MIN(TRACE_NETWORK, format.c_str(), id, name, rc);
}

}  // namespace

int mapServiceOutcome(int id, int rc, const ServiceResult &result) {
  const char *name = id >= 0 && id <= SERVICE_ID_LAST ? servicesNames[id] : "";
  const std::string prefix = "ctrlCommService - Service %d-%s ";
  // On a transport failure result is not read. XVT_IO_ERROR, for example, is traced as an I/O
  // error and gives COMM_CONNECTION_ERROR.
  if (rc != XVT_OK) {
    const TransportRow *row = &kUnknownTransport;
    for (const TransportRow &t : kTransport)
      if (t.xvt == rc) row = &t;
    reportTransport(row->error, prefix + row->text, id, name, rc);
    return row->status;
  }
  // A reply that is not ok fails whatever its code: -1 gives COMM_UNKNOWN_AGENT only when ok is
  // set.
  if (!result.ok) {
    ZYL_ERROR(TRACE_NETWORK, (prefix + "remote error").c_str(), id, name);
    return COMM_FAILURE;
  }
  if (result.code == kTimeNotInSync) {
    // Read before the clock is adjusted, because the status depends on whether the time counted as
    // valid when the reply came.
    int wasValid = isValidTime();
    // Divided before it is narrowed: 1700000000000 does not fit into 32 bits, but 1700000000 does.
    adjustZylAbsTime(static_cast<int32_t>(result.value / 1000));
    saveTimeOffset();
    report(true, prefix + "time not in sync (%d-%s)", id, name, result.code, result.text);
    // COMM_CLOCK_SET is returned only when the time was not valid before; otherwise the clock is
    // adjusted all the same, but the call counts as failed.
    return wasValid ? COMM_FAILURE : COMM_CLOCK_SET;
  }
  const CodeRow *row = &kUnknownCode;
  // The scan does not stop at a match, so if a code were entered twice the later row would win.
  // Code -802 ends as "unknown file" with status 84.
  for (const CodeRow &c : kCodes)
    if (c.code == result.code) row = &c;
  std::string format = prefix + row->middle + " (%d-%s)";
  if (result.code == -1) format += " ... unplugged";
  report(row->error, format, id, name, result.code, result.text);
  // Only code 0 confirms the time; other codes, even 1 for a new plugin, leave its validity as it
  // is.
  if (result.code == 0 && !isValidTime()) setValidTimeStatus(1);
  return row->status;
}

// These statuses are plain numbers with 0 for success, unlike a service call, where success is
// COMM_OK (3) and 0 means a packet already received.
int mapDownloadOutcome(int rc, const ServerInfo &s, int port, const char *path) {
  if (rc == XVT_OK) {
    ZYL_TRACE_MID(TRACE_NETWORK, "zylGetFileFromServer - Download of %s from %s:%d/%s -> ok",
                  path, s.host, port, s.uri);
    return 0;
  }
  const char *what = "unknown error (%d)";
  // 2 holds for any failure unless the switch lowers it to 1, which it does for connection and I/O
  // errors.
  int status = 2;
  switch (rc) {
    case XVT_CONNECT_ERROR: what = "local connection error (%d)"; status = 1; break;
    case XVT_IO_ERROR: what = "I/O error (%d)"; status = 1; break;
    case XVT_HTTP_ERROR: what = "http error (%d)"; break;
    case XVT_DATA_FORMAT_ERROR: what = "data format error (%d)"; break;
    case XVT_PROTOCOL_NOT_SUPPORTED: what = "protocol error error (%d)"; break;
    case XVT_INTERNAL_ERROR: what = "local internal error (%d)"; break;
    default: break;
  }
  std::string format = std::string("zylGetFileFromServer - Download of %s from %s:%d/%s -> ") + what;
  ZYL_ERROR(TRACE_NETWORK, format.c_str(), path, s.host, port, s.uri, rc);
  return status;
}
