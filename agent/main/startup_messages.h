// The start-up's user messages, printed on standard output in the process's code set before
// (and after) the logging set-up, and its bounded text helpers.
#pragma once

#include <stddef.h>

namespace qor::agent {

// Message n of the catalogue "qoragt" (set 2) in the default code set.
void printCatalogMessage(int number);
// A plain text line of the start-up, for failures the catalogue has no message for.
void printStartupText(const char *text);
// Copies text into a buffer of size bytes, cut and terminated at its last byte; false when cut.
bool copyText(char *buffer, size_t size, const char *text);
// Appends text the same way; false when cut.
bool appendText(char *buffer, size_t size, const char *text);

}  // namespace qor::agent
