// Communication control: settings to default server and URL, the security level with its fall
// back from client to server authentication, and service calls with their outcome mapped.
#include "agent/net/http/comm_control.h"

#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <memory>
#include <string>

#include "agent/common/trace/trace.h"
#include "agent/common/utility/agent_globals.h"
#include "agent/common/utility/unix/system.h"
#include "agent/common/utility/zyl_files.h"
#include "agent/net/http/comm_results.h"
#include "agent/net/http/kpzkit_state.h"
#include "agent/net/http/service_exec.h"
#include "agent/net/services.h"

// Turns the agent's settings into a default server and a security level, and runs service calls
// and downloads at that level. Initialisation fills default_server and cur_sec, which the other
// functions share, so it has to come first. A later settings change can move the level, and calls
// read it to choose protocol and port. Before sending, they check the level and the CA
// certificate; afterwards they hand the result code to the mapping functions, which give the
// status returned.
ServerInfo default_server;
int cur_sec = 0;

namespace {

using UrlPtr = std::unique_ptr<Url, void (*)(void *)>;
constexpr int kHostNameSize = 1024;
constexpr int kDownloadTimeout = 180;

// The request path of a server path: it begins with '/'.
std::string requestPath(const char *uri) { return uri[0] == '/' ? uri : std::string("/") + uri; }

// The URL of the server at a security level: 0 HTTP, 1 HTTPS, 2 HTTPS with client authentication.
UrlPtr urlAtLevel(const ServerInfo &s, int level) {
  int protocol = level == 0 ? URL_HTTP : URL_HTTPS;
  // Levels 1 and 2 both use HTTPS and differ here only in the port.
  uint16_t port = level == 0 ? s.httpPort : level == 1 ? s.httpsPort : s.clientAuthPort;
  return UrlPtr(newUrl(protocol, s.host, port, requestPath(s.uri).c_str()), free);
}

// A secure level without a CA certificate: the call is refused rather than sent in clear.
bool refusedWithoutCa(int level, const char *what) {
  // Only the missing CA certificate leads to a refusal; any other keystore status lets the call go
  // on. Level 0 never asks for the status.
  if ((level != 1 && level != 2) || getKpzkitStatus() != KPZKIT_NO_CA_CERTIFICATE) return false;
  ZYL_ERROR(TRACE_NETWORK,
            "%s refused: security level %d needs HTTPS, and the keystore holds no CA "
            "certificate (no fall back to plain HTTP)",
            what, level);
  return true;
}

std::string utcText(time_t when) {
  struct tm fields;
  char text[64] = "";
  // When gmtime_r cannot convert the time, the text stays empty.
  if (gmtime_r(&when, &fields) != nullptr) strftime(text, sizeof text, "%c", &fields);
  return text;
}

// Level 2 needs a client certificate valid now; the level it can run at (1 or 2), or -1.
int judgeClientCertificate(CommInitInfo *info, zyl_int64 configuredId) {
  int present = 0;
  zyl_int64 certId = 0;
  char organization[kCommTextSize];
  int32_t start = 0, end = 0;
  getClientCertInfo(&present, &certId, organization, sizeof organization, &start, &end);
  // A missing certificate is no failure: the agent runs at level 1, and the flag tells the caller
  // to poll for a certificate.
  if (!present) {
    ZYL_ERROR(TRACE_NETWORK, "Cannot start with security level 2, the client cert is not "
                             "present, schedule polling command");
    info->certificatePollingNeeded = 1;
    return 1;
  }
  int64_t nanos = qor::sys::os().wallNanos();
  // Without the time the validity cannot be judged, and initialisation fails instead of falling
  // back to level 1.
  if (nanos < 0) {
    ZYL_ERROR(TRACE_NETWORK, "Cannot get current time (very strange)");
    return -1;
  }
  // The certificate dates are in seconds, so nanoseconds are cut to whole seconds:
  // 1700000000500000000 becomes 1700000000.
  time_t now = static_cast<time_t>(nanos / 1000000000LL);
  ZYL_TRACE_MIN(TRACE_NETWORK, "Current date is=%s", utcText(now).c_str());
  ZYL_TRACE_MIN(TRACE_NETWORK, "ZOMV Client Certificate info: start date=%s, expiration date=%s ...",
                utcText(start).c_str(), utcText(end).c_str());
  // Done before the dates are judged, so a certificate that is expired or not yet valid still
  // supplies the agent id when none is configured.
  if (configuredId == 0) info->agentId = certId;
  if (now < start) {
    ZYL_ERROR(TRACE_NETWORK, "ERROR: the client certificate starts its validity in the future - "
                             "schedule polling...");
    info->certificatePollingNeeded = 1;
    return 1;
  }
  // Both ends of the range count as valid: a time equal to start or end passes.
  if (now > end) {
    ZYL_ERROR(TRACE_NETWORK, "ERROR: the client certificate is expired ! - schedule polling...");
    info->certificatePollingNeeded = 1;
    return 1;
  }
  ZYL_TRACE_MIN(TRACE_NETWORK, "The client certificate validity range is ok !");
  return 2;
}

void traceDefaultUrl(int level) {
  // Indexed by level without a check, so the level must be 0, 1 or 2; initialisation has refused
  // the others by then.
  static const char *const texts[] = {
      "Default server uses HTTP", "Default server uses HTTPS (with server authentication)",
      "Default server uses HTTPS with client (and server) authentication"};
  ZYL_TRACE_MIN(TRACE_NETWORK, "%s", texts[level]);
}

}  // namespace

