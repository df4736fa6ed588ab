// The defaults of the service layer: set at communication start, changed with the settings.
#include "agent/net/http/service_defaults.h"

#include <string.h>

#include <new>

#include "agent/common/trace/trace.h"
#include "agent/net/http/service_exec.h"
#include "agent/net/net_limits.h"
#include "agent/net/services.h"

namespace {

// Holds one set of default connection and identity values in static variables and hands out
// private copies of them. Setting or changing the values first builds the new copies and only then
// releases the old ones, so running out of memory leaves the previous set in force. A call takes
// its snapshot with copyServiceDefaults and passes it to openServiceExchange, which opens a
// connection ready for further headers.
constexpr char kSubjectIdHeader[] = "SubjectID";

// These three are owned here, released with free, and null while nothing is set.
Url *defaultUrl = nullptr;
Proxy *defaultProxy = nullptr;
HeaderData *subjectId = nullptr;
zyl_int64 agentId = 0;
char organizationName[kServiceDefaultTextSize] = "";
char defaultDownloadPath[kServiceDefaultTextSize] = "";

// A null text is stored as an empty one, and a longer text is cut to kServiceDefaultTextSize - 1
// characters.
void copyText(char *out, const char *text) {
  snprintf(out, kServiceDefaultTextSize, "%s", text == nullptr ? "" : text);
}

HeaderData *copyHeader(const HeaderData *h) {
  // Allocated with malloc because the owners of a HeaderData release it with free.
  HeaderData *copy = static_cast<HeaderData *>(malloc(sizeof(HeaderData)));
  if (copy != nullptr) *copy = *h;
  return copy;
}

}  // namespace

int initServices(const Url *url, const Proxy *proxy, zyl_int64 id, const char *organization,
                 const char *hostName, const char *downloadPath) {
  Url *u = copyUrl(url);
  Proxy *p = copyProxy(proxy);
  HeaderData *s = newHeaderData(kSubjectIdHeader, hostName == nullptr ? "" : hostName);
  // A null copy counts as a failure only where a source was given; the SubjectID header is
  // required even without a host name.
  if ((url != nullptr && u == nullptr) || (proxy != nullptr && p == nullptr) || s == nullptr) {
    free(u);
    free(p);
    free(s);
    return -1;
  }
  // The old values go only after all copies exist, so the arguments may even point at the current
  // defaults.
  closeServices();
  defaultUrl = u;
  defaultProxy = p;
  subjectId = s;
  agentId = id;
  // A null text clears the stored one here, whereas changeDefaultSettings takes null as "keep".
  copyText(organizationName, organization);
  copyText(defaultDownloadPath, downloadPath);
  return 1;
}

int changeDefaultSettings(const Url *url, const Proxy *proxy, const zyl_int64 *id,
                          const char *organization, const char *hostName,
                          const char *downloadPath) {
  Url *u = copyUrl(url);
  Proxy *p = copyProxy(proxy);
  HeaderData *s = hostName == nullptr ? nullptr : newHeaderData(kSubjectIdHeader, hostName);
  if ((url != nullptr && u == nullptr) || (proxy != nullptr && p == nullptr) ||
      (hostName != nullptr && s == nullptr)) {
    free(u);
    free(p);
    free(s);
    return XVT_PROCESSING_ERROR;
  }
  if (u != nullptr) {
    free(defaultUrl);
    defaultUrl = u;
  }
  if (p != nullptr) {
    free(defaultProxy);
    defaultProxy = p;
  }
  if (s != nullptr) {
    free(subjectId);
    subjectId = s;
  }
  // The id comes by pointer so that null can mean "keep" while 0 remains a value that can be set.
  if (id != nullptr) agentId = *id;
  if (organization != nullptr) copyText(organizationName, organization);
  if (downloadPath != nullptr) copyText(defaultDownloadPath, downloadPath);
  return 0;
}

void closeServices(void) {
  free(subjectId);
  free(defaultUrl);
  free(defaultProxy);
  // Cleared pointers make a second close harmless and let copyServiceDefaults notice that no
  // default URL is left. The agent id and the two texts keep their values.
  subjectId = nullptr;
  defaultUrl = nullptr;
  defaultProxy = nullptr;
}

bool copyServiceDefaults(const Url *url, const Proxy *proxy, ServiceDefaults *out) {
  // URL and proxy are chosen independently, so a call with its own URL and a null proxy still goes
  // through the default proxy.
  const Url *u = url != nullptr ? url : defaultUrl;
  const Proxy *p = proxy != nullptr ? proxy : defaultProxy;
  if (u == nullptr) return false;
  // The string assignments can throw, while the C-style copies report failure as null; both end as
  // false.
  try {
    out->url.reset(copyUrl(u));
    out->proxy.reset(copyProxy(p));
    out->subjectId.reset(subjectId == nullptr ? newHeaderData(kSubjectIdHeader, "")
                                              : copyHeader(subjectId));
    out->agentId = agentId;
    out->organization = organizationName;
    out->downloadPath = defaultDownloadPath;
  } catch (const std::bad_alloc &) {
    return false;
  }
  return out->url != nullptr && (p == nullptr || out->proxy != nullptr) &&
         out->subjectId != nullptr;
}

int openServiceExchange(const ServiceDefaults &d, int method, int timeout, ServiceExchange *out) {
  int http;
  // http is read only when no connection came back, to pick the message and the result code.
  out->connection.reset(newHttpUrlConnection(d.url.get(), d.proxy.get(), timeout, &http));
  if (out->connection == nullptr) {
    ZYL_ERROR(TRACE_NETWORK, "Http url connection failure, http message=%s", getHttpMessage(http));
    return getXvtCodeByHttpCode(http);
  }
  char value[kHeaderValueSize] = "";
  if (getHostHeaderValueByUrl(d.url.get(), value, sizeof value) != 0) return XVT_INTERNAL_ERROR;
  out->host.reset(newHeaderData("Host", value));
  if (out->host == nullptr || setMethod(out->connection.get(), method) != 0)
    return XVT_INTERNAL_ERROR;
  // The connection borrows this header, so out owns both. The header is declared first in
  // ServiceExchange and is therefore destroyed after the connection.
  setHostHeader(out->connection.get(), out->host.get());
  return XVT_OK;
}
