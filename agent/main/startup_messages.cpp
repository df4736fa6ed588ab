// The start-up's messages and bounded text helpers.
#include "agent/main/startup_messages.h"

#include <string.h>

#include "agent/common/utility/agent_globals.h"
#include "agent/common/utility/qoragt.h"
#include "lqs/lqs_catalog.h"
#include "lqs/lqs_printf.h"

namespace qor::agent {

// Prints start-up messages in default_codeset and offers the bounded copy and append on which the
// path building relies. A catalogue message is looked up in a catalogue opened and closed for that
// one call, with agentDefaultText as the fallback text. copyText is an append to an emptied
// buffer, so both helpers cut and terminate alike.
void printCatalogMessage(int number) {
  lqs_catd catalogue = lqs_catopen(qoragt[0], 0, nullptr);
  const char *text =
      lqs_catgets(catalogue, QORAGT_SET, number, agentDefaultText(number, ""), default_codeset);
  lqs_printf(default_codeset, nullptr, "%s", text != nullptr ? text : "");
  if (catalogue != nullptr) lqs_catclose(catalogue);
}

void printStartupText(const char *text) { lqs_printf(default_codeset, nullptr, "%s\n", text); }

bool copyText(char *buffer, size_t size, const char *text) {
  // Without a byte to write to, not even the terminator fits; appendText has no such test and
  // needs a size of at least 1.
  if (size == 0) return false;
  buffer[0] = '\0';
  return appendText(buffer, size, text);
}

bool appendText(char *buffer, size_t size, const char *text) {
  size_t held = strnlen(buffer, size - 1);
  size_t add = strlen(text);
  // The terminator needs a byte too, hence "less than". Appending "xyz" to "abcde" in 8 bytes
  // gives 5 + 3, which is not below 8, so 2 bytes are copied, the buffer holds "abcdexy" and the
  // result is false.
  bool fits = held + add < size;
  size_t copied = fits ? add : size - 1 - held;
  memcpy(buffer + held, text, copied);
  buffer[held + copied] = '\0';
  return fits;
}

}  // namespace qor::agent
