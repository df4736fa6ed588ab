// Character tests of the logging library (this platform's own character set is ASCII).
#include "vexra/src/util/cxchars.h"

int CxIsASCIIDigit(char c) { return c >= '0' && c <= '9'; }

int CxIsLocalDigit(char c) { return CxIsASCIIDigit(c); }

int CxIsASCIIAlpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

void CxETOA(char *, std::size_t) {}
