// The agent's byte-stream record, the file and line Streams, and the buffer over any Stream.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include "agent/common/utility/stream/stream_limits.h"

// A byte stream: the implementation record and the functions that work on it, in this order.
typedef struct Stream {
  void *impl;
  int32_t (*open)(void *impl);
  int32_t (*read)(void *impl, void *buffer, int32_t size, int32_t flags);
  int32_t (*write)(void *impl, const void *data, int32_t length, int32_t flags);
  int32_t (*close)(void *impl);
  void (*destroy)(struct Stream *stream);
} Stream;

typedef struct FileStreamImpl {
  char *path;
  int32_t mode;
  int32_t descriptor;
  int32_t written;
} FileStreamImpl;

typedef struct KerConfFileStreamImpl {
  char *path;
  FILE *file;
} KerConfFileStreamImpl;

typedef struct BufferedStream {
  char *data;  // capacity + 1 bytes, the last always 0
  char *cur;   // read or write position inside data
  int32_t unitSize;
  int32_t capacity;
  int32_t stored;  // bytes held: filled from the Stream, or not yet flushed
  Stream *stream;  // wrapped, not owned
  int32_t status;  // 0, END or the first failed read's result
} BufferedStream;

typedef struct BufferDelimiter {
  const char *text;
  int32_t length;
} BufferDelimiter;

typedef struct TokenBuffer {
  char *data;
  int32_t used;
  int32_t size;
} TokenBuffer;

// File Stream.
Stream *newFileStream(const char *path, int32_t pathLength, int32_t mode);
void closeFileStream(Stream *stream);
int32_t zyl_fopen(void *impl);
int32_t zyl_fread(void *impl, void *buffer, int32_t size, int32_t flags = 0);
int32_t zyl_fwrite(void *impl, const void *data, int32_t length, int32_t flags = 0);
int32_t zyl_fclose(void *impl);

// Line Stream: lines with every white-space character removed, each delivered terminated.
Stream *newKerConfFileStream(const char *path, int32_t pathLength);
void closeKerConfFileStream(Stream *stream);
int32_t zyl_kcfopen(void *impl);
int32_t zyl_kcfread(void *impl, void *buffer, int32_t size, int32_t flags = 0);
int32_t zyl_kcfwrite(void *impl, const void *data, int32_t length, int32_t flags = 0);
int32_t zyl_kcfclose(void *impl);

// Buffer over a Stream; readBufferStr, writeBufferStr and closeBufferedStream fit the slots of a
// Stream whose implementation is the BufferedStream.
BufferedStream *initBufferStream(int32_t units, int32_t unitSize, Stream *stream);
// Frees the buffer and closes (never frees) the wrapped Stream; the close result, 0 without one.
int32_t closeBufferedStream(void *buffered);
int32_t resetBufferedStream(BufferedStream *buffered);
int32_t refillBufferedStream(BufferedStream *buffered, int32_t mode);
int32_t flushBufferedStream(BufferedStream *buffered);
int32_t readBufferStr(void *buffered, void *buffer, int32_t length, int32_t flags = 0);
int32_t writeBufferStr(void *buffered, const void *data, int32_t length, int32_t grow = 0);
int32_t tokenizeStream(BufferedStream *buffered, BufferDelimiter d2, BufferDelimiter d1,
                       TokenBuffer *token, int32_t mode);
int32_t getStoredBytes(BufferedStream *buffered);
int32_t getStreamStatus(BufferedStream *buffered);
