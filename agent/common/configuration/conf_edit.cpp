// Single-key changes of the configuration file: the line the loader reads for the key is edited,
// or the key is appended, and the whole file is replaced atomically.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <string>

#include "agent/common/configuration/conf_internal.h"
#include "agent/common/trace/trace.h"
#include "agent/common/utility/unix/fd_util.h"
#include "agent/common/utility/unix/guarded.h"
#include "agent/common/utility/unix/system.h"

using qor::sys::os;

namespace {

using qor::files::UniqueFd;

// The remembered file's text for a change; false (logged with the step) when it cannot be read.
bool readRemembered(const char *path, std::string *text, const char *step) {
  int error = path != nullptr ? qor::conf::readFile(path, text) : ENOENT;
  if (error == 0) return true;
  ZYL_ERROR(TRACE_CORE, "%s the configuration file %s failed (%d)", step,
            path != nullptr ? path : "(none)", error);
  return false;
}

}  // namespace

namespace qor::conf {

int readFile(const char *path, std::string *text, qor::files::Refusal *refusal) {
  qor::files::Refusal why;
  int rc = qor::files::readRegularFile(path, kConfFileMax, text, &why);
  if (refusal != nullptr) *refusal = why;
  return rc;
}

int replaceFile(const char *path, std::string_view text) {
  std::string target = qor::files::replacementTarget(path);
  // The new file keeps the old one's permissions (and owner, where the process may give it).
  qor::files::ReplaceOptions options;
  options.keepOwner = true;
  qor::files::ReplaceFailure failure;
  int rc = qor::files::replaceWholeFile(target, text, options, &failure);
  if (rc < 0) {
    ZYL_ERROR(TRACE_CORE, "%s failed for %s (%d)", failure.step, failure.path.c_str(),
              failure.error);
    return -1;
  }
  // A failed directory sync leaves either version whole, so it is only logged.
  if (rc > 0)
    ZYL_ERROR(TRACE_CORE, "cannot sync the directory %s (%d)", failure.path.c_str(), failure.error);
  return 0;
}

std::vector<std::pair<size_t, size_t>> valueRegions(std::string_view text, std::string_view name) {
  std::vector<std::pair<size_t, size_t>> regions;
  std::string scratch;
  forEachLine(text, [&](size_t lineBegin, size_t lineEnd) {
    std::string_view line = text.substr(lineBegin, lineEnd - lineBegin);
    // The loader reads a line up to a NUL; an '=' behind it is not the line's.
    size_t equals = line.substr(0, line.find('\0')).find('=');
    if (equals == std::string_view::npos) return true;
    if (trimmed(line.substr(0, equals), scratch) != name) return true;
    size_t regionEnd = lineEnd;
    while (regionEnd > lineBegin + equals + 1 && text[regionEnd - 1] == '\r') --regionEnd;
    regions.emplace_back(lineBegin + equals + 1, regionEnd);
    return true;
  });
  return regions;
}

bool findValueRegion(std::string_view text, std::string_view name, size_t *begin, size_t *end) {
  // The last line that sets the key is the one whose value the loader keeps.
  std::vector<std::pair<size_t, size_t>> regions = valueRegions(text, name);
  if (regions.empty()) return false;
  *begin = regions.back().first;
  *end = regions.back().second;
  return true;
}

std::string editedText(std::string_view text, size_t begin, size_t end, std::string_view value) {
  size_t region = end - begin;
  std::string out;
  out.reserve(text.size() + value.size() + 1);
  out.append(text.substr(0, begin));
  out.push_back(' ');
  out.append(value);
  // A shorter value keeps the file's length: blanks fill up to the old line end.
  if (value.size() + 1 < region) out.append(region - value.size() - 1, ' ');
  out.append(text.substr(end));
  return out;
}

std::string appendedText(std::string_view text, const char *comment, std::string_view name,
                         std::string_view value) {
  std::string out(text);
  out.push_back('\n');
  if (comment != nullptr) out.append(comment);
  out.append(name).append(" = ").append(value).push_back('\n');
  return out;
}

}  // namespace qor::conf

int zyl_modify_param_in_file(int key, const char *value) {
  return qor::guarded(CONF_ERR_STATE, [&]() -> int {
    if (!qor::conf::validKey(key) || value == nullptr) return CONF_ERR_KEY;
    const char *path = zyl_conf_file_name;
    std::string text;
    if (!readRemembered(path, &text, "reading")) return CONF_ERR_STATE;
    auto regions = qor::conf::valueRegions(text, tagValues[key].name);
    if (regions.empty()) return CONF_ERR_NOT_IN_FILE;
    // The loader passes over a line without a value and keeps an earlier line's, so an empty
    // value empties every line of the key (the last first: an edit moves only what follows it).
    if (*value != '\0') regions.erase(regions.begin(), regions.end() - 1);
    std::string edited = text;
    for (auto it = regions.rbegin(); it != regions.rend(); ++it)
      edited = qor::conf::editedText(edited, it->first, it->second, value);
    return qor::conf::replaceFile(path, edited) == 0 ? CONF_OK : CONF_ERR_STATE;
  });
}

int zyl_add_param_to_file(int key, const char *value) {
  return qor::guarded(CONF_ERR_STATE, [&]() -> int {
    if (!qor::conf::validKey(key) || value == nullptr) return CONF_ERR_KEY;
    const char *path = zyl_conf_file_name;
    std::string text;
    if (!readRemembered(path, &text, "opening for appending")) return CONF_ERR_OPEN;
    const TagValue &row = tagValues[key];
    std::string appended = qor::conf::appendedText(text, row.comment, row.name, value);
    return qor::conf::replaceFile(path, appended) == 0 ? CONF_OK : CONF_ERR_STATE;
  });
}
