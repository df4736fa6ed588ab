// Property lists: reading, lookups, removal and writing of key=value text.
#include "agent/common/utility/prop_list.h"

#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "agent/common/trace/trace.h"
#include "agent/common/utility/agent_globals.h"
#include "agent/common/utility/prop_check.h"
#include "agent/common/utility/unix/fd_util.h"
#include "agent/common/utility/unix/guarded.h"
#include "agent/common/utility/utility_limits.h"

namespace {

// Turns key=value text into lists of name/value pairs and back. A file is read line by line,
// parseln splits each line inside the read buffer, and addPropToList stores copies that the list
// owns until rmPropEntry or deletePropList frees them. Lookups compare names exactly, return the
// first match and hand out the list's own pointer, which ends with its entry. The strict parser
// shares the splitting but refuses what the file parser skips.
const char kQuoteBlankTab[] = "\" \t";
const int kUnmatchedQuotesMessage = 70;

PropEntry *findEntry(PropList *list, const char *name) {
  for (void *e = getNext(list, nullptr); e != nullptr; e = getNext(list, e)) {
    PropEntry *entry = static_cast<PropEntry *>(e);
    if (entry->name != nullptr && strcmp(entry->name, name) == 0) return entry;
  }
  return nullptr;
}

// Splits a trimmed line that holds '=' at its first '=' into trimmed name and value.
void splitAtEquals(char *line, char **name, char **value) {
  // Only the first '=' separates, so "a = b=c" gives "a" and "b=c". The caller must have checked
  // that there is one.
  char *equals = strchr(line, '=');
  *equals = '\0';
  trimString(line);
  trimString(equals + 1);
  *name = line;
  *value = equals + 1;
}

std::string cut(const char *text) { return std::string(text, strnlen(text, kPropTraceCut)); }

char *lookup(PropList *list, const char *name, bool traceMissing) {
  if (list == nullptr || name == nullptr) {
    ZYL_ERROR(TRACE_SERVICES, "Invalid parameters");
    return nullptr;
  }
  PropEntry *entry = findEntry(list, name);
  if (entry == nullptr) {
    if (traceMissing) ZYL_ERROR(TRACE_SERVICES, "Value for %s not found", name);
    return nullptr;
  }
  ZYL_TRACE_MAX(TRACE_SERVICES, "Setting %s to %s", name, entry->value);
  return entry->value;
}

}  // namespace

int parseln(char *line, char **name, char **value) {
  if (line == nullptr) return 0;
  char *hash = strchr(line, '#');
  if (hash != nullptr) {
    *hash = '\0';
    trimString(line);
    // A line with a comment is skipped when no '=' stands before the '#', so "abc # note" is no
    // error while a bare "abc" gives 3. Name and value stay unwritten here, so callers must preset
    // them to tell a skipped line from an entry.
    if (line[0] == '\0' || strchr(line, '=') == nullptr) return 0;
  } else {
    trimString(line);
    if (line[0] == '\0') return 0;
    if (strchr(line, '=') == nullptr) {
      ZYL_ERROR(TRACE_INSTALL, "invalid line found [%s].", line);
      return 3;
    }
  }
  char *n, *v;
  splitAtEquals(line, &n, &v);
  // Tested first so that the two shortened copies are built only when this trace level is on.
  if (zylIsLoggable(traceLoggers[TRACE_INSTALL], ZYL_TRACE_LEVEL_MAX))
    ZYL_TRACE_MAX(TRACE_INSTALL, "key[%s], value[%s]", cut(n).c_str(), cut(v).c_str());
  size_t length = strlen(v);
  // A quote at just one end is an error: "\"abc" gives 3, while "\"abc\"" and "abc" pass. The
  // check must come before the trimming below, which removes the quotes.
  if (length > 1 && (v[0] == '"') != (v[length - 1] == '"')) {
    ZYL_ERROR(TRACE_INSTALL, "Not matching double quotes were found for key %s. This is an error.",
              n);
    const char *text = agentDefaultText(kUnmatchedQuotesMessage, "");
    ZYL_MSG(consoleLogger, kUnmatchedQuotesMessage, text, n);
    ZYL_MSG(messageLogger, kUnmatchedQuotesMessage, text, n);
    return 3;
  }
  trim_any_of(v, kQuoteBlankTab);
  *name = n;
  *value = v;
  return 0;
}

