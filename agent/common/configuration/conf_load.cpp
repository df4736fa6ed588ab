// Reading the configuration file into the key table: lines, their parsing, reload decisions and
// the messages that describe what became of a line.
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "agent/common/configuration/conf_internal.h"
#include "agent/common/trace/trace.h"
#include "agent/common/utility/prop_list.h"
#include "agent/common/utility/unix/guarded.h"

namespace {

using qor::conf::trimmed;

// Turns configuration text into values of the key table, one line at a time. loadConfFile reads a
// whole file under the file mutex and passes it to parseConfText, while parseBuffer takes text
// from memory and can report on each line through a context. Both routes end in parsePiece, which
// splits the line, finds the key, asks reload_parm and stores the value. Both need zyl_conf_init
// to have run. Only loadConfFile goes on to checkConf, so parseBuffer leaves the values it stored
// without that check.
bool isComment(std::string_view name) { return name.empty() || name.front() == '#'; }

// Unlike keyFromString it logs nothing and takes a view that need not end in a NUL. Since 0 is a
// real key, failure is -1.
int keyIndex(std::string_view name) {
  for (int key = 0; key < CONF_KEY_COUNT; ++key)
    if (name == tagValues[key].name) return key;
  return -1;
}

// One line (a piece without its line feed) into the table.
int parsePiece(std::string_view piece, int reload, ConfReportContext *context) {
  // The views below may point into these strings, so they must live until the report at the end of
  // the function.
  std::string nameScratch, valueScratch;
  std::string_view name, value;
  int result;
  // Only the first '=' separates: "userdata1=a=b" gives the value "a=b".
  size_t equals = piece.find('=');
  if (equals == std::string_view::npos) {
    result = isComment(trimmed(piece, nameScratch)) ? CONF_ERR_SKIPPED : CONF_ERR_SEPARATOR;
  } else {
    name = trimmed(piece.substr(0, equals), nameScratch);
    int key = isComment(name) ? -1 : keyIndex(name);
    // Tested on the part before '=', so "#port=1" is skipped, and so is "=1" with its empty name.
    if (isComment(name)) {
      result = CONF_ERR_SKIPPED;
    } else if (key < 0) {
      result = CONF_ERR_KEY;
    } else {
      value = trimmed(piece.substr(equals + 1), valueScratch);
      std::string text(value);
      // An empty value is never stored as such. Outside the reload case below, the key keeps what
      // it had, and the result is CONF_ERR_NO_VALUE either way.
      if (value.empty()) {
        // A reload empties the optional reloadable keys this way.
        if (reload == 1 && isReloadableAndOptional(key)) setDefaultValue(key);
        result = CONF_ERR_NO_VALUE;
      } else if (reload_parm(key, reload, text.c_str(), context) == 1) {
        qor::conf::storeValue(key, text.data(), text.size());
        result = CONF_OK;
      } else {
        result = CONF_ERR_NOT_RELOADABLE;
      }
    }
  }
  // The copies supply the terminating NUL that views lack, and are made only when somebody
  // listens. Name and value are empty for a line without '='.
  if (context != nullptr) {
    std::string nameText(name), valueText(value), line(piece);
    handle_error(result, nameText.c_str(), valueText.c_str(), line.c_str(), context);
  }
  return result;
}

int parsePieces(const char *text, int reload, ConfReportContext *context);
void report(int code, const char *name, const char *value, const char *line,
            ConfReportContext *context);

}  // namespace

