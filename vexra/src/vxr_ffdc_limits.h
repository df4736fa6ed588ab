// Fixed sizes, defaults and timings of the failure-capture extension, in one place.
#pragma once

#include <cstdint>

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

// Layout of a capture directory's name (local date of the event).
constexpr const char *VXR_FFDC_DATE_FORMAT = "%Y.%m.%d";
constexpr int VXR_FFDC_DATE_SIZE = 16;

// Clean-up: first room of the file records; how deep a capture directory is searched.
constexpr int VXR_FFDC_FILE_RECORDS_FIRST = 16;
constexpr int VXR_FFDC_MAX_WALK_DEPTH = 32;

// The zip program runs under the logging lock: the longest it may take before it is ended.
constexpr std::int64_t VXR_FFDC_ZIP_TIMEOUT_MS = 120000;
