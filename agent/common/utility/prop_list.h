// Property lists: key=value text read into and written from Lists of name/value pairs, the strict
// reader of server reply lines, value checks and the white-space trimming of every text parser.
#pragma once

#include "agent/common/utility/zyl_containers.h"

typedef struct PropEntry {
  char *name;   // owned by the list
  char *value;  // owned by the list, may be ""
} PropEntry;

// A List of PropEntry in the order added; names may repeat and lookups find the first.
typedef List PropList;

// 0 and a new list in *list; 4 no path, 5 no memory, 2 cannot open (also a file that is not a
// regular file or larger than 1 MiB), 1 invalid line, 6 read error (then *list is NULL and nothing
// stays allocated).
int createPropList(const char *path, PropList **list);
// The same for a reader that needs at most maxEntries entries: 7 as soon as the file holds more
// (the rest is not read).
int createPropListAtMost(const char *path, PropList **list, int maxEntries);
// Appends copies; 0, 4 NULL argument or no list, 5 no memory.
int addPropToList(PropList **list, const char *name, const char *value);
char *getPropValue(PropList *list, const char *name);
char *getPropValueNoTrace(PropList *list, const char *name);
// The value as getPropValue finds it, and validateProp's verdict in *valid; a yes/no value is
// replaced in the list by its canonical text (the pointer returned is then the new text's).
char *getAndValidatePropValue(PropList *list, const char *name, int *valid);
// 1 valid, 0 invalid; a recognised yes/no value is rewritten to its canonical text where that
// fits in the value's present length.
int validateProp(const char *name, char *value);
// 0 removed the first entry of that name; 1 not found or error.
int rmPropEntry(PropList *list, const char *name);
// Writes the list (truncate non-zero: "w", else "a"); 0, 4 NULL argument, 6 cannot open.
int writeProps(const char *path, PropList *list, int truncate);
void deletePropList(PropList *list);

// One line of property text, changed in place: 0 with *name and *value pointing into it, 0
// without writing them for a line without entry, 3 for an invalid line.
int parseln(char *line, char **name, char **value);
// One line of a server reply: 0 with name and value, 3 for anything else.
int parselnStrict(char *line, char **name, char **value);

// Removes leading and trailing white space of a UTF-8 text in place.
void trimString(char *text);
// The same for a text in the operating system's code set.
void trimEBCDICString(char *text);
// Removes every leading and trailing character that is in set.
void trim_any_of(char *text, const char *set);
// 0 and trueText or falseText copied into destination for a recognised yes/no text; 1 otherwise.
int get_bool_value(char *destination, const char *text, const char *trueText,
                   const char *falseText);
// 1 for printable ASCII with well-formed %XX escapes (upper-case hexadecimal), else 0.
int decodable(const char *text);
int isValidScanGroup(const char *text);