int initHttpCommunication(const CommSettings *settings, CommInitInfo *info) {
  // Cleared before anything can fail, so certificatePollingNeeded is 1 only when the certificate
  // check sets it.
  memset(info, 0, sizeof *info);
  zyl_int64 configuredId = aToZylInt64(settings->agentId);
  info->agentId = configuredId;
  char hostName[kHostNameSize];
  if (zyl_get_hostname(hostName, sizeof hostName) != 0) {
    ZYL_ERROR(TRACE_NETWORK, "Error - Init communication unable to take the host name");
    return COMM_FAILURE;
  }
  getKpzkitInfo(&info->kpzkitStatus, info->kpzkitVersion, sizeof info->kpzkitVersion,
                &info->caStartDate, &info->caExpirationDate);
  std::unique_ptr<Proxy, void (*)(void *)> proxy(nullptr, free);
  // Without useProxy the pointer stays null and is passed on as such; with it, a proxy that cannot
  // be made ends initialisation.
  if (settings->useProxy) {
    proxy.reset(newProxy(settings->proxy, settings->proxyPort));
    if (proxy == nullptr) return COMM_FAILURE;
  }
  ServerInfo server{};
  snprintf(server.host, sizeof server.host, "%s", settings->server);
  snprintf(server.uri, sizeof server.uri, "%s", settings->path);
  server.httpPort = settings->port;
  server.httpsPort = settings->securePort;
  server.clientAuthPort = settings->clientAuthPort;
  // The mask keeps the value within a byte, so a setting of -1 becomes 255 and is refused below.
  server.securityLevel = static_cast<uint8_t>(settings->securityLevel & 0xff);
  int level = server.securityLevel;
  if (level >= 3) {
    ZYL_ERROR(TRACE_NETWORK, "ERROR - Bad server security level: %d", level);
    return COMM_FAILURE;
  }
  // The level may drop from 2 to 1 here, so the URL has to be built after this step.
  if (level == 2 && (level = judgeClientCertificate(info, configuredId)) < 0) return COMM_FAILURE;
  UrlPtr url = urlAtLevel(server, level);
  if (url == nullptr) return COMM_FAILURE;
  traceDefaultUrl(level);
  std::string download = std::string(tempDir) + "/";
  if (initServices(url.get(), proxy.get(), info->agentId, settings->organization, hostName,
                   download.c_str()) != 1)
    return COMM_FAILURE;
  // Stored only after initServices has succeeded, so a failed initialisation leaves the earlier
  // values. default_server.securityLevel keeps the configured level and cur_sec the one in use:
  // after a fall back they are 2 and 1.
  default_server = server;
  cur_sec = level;
  ZYL_TRACE_MIN(TRACE_NETWORK, "OK - Init Communication");
  return 0;
}

