// Checks of property values: numbers and ranges, yes/no answers, paths, scan groups and
// URL-escaped texts.
#include "agent/common/utility/prop_check.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <string>

#include "agent/common/trace/trace.h"
#include "agent/common/utility/agent_globals.h"
#include "agent/common/utility/prop_list.h"
#include "agent/common/utility/unix/guarded.h"
#include "agent/common/utility/unix/system.h"
#include "agent/common/utility/utility_limits.h"
#include "lqs/lqs_locale.h"

using qor::sys::os;

namespace {

// Judges property values by the property's name. A table ties each known name to a rule,
// validateValue applies the first matching row, and validateProp puts that verdict and the
// canonical yes/no text back into the caller's buffer. Text comparisons ignore case over UTF-8 and
// fall back to the library's own handle while the agent's handle is not set.
lqs_cs_t utf8() { return utf8_codeset != nullptr ? utf8_codeset : utf8_cs; }

// Equal ignoring case, over UTF-8, for texts of the same length only.
bool sameIgnoringCase(const char *a, const char *b) {
  size_t length = strlen(a);
  return length == strlen(b) && lqs_strnicmp(utf8(), nullptr, a, b, length) == 0;
}

// An empty text counts as 0, so it passes when the range holds 0. Otherwise strtol must use the
// whole text: "80" passes for 0 to 65535, "80x" and "70000" do not. errno is cleared first because
// strtol sets it only on overflow.
bool numberInRange(const char *value, long low, long high) {
  if (value[0] == '\0') return 0 >= low && 0 <= high;
  char *end = nullptr;
  errno = 0;
  long number = strtol(value, &end, 10);
  return errno == 0 && end != value && *end == '\0' && number >= low && number <= high;
}

// The yes/no text that a recognised answer stands for, or NULL.
const char *boolText(const char *text, const char *trueText, const char *falseText) {
  // The first letter of falseText is a one-letter answer of its own: with falseText "no", the text
  // "N" matches "n" and gives "no". The true side accepts a fixed "y" instead.
  char falseLetter[2] = {falseText[0], '\0'};
  if (sameIgnoringCase(text, "false") || sameIgnoringCase(text, "no") ||
      (falseLetter[0] != '\0' && sameIgnoringCase(text, falseLetter)))
    return falseText;
  if (sameIgnoringCase(text, "true") || sameIgnoringCase(text, "yes") ||
      sameIgnoringCase(text, "y"))
    return trueText;
  return nullptr;
}

int checkBool(const char *value, const char *trueText, const char *falseText,
              std::string *canonical) {
  const char *chosen = boolText(value, trueText, falseText);
  if (chosen == nullptr) {
    ZYL_ERROR(TRACE_INSTALL, "value not recognized as a boolean: '%s'", value);
    return 0;
  }
  *canonical = chosen;
  return 1;
}

// YesNoShort and YesNoLong accept the same answers and differ only in the canonical text, "y" and
// "n" against "yes" and "no".
enum class Rule { Port, SecurityLevel, YesNoShort, YesNoLong, NoBlanks, Certificate, ScanGroup, Decodable };

struct KeyRule {
  const char *key;
  Rule rule;
};

const KeyRule kRules[] = {
    {"port", Rule::Port},
    {"secure_port", Rule::Port},
    {"client_auth_secure_port", Rule::Port},
    {"proxyPort", Rule::Port},
    {"security_level", Rule::SecurityLevel},
    {"useProxy", Rule::YesNoShort},
    {"fips_enabled", Rule::YesNoShort},
    {"dsd", Rule::YesNoShort},
    {"installCertificate", Rule::YesNoLong},
    {"agt_install_path", Rule::NoBlanks},
    {"agt_tmp_path", Rule::NoBlanks},
    {"OXA_DestinationDirectory", Rule::NoBlanks},
    {"certificate_path", Rule::Certificate},
    {"scanGroup", Rule::ScanGroup},
    {"server", Rule::Decodable},
    {"serverAddress", Rule::Decodable},
    {"proxyName", Rule::Decodable},
};

}  // namespace

