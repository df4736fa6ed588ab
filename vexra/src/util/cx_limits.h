// Fixed sizes, counts and timings of the logging library's utility layer, in one place.
#pragma once

#include <cstdint>

// String buffer: first allocation, then doubling.
constexpr std::int32_t CX_STRINGBUFF_FIRST_CAPACITY = 1024;
// Buffers a thread keeps for building records: the line and one text bound into it, nested once
// more for the library's own message about a record. A kept buffer that grew beyond the limit
// (a huge record) is given back rather than held for the life of the thread.
constexpr int CX_THREAD_BUFFS = 4;
constexpr std::int32_t CX_THREAD_BUFF_KEPT_CAPACITY = 64 * 1024;

// Growable arrays: the smallest capacity after the first growth.
constexpr std::int32_t CX_LIST_MIN_GROWN_CAPACITY = 16;

// Message ids: characters examined and the room of the id text (id and NUL).
constexpr int CX_RVQID_SCAN_LENGTH = 10;
constexpr int CX_RVQID_ID_SIZE = 11;

// Paths: the record's path bytes (254 characters and the NUL fit in the first 255).
constexpr int CX_FILEPATH_SIZE = 256;
constexpr int CX_FILEPATH_MAX_LENGTH = 254;
// Localised file names used by the file operations (a name of this length or longer does not fit).
constexpr int CX_FILENAME_LOCAL_SIZE = 255;

// Bytes read at a time from a file watch's event queue (several events; only their presence counts).
constexpr int CX_FILE_WATCH_READ_SIZE = 4096;
// Entries of a watch's io_uring: it only ever holds the one poll of the watch's event queue.
constexpr unsigned CX_FILE_WATCH_RING_ENTRIES = 2;

// Default permission of a file created by CxFileOpen.
constexpr unsigned CX_FILE_DEFAULT_MODE = 0600;

// Semaphores: permission of a new set, checks of an unready set, retries of an interrupted lock.
constexpr unsigned CX_SEM_MODE = 0600;
constexpr int CX_SEM_READY_CHECKS = 10;
constexpr int CX_SEM_LOCK_RETRIES = 10;
constexpr std::int32_t CX_SEM_READY_CHECK_INTERVAL_MS = 1000;
constexpr std::int32_t CX_SEM_RETRY_DELAY_MS = 1000;
// The longest wait for a semaphore that another process holds.
constexpr std::int32_t CX_SEM_LOCK_TIMEOUT_MS = 30000;

// Thread sleeps are rounded to whole seconds at this half-way point.
constexpr std::int32_t CX_SLEEP_ROUNDING_MS = 500;

// Internal trace: indentation step.
constexpr int CX_TRACE_INDENT_STEP = 3;

// Fixed status codes of the system layer.
constexpr std::int32_t CX_CODE_BAD_ARGUMENT = 22;
constexpr std::int32_t CX_CODE_NO_MEMORY = 12;
constexpr std::int32_t CX_CODE_TIMED_OUT = 62;
constexpr std::int32_t CX_CODE_NO_HOST_NAME = 89;
constexpr std::int32_t CX_CODE_NOT_A_DIRECTORY = 20;

// Printf engine: the highest argument number a format may name (as the C library's NL_ARGMAX),
// so that a translated text cannot make the argument list take gigabytes.
constexpr std::int32_t CX_PRINTF_MAX_ARGS = 4096;
// Printf engine: work buffer of grouped integer digits.
constexpr int CX_PRINTF_INT_WORK_SIZE = 320;
