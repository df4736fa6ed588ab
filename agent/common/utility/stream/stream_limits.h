// Fixed sizes and result codes of the byte-stream and socket layer.
#pragma once

#include <stdint.h>

// Results shared by every Stream kind.
enum {
  ZYL_STREAM_IO_ERROR = -3,  // input/output error (also time-out and stop request)
  ZYL_STREAM_END = -6,       // end of the data
  ZYL_STREAM_NO_FILE = -15,  // open: the file does not exist
};

// File Stream open modes.
enum {
  ZYL_FILE_OPEN_EXISTING = 0,  // open an existing file for reading and writing
  ZYL_FILE_REPLACE = 2,        // replace the file by a new, empty one opened for appending
};

// Permission mode of a file that a file Stream creates.
#define ZYL_FILE_STREAM_CREATE_MODE 0600

// The line Stream delivers a line in pieces of at most this many characters.
#define ZYL_KCF_LINE_CHARS 999

// refillBufferedStream modes and the peek mode of tokenizeStream.
#define BUFFER_REFILL_RESET 15
#define BUFFER_REFILL_COMPACT 31
#define TOKENIZE_PEEK 63

// tokenizeStream results besides the delimiter numbers 1 and 2.
enum {
  ZYL_TOKEN_END = 0,            // end of the data
  ZYL_TOKEN_TOO_LONG = -1,      // the token does not fit the TokenBuffer (or the buffer is full)
  ZYL_TOKEN_NO_DELIMITER = -2,  // no delimiter in the buffered data
};

// Numeric host and service text sizes for address conversion.
#define ZYL_NI_HOST_SIZE 1025
#define ZYL_NI_SERV_SIZE 32

// Listening sockets one ServerSocketSet can hold.
#define ZYL_MAX_LISTEN_SOCKETS 1024
