// Fixed sizes, counts, defaults and limits of the logging library, in one place.
#pragma once

#include <cstdint>

// Marker lists of logging calls: items taken at most (the next marker must end the list).
constexpr int VXR_MAX_MARKER_ITEMS = 63;
// Message parameters of a logging call kept in the call's own storage; more go to a list.
constexpr int VXR_CALL_INLINE_PARMS = 8;

// Conversions for output: bytes of converted text with the NUL.
constexpr int VXR_PRINT_LOCAL_SIZE = 4095;
constexpr int VXR_PLATFORM_ERR_SIZE = 511;
constexpr int VXR_DATE_BUFFER_SIZE = 128;
// A record's whole date text: the date, milliseconds and zone offset, with the NUL.
constexpr int VXR_DATE_TEXT_SIZE = VXR_DATE_BUFFER_SIZE + 40;

// The library's message table: entries (entry 0 is the catalogue name) and the catalogue set.
constexpr int VXR_MSG_TABLE_SIZE = 132;
constexpr int VXR_MSG_SET = 1;

// Configuration chains and listener graphs are never followed deeper than this.
constexpr int VXR_MAX_CHAIN_DEPTH = 64;

// Properties file reader: bytes taken from the file per read, and the first list growth.
constexpr int VXR_PROPS_READ_CHUNK = 4096;
// The largest logging properties file read (real ones are a few KB; a larger one is refused, so
// neither a runaway file nor one of very many entries ties the reader up).
constexpr std::uint64_t VXR_PROPS_FILE_MAX = 1 << 20;
constexpr std::int32_t CX_PROPLIST_FIRST_CAPACITY = 32;

// Output classes: host name room of the problem-determination logger, the longest file name a
// file handler takes, the working directory it reads, and its copy piece during a shared rotation.
constexpr int VXR_HOST_NAME_SIZE = 256;
constexpr int VXR_FILE_NAME_MAX_LENGTH = 255;
constexpr int VXR_CWD_SIZE = 256;
constexpr int VXR_ROLLOVER_COPY_SIZE = 8192;
// File handler defaults: size limit, files in a set, fallback limit of an unreadable size, modes
// of new files and directories, and the semaphore key of shared files.
constexpr std::int32_t VXR_FH_DEFAULT_MAX_BYTES = 1048576;
constexpr std::int32_t VXR_FH_DEFAULT_MAX_FILES = 3;
constexpr std::int32_t VXR_FH_FALLBACK_MAX_BYTES = 1024;
constexpr std::int32_t VXR_FH_DEFAULT_FILE_MODE = 0744;
constexpr std::int32_t VXR_FH_DEFAULT_DIR_MODE = 0771;
// Octal digits of a permission property: the set-id and sticky digit and the three of rwx.
constexpr int VXR_FH_PERMISSION_DIGITS = 4;
constexpr std::int32_t VXR_FH_DEFAULT_SEM_KEY = 31821;

// --- failure capture ---------------------------------------------------------------
// Paths: a destination of this many characters or more is not written.
constexpr int VXR_FFDC_DEST_MAX_LENGTH = 255;

// Defaults of a new capture handler.
constexpr std::int64_t VXR_FFDC_DEFAULT_MAX_DISK = 10485760;
constexpr double VXR_FFDC_DEFAULT_FIRST_WARNING = 0.75;
constexpr double VXR_FFDC_DEFAULT_SECOND_WARNING = 0.9;

// Mode of the base directory and the dated capture directories.
constexpr unsigned VXR_FFDC_DIR_MODE = 0771;
// Mode of a copied file.
constexpr unsigned VXR_FFDC_COPY_MODE = 0600;
// Bytes copied per read.
constexpr int VXR_FFDC_COPY_CHUNK = 8192;
// File mode mask of the zip program: the archive holds logs and configuration, for the owner only.
constexpr int VXR_FFDC_ZIP_UMASK = 077;

// Layout of a capture directory's name (local date of the event).
constexpr const char *VXR_FFDC_DATE_FORMAT = "%Y.%m.%d";
constexpr int VXR_FFDC_DATE_SIZE = 16;

// Clean-up: first room of the file records; how deep a capture directory is searched.
constexpr int VXR_FFDC_FILE_RECORDS_FIRST = 16;
constexpr int VXR_FFDC_MAX_WALK_DEPTH = 32;

// The zip program runs under the logging lock: the longest it may take before it is ended.
constexpr std::int64_t VXR_FFDC_ZIP_TIMEOUT_MS = 120000;
