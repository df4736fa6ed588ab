// Result of the logging library's system-level operations: a kind ('-' success, 'p' platform
// error) and a code (0, the system's error number, or one of the fixed codes of cx_limits.h).
#pragma once

#include <cerrno>
#include <cstdint>

#include "vexra/src/util/cx_limits.h"

constexpr char CX_STATUS_OK = '-';
constexpr char CX_STATUS_PLATFORM = 'p';

struct CxStatus {
  char kind;
  std::int32_t code;
};

inline CxStatus cxStatusOk() { return CxStatus{CX_STATUS_OK, 0}; }
inline CxStatus cxStatusError(std::int32_t code) { return CxStatus{CX_STATUS_PLATFORM, code}; }
inline CxStatus cxStatusErrno() { return cxStatusError(errno); }
inline CxStatus cxStatusBadArgument() { return cxStatusError(CX_CODE_BAD_ARGUMENT); }
inline bool cxStatusIsOk(CxStatus s) { return s.kind == CX_STATUS_OK; }
