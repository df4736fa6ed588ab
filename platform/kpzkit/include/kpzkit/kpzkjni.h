/* The toolkit's version library (libkpz7kjni.so): one text naming the installed version. */
#ifndef KPZKIT_KPZKJNI_H
#define KPZKIT_KPZKJNI_H

#ifdef __cplusplus
extern "C" {
#endif

/* "@(#)ProductVersion:" followed by a blank and the version, then a line feed. */
extern const char kpzkjni_SCCSInfo[];

#ifdef __cplusplus
}
#endif

#endif
