// The message-id filter: blocks or passes records by patterns of their message ids and can drop
// repeats of one id within a time span.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "vexra/src/util/nysmemory.h"
#include "vexra/src/util/nysstring.h"
#include "vexra/src/vxr_event.h"
#include "vexra/src/vxr_filters.h"
#include "vexra/src/vxr_toolkit.h"
#include "vexra/src/vxr_xmlformatter.h"
#include "vexra/src/vxrmsg.h"

namespace {

// Two patterns, split at the space: ids ending in W or in I. With the initial block mode, a new
// filter holds back exactly those records.
constexpr const char *kDefaultPatterns = "*W *I";
constexpr const char *kPatternSeparators = " \t\n\r";
constexpr const char *kFormatterName = "msgFormatter";
constexpr const char *kFormatterClass = "vxr_xmlformatter";

VxrMsgIdFilterVars *filterVars(VxrObject *filter) {
  return filter != nullptr ? static_cast<VxrMsgIdFilterVars *>(filter->vars) : nullptr;
}

// The text as a signed 64-bit decimal; false when it does not read as one.
bool readInt64(const char *text, std::int64_t *value) {
  long long parsed = 0;
  if (text == nullptr || std::sscanf(text, "%lld", &parsed) != 1) return false;
  *value = parsed;
  // Text after the number is ignored, so "500ms" reads as 500. On failure the target is left
  // untouched, which the repeat time setting relies on.
  return true;
}

bool startsWith(const char *text, const std::string &piece) {
  return std::strncmp(text, piece.data(), piece.size()) == 0;
}

}  // namespace

// Matches a whole id against a pattern in which * stands for any run of characters, also an empty
// one. The fixed pieces between stars are looked up from left to right; a pattern that does not
// begin or end with a star ties its first or last piece to that end of the id.
int VxrPatternMatch(const char *pattern, const char *id) {
  if (pattern == nullptr || id == nullptr) return 0;
  std::vector<std::string> pieces;
  std::string piece;
  bool anyStar = false;
  for (const char *p = pattern; *p != '\0'; ++p) {
    if (*p == '*') {
      anyStar = true;
      if (!piece.empty()) pieces.push_back(piece);
      piece.clear();
    } else {
      piece += *p;
    }
  }
  if (!piece.empty()) pieces.push_back(piece);
  // No fixed text at all, as in "*" or an empty pattern, matches every id.
  if (pieces.empty()) return 1;
  if (!anyStar) return std::strcmp(pattern, id) == 0 ? 1 : 0;
  const bool anchoredStart = pattern[0] != '*';
  const bool anchoredEnd = pattern[std::strlen(pattern) - 1] != '*';
  const std::size_t idLength = std::strlen(id);
  std::size_t at = 0;  // end of the previous piece's match
  std::size_t first = 0;
  std::size_t last = pieces.size();
  if (anchoredStart) {
    if (!startsWith(id, pieces[0])) return 0;
    at = pieces[0].size();
    first = 1;
  }
  if (anchoredEnd && last > first) --last;  // the final piece is tested at the end
  for (std::size_t i = first; i < last; ++i) {
    // The leftmost hit is enough, because it leaves the most room for later pieces. For VX*01*E
    // and VX7015E the search starts at 2, finds 01 at 3 and moves on to 5.
    const char *found = std::strstr(id + at, pieces[i].c_str());
    if (found == nullptr) return 0;
    at = static_cast<std::size_t>(found - id) + pieces[i].size();
  }
  if (anchoredEnd && (!anchoredStart || pieces.size() > 1)) {
    const std::string &tail = pieces.back();
    // The tail may not overlap text already used: AB*BC does not match ABC, since the tail would
    // start at 1 while AB ends at 2.
    if (idLength < tail.size() || idLength - tail.size() < at) return 0;
    if (std::strcmp(id + idLength - tail.size(), tail.c_str()) != 0) return 0;
  }
  return 1;
}

// Returns a new list that the caller frees: empty for a null text, null only when the list cannot
// be allocated. Runs of separators produce no empty patterns.
VxrStringList *VxrMsgIdFilterGetStringList(const char *text) {
  VxrStringList *list = vxrIntlAllocStringList();
  if (list == nullptr || text == nullptr) return list;
  std::string token;
  for (const char *p = text;; ++p) {
    // The end of the text counts as a separator, so the last pattern is stored before the loop
    // ends.
    if (*p == '\0' || std::strchr(kPatternSeparators, *p) != nullptr) {
      if (!token.empty()) vxrIntlStringListAppend(list, token.c_str());
      token.clear();
      if (*p == '\0') break;
    } else {
      token += *p;
    }
  }
  return list;
}

// An empty list matches nothing, so block mode then passes everything and passthru mode nothing.
int VxrMsgIdFilterMatchMsgId(VxrStringList *patterns, const char *id) {
  if (patterns == nullptr || id == nullptr) return 0;
  for (auto node = patterns->first; node != nullptr; node = node->next)
    if (VxrPatternMatch(node->element, id)) return 1;
  return 0;
}

