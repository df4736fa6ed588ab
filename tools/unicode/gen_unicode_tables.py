#!/usr/bin/env python3
"""Generates the character-class and case tables of lqs, and the test reference data, from Unicode 3.0.

Run by hand from the repository root whenever the rules below change, and commit both outputs:

    python3 tools/unicode/gen_unicode_tables.py

Writes lqs/unicode_tables.cpp (the library's tables) and lqs/tests/unicode_reference.inc (the
general category of every BMP character and its simple case mappings, for the tests, which apply
the class and case rules on their own). The build needs neither Python nor ICU.

Unicode 3.0 is reconstructed on this machine: Python's unicodedata.ucd_3_2_0 gives the general
categories of Unicode 3.2, and ICU's u_charAge (libicuuc, loaded with ctypes) removes every
character assigned after 3.0. Simple case mappings come from ICU and are kept only between
characters that both existed in 3.0.
"""

import ctypes
import ctypes.util
import os
import sys
import unicodedata

UCD = unicodedata.ucd_3_2_0
ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))

# Class bits, as the lqs_isw* functions test them.
UPPER, LOWER, DIGIT, SPACE, PUNCT, CNTRL, BLANK, XDIGIT = 0x1, 0x2, 0x4, 0x8, 0x10, 0x20, 0x40, 0x80
ALPHA, ALNUM, GRAPH, PRINT = 0x100, 0x200, 0x400, 0x800

CATEGORY_CLASSES = {
    "Lu": UPPER | ALPHA | ALNUM | GRAPH | PRINT,
    "Ll": LOWER | ALPHA | ALNUM | GRAPH | PRINT,
    "Lt": ALPHA | ALNUM | GRAPH | PRINT,
    "Lo": ALPHA | ALNUM | GRAPH | PRINT,
    "Nd": ALNUM | GRAPH | PRINT,
    "Zs": SPACE | PRINT,
    "Zl": CNTRL | SPACE,
    "Zp": 0,
    "Cn": 0,
}
for cat in ("Lm", "Nl", "No", "Sm", "Sc", "Sk", "So", "Pc", "Pd", "Ps", "Pe", "Pi", "Pf", "Po"):
    CATEGORY_CLASSES[cat] = PUNCT | GRAPH | PRINT
for cat in ("Mn", "Mc", "Me", "Co"):
    CATEGORY_CLASSES[cat] = GRAPH | PRINT
for cat in ("Cc", "Cf", "Cs"):
    CATEGORY_CLASSES[cat] = CNTRL

# Groups of characters between which case pairs are kept; a pair needs both partners in one group.
def span(first, last):
    return set(range(first, last + 1))

CASE_GROUPS = [
    span(0x41, 0x5A) | span(0x61, 0x7A),
    (span(0xC0, 0xDE) | span(0xE0, 0xFE)) - {0xD7, 0xF7},
    {0xFF, 0x178},
    span(0x100, 0x12F) | span(0x132, 0x137) | span(0x139, 0x148) | span(0x14A, 0x177)
    | span(0x179, 0x17E),
    {0x182, 0x183, 0x18B, 0x18C, 0x1A0, 0x1A1, 0x1AF, 0x1B0} | span(0x1CD, 0x1DC)
    | span(0x1DE, 0x1ED),
    span(0x386, 0x3CE) - {0x3C2},
    span(0x401, 0x40C) | span(0x40E, 0x40F) | span(0x410, 0x44F) | span(0x451, 0x45C)
    | span(0x45E, 0x45F) | span(0x490, 0x4CC),
    span(0x1E00, 0x1FFC),
    span(0xFF21, 0xFF3A) | span(0xFF41, 0xFF5A),
]

# Range records of the case tables above U+01FF: (first, last, name of the difference array).
UPPER_RANGES = [(0x03AC, 0x03CE, "UniCaseRange03ac"), (0x0430, 0x045F, "UniCaseRange0430"),
                (0x0491, 0x04CC, "UniCaseRange0491"), (0x1E01, 0x1FF7, "UniCaseRange1e01"),
                (0xFF41, 0xFF5A, "UniCaseRangeff41")]
LOWER_RANGES = [(0x0386, 0x03AB, "UniCaseRange0386"), (0x0401, 0x042F, "UniCaseRange0401"),
                (0x0490, 0x04CB, "UniCaseRange0490"), (0x1E00, 0x1FFC, "UniCaseRange1e00"),
                (0xFF21, 0xFF3A, "UniCaseRangeff21")]

# A difference that a signed byte cannot hold is stored as this marker and listed apart.
WIDE_MARK = -128


