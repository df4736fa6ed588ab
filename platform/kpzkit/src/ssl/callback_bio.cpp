// A BIO whose reads and writes are the environment's I/O callbacks on the connection's
// descriptor: TLS runs over whatever transport the caller's callbacks speak.
#include <errno.h>
#include <limits.h>

#include "platform/kpzkit/src/ssl/ssl_internal.h"

namespace kpz::ssl {
namespace {

int clampSize(size_t size) { return size > INT_MAX ? INT_MAX : static_cast<int>(size); }

int bioRead(BIO *bio, char *buffer, size_t size, size_t *done) {
  auto *conn = static_cast<Connection *>(BIO_get_data(bio));
  BIO_clear_retry_flags(bio);
  int n;
  do {
    errno = 0;
    n = conn->env->callbacks.io_read(conn->fd, buffer, clampSize(size), conn->userData.data());
  } while (n < 0 && errno == EINTR);
  if (n > 0) {
    *done = static_cast<size_t>(n);
    return 1;
  }
  if (n == 0) conn->peerEnded = true;
  else conn->ioFailed = true;
  return 0;
}

int bioWrite(BIO *bio, const char *buffer, size_t size, size_t *done) {
  auto *conn = static_cast<Connection *>(BIO_get_data(bio));
  BIO_clear_retry_flags(bio);
  int n;
  do {
    errno = 0;
    n = conn->env->callbacks.io_write(conn->fd, buffer, clampSize(size));
  } while (n < 0 && errno == EINTR);
  if (n > 0) {
    *done = static_cast<size_t>(n);
    return 1;
  }
  conn->ioFailed = true;
  return 0;
}

long bioCtrl(BIO *bio, int cmd, long, void *) {
  switch (cmd) {
    case BIO_CTRL_FLUSH:
      return 1;
    case BIO_CTRL_EOF: {
      // Tells OpenSSL that a read of 0 was the peer's end, not a failure: with
      // SSL_OP_IGNORE_UNEXPECTED_EOF that ends the data like a close_notify.
      auto *conn = static_cast<Connection *>(BIO_get_data(bio));
      return conn != nullptr && conn->peerEnded ? 1 : 0;
    }
    default:
      return 0;
  }
}

int bioCreate(BIO *bio) {
  BIO_set_init(bio, 1);
  return 1;
}

}  // namespace

BIO_METHOD *newCallbackBioMethod() {
  BIO_METHOD *method = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "kpz callbacks");
  if (method == nullptr) return nullptr;
  if (BIO_meth_set_read_ex(method, bioRead) != 1 || BIO_meth_set_write_ex(method, bioWrite) != 1 ||
      BIO_meth_set_ctrl(method, bioCtrl) != 1 || BIO_meth_set_create(method, bioCreate) != 1) {
    BIO_meth_free(method);
    return nullptr;
  }
  return method;
}

BIO *newCallbackBio(Connection &conn) {
  BIO *bio = BIO_new(conn.env->bioMethod);
  if (bio != nullptr) BIO_set_data(bio, &conn);
  return bio;
}

}  // namespace kpz::ssl
