// Helpers of the HTTP client's tests: URLs to the server stand-in, a fixed wall clock, and the
// service layer set up for one test.
#pragma once

#include <stdlib.h>

#include <memory>
#include <string>

#include "agent/common/trace/testing/trace_capture.h"
#include "agent/common/utility/unix/testing/forwarding.h"
#include "agent/net/http/service_exec.h"
#include "agent/net/http/url.h"
#include "platform/server/testing/server_standin.h"
#include "testing/test_root.h"

namespace qor::test {

using UrlPtr = std::unique_ptr<Url, void (*)(void *)>;
using ProxyPtr = std::unique_ptr<Proxy, void (*)(void *)>;

inline UrlPtr urlTo(int port, const std::string &path, int protocol = URL_HTTP,
                    const std::string &host = "127.0.0.1") {
  return UrlPtr(newUrl(protocol, host.c_str(), static_cast<uint16_t>(port), path.c_str()), free);
}

inline ProxyPtr proxyAt(int port) {
  return ProxyPtr(newProxy("127.0.0.1", static_cast<uint16_t>(port)), free);
}

// The wall clock stands at 1718600000 s, so the request's timestamp is known.
class FixedWall : public qor::sys::Forwarding {
 public:
  static constexpr int64_t kSeconds = 1718600000;
  int64_t wallNanos() override { return kSeconds * 1000000000LL; }
};

// Who the agent says it is: the default, or the test client certificate's organisation and
// agent id (the client-authentication port compares them with the request).
struct Identity {
  zyl_int64 agentId = 42;
  std::string customer = "Acme&Co <EU>";
  std::string customerOnWire = "Acme&amp;Co &lt;EU&gt;";  // as the request line escapes it
};
inline Identity clientCertificateIdentity() { return {1234567, "Test Org", "Test Org"}; }

// The service layer pointed at a server for the length of a test.
class ServiceLayer {
 public:
  explicit ServiceLayer(int port, const std::string &path = "/zomv/servlet",
                        int protocol = URL_HTTP, const Identity &identity = {})
      : system_(wall_) {
    UrlPtr url = urlTo(port, path, protocol);
    download_ = root() + "/tmp/";
    makeDirs(download_);
    ok = initServices(url.get(), nullptr, identity.agentId, identity.customer.c_str(),
                      "agenthost", download_.c_str()) == 1;
  }
  ~ServiceLayer() { closeServices(); }
  const std::string &downloadDir() const { return download_; }
  bool ok = false;

 private:
  FixedWall wall_;
  qor::sys::ScopedSystem system_;
  std::string download_;
};

// What every request sends first, as the stand-in's case writes it.
inline std::string commonLinesJson(const Identity &identity = {}) {
  return R"("timestamp=1718600000000", "customer=)" + identity.customerOnWire +
         R"(", "agentId=)" + std::to_string(identity.agentId) +
         R"(", "serverGUID=", "agentStatus=0")";
}

}  // namespace qor::test
