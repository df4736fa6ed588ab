// Checks the path root of a build with QOR_SYSROOT off: $QOR_SYSROOT is ignored, every fixed path
// stays where it is. A plain program: the test main refuses such a build.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "sysroot/sysroot.h"

int main() {
  setenv(ZYL_SYSROOT_ENV, "/tmp/elsewhere", 1);
  char buf[64];
  bool ok = zyl_sysroot_enabled() == 0 && strcmp(zyl_sysroot(), "") == 0 &&
            qor::sysrootPath("/etc/qoragent.ini") == "/etc/qoragent.ini" &&
            zyl_sysroot_path("/tmp/zomv", buf, sizeof buf) != nullptr &&
            strcmp(buf, "/tmp/zomv") == 0;
  if (!ok) fprintf(stderr, "the release root follows QOR_SYSROOT\n");
  return ok ? 0 : 1;
}
