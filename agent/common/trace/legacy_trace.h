// A small self-contained trace writer with two channels, each writing free-format records to one
// text file that rotates by size into numbered files; independent of the logging library.
#pragma once

#include <stdarg.h>

namespace qor::legacytrace {

// Resets the channel to its defaults and gives it its stream buffer and lock; 0, or -1.
int init(int channel);
// init, then with a base name opens <name>.log for appending; 0, or -1 from init.
int startTrace(int channel, const char *baseName);
// With a base name: closes the current file and opens <name>.log for appending; 0.
int setTraceFile(int channel, const char *baseName);
// 1: records carry only the time line as header; any other value: the full header.
void setTraceFormatter(int channel, int format);
// The overall level; a level up to 17 is also given to every component.
void setTraceLevel(int channel, int level);
// A size from 65536 to 16777216 bytes is stored (others are ignored); a file already at least
// that long is rotated at once. 0, or the lock failure.
int setTraceSize(int channel, long size);
// A count from 1 to 10 is stored (others ignored); a rotation index above it restarts at once.
// 0, or the lock failure.
int setNumFiles(int channel, int count);
// 1 when channel 0 has a file and its overall (or the component's) level is at least level.
int traceActive(int level);
int traceIsActive(int component, int level);
// One record; the component (0-13) and category (0-18) indices are the caller's to check. 0, or
// the lock failure.
int doTraceWrite(int channel, const char *file, int line, int component, int category,
                 const char *format, va_list args);
int traceWrite(const char *file, int line, int component, int category, const char *format, ...)
    __attribute__((format(printf, 5, 6)));
int outputTrace(const char *file, int line, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
// Closes the file of each channel under its lock.
void stopTrace(void);

// The names written for component and category indices.
extern const char *const subcomponent_strings[];
extern const char *const categories_strings[];

}  // namespace qor::legacytrace
