// Test helper program: reports its arguments, working directory, session, process group, SIGPIPE
// disposition, environment and open descriptors (to the file named by PROBE_OUT, else to standard
// output), copies standard input to standard output when PROBE_ECHO is set, and exits with
// PROBE_EXIT.
#include <dirent.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

extern char **environ;

int main(int argc, char **argv) {
  // Descriptors first, before this program opens anything of its own.
  char fds[4096] = "";
  if (DIR *dir = opendir("/proc/self/fd")) {
    int own = dirfd(dir);
    while (dirent *e = readdir(dir)) {
      if (e->d_name[0] == '.' || atoi(e->d_name) == own) continue;
      strncat(fds, "fd=", sizeof fds - strlen(fds) - 1);
      strncat(fds, e->d_name, sizeof fds - strlen(fds) - 1);
      strncat(fds, "\n", sizeof fds - strlen(fds) - 1);
    }
    closedir(dir);
  }
  const char *outPath = getenv("PROBE_OUT");
  FILE *out = outPath != nullptr ? fopen(outPath, "w") : stdout;
  if (out == nullptr) return 100;
  for (int i = 1; i < argc; ++i) fprintf(out, "arg=%s\n", argv[i]);
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd) != nullptr) fprintf(out, "cwd=%s\n", cwd);
  fprintf(out, "sid=%d\n", static_cast<int>(getsid(0)));
  fprintf(out, "pid=%d\npgid=%d\n", static_cast<int>(getpid()), static_cast<int>(getpgid(0)));
  struct sigaction pipe;
  if (sigaction(SIGPIPE, nullptr, &pipe) == 0)
    fprintf(out, "sigpipe=%s\n", pipe.sa_handler == SIG_IGN ? "ignored" : "default");
  for (char **e = environ; *e != nullptr; ++e) fprintf(out, "env=%s\n", *e);
  fputs(fds, out);
  if (getenv("PROBE_ECHO") != nullptr) {
    int c;
    while ((c = getchar()) != EOF) putchar(c);
  }
  fclose(out);
  const char *code = getenv("PROBE_EXIT");
  return code != nullptr ? atoi(code) : 0;
}