int changeHttpCommSettings(const CommSettings *settings) {
  int level = settings->securityLevel;
  ZYL_TRACE_MIN(TRACE_NETWORK, "changeHttpCommSettings from %d to %d", cur_sec, level);
  if (level != cur_sec || settings->force) {
    UrlPtr url(nullptr, free);
    if (level == 0) {
      url = urlAtLevel(default_server, 0);
      ZYL_TRACE_MIN(TRACE_NETWORK, "Default server uses HTTP");
    } else if (level == 1 || level == 2) {
      if (level != cur_sec) {
        url = urlAtLevel(default_server, level);
        ZYL_TRACE_MIN(TRACE_NETWORK, "Default server uses HTTPS");
      }
    } else {
      ZYL_ERROR(TRACE_NETWORK, "Unkwon security level %d", level);
      return COMM_FAILURE;
    }
    if (url != nullptr && changeDefaultSettings(url.get(), nullptr, nullptr, nullptr, nullptr,
                                                nullptr) != 0)
      return COMM_FAILURE;
    // When changeDefaultSettings fails, the function has already returned and cur_sec still holds
    // the old level.
    cur_sec = level;
  }
  // An empty agentId leaves the id alone. The level is handled first, so a failure here returns 2
  // with the new level already in force.
  if (settings->agentId[0] != '\0') {
    zyl_int64 id = aToZylInt64(settings->agentId);
    if (changeDefaultSettings(nullptr, nullptr, &id, nullptr, nullptr, nullptr) != 0)
      return COMM_FAILURE;
  }
  return 0;
}

// default_server and cur_sec are not reset here and keep their last values.
int closeHttpCommunication(void) {
  closeServices();
  ZYL_TRACE_MIN(TRACE_NETWORK, "closeCommunication kpzkit status = %d, ", getKpzkitStatus());
  ZYL_TRACE_MIN(TRACE_NETWORK, "OK - Close Communication");
  return 0;
}

int ctrlHttpCommService(const ServerInfo *serverInfo, int serviceId, void *requestData,
                        List *files, void *replyData, int timeout) {
  ZYL_TRACE_MID(TRACE_NETWORK, "ctrlCommService - ");
  // cur_sec is a global that other code can write. urlAtLevel would take any number besides 0 and
  // 1 for client authentication, so the range is checked first.
  if (cur_sec < 0 || cur_sec > 2) {
    ZYL_ERROR(TRACE_NETWORK, "Undefined communication status %d", cur_sec);
    return COMM_FAILURE;
  }
  if (refusedWithoutCa(cur_sec, "ctrlCommService - the call")) return COMM_CONNECTION_ERROR;
  UrlPtr url(nullptr, free);
  // The URL stays null for the default server. For a given server the level is cur_sec; its own
  // securityLevel is not looked at.
  if (serverInfo != nullptr && (url = urlAtLevel(*serverInfo, cur_sec)) == nullptr)
    return COMM_FAILURE;
  // The range check guards the table index. An id outside it gets an empty name in the log, and
  // the call is still passed on.
  const char *name = serviceId >= 0 && serviceId <= SERVICE_ID_LAST ? servicesNames[serviceId] : "";
  ZYL_TRACE_MID(TRACE_NETWORK, "ctrlCommService - Executing %d-%s service ... ", serviceId, name);
  ServiceResult result{};
  int rc = executeService(url.get(), nullptr, serviceId, requestData, files, replyData, &result,
                          timeout);
  return mapServiceOutcome(serviceId, rc, result);
}

int zylGetFileFromServer(const ServerInfo *serverInfo, char *path, int pathSize, int appendName) {
  const ServerInfo &s = serverInfo != nullptr ? *serverInfo : default_server;
  if (cur_sec < 0 || cur_sec > 2) {
    ZYL_ERROR(TRACE_NETWORK, "Communication status %d undefined", cur_sec);
    return COMM_FAILURE;
  }
  if (refusedWithoutCa(cur_sec, "zylGetFileFromServer - the download")) return 1;
  UrlPtr url = urlAtLevel(s, cur_sec);
  if (url == nullptr) return COMM_FAILURE;
  ZYL_TRACE_MIN(TRACE_NETWORK, "zylGetFileFromServer - Dowloading from %s:%d/%s to %s", s.host,
                static_cast<int>(url->port), s.uri, path);
  // retrieveFile receives the caller's buffer and may append a name to it; the copy keeps the path
  // as requested for the log.
  std::string target = path;
  int rc = retrieveFile(url.get(), nullptr, path, pathSize, kDownloadTimeout, appendName);
  return mapDownloadOutcome(rc, s, static_cast<int>(url->port), target.c_str());
}
