// Character tests of the logging library, and the in-place EBCDIC conversion of EBCDIC hosts.
#pragma once

#include <cstddef>

int CxIsASCIIDigit(char c);
// A digit of the host's own character set (ASCII on this platform).
int CxIsLocalDigit(char c);
int CxIsASCIIAlpha(char c);
// Converts bytes from the host's EBCDIC code page to ASCII; an ASCII host leaves them unchanged.
void CxETOA(char *buffer, std::size_t length);
