// The internationalisation library's start and end, shared by the agent and its setup tool.
#include "agent/main/startup_locale.h"

#include "agent/common/utility/agent_globals.h"
#include "lqs/lqs_codeset.h"

namespace {

// The operating system's code-set name is read into this many bytes.
constexpr int kCodeSetNameSize = 32;

// Whether default_codeset was made here (else it is the library's own).
bool g_ownDefaultCodeset = false;

}  // namespace

int zylLocalizationInit(void) {
  // The library looks for the operating system's code set when it starts: the agent's own tables
  // and catalogues must be known by then.
  lqs_set_dir(lqsDir);
  lqs_set_nlspath(nlsDir);
  lqs_init();
  char name[kCodeSetNameSize] = "";
  lqs_os_cs_name(name, sizeof name);
  default_codeset = lqs_cs_new(name);
  g_ownDefaultCodeset = default_codeset != nullptr;
  if (g_ownDefaultCodeset)
    lqs_set_def_cs(default_codeset);
  else
    default_codeset = lqs_get_def_cs();
  utf8_codeset = lqs_cs_new("utf-8");
  return 1;
}

int zylLocalizationFree(void) {
  // The library's own default is not the agent's to free.
  if (g_ownDefaultCodeset) lqs_cs_free(default_codeset);
  g_ownDefaultCodeset = false;
  lqs_cs_free(utf8_codeset);
  default_codeset = nullptr;
  utf8_codeset = nullptr;
  return lqs_uninit();
}