void *VxrMsgIdFilterFAllocVars(void) {
  // Zeroed memory leaves the repeat time at 0, which keeps repeat suppression off until it is
  // configured, and lets the clean-up below run on partly filled variables.
  auto *vars = static_cast<VxrMsgIdFilterVars *>(NysMemoryCalloc(1, sizeof(VxrMsgIdFilterVars)));
  if (vars == nullptr) return nullptr;
  vars->mode = VXR_MSGID_BLOCK;
  vars->patterns = VxrMsgIdFilterGetStringList(kDefaultPatterns);
  vars->lastPassed = vxrIntlAllocStringToStringMap();
  vars->formatter = vxrIntlGetObject(kFormatterName, kFormatterClass);
  if (vars->patterns == nullptr || vars->lastPassed == nullptr) {
    VxrMsgIdFilterFFreeVars(vars);
    return nullptr;
  }
  return vars;
}

void VxrMsgIdFilterFFreeVars(void *memory) {
  auto *vars = static_cast<VxrMsgIdFilterVars *>(memory);
  if (vars == nullptr) return;
  vxrIntlFreeStringList(vars->patterns);
  vxrIntlFreeStringToStringMap(vars->lastPassed);
  vxrIntlReleaseObject(vars->formatter);
  NysMemoryFree(vars);
}

// Applies the filter's own three properties and hands any other to the basic handling. A property
// without a value keeps the current setting.
void VxrMsgIdFilterFCfgChange(VxrObject *filter, const char *property) {
  if (filter == nullptr || property == nullptr) return;
  VxrMsgIdFilterVars *vars = filterVars(filter);
  const bool mode = std::strcmp(property, "mode") == 0;
  const bool ids = std::strcmp(property, "msgIds") == 0;
  const bool repeat = std::strcmp(property, "msgIdRepeatTime") == 0;
  if (!mode && !ids && !repeat) {
    VxrBasicObjectFCfgChange(filter, property);
    return;
  }
  // Without variables only the filter's own settings are lost; the common properties above
  // still apply.
  if (vars == nullptr) return;
  char *text = vxrIntlGetObjProp(filter, property, nullptr);
  if (text == nullptr) return;
  if (mode) {
    if (strcasecmp(text, "BLOCK") == 0) {
      vars->mode = VXR_MSGID_BLOCK;
    } else if (strcasecmp(text, "PASSTHRU") == 0) {
      vars->mode = VXR_MSGID_PASSTHRU;
    } else {
      vxrIntlLogVA(VXR_LEVEL_WARN, VXRMSG_BAD_FILTER_MODE, vxrMsgText(VXRMSG_BAD_FILTER_MODE),
                   VXR_PARM_STRING, filter->name, VXR_PARM_STRING, text, 0);
      vars->mode = VXR_MSGID_BLOCK;
    }
  } else if (ids) {
    // The new list is built before the old one is freed, so a failed allocation keeps the former
    // patterns in force.
    if (VxrStringList *patterns = VxrMsgIdFilterGetStringList(text)) {
      vxrIntlFreeStringList(vars->patterns);
      vars->patterns = patterns;
    }
  } else {
    // An unreadable number keeps the previous span; zero or a negative one turns suppression off.
    readInt64(text, &vars->repeatTime);
  }
  NysMemoryFree(text);
}

int VxrMsgIdFilterFIsLoggable(VxrObject *filter, VxrEvent *event) {
  if (filter == nullptr || event == nullptr) return 0;
  VxrMsgIdFilterVars *vars = filterVars(filter);
  // Without its variables the filter lets everything through rather than lose records.
  if (vars == nullptr) return 1;
  if (event->msgId == nullptr) vxrPDXMLFormatterCacheMessageID(vars->formatter, event);
  // A record without an id is matched as an empty string: the default patterns do not match it,
  // while "*" does.
  const char *id = event->msgId != nullptr ? event->msgId : "";
  const int matched = VxrMsgIdFilterMatchMsgId(vars->patterns, id);
  // Block mode drops what matches; passthru mode drops what does not.
  if (vars->mode == VXR_MSGID_BLOCK ? matched : !matched) return 0;
  if (*id == '\0' || vars->repeatTime <= 0) return 1;
  // The span is measured between event times, not against the clock at the moment of filtering.
  const std::int64_t now = event->time;
  auto node = vxrIntlStringToStringMapGetNode(vars->lastPassed, id);
  if (node != nullptr) {
    std::int64_t last = 0;
    if (!readInt64(node->value, &last)) last = 0;
    std::int64_t until = 0;
    // With a last pass at 1000 and a span of 500, an event at 1400 is dropped and one at 1500
    // passes. A sum beyond 64 bits counts as a span not yet over.
    if (__builtin_add_overflow(last, vars->repeatTime, &until) || now < until) return 0;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%" PRId64, now);
  // Only passed records update the time. Dropped repeats do not extend the span, so a steady
  // stream still gets one record through per span.
  vxrIntlStringToStringMapPut(vars->lastPassed, id, text);
  return 1;
}