def load_icu():
    for name in ("icuuc", "libicuuc.so.72"):
        path = ctypes.util.find_library(name) or name
        try:
            lib = ctypes.CDLL(path)
            break
        except OSError:
            continue
    else:
        sys.exit("gen_unicode_tables: libicuuc not found (install libicu-dev)")
    suffix = ""
    for version in range(80, 50, -1):
        if hasattr(lib, "u_charAge_%d" % version):
            suffix = "_%d" % version
            break
    age = getattr(lib, "u_charAge" + suffix)
    age.argtypes = [ctypes.c_int32, ctypes.c_ubyte * 4]
    upper = getattr(lib, "u_toupper" + suffix)
    lower = getattr(lib, "u_tolower" + suffix)
    for f in (upper, lower):
        f.argtypes = [ctypes.c_int32]
        f.restype = ctypes.c_int32
    return age, upper, lower


def main():
    age_fn, icu_upper, icu_lower = load_icu()

    def in_3_0(cp):
        ver = (ctypes.c_ubyte * 4)()
        age_fn(cp, ver)
        return (ver[0], ver[1]) != (0, 0) and (ver[0], ver[1]) <= (3, 0)

    existed = [in_3_0(cp) for cp in range(0x10000)]
    category = [UCD.category(chr(cp)) if existed[cp] else "Cn" for cp in range(0x10000)]

    classes = []
    for cp in range(0x10000):
        word = CATEGORY_CLASSES[category[cp]]
        if 0x30 <= cp <= 0x39:
            word |= DIGIT | XDIGIT
        if 0x41 <= cp <= 0x46 or 0x61 <= cp <= 0x66:
            word |= XDIGIT
        if cp == 0x09:
            word |= SPACE | BLANK
        if 0x0A <= cp <= 0x0D:
            word |= SPACE
        if cp == 0x20:
            word |= BLANK
        classes.append(word)

    spaces = [cp for cp in range(0x10000) if classes[cp] & SPACE]
    expected_spaces = [*range(0x09, 0x0E), 0x20, 0xA0, 0x1680, *range(0x2000, 0x200C), 0x2028,
                       0x202F, 0x3000]
    assert spaces == expected_spaces, "white space differs: %s" % [hex(c) for c in spaces]

    # Simple case mappings between characters of Unicode 3.0 (for the reference and the pairs).
    simple_upper = [cp for cp in range(0x10000)]
    simple_lower = [cp for cp in range(0x10000)]
    for cp in range(0x10000):
        if not existed[cp]:
            continue
        up, low = icu_upper(cp), icu_lower(cp)
        if up < 0x10000 and existed[up]:
            simple_upper[cp] = up
        if low < 0x10000 and existed[low]:
            simple_lower[cp] = low

    group_of = {}
    for index, group in enumerate(CASE_GROUPS):
        for cp in group:
            group_of[cp] = index
    to_upper = list(range(0x10000))
    to_lower = list(range(0x10000))
    for cp in range(0x10000):
        up = simple_upper[cp]
        if up != cp and simple_lower[up] == cp and cp in group_of and group_of.get(up) == group_of[cp]:
            to_upper[cp] = up
            to_lower[up] = cp

    write_tables(classes, to_upper, to_lower)
    write_reference(category, simple_upper, simple_lower)


def c_array(values, per_line=16, width=0):
    lines = []
    for i in range(0, len(values), per_line):
        chunk = values[i:i + per_line]
        lines.append("    " + ", ".join(("%d" % v).rjust(width) for v in chunk) + ",")
    return "\n".join(lines)


def case_difference(cp, mapped, wide):
    diff = mapped - cp
    if -127 <= diff <= 127:
        return diff
    wide.append((cp, mapped))
    return WIDE_MARK