namespace qor::conf {

// The result points into either text or scratch, so the caller must keep both alive and unchanged
// while using it. White space inside the text stays.
std::string_view trimmed(std::string_view text, std::string &scratch) {
  // Printable ASCII at both ends is never white space: nothing to trim.
  auto plain = [](char c) { return c > ' ' && c < 0x7F; };
  if (text.empty() || (plain(text.front()) && plain(text.back()))) return text;
  scratch.assign(text);
  trimString(&scratch[0]);
  // trimString shortens the C string in place, so the std::string has to be given its new length.
  scratch.resize(strlen(scratch.c_str()));
  return scratch;
}

// Results are dropped, so a bad line does not stop the ones after it. On a first load the last of
// several lines for a key wins, and a key that no line names is not touched here.
void parseConfText(std::string_view text, int reload) {
  forEachLine(text, [&](size_t begin, size_t end) {
    std::string_view line = text.substr(begin, end - begin);
    // A line is read as text: a NUL ends it.
    line = line.substr(0, line.find('\0'));
    parsePiece(line, reload, nullptr);
    return true;
  });
}

}  // namespace qor::conf

int default_cb_func(const char *, const char *, ConfReportContext *) {
  return CONF_ERR_NOT_RELOADABLE;
}

int reload_cb_func(const char *, const char *, ConfReportContext *) { return 1; }

// Callers must compare with 1, since a refusal is a nonzero code too. With reload 1, "port" gives
// CONF_ERR_NOT_RELOADABLE and "trace_level" gives 1; with any other reload value both give 1.
int reload_parm(int key, int reload, const char *value, ConfReportContext *context) {
  if (reload != 1 || !qor::conf::validKey(key)) return 1;
  const TagValue &row = tagValues[key];
  return row.reload == nullptr ? 1 : row.reload(row.name, value, context);
}

// Empty text is answered with CONF_ERR_SKIPPED even before initialisation. Otherwise the result is
// that of the last piece alone, so earlier failures show only through the context.
int parseBuffer(const char *text, int reload, ConfReportContext *context) {
  return qor::guarded(CONF_ERR_STATE, [&]() -> int {
    if (text == nullptr || text[0] == '\0') return CONF_ERR_SKIPPED;
    if (!zyl_conf_init_done) return CONF_ERR_STATE;
    return qor::guarded(CONF_ERR_STATE,
                        [&]() -> int { return parsePieces(text, reload, context); });
  });
}

namespace {

int parsePieces(const char *text, int reload, ConfReportContext *context) {
  std::string_view rest(text);
  int result = CONF_ERR_SKIPPED;
  // Pieces end at a line feed that has more text behind it.
  while (!rest.empty()) {
    size_t feed = rest.find('\n');
    // A final line feed opens no further piece: "port=1\n" returns the result for port, whereas
    // "port=1\n\n" ends with an empty piece and returns CONF_ERR_SKIPPED.
    if (feed == std::string_view::npos || feed + 1 == rest.size()) {
      result = parsePiece(rest.substr(0, feed), reload, context);
      break;
    }
    result = parsePiece(rest.substr(0, feed), reload, context);
    rest.remove_prefix(feed + 1);
  }
  return result;
}

}  // namespace

void handle_error(int code, const char *name, const char *value, const char *line,
                  ConfReportContext *context) {
  qor::guardedVoid([&] {
    if (context == nullptr || context->output == nullptr) return;
    qor::guarded(0, [&] {
      report(code, name, value, line, context);
      return 0;
    });
  });
}

