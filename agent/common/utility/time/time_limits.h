// Fixed values of the time arithmetic and the server-synchronised clock.
#pragma once

#include <stdint.h>

// Layout of zylFormatTime when none is given.
constexpr const char kDefaultTimeFormat[] = "%Y-%m-%d-%H.%M.%S.000000";

constexpr int64_t kSecondsPerDay = 86400;
constexpr int64_t kSecondsPerWeek = 604800;
constexpr int64_t kMillisPerSecond = 1000;
constexpr int64_t kNanosPerSecond = 1000000000;
constexpr int kMonthsPerYear = 12;
// The calendar stops stepping past this year (far beyond what 32-bit seconds can reach).
constexpr int64_t kLastCalendarYear = 2200;
