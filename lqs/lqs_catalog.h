// Message catalogues: found through the NLSPATH template, shared through one process-wide cache,
// read in any code set, with the caller's default text for whatever is missing.
//
// No locks: callers serialise their calls (see the library's start-up rules).
#pragma once

#include <stdint.h>

#include "lqs/lqs_codeset.h"

// Open flags.
enum {
  LQS_CAT_ENV_LOCALE = 1,   // take the locale from LC_ALL / LC_MESSAGES
  LQS_CAT_NO_LANG2 = 2,     // skip the two-letter language
  LQS_CAT_NO_LANG = 4,      // skip the canonical language
  LQS_CAT_NO_C = 8,         // skip the "C" locale
};

struct lqs_cat_handle;
typedef lqs_cat_handle *lqs_catd;

// The catalogue of that name (or path), NULL when none is found; locale may be NULL. Opens of the
// same file share one handle; each open needs its own close.
lqs_catd lqs_catopen(const char *name, int flags, const char *locale);
// The text of a message in the code set (NULL: the default), owned by the catalogue; the default
// text itself when the catalogue, set or message is missing. A text converted into a code set
// other than the default and UTF-8 is overwritten by the next such request of the same message.
const char *lqs_catgets(lqs_catd catalogue, int set, int message, const char *default_text, lqs_cs_t cs);
// Ends one open of the catalogue; 0, or -1 for NULL or a handle that no open holds.
int lqs_catclose(lqs_catd catalogue);
// Ends one open of the catalogue and closes for good every cached catalogue that no open holds
// any more; 0, or -1 for NULL or a handle that the cache does not know.
int lqs_catclose_fully(lqs_catd catalogue);

// ---- File records (all integers big-endian in the file) ----

#define LQS_CAT_MAGIC "*nazgul*"
#define LQS_CAT_MAGIC_LEN 8
#define LQS_CAT_VERSION 1

struct MCHeaderT {
  char magic[LQS_CAT_MAGIC_LEN];
  int32_t majorVer;
  int32_t reserved1;
  int32_t reserved2;
  int32_t numSets;
  int32_t firstSet;
};

struct MCSetTDisk {
  int32_t setId;
  int32_t nextSet;
  int32_t index;
  int32_t data;
  int32_t dataSize;
  int32_t numMsgs;
  int32_t invalid;
};

struct MCMsgTDisk {
  int32_t msgId;
  int32_t offset;
  int32_t invalid;
};

static_assert(sizeof(MCHeaderT) == 28 && sizeof(MCSetTDisk) == 28 && sizeof(MCMsgTDisk) == 12,
              "the records are the file's images");

// Byte order of the records between file and host, in place.
void ntoh_MCHeaderT(MCHeaderT *h);
void hton_MCHeaderT(MCHeaderT *h);
void ntoh_MCSetTDisk(MCSetTDisk *s);
void hton_MCSetTDisk(MCSetTDisk *s);
void ntoh_MCMsgTDisk(MCMsgTDisk *m);
void hton_MCMsgTDisk(MCMsgTDisk *m);
