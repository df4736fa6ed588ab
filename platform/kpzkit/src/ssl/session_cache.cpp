// The environment's session cache, keyed by peer id and target host.
#include <time.h>

#include <algorithm>

#include "platform/kpzkit/src/ssl/ssl_internal.h"

namespace kpz::ssl {

namespace {

// The session in its encoded form; empty when it cannot be encoded.
std::vector<unsigned char> encodeSession(const SSL_SESSION *session) {
  // The first call has no buffer and just measures. The second writes and moves its pointer
  // forward, which is why it gets a separate one.
  int length = i2d_SSL_SESSION(session, nullptr);
  if (length <= 0) return {};
  std::vector<unsigned char> bytes(static_cast<size_t>(length));
  unsigned char *out = bytes.data();
  if (i2d_SSL_SESSION(session, &out) != length) return {};
  return bytes;
}

}  // namespace

// Entries already present are left alone. A capacity of 0, also the initial value, turns storing
// off.
void SessionCache::configure(size_t capacity, int timeoutSeconds) {
  std::lock_guard<std::mutex> lock(mutex_);
  capacity_ = capacity;
  timeout_ = timeoutSeconds;
}

SslSessionPtr SessionCache::find(const std::string &peerId, const std::string &host) {
  std::vector<unsigned char> bytes;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const long now = static_cast<long>(time(nullptr));
    auto it = std::find_if(entries_.begin(), entries_.end(),
                           [&](const Entry &entry) { return entry.peerId == peerId; });
    // With a timeout of 100, a session stored at second 1000 is handed out up to 1099 and refused
    // from 1100 on. An expired entry stays until it is replaced or evicted.
    if (it == entries_.end() || it->host != host || now - it->stored >= timeout_) return nullptr;
    it->lastUse = ++clock_;
    bytes = it->session;
  }
  const unsigned char *in = bytes.data();
  // Decoding works on the copied bytes after the lock is released. If it fails, the caller gets
  // null, the same as for a miss.
  return SslSessionPtr(d2i_SSL_SESSION(nullptr, &in, static_cast<long>(bytes.size())));
}

void SessionCache::store(const std::string &peerId, const std::string &host,
                         const SSL_SESSION *session) {
  std::vector<unsigned char> bytes = encodeSession(session);
  if (bytes.empty()) return;
  std::lock_guard<std::mutex> lock(mutex_);
  if (capacity_ == 0) return;
  const long now = static_cast<long>(time(nullptr));
  for (Entry &entry : entries_) {
    // There is one entry per peer id, so a session for another host overwrites the earlier one.
    if (entry.peerId != peerId) continue;
    entry.host = host;
    entry.session = std::move(bytes);
    entry.stored = now;
    entry.lastUse = ++clock_;
    return;
  }
  // Evicts the least recently used entry, by a counter and not by time. With capacity 2, storing A
  // and B, finding A and then storing C removes B.
  if (entries_.size() >= capacity_) {
    auto oldest = std::min_element(entries_.begin(), entries_.end(),
                                   [](const Entry &a, const Entry &b) { return a.lastUse < b.lastUse; });
    entries_.erase(oldest);
  }
  entries_.push_back(Entry{peerId, host, std::move(bytes), now, ++clock_});
}

}  // namespace kpz::ssl