namespace {

void report(int code, const char *name, const char *value, const char *line,
            ConfReportContext *context) {
  name = name != nullptr ? name : "";
  value = value != nullptr ? value : "";
  line = line != nullptr ? line : "";
  std::string message;
  // The first snprintf only measures. The string then needs one byte more for the terminator,
  // which the last resize drops again. Patterns with a single %s ignore the second argument.
  auto format = [&message](const char *pattern, const char *first, const char *second) {
    int size = snprintf(nullptr, 0, pattern, first, second);
    message.resize(static_cast<size_t>(size) + 1);
    snprintf(&message[0], message.size(), pattern, first, second);
    message.resize(static_cast<size_t>(size));
  };
  switch (code) {
    case CONF_OK:
      format("Parameter '%s' successfully set to requested value '%s'\n", name, value);
      break;
    case CONF_ERR_KEY:
      format("Cannot find valid configuration parameter in expression '%s'\n", line, "");
      break;
    case CONF_ERR_SEPARATOR:
    case CONF_ERR_SKIPPED:
      format("Missing separator in expression '%s'\n", line, "");
      break;
    case CONF_ERR_NO_VALUE:
      format("Missing value for parameter '%s' in expression '%s'\n", name, line);
      break;
    case CONF_ERR_NOT_RELOADABLE:
      format("Parameter '%s' is not reloadable\n", name, "");
      break;
    // parsePiece does not produce this code or the next; they come from direct calls of
    // handle_error. The value is printed before the name here.
    case CONF_ERR_BAD_VALUE:
      format("Value '%s' is not valid for parameter '%s'\n", value, name);
      break;
    case CONF_ERR_RANGE:
      format("Value '%s' is out of range for parameter '%s'\n", value, name);
      break;
    default:
      message = "Internal error while parsing\n";
      break;
  }
  // The message is a local string, so the receiver must copy it to keep it; the length excludes
  // the terminator.
  context->output(context->userData, message.c_str(), static_cast<int>(message.size()), 0);
}

}  // namespace

int loadConfFile(const char *path, int reload, ConfFormatVersion version) {
  return qor::guarded(CONF_ERR_STATE, [&]() -> int {
    if (!zyl_conf_init_done) {
      ZYL_TRACE_MAX(TRACE_CORE, "loadConfFile: the access to the file has not been initialized.");
      return CONF_ERR_STATE;
    }
    // Lies outside the CONF codes, so that a fallback of the inner guard can be told from a result
    // its body returned.
    const int kNoBuffer = INT_MIN;
    int read = qor::guarded(kNoBuffer, [&]() -> int {
      // Held for reading, parsing and the change of name, and released before checkConf runs. Row
      // mutexes are taken inside it, the same order as in setConfigurationValue.
      qor::conf::Locked lock(zyl_conf_file_mtx);
      std::string text;
      qor::files::Refusal refusal = qor::files::Refusal::kNone;
      // A null path is treated as a missing file, so it never reaches strdup below.
      int error = path != nullptr ? qor::conf::readFile(path, &text, &refusal) : ENOENT;
      if (error != 0) {
        ZYL_TRACE_MAX(TRACE_CORE, "loadConfFile: the configuration file not found.");
        // A file that is there but cannot be read (a directory, a device, no permission) is an
        // error with its reason; a missing one only the trace above.
        if (error != ENOENT)
          ZYL_ERROR(TRACE_CORE, "loadConfFile: the configuration file %s cannot be read: %s", path,
                    refusal != qor::files::Refusal::kNone ? qor::files::refusalText(refusal)
                                                          : strerror(error));
        return CONF_ERR_OPEN;
      }
      ZYL_TRACE_MAX(TRACE_CORE,
                    "loadConfFile: starts reading and parsing the configuration file buffer.");
      qor::conf::parseConfText(text, reload);
      ZYL_TRACE_MAX(TRACE_CORE, "loadConfFile: all the configuration file buffer has been read.");
      ZYL_TRACE_MAX(TRACE_CORE, "loadConfFile: copying the configuration file name %s.", path);
      // Copied before the old name is freed, so a failed allocation keeps the old name, and path
      // may even be zyl_conf_file_name itself. The parsed values are already in the table by then.
      char *name = strdup(path);
      if (name == nullptr) {
        ZYL_TRACE_MAX(TRACE_CORE, "loadConfFile: error allocating the configuration file name.");
        return CONF_ERR_STATE;
      }
      free(zyl_conf_file_name);
      zyl_conf_file_name = name;
      return CONF_OK;
    });
    if (read == kNoBuffer) {
      ZYL_TRACE_MAX(TRACE_CORE, "loadConfFile: cannot allocate memory for the buffer.");
      return CONF_ERR_STATE;
    }
    if (read != CONF_OK) return read;
    ZYL_TRACE_MAX(TRACE_CORE, "loadConfFile: starting the checkConf function.");
    return checkConf(version);
  });
}
