// The setup tool's process services and its catalogue messages.
#include <string.h>

#include "agent/common/os_utils/zyl_process.h"
#include "agent/common/trace/setup/logsetup.h"
#include "agent/common/trace/trace.h"
#include "agent/common/utility/agent_globals.h"
#include "agent/common/utility/qoragt.h"
#include "agent/install/qorsetup.h"
#include "agent/install/setup_files.h"
#include "agent/main/startup_locale.h"
#include "lqs/lqs.h"

using namespace qor::setup;

// Nothing may be traced before this has run, since logging is started last. qorsetupMain therefore
// calls it first.
void zylInit(void) {
  zyl_system_init();
  initParameters();
  zylLocalizationInit();
  initLogging();
}

// The logger is shut down last, after the other services. The code passes through unchanged, so a
// caller can return this call directly.
int ZylShutDown(int code) {
  zyl_system_shutdown();
  zylLocalizationFree();
  shutDownLogger();
  return code;
}

void getNlsMsg(int id, char *buffer, int length) {
  if (buffer == nullptr || length <= 0) return;
  memset(buffer, 0, static_cast<size_t>(length));
  // The bounds check keeps an unknown id from reading outside the table; such an id falls back to
  // an empty text.
  const char *fallback = id > 0 && id < QORAGT_TABLE_SIZE ? qoragt[id] : "";
  lqs_catd catalogue = lqs_catopen(ZYL_AGENT_CATALOG, 0, nullptr);
  const char *text = lqs_catgets(catalogue, ZYL_AGENT_MSG_SET, id, fallback, default_codeset);
  // strncpy may leave a long text without an end. Copying one byte less keeps the last zero of the
  // memset as the terminator.
  strncpy(buffer, text != nullptr ? text : fallback, static_cast<size_t>(length) - 1);
  if (catalogue != nullptr) lqs_catclose_fully(catalogue);
}

void printNlsMsg(int id) {
  char text[kParamSize];
  getNlsMsg(id, text, sizeof text);
  // The text is passed as an argument and not as the format, so a percent sign in a message is
  // printed as it stands.
  lqs_printf(default_codeset, nullptr, "%s", text);
  fflush(stdout);
}

void rcToString(int key, char *out) {
  const char *name = "UNKNOW";
  switch (key) {
    case 2: name = "SERVER"; break;
    case 3: name = "PORT"; break;
    case 4: name = "SECUREPORT"; break;
    case 6: name = "ORGANIZATIONKEY"; break;
    case 7: name = "USEPROXY"; break;
    case 9: name = "PROXYPORT"; break;
    case 10: name = "SECURITYLEVEL"; break;
    case 11: name = "FIPSENABLED"; break;
    case 12: name = "MAXCACHESIZE"; break;
    case 27: name = "CLIENTAUTHSECUREPORT"; break;
    case 28: name = "DSD"; break;
    case 29: name = "MACHINE_TYPE"; break;
    case -1: name = "ALL KEYS"; break;
    default: break;
  }
  // The longest name has 20 characters and needs 21 bytes. A longer one must still fit the 32 that
  // writeAgentFiles provides.
  strcpy(out, name);
}