def write_tables(classes, to_upper, to_lower):
    # Class records: U+0000-U+01FF get their own record table, the rest share another.
    base_records = sorted({classes[cp] for cp in range(0x200)})
    base_numbers = [base_records.index(classes[cp]) for cp in range(0x200)]
    records = []
    index = [0] * 256
    data = []
    for high in range(2, 256):
        block = classes[high * 256:(high + 1) * 256]
        for word in block:
            if word not in records:
                records.append(word)
        if len(set(block)) == 1:
            index[high] = records.index(block[0])
        else:
            index[high] = 512 + len(data)
            data.extend(records.index(word) for word in block)
    assert len(records) <= 256 and len(base_records) <= 256
    assert 512 + len(data) < 32768

    # Case tables: direct differences below U+0200, range records above.
    upper_wide, lower_wide = [], []
    upper_direct = [case_difference(cp, to_upper[cp], upper_wide) for cp in range(0x200)]
    lower_direct = [case_difference(cp, to_lower[cp], lower_wide) for cp in range(0x200)]
    for mapping, ranges in ((to_upper, UPPER_RANGES), (to_lower, LOWER_RANGES)):
        for cp in range(0x200, 0x10000):
            if mapping[cp] != cp:
                assert any(first <= cp <= last for first, last, _ in ranges), hex(cp)
    range_arrays = []
    for mapping, ranges, wide in ((to_upper, UPPER_RANGES, upper_wide),
                                  (to_lower, LOWER_RANGES, lower_wide)):
        for first, last, name in ranges:
            diffs = [case_difference(cp, mapping[cp], wide) for cp in range(first, last + 1)]
            range_arrays.append((name, first, last, diffs))

    out = []
    out.append("// Character-class and case tables of Unicode 3.0 for the lqs_isw* and case functions.")
    out.append("// Generated by tools/unicode/gen_unicode_tables.py; do not edit by hand.")
    out.append('#include "lqs/unicode_tables.h"')
    out.append("")
    out.append("namespace lqs::uni {")
    out.append("")
    def array(declaration, values, per_line, width, comment=""):
        out.append("const %s = {%s" % (declaration, comment))
        out.append(c_array(values, per_line, width))
        out.append("};")

    array("unsigned char UniCharTypeBase[512]", base_numbers, 16, 2)
    out.append("")
    array("short UniCharTypeIndex[256]", index, 12, 5)
    out.append("")
    array("unsigned char UniCharTypeData[%d]" % max(len(data), 1), data or [0], 16, 3)
    out.append("const unsigned UniCharTypeDataSize = %d;" % len(data))
    out.append("")
    for name, recs in (("UniCharTypeTableB", base_records), ("UniCharTypeTable", records)):
        out.append("const UniCharTypeRecord %s[%d] = {" % (name, len(recs)))
        for word in recs:
            out.append("    {0x%04x, {0, 0, 0, 0, 0, 0}}," % word)
        out.append("};")
        out.append("const unsigned %sCount = %d;" % (name, len(recs)))
        out.append("")
    array("signed char UniUpperTable[512]", upper_direct, 16, 4)
    out.append("")
    array("signed char UniLowerTable[512]", lower_direct, 16, 4)
    out.append("")
    for name, first, last, diffs in range_arrays:
        array("signed char %s[%d]" % (name, len(diffs)), diffs, 16, 4,
              "  // U+%04X-U+%04X" % (first, last))
        out.append("")
    for table, ranges in (("UniUpperRange", UPPER_RANGES), ("UniLowerRange", LOWER_RANGES)):
        out.append("const UniCaseRange %s[%d] = {" % (table, len(ranges) + 1))
        for first, last, name in ranges:
            out.append("    {0x%04x, 0x%04x, %s}," % (first, last, name))
        out.append("    {0, 0, nullptr},")
        out.append("};")
        out.append("")
    for table, wide in (("UniUpperWide", upper_wide), ("UniLowerWide", lower_wide)):
        out.append("const UniCaseWide %s[%d] = {" % (table, len(wide) + 1))
        for cp, mapped in wide:
            out.append("    {0x%04x, 0x%04x}," % (cp, mapped))
        out.append("    {0, 0},")
        out.append("};")
        out.append("")
    out.append("}  // namespace lqs::uni")
    with open(os.path.join(ROOT, "lqs", "unicode_tables.cpp"), "w") as f:
        f.write("\n".join(out) + "\n")


def write_reference(category, simple_upper, simple_lower):
    runs = []
    start = 0
    for cp in range(1, 0x10001):
        if cp == 0x10000 or category[cp] != category[start]:
            runs.append((start, cp - 1, category[start]))
            start = cp
    out = []
    out.append("// Unicode 3.0 reference data for the character-class and case tests.")
    out.append("// Generated by tools/unicode/gen_unicode_tables.py; do not edit by hand.")
    out.append("// Runs of equal general category over the BMP: {first, last, category}.")
    out.append("static const struct { unsigned first, last; const char *category; } kCategoryRuns[] = {")
    for first, last, cat in runs:
        out.append('    {0x%04x, 0x%04x, "%s"},' % (first, last, cat))
    out.append("};")
    out.append("")
    out.append("// Simple case mappings between characters of Unicode 3.0: {character, upper, lower}.")
    out.append("static const struct { unsigned ch, upper, lower; } kSimpleCase[] = {")
    for cp in range(0x10000):
        if simple_upper[cp] != cp or simple_lower[cp] != cp:
            out.append("    {0x%04x, 0x%04x, 0x%04x}," % (cp, simple_upper[cp], simple_lower[cp]))
    out.append("};")
    with open(os.path.join(ROOT, "lqs", "tests", "unicode_reference.inc"), "w") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
