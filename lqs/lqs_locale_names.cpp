// Canonical locale and language names, and setting the process locale through known OS names.
#include <cctype>
#include <clocale>
#include <cstdlib>
#include <cstring>

#include "lqs/lqs_locale.h"

namespace {

// Locale names are reduced to a short canonical form, first by an exact table match and then by
// the shape of their first six bytes. The language lookup and the locale setter both start from
// that form, each searching a table of its own. Results are copied out or point to constant
// strings, and the only state changed is the process locale, which in turn decides what counts as
// a letter here.
struct NamePair {
  const char *key;
  const char *value;
};

// Looked up by exact, case-sensitive comparison of the key; each table ends with a NULL pair.
const NamePair to_canonical_loc[] = {
    {"C", "C"},          {"american", "C"}, {"ar_AA", "ar"}, {"Ar_AA", "ar"}, {"cz", "cs"},
    {"japanese", "ja_JP"}, {"Jp_JP", "ja_JP"}, {"su", "fi"}, {nullptr, nullptr},
};

const NamePair to_canonical_lang[] = {
    {"C", "C"},         {"en", "C"},    {"fr", "fr_FR"},       {"ja", "ja_JP"},
    {"pt", "pt_BR"},    {"pt_BR", "pt_BR"}, {"zh", "zh_CN"}, {"zh_TW", "zh_TW"},
    {nullptr, nullptr},
};

// Sorted by key; a key repeats for alternative OS names, tried in this order.
const NamePair to_os_loc[] = {
    {"cs", "cz"},       {"da", "da"},       {"de", "de"},       {"de_AT", "de_AT"},
    {"de_CH", "de_CH"}, {"el", "el"},       {"en", "C"},        {"en_AU", "en_AU"},
    {"en_CA", "en_CA"}, {"en_IE", "en_IE"}, {"en_NZ", "en_NZ"}, {"en_UK", "en_UK"},
    {"en_US", "en_US"}, {"en_US", "en_US.UTF-8"}, {"es", "es"}, {"es_AR", "es_AR"},
    {"es_BO", "es_BO"}, {"es_CL", "es_CL"}, {"es_CO", "es_CO"}, {"es_CR", "es_CR"},
    {"es_EC", "es_EC"}, {"es_GT", "es_GT"}, {"es_MX", "es_MX"}, {"es_NI", "es_NI"},
    {"es_PA", "es_PA"}, {"es_PE", "es_PE"}, {"es_PY", "es_PY"}, {"es_SV", "es_SV"},
    {"es_UY", "es_UY"}, {"es_VE", "es_VE"}, {"et", "et"},       {"fi", "su"},
    {"fr", "fr"},       {"fr_BE", "fr_BE"}, {"fr_CA", "fr_CA"}, {"fr_CH", "fr_CH"},
    {"hu", "hu"},       {"it", "it"},       {"ja", "ja"},       {"ja", "ja_JP.PCK"},
    {"ja", "ja_JP.SJIS"}, {"ko", "ko"},     {"ko", "ko.UTF-8"}, {"lt", "lt"},
    {"lv", "lv"},       {"nl", "nl"},       {"nl_BE", "nl_BE"}, {"no", "no"},
    {"pl", "pl"},       {"pt", "pt"},       {"pt_BR", "pt_BR"}, {"ru", "ru"},
    {"sv", "sv"},       {"tr", "tr"},       {"zh", "zh"},       {"zh", "zh_CN"},
    {"zh_TW", "zh_TW"}, {"zh_TW", "zh_TW.big5"}, {"zh_TW", "zh_TW.BIG5"}, {nullptr, nullptr},
};

constexpr std::size_t kShortLocaleSize = LQS_LOC_SHORT_SIZE;
// The sixth byte shows whether a two-letter country ends there: "en_US." passes, "en_USA" does
// not.
constexpr std::size_t kShapeBytes = LQS_LOC_SHAPE_BYTES;

const char *lookup(const NamePair *table, const char *key) {
  for (; table->key != nullptr; ++table)
    if (std::strcmp(table->key, key) == 0) return table->value;
  return nullptr;
}

void copyOut(const char *text, std::size_t length, char *buffer, std::size_t size) {
  // Without this exit, size - 1 would wrap around and the copy would run unbounded.
  if (size == 0) return;
  if (length > size - 1) length = size - 1;
  std::memcpy(buffer, text, length);
  buffer[length] = '\0';
}

void copyOut(const char *text, char *buffer, std::size_t size) {
  copyOut(text, std::strlen(text), buffer, size);
}

// Judged in the process's current locale, always on non-negative values.
bool isLetter(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }
bool isDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }
char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }
char upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

// A refused name leaves the process locale unchanged, so candidates can be tried in turn.
bool trySet(int category, const char *name) { return std::setlocale(category, name) != nullptr; }

}  // namespace

int lqs_os_lang_name(char *buffer, std::size_t size) {
  const char *lang = std::getenv("LANG");
  copyOut(lang != nullptr && *lang != '\0' ? lang : "C", buffer, size);
  return 0;
}

