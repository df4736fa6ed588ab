// The legacy two-channel file trace: records, size-based rotation and the level tests.
#include "agent/common/trace/legacy_trace.h"

#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <atomic>
#include <string>

#include "agent/common/trace/legacy_trace_limits.h"
#include "agent/common/utility/unix/fd_util.h"
#include "agent/common/utility/unix/system.h"
#include "agent/common/utility/unix/zyl_thread.h"

using qor::sys::os;

namespace qor::legacytrace {

// Writes trace records to one file per channel and keeps each file near a size limit by moving it
// to numbered backups. startTrace prepares a channel through init and opens its file; the setters
// then adjust it and stopTrace closes every channel. traceWrite and outputTrace both go to channel
// 0 through doTraceWrite, which takes the channel's lock, rotates if needed and writes.
// doTraceWrite does not look at levels, so filtering is up to callers, who ask traceActive or
// traceIsActive first.
const char *const subcomponent_strings[kComponents] = {
    "3RDPARTY", "NETWORK", "SERVICES", "START_STOP",    "CATALOG",   "LICENSING", "INVENTORY",
    "SYSTEM",   "CORE",    "MESSAGE",  "ZQ700 SERVICE", "AGENT_CLI", "NONE",      ""};

const char *const categories_strings[kCategories] = {
    "ERROR", "ENTRY",    "EXIT",   "START",  "STOP",   "WARNING", "METHOD",
    "LEVEL1", "TIME",    "EVALUATE", "ASSERT", "LEVEL2", "DETAIL", "DEBUG",
    "DATA",  "LOOP",     "LEVEL3", "LEVEL4", "TBR"};

namespace {

// One channel. The level fields and the enabled flag are read by the level tests without the
// lock, so they are atomics; the rest changes under the lock (or before writers exist).
struct Channel {
  // Read by traceActive only; traceIsActive goes by componentLevels, so the two tests can answer
  // differently for the same level.
  std::atomic<int> level{0};
  FILE *file = nullptr;
  // Allocated by init and lent to stdio through setvbuf, so it must stay allocated for as long as
  // file is open.
  char *streamBuffer = nullptr;
  std::atomic<signed char> componentLevels[kComponents] = {};
  char baseName[kBaseNameChars + 1] = {};
  long maxBytes = kDefaultMaxBytes;
  int numFiles = kDefaultFiles;
  int format = 0;
  // Number of the backup written last; 0 means that none has been written since the channel was
  // set up.
  int rotationIndex = 0;
  std::atomic<unsigned char> enabled{0};
  // Null until init has succeeded; the writer and the size and count setters then return 0 without
  // touching the file.
  TOMutex *mutex = nullptr;
};

Channel loggers_[kChannels];

bool validChannel(int channel) { return channel >= 0 && channel < kChannels; }

std::string activePath(const Channel &ch) { return std::string(ch.baseName) + kLogSuffix; }

// A longer name is cut to kBaseNameChars; the array has one byte more for the terminator.
void setBaseName(Channel &ch, const char *name) {
  size_t n = strnlen(name, kBaseNameChars);
  memcpy(ch.baseName, name, n);
  ch.baseName[n] = '\0';
}

// setvbuf has to come before any other operation on the stream, which is why both opening
// functions call this straight after opening.
void attachBuffer(Channel &ch) {
  if (ch.file != nullptr && ch.streamBuffer != nullptr)
    setvbuf(ch.file, ch.streamBuffer, _IOFBF, kStreamBufferBytes);
}

void closeFile(Channel &ch) {
  if (ch.file != nullptr) {
    fclose(ch.file);
    ch.file = nullptr;
  }
}

void openAppending(Channel &ch) {
  ch.file = qor::files::openStream(activePath(ch).c_str(), "a+");
  attachBuffer(ch);
  ch.enabled.store(ch.file != nullptr ? 1 : 0);
}

// Moves the active file to the next numbered backup and starts it anew; false when no file could
// be opened.
bool rotate(Channel &ch) {
  // Closing first flushes the buffered records, so the backup holds them all.
  closeFile(ch);
  std::string active = activePath(ch);
  if (ch.numFiles > 1) {
    // Backup numbers run from 1 to numFiles - 1 and then start over: with 3 files the index goes
    // 0, 1, 2, 1, 2. With a single file there is no backup and the active file is simply emptied.
    ch.rotationIndex = ch.rotationIndex + 1 > ch.numFiles - 1 ? 1 : ch.rotationIndex + 1;
    char backup[kBaseNameChars + 32];
    snprintf(backup, sizeof backup, "%s-%d%s", ch.baseName, ch.rotationIndex, kLogSuffix);
    os().unlink(backup);
    // Stepping back makes the next rotation try the same number again; after a wrap to 1 the index
    // becomes 0, which also leads to 1.
    if (os().rename(active.c_str(), backup) != 0) ch.rotationIndex--;
  }
  ch.file = qor::files::openStream(active.c_str(), "w+");
  attachBuffer(ch);
  ch.enabled.store(ch.file != nullptr ? 1 : 0);
  return ch.file != nullptr;
}

// A channel without a file, or a position ftell cannot tell, counts as not full, so no rotation is
// started.
bool atLeast(Channel &ch, long size) {
  if (ch.file == nullptr) return false;
  long position = ftell(ch.file);
  return position >= 0 && position >= size;
}

}  // namespace

int init(int channel) {
  if (!validChannel(channel)) return -1;
  Channel &ch = loggers_[channel];
  // A second start of the channel gives back what the first one held.
  closeFile(ch);
  // Freed only after closeFile, because fclose still writes out what the stream holds in this
  // buffer.
  free(ch.streamBuffer);
  ch.streamBuffer = nullptr;
  if (ch.mutex != nullptr) deleteTOMutex(ch.mutex);
  ch.mutex = nullptr;
  ch.level.store(0);
  for (auto &l : ch.componentLevels) l.store(0);
  ch.baseName[0] = '\0';
  ch.maxBytes = kDefaultMaxBytes;
  ch.numFiles = kDefaultFiles;
  ch.format = 0;
  ch.rotationIndex = 0;
  ch.enabled.store(0);
  ch.streamBuffer = static_cast<char *>(malloc(kStreamBufferBytes));
  if (ch.streamBuffer == nullptr) return -1;
  ch.mutex = createTOMutex();
  return ch.mutex != nullptr ? 0 : -1;
}

// Puts all settings of the channel back to their defaults through init, so setters must be called
// afterwards. Without a base name the channel is ready but disabled until setTraceFile gives it a
// file.
int startTrace(int channel, const char *baseName) {
  if (init(channel) != 0) return -1;
  Channel &ch = loggers_[channel];
  if (baseName != nullptr) {
    setBaseName(ch, baseName);
    openAppending(ch);
  }
  for (auto &l : ch.componentLevels) l.store(0);
  ch.maxBytes = kDefaultMaxBytes;
  ch.enabled.store(ch.file != nullptr ? 1 : 0);
  return 0;
}

int setTraceFile(int channel, const char *baseName) {
  if (!validChannel(channel) || baseName == nullptr) return 0;
  Channel &ch = loggers_[channel];
  closeFile(ch);
  setBaseName(ch, baseName);
  openAppending(ch);
  return 0;
}

void setTraceFormatter(int channel, int format) {
  if (validChannel(channel)) loggers_[channel].format = format;
}

void setTraceLevel(int channel, int level) {
  if (!validChannel(channel)) return;
  Channel &ch = loggers_[channel];
  ch.level.store(level);
  // A level above the ceiling changes only the overall level and leaves the component levels as
  // they were.
  if (level <= kComponentLevelCeiling)
    for (auto &l : ch.componentLevels) l.store(static_cast<signed char>(level));
}

int setTraceSize(int channel, long size) {
  if (!validChannel(channel)) return -1;
  Channel &ch = loggers_[channel];
  // A size out of range is ignored and the old limit stays, but the current file is still checked
  // against that limit below.
  if (size >= kMinMaxBytes && size <= kMaxMaxBytes) ch.maxBytes = size;
  if (ch.mutex == nullptr) return 0;
  int rc = lockMutexTimeout(ch.mutex, kLockSeconds);
  if (rc != 0) return rc;
  if (atLeast(ch, ch.maxBytes)) rotate(ch);
  unlockTOMutex(ch.mutex);
  return 0;
}

int setNumFiles(int channel, int count) {
  if (!validChannel(channel)) return -1;
  Channel &ch = loggers_[channel];
  if (count >= kMinFiles && count <= kMaxFiles) ch.numFiles = count;
  if (ch.mutex == nullptr) return 0;
  int rc = lockMutexTimeout(ch.mutex, kLockSeconds);
  if (rc != 0) return rc;
  // After the count is lowered below the last backup number, numbering restarts at once: with
  // index 4 and a new count of 3, the index is cleared and the rotation writes backup 1. An index
  // equal to the count needs no such step, as the next rotation wraps by itself.
  if (ch.file != nullptr && ch.numFiles < ch.rotationIndex) {
    ch.rotationIndex = 0;
    rotate(ch);
  }
  unlockTOMutex(ch.mutex);
  return 0;
}

int traceActive(int level) {
  const Channel &ch = loggers_[0];
  return ch.enabled.load() != 0 && ch.level.load() >= level ? 1 : 0;
}

int traceIsActive(int component, int level) {
  if (component < 0 || component >= kComponents) return 0;
  const Channel &ch = loggers_[0];
  return ch.enabled.load() != 0 && ch.componentLevels[component].load() >= level ? 1 : 0;
}

// Returns 0 also when nothing was written because the channel has no file or lock; a failed lock
// gives the lock's own result. The caller owns args and ends it.
int doTraceWrite(int channel, const char *file, int line, int component, int category,
                 const char *format, va_list args) {
  if (!validChannel(channel)) return -1;
  Channel &ch = loggers_[channel];
  time_t now = static_cast<time_t>(os().wallNanos() / 1000000000);
  char when[64] = "";
  if (ctime_r(&now, when) == nullptr) when[0] = '\0';
  // ctime_r ends its text with a newline, which would break the header line in two.
  when[strcspn(when, "\n")] = '\0';
  if (ch.mutex == nullptr) return 0;
  int rc = lockMutexTimeout(ch.mutex, kLockSeconds);
  if (rc != 0) return rc;
  bool writable = ch.file != nullptr;
  // The size is checked before the record is written, so a file may exceed maxBytes by its last
  // record. If no new file can be opened, the record is dropped.
  if (writable && atLeast(ch, ch.maxBytes)) writable = rotate(ch);
  if (writable) {
    if (ch.format == kShortHeader) {
      fprintf(ch.file, "Time: %s\n", when);
    } else {
      // The record shows the low 32 bits of the thread id, the width this format was made for.
      fprintf(ch.file, "Time: %s ** Thread:  0x%.8x ** File: %s ** Line: %d\n", when,
              static_cast<unsigned>(static_cast<uint32_t>(pthread_self())),
              file != nullptr ? file : "", line);
    }
    fprintf(ch.file, " Component: %s - [%s]\n  ", subcomponent_strings[component],
            categories_strings[category]);
    vfprintf(ch.file, format, args);
    // Nothing is flushed here; with the channel's buffer attached, records reach the file when it
    // fills up or the stream is closed.
    fputs("\n\n", ch.file);
  }
  unlockTOMutex(ch.mutex);
  return 0;
}

int traceWrite(const char *file, int line, int component, int category, const char *format, ...) {
  va_list args;
  va_start(args, format);
  int rc = doTraceWrite(0, file, line, component, category, format, args);
  va_end(args);
  return rc;
}

int outputTrace(const char *file, int line, const char *format, ...) {
  va_list args;
  va_start(args, format);
  int rc = doTraceWrite(0, file, line, kOutputComponent, kOutputCategory, format, args);
  va_end(args);
  return rc;
}

// The lock and buffer are kept, so a write that comes later finds no file and returns 0. A channel
// whose lock is not obtained in kLockSeconds keeps its file open, as a writer may still be using
// it, but it is disabled all the same.
void stopTrace(void) {
  for (Channel &ch : loggers_) {
    if (ch.mutex == nullptr) {
      closeFile(ch);
    } else if (lockMutexTimeout(ch.mutex, kLockSeconds) == 0) {
      closeFile(ch);
      unlockTOMutex(ch.mutex);
    }
    ch.enabled.store(0);
  }
}

}  // namespace qor::legacytrace
