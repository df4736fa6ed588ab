// The service layer's defaults, kept between calls and copied by each call at its start, so a
// change of the settings never reaches a call that is running.
#pragma once

#include <stdlib.h>

#include <memory>
#include <string>

#include "agent/common/utility/zyl_int64.h"
#include "agent/net/http/http_connection.h"
#include "agent/net/http/url.h"

struct ServiceDefaults {
  std::unique_ptr<Url, void (*)(void *)> url{nullptr, free};
  std::unique_ptr<Proxy, void (*)(void *)> proxy{nullptr, free};
  std::unique_ptr<HeaderData, void (*)(void *)> subjectId{nullptr, free};
  zyl_int64 agentId = 0;
  std::string organization;
  std::string downloadPath;
};

using ConnectionPtr = std::unique_ptr<HttpUrlConnection, void (*)(HttpUrlConnection *)>;
using HeaderPtr = std::unique_ptr<HeaderData, void (*)(void *)>;

// An exchange with the defaults' server: the connection and the Host header it borrows.
struct ServiceExchange {
  HeaderPtr host{nullptr, free};
  ConnectionPtr connection{nullptr, freeHttpUrlConnection};
};

// Opens the exchange to d's URL (through d's proxy) with its method and Host header; an
// XvtResultCode, a failed connection logged with its HTTP message.
int openServiceExchange(const ServiceDefaults &d, int method, int timeout, ServiceExchange *out);

// Copies of the given URL and proxy, or of the defaults where they are NULL, and of the other
// defaults; false when there is no URL or memory runs out.
bool copyServiceDefaults(const Url *url, const Proxy *proxy, ServiceDefaults *out);
