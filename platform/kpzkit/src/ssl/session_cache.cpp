// The environment's session cache, keyed by peer id and target host.
#include <time.h>

#include <algorithm>

#include "platform/kpzkit/src/ssl/ssl_internal.h"

namespace kpz::ssl {

void SessionCache::configure(size_t capacity, int timeoutSeconds) {
  std::lock_guard<std::mutex> lock(mutex_);
  capacity_ = capacity;
  timeout_ = timeoutSeconds;
}

SslSessionPtr SessionCache::find(const std::string &peerId, const std::string &host) {
  std::lock_guard<std::mutex> lock(mutex_);
  const long now = static_cast<long>(time(nullptr));
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->peerId != peerId) continue;
    if (it->host != host || now - it->stored >= timeout_) return nullptr;
    it->lastUse = ++clock_;
    SSL_SESSION_up_ref(it->session.get());
    return SslSessionPtr(it->session.get());
  }
  return nullptr;
}

void SessionCache::store(const std::string &peerId, const std::string &host,
                         SSL_SESSION *session) {
  SslSessionPtr owned(session);
  std::lock_guard<std::mutex> lock(mutex_);
  if (capacity_ == 0) return;
  const long now = static_cast<long>(time(nullptr));
  for (Entry &entry : entries_) {
    if (entry.peerId != peerId) continue;
    entry.host = host;
    entry.session = std::move(owned);
    entry.stored = now;
    entry.lastUse = ++clock_;
    return;
  }
  if (entries_.size() >= capacity_) {
    auto oldest = std::min_element(entries_.begin(), entries_.end(),
                                   [](const Entry &a, const Entry &b) { return a.lastUse < b.lastUse; });
    entries_.erase(oldest);
  }
  entries_.push_back(Entry{peerId, host, std::move(owned), now, ++clock_});
}

}  // namespace kpz::ssl
