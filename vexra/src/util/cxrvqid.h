// Recogniser of the message ids that begin catalogue texts (three to six letters, digits, a
// severity letter), such as XEBOL001I.
#pragma once

#include <cstdint>

#include "vexra/src/util/cx_limits.h"

struct CxRVQID {
  const char *formatName;      // static name of the id format, "" when none
  std::int32_t formatNumber;   // the name's three digits as a number, 0 when none
  std::int32_t idLength;       // 7 to 10, 0 when none
  char id[CX_RVQID_ID_SIZE];   // the id's characters and a NUL
  char severity;               // 'I', 'W' or 'E', NUL when none
};

// The id at the start of the text, or the no-id result.
CxRVQID CxParseRVQID(const char *text);
