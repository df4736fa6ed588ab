// The version library: one text that names the installed toolkit version.
#include <kpzkit/kpzkjni.h>

#ifdef KPZ_KJNI_NO_MARKER
// The test-only variant that stands for a damaged installation.
#define KPZ_KJNI_TEXT "Build " KPZKIT_VERSION "\n"
#else
#define KPZ_KJNI_TEXT "@(#)ProductVersion: " KPZKIT_VERSION "\n"
#endif

extern "C" const char kpzkjni_SCCSInfo[] = KPZ_KJNI_TEXT;