// A '#' anywhere refuses the line instead of starting a comment, and a blank line gives 3 as well.
// Quotes are trimmed without having to match.
int parselnStrict(char *line, char **name, char **value) {
  if (line == nullptr || line[0] == '\0' || strchr(line, '#') != nullptr) return 3;
  trimString(line);
  if (line[0] == '\0' || strchr(line, '=') == nullptr) return 3;
  char *n, *v;
  splitAtEquals(line, &n, &v);
  trim_any_of(v, kQuoteBlankTab);
  *name = n;
  *value = v;
  return 0;
}

int addPropToList(PropList **list, const char *name, const char *value) {
  if (list == nullptr || *list == nullptr || name == nullptr || value == nullptr) return 4;
  // The list takes over both copies once append succeeds. Until then they belong to this function,
  // and since free accepts NULL, one exit serves a failed copy of either text and a failed append.
  PropEntry entry = {strdup(name), strdup(value)};
  if (entry.name == nullptr || entry.value == nullptr || append(*list, &entry) != 0) {
    free(entry.name);
    free(entry.value);
    return 5;
  }
  return 0;
}

int createPropList(const char *path, PropList **list) {
  return createPropListAtMost(path, list, INT_MAX);
}

// Builds the list privately and hands it over only after the whole file was read; on an error
// *list stays NULL and the partial list is freed.
int createPropListAtMost(const char *path, PropList **list, int maxEntries) {
  return qor::guarded(5, [&]() -> int {
    if (list == nullptr) return 4;
    *list = nullptr;
    if (path == nullptr) return 4;
    PropList *result = createList(static_cast<int>(sizeof(PropEntry)));
    if (result == nullptr) return 5;
    qor::files::Refusal refusal;
    FILE *file = qor::files::openReadStream(path, kPropFileMax, &refusal);
    // Lack of memory is told apart from a file that cannot be opened, so the caller gets 5 and not
    // 2.
    if (file == nullptr && errno == ENOMEM) {
      deletePropList(result);
      return 5;
    }
    if (file == nullptr) {
      if (refusal != qor::files::Refusal::kNone)
        ZYL_ERROR(TRACE_INSTALL, "error opening file %s: %s", path,
                  qor::files::refusalText(refusal));
      else
        ZYL_ERROR(TRACE_INSTALL, "error opening file %s (%d)", path, errno);
      deletePropList(result);
      return 2;
    }
    char *line = nullptr;
    size_t capacity = 0;
    int rc = 0;
    int entries = 0;
    for (;;) {
      ssize_t length = getline(&line, &capacity, file);
      if (length < 0) {
        // Only the end of the file ends the list: a read that failed (no memory for the line,
        // a file grown past the limit) does not pass for it.
        if (!feof(file)) {
          ZYL_ERROR(TRACE_INSTALL, "error reading file %s (%d)", path, errno);
          rc = 6;
        }
        break;
      }
      // The last line may lack a newline and is then taken as it is.
      if (length > 0 && line[length - 1] == '\n') line[length - 1] = '\0';
      // Reset for each line, or a skipped line would look like an entry with the pointers of the
      // line before.
      char *name = nullptr, *value = nullptr;
      if (parseln(line, &name, &value) != 0) {
        rc = 1;
        break;
      }
      if (name == nullptr || value == nullptr) continue;
      // Checked only when a further entry turns up, so a file with exactly maxEntries entries is
      // accepted; blank and comment lines do not count.
      if (entries >= maxEntries) {
        rc = 7;  // no need to read the rest: the list is refused anyway
        break;
      }
      if (addPropToList(&result, name, value) != 0) {
        rc = 5;
        break;
      }
      ++entries;
    }
    // getline reuses and grows this one buffer, so it is freed once, after the loop. The entries
    // hold copies and do not point into it.
    free(line);
    fclose(file);
    if (rc != 0) {
      deletePropList(result);
      return rc;
    }
    *list = result;
    return 0;
  });
}

