// A scripted Stream for tests: reads hand out the scripted pieces and results in order, writes
// take at most a set number of bytes each and can be made to fail.
#pragma once

#include <string.h>

#include <deque>
#include <string>

#include "agent/common/utility/stream/stream.h"

namespace qor::test {

class FakeStream {
 public:
  // One read result: bytes to deliver, or a bare result code when bytes is empty.
  struct Piece {
    std::string bytes;
    int32_t result;
  };

  FakeStream() {
    stream_ = Stream{this,
                     &FakeStream::openSlot,
                     &FakeStream::readSlot,
                     &FakeStream::writeSlot,
                     &FakeStream::closeSlot,
                     nullptr};
  }

  Stream *stream() { return &stream_; }

  void deliver(const std::string &bytes) { pieces_.push_back({bytes, 0}); }
  void fail(int32_t result) { pieces_.push_back({"", result}); }
  // After the script: this result for every further read.
  int32_t afterScript = ZYL_STREAM_END;

  int32_t openResult = 0;
  int32_t writeChunk = 1 << 30;  // bytes one write takes at most
  int writesBeforeFailure = -1;  // -1: never fail
  int32_t writeFailure = ZYL_STREAM_IO_ERROR;

  std::string written;
  int reads = 0, writes = 0, opens = 0, closes = 0;
  int32_t lastWriteLength = -1;

 private:
  static FakeStream *self(void *impl) { return static_cast<FakeStream *>(impl); }
  static int32_t openSlot(void *impl) {
    self(impl)->opens++;
    return self(impl)->openResult;
  }
  static int32_t readSlot(void *impl, void *buffer, int32_t size, int32_t) {
    FakeStream *f = self(impl);
    f->reads++;
    if (f->pieces_.empty()) return f->afterScript;
    Piece &p = f->pieces_.front();
    if (p.bytes.empty()) {
      int32_t r = p.result;
      f->pieces_.pop_front();
      return r;
    }
    int32_t n = std::min<int32_t>(size, static_cast<int32_t>(p.bytes.size()));
    memcpy(buffer, p.bytes.data(), static_cast<size_t>(n));
    p.bytes.erase(0, static_cast<size_t>(n));
    if (p.bytes.empty()) f->pieces_.pop_front();
    return n;
  }
  static int32_t writeSlot(void *impl, const void *data, int32_t length, int32_t) {
    FakeStream *f = self(impl);
    f->writes++;
    f->lastWriteLength = length;
    if (f->writesBeforeFailure == 0) return f->writeFailure;
    if (f->writesBeforeFailure > 0) f->writesBeforeFailure--;
    int32_t n = std::min(length, f->writeChunk);
    f->written.append(static_cast<const char *>(data), static_cast<size_t>(n));
    return n;
  }
  static int32_t closeSlot(void *impl) {
    self(impl)->closes++;
    return 0;
  }

  Stream stream_;
  std::deque<Piece> pieces_;
};

}  // namespace qor::test
