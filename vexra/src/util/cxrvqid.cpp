// Message-id recognition against the table of id formats, tried in order within each letter count.
#include "vexra/src/util/cxrvqid.h"

#include <cstring>

#include "vexra/src/util/cxchars.h"

namespace {
// One id shape: so many letters, then so many digits, then a severity letter.
struct IdFormat {
  int letters;
  int digits;
  const char *name;
  std::int32_t number;
};

const IdFormat kFormats[] = {
    {6, 3, "Kelvad6.3.1", 631}, {5, 4, "Kelvad5.4.1", 541}, {5, 3, "Kelvad5.3.1", 531},
    {5, 2, "Kelvad5.2.1", 521}, {4, 4, "Kelvad4.4.1", 441}, {4, 3, "Kelvad4.3.1", 431},
    {4, 5, "Kelvad4.5.1", 451}, {3, 4, "Kelvad3.4.1", 341}, {3, 3, "Kelvad3.3.1", 331},
    {3, 5, "Kelvad3.5.1", 351}, {3, 6, "Kelvad3.6.1", 361},
};

bool isSeverity(char c) { return c == 'I' || c == 'W' || c == 'E'; }
}  // namespace

CxRVQID CxParseRVQID(const char *text) {
  CxRVQID none{};
  none.formatName = "";
  if (text == nullptr) return none;
  // The examined positions; those beyond the text's end stay NUL and match nothing.
  char pos[CX_RVQID_SCAN_LENGTH] = {};
  // Stops at the NUL, so a short text is not read past its end.
  for (int i = 0; i < CX_RVQID_SCAN_LENGTH && text[i] != '\0'; ++i) pos[i] = text[i];
  auto letter = [&](int i) { return CxIsASCIIAlpha(pos[i]) != 0; };
  auto digit = [&](int i) { return CxIsASCIIDigit(pos[i]) != 0; };
  if (!letter(0) || !letter(1) || !letter(2)) return none;
  // Counts at most 6; a seventh letter then fails the digit test.
  const int letters = !letter(3) ? 3 : !letter(4) ? 4 : !letter(5) ? 5 : 6;
  for (const IdFormat &f : kFormats) {
    if (f.letters != letters) continue;
    const int sevIndex = f.letters + f.digits;
    // XEBOL001I has 5 letters. The 5+4 row looks for the severity at index 9 and fails; the 5+3
    // row finds 'I' at index 8 and digits at 5 to 7, giving idLength 9. What follows the severity
    // letter is not examined. The bound is tested first, so pos is not read beyond its end.
    bool match = sevIndex < CX_RVQID_SCAN_LENGTH && isSeverity(pos[sevIndex]);
    for (int i = f.letters; match && i < sevIndex; ++i) match = digit(i);
    if (!match) continue;
    CxRVQID r{};
    r.formatName = f.name;
    r.formatNumber = f.number;
    r.idLength = sevIndex + 1;
    std::memcpy(r.id, pos, static_cast<std::size_t>(r.idLength));
    r.id[r.idLength] = '\0';
    r.severity = pos[sevIndex];
    return r;
  }
  return none;
}