char *getPropValue(PropList *list, const char *name) { return lookup(list, name, true); }

char *getPropValueNoTrace(PropList *list, const char *name) { return lookup(list, name, false); }

int rmPropEntry(PropList *list, const char *name) {
  if (list == nullptr || name == nullptr) {
    ZYL_ERROR(TRACE_INSTALL, "null parameter passed.");
    return 1;
  }
  PropEntry *found = findEntry(list, name);
  if (found == nullptr) {
    ZYL_TRACE_MAX(TRACE_INSTALL, "Entry to be deleted not found. Key: %s", name);
    return 1;
  }
  // Both pointers are copied out first, because the list's element must not be read after its
  // removal and the texts still have to be freed.
  PropEntry entry = *found;
  if (listRemove(list, &entry) != 0) {
    ZYL_ERROR(TRACE_INSTALL, "entry found but failed to remove.");
    return 1;
  }
  free(entry.name);
  free(entry.value);
  return 0;
}

int writeProps(const char *path, PropList *list, int truncate) {
  return qor::guarded(6, [&]() -> int {
    if (path == nullptr || list == nullptr) return 4;
    FILE *file = qor::files::openStream(path, truncate ? "we" : "ae");
    if (file == nullptr) {
      ZYL_ERROR(TRACE_INSTALL, "error opening file %s (%d)", path, errno);
      return 6;
    }
    // When appending, this keeps the first entry off an unfinished last line of the file. parseln
    // skips the empty line on reading.
    fputc('\n', file);
    for (void *e = getNext(list, nullptr); e != nullptr; e = getNext(list, e)) {
      const PropEntry *entry = static_cast<const PropEntry *>(e);
      if (entry->name != nullptr && entry->value != nullptr)
        fprintf(file, "%s%c%s%c", entry->name, '=', entry->value, '\n');
    }
    if (fclose(file) != 0) ZYL_ERROR(TRACE_INSTALL, "error writing file %s (%d)", path, errno);
    return 0;
  });
}

// Frees the texts while walking and the list itself last, since getNext still needs each element
// to reach the next. Every value pointer obtained from a lookup ends here.
void deletePropList(PropList *list) {
  if (list == nullptr) return;
  for (void *e = getNext(list, nullptr); e != nullptr; e = getNext(list, e)) {
    PropEntry *entry = static_cast<PropEntry *>(e);
    free(entry->name);
    free(entry->value);
  }
  deleteList(list);
}

// A missing property returns NULL with *valid set to 1, so callers must look at both. With a NULL
// name or valid pointer, the verdict is not written.
char *getAndValidatePropValue(PropList *list, const char *name, int *valid) {
  return qor::guarded(nullptr, [&]() -> char * {
    if (name == nullptr || valid == nullptr) {
      ZYL_ERROR(TRACE_SERVICES, "null passed as an argument");
      return nullptr;
    }
    char *value = getPropValue(list, name);
    std::string canonical;
    *valid = qor::props::validateValue(name, value, &canonical);
    if (value == nullptr || canonical.empty() || canonical == value) return value;
    // The entry takes the canonical yes/no text, also when it is longer than the stored one.
    char *replacement = strdup(canonical.c_str());
    // Without memory for the new text the stored answer stays, and the verdict already given still
    // holds.
    if (replacement == nullptr) return value;
    PropEntry *entry = findEntry(list, name);
    // Frees the text that earlier lookups of this name returned, so callers must go on with the
    // pointer returned here. findEntry reaches the same first entry that the lookup above used.
    free(entry->value);
    entry->value = replacement;
    return replacement;
  });
}