int get_bool_value(char *destination, const char *text, const char *trueText,
                   const char *falseText) {
  if (destination == nullptr || text == nullptr || trueText == nullptr || falseText == nullptr) {
    ZYL_ERROR(TRACE_INSTALL, "null passed as an argument");
    return 1;
  }
  const char *chosen = boolText(text, trueText, falseText);
  if (chosen == nullptr) {
    ZYL_ERROR(TRACE_INSTALL, "value not recognized as a boolean: '%s'", text);
    return 1;
  }
  // The text has been fully read by now, so destination may be the same buffer. It must have room
  // for the longer of the two answers and its terminator.
  memmove(destination, chosen, strlen(chosen) + 1);
  return 0;
}

int decodable(const char *text) {
  if (text == nullptr) return 0;
  auto upperHex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); };
  for (const char *p = text; *p != '\0'; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c < 0x20 || c > 0x7E) return 0;
    if (c == '%') {
      // The test of p[1] fails on the terminator and stops the condition there, so a text ending
      // in '%' or "%4" is refused without reading past its end. "%2F" passes, "%2f" does not.
      if (!upperHex(p[1]) || !upperHex(p[2])) return 0;
      p += 2;
    }
  }
  return 1;
}

int isValidScanGroup(const char *text) {
  if (text == nullptr) {
    ZYL_ERROR(TRACE_INSTALL, "null passed as an argument");
    return 0;
  }
  if (text[0] == '\0') {
    ZYL_ERROR(TRACE_INSTALL, "Empty scan group name");
    return 0;
  }
  if (strlen(text) > kScanGroupMax) {
    ZYL_ERROR(TRACE_INSTALL, "Scan group name too long (more than 120 chars)");
    return 0;
  }
  if (strpbrk(text, kScanGroupForbidden) != nullptr) {
    ZYL_ERROR(TRACE_INSTALL, "Scan group contain invalid character (#&;<>)");
    return 0;
  }
  return 1;
}

namespace qor::props {

int validateValue(const char *name, const char *value, std::string *canonical) {
  // Cleared before the first return, so a caller can take a non-empty text to mean that a yes/no
  // answer was recognised.
  canonical->clear();
  if (name == nullptr) {
    ZYL_ERROR(TRACE_SERVICES, "null passed as an argument");
    return 0;
  }
  // A property without a value is valid, which lets callers pass on the result of a failed lookup.
  if (value == nullptr) return 1;
  for (const KeyRule &row : kRules) {
    if (!sameIgnoringCase(name, row.key)) continue;
    switch (row.rule) {
      case Rule::Port:
        return numberInRange(value, 0, 65535) ? 1 : 0;
      case Rule::SecurityLevel:
        return numberInRange(value, 0, 2) ? 1 : 0;
      case Rule::YesNoShort:
        return checkBool(value, "y", "n", canonical);
      case Rule::YesNoLong:
        return checkBool(value, "yes", "no", canonical);
      case Rule::NoBlanks:
        return strpbrk(value, " \t") == nullptr ? 1 : 0;
      case Rule::Certificate: {
        struct stat st;
        // An empty text and "none" both stand for no certificate file; any other value must be a
        // path that stat can reach.
        return value[0] == '\0' || strcmp(value, "none") == 0 || os().stat(value, &st) == 0 ? 1 : 0;
      }
      case Rule::ScanGroup:
        return isValidScanGroup(value);
      case Rule::Decodable:
        return decodable(value);
    }
  }
  // Names without a row are not restricted, so a new property is accepted unchecked until it gets
  // one.
  return 1;
}

}  // namespace qor::props

// The verdict does not depend on the rewrite. For useProxy, "yes" becomes "y" in place; for
// installCertificate, "y" stays as it is because "yes" needs more room, and the result is still 1.
int validateProp(const char *name, char *value) {
  return qor::guarded(0, [&]() -> int {
    std::string canonical;
    int valid = qor::props::validateValue(name, value, &canonical);
    // The value's storage is only known to hold its present text.
    if (!canonical.empty() && canonical.size() <= strlen(value))
      memcpy(value, canonical.c_str(), canonical.size() + 1);
    return valid;
  });
}