int lqs_canonical_loc(const char *name, char *buffer, std::size_t size) {
  if (name == nullptr) name = "";
  // The table goes first because the shape rules would accept some of its keys unchanged: "cz"
  // would stay "cz" instead of becoming "cs".
  if (const char *known = lookup(to_canonical_loc, name)) {
    copyOut(known, buffer, size);
    return 0;
  }
  // Names shorter than six bytes are padded with NULs, so the fixed positions tested below can be
  // read for any length.
  char w[kShapeBytes + 1] = {};
  std::strncpy(w, name, kShapeBytes);
  if (w[2] == '-') w[2] = '_';
  // Four letters and a digit are read as language and country run together: "enus1" becomes
  // "en_us", then "en_US" below. Clearing the bytes behind it lets the country test succeed.
  if (isLetter(w[0]) && isLetter(w[1]) && isLetter(w[2]) && isLetter(w[3]) && isDigit(w[4])) {
    const char rewritten[kShapeBytes + 1] = {w[0], w[1], '_', w[2], w[3], '\0', '\0'};
    std::memcpy(w, rewritten, sizeof w);
  }
  if (isLetter(w[0]) && isLetter(w[1])) {
    bool thirdIsWordChar = isLetter(w[2]) || isDigit(w[2]);
    // A language followed by the end or by punctuation drops the rest: "EN.UTF-8" gives "en".
    if (w[2] != '_' && !thirdIsWordChar) {
      const char result[] = {lower(w[0]), lower(w[1])};
      copyOut(result, sizeof result, buffer, size);
      return 0;
    }
    if (w[2] == '_' && isLetter(w[3]) && isLetter(w[4]) && !isLetter(w[5]) && !isDigit(w[5])) {
      const char result[] = {lower(w[0]), lower(w[1]), '_', upper(w[3]), upper(w[4])};
      copyOut(result, sizeof result, buffer, size);
      return 0;
    }
  }
  // Names of no known shape are copied from the original, so a '-' replaced in w is still there.
  copyOut(name, buffer, size);
  return 0;
}

int lqs_canonical_lang(const char *name, char *buffer, std::size_t size) {
  char loc[kShortLocaleSize] = {};
  lqs_canonical_loc(name, loc, sizeof loc);
  const char *result = lookup(to_canonical_lang, loc);
  // The full name is tried before the bare language, so "zh_TW" keeps its own entry while "fr_CA"
  // falls back to "fr" and yields "fr_FR". With no entry for either, the bare language is
  // returned: "de_AT" gives "de".
  if (result == nullptr && loc[2] == '_') {
    loc[2] = '\0';
    result = lookup(to_canonical_lang, loc);
  }
  copyOut(result != nullptr ? result : loc, buffer, size);
  return 0;
}

const char *lqs_setlocale(int category, const char *locale) {
  if (locale == nullptr) return std::setlocale(category, nullptr);
  if (trySet(category, locale)) return locale;

  char c[kShortLocaleSize];
  lqs_canonical_loc(locale, c, sizeof c);
  const NamePair *groupStart = nullptr;
  const NamePair *groupEnd = nullptr;
  // One pass tries the rows that match exactly and also marks the range sharing the language. This
  // relies on the table's sorting, since the first greater key ends the range.
  for (const NamePair *row = to_os_loc; row->key != nullptr; ++row) {
    int order = std::strncmp(row->key, c, 2);
    if (order == 0 && groupStart == nullptr) groupStart = row;
    if (groupStart != nullptr && order > 0) {
      groupEnd = row;
      break;
    }
    // Two characters have already matched, so c + 2 is still within the string.
    if (groupStart != nullptr && order == 0 && std::strcmp(row->key + 2, c + 2) == 0 && trySet(category, row->value))
      return row->value;
  }
  if (groupStart != nullptr) {
    // A group that runs to the end of the table offers only its first name.
    const NamePair *end = groupEnd != nullptr ? groupEnd : groupStart + 1;
    // No exact row was accepted, so the language's other names are tried: "japanese" becomes
    // "ja_JP", which has no row, and "ja", "ja_JP.PCK" and "ja_JP.SJIS" follow.
    for (const NamePair *row = groupStart; row != end; ++row)
      if (trySet(category, row->value)) return row->value;
  }
  // Failed attempts left the earlier locale in force, so it is reset to match the returned name.
  std::setlocale(category, "C");
  return "C";
}

// The caller owns the buffer and releases it with lqs_loc_free. A NULL name gives an empty string,
// and longer names are cut to 31 characters.
char *lqs_loc_new(const char *name) {
  char *buffer = static_cast<char *>(std::malloc(LQS_LOC_SIZE));
  if (buffer != nullptr) lqs_canonical_loc(name, buffer, LQS_LOC_SIZE);
  return buffer;
}

void lqs_loc_free(char *locale) { std::free(locale); }
