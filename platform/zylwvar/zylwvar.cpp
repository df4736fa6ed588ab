// Stand-in for the software-distribution command zylwvar of another product: it records how it
// was called and answers as its script says. The script is zylwvar.script beside the program:
// its first line is the exit status, every further line is written to standard output as it is.
// The record, zylwvar.calls beside the program, holds one "arg=" line per argument and the
// variables the setup tool sets for the command ("env=NAME=value", "unset=NAME").
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

namespace {

// The directory of this program, with its trailing '/'.
std::string ownDirectory() {
  char path[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return "./";
  path[n] = '\0';
  std::string dir(path);
  return dir.substr(0, dir.rfind('/') + 1);
}

void record(const std::string &dir, int argc, char **argv) {
  FILE *out = fopen((dir + "zylwvar.calls").c_str(), "a");
  if (out == nullptr) return;
  for (int i = 1; i < argc; ++i) fprintf(out, "arg=%s\n", argv[i]);
  for (const char *name : {"YLWDIS_INI_SECTION", "PATH", "LD_LIBRARY_PATH", "LIBPATH", "SHLIB_PATH"}) {
    const char *value = getenv(name);
    if (value != nullptr)
      fprintf(out, "env=%s=%s\n", name, value);
    else
      fprintf(out, "unset=%s\n", name);
  }
  fclose(out);
}

}  // namespace

int main(int argc, char **argv) {
  std::string dir = ownDirectory();
  record(dir, argc, argv);
  FILE *script = fopen((dir + "zylwvar.script").c_str(), "r");
  if (script == nullptr) {
    fprintf(stderr, "zylwvar: no script %szylwvar.script\n", dir.c_str());
    return 2;
  }
  int status = 0;
  char line[4096];
  if (fgets(line, sizeof line, script) != nullptr) status = atoi(line);
  size_t n;
  while ((n = fread(line, 1, sizeof line, script)) > 0) fwrite(line, 1, n, stdout);
  fclose(script);
  return status;
}
