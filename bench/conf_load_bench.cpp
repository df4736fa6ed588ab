// Times loads of a 29-key agent configuration file against plain reads of the same bytes.
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "agent/common/configuration/configuration.h"

namespace {

// An array rather than a pointer, so that sizeof gives the length plus the terminating zero; the
// code below subtracts 1. The output text states 29 keys, so a key added here must be counted
// there too.
const char kFile[] =
    "agent_version = 7.2.2.21\nagentid = 1234567890123\nscan_group = Engineering Servers\n"
    "organization = Example Org\nserver = inventory.example.com\nport = 9988\n"
    "path = /message/binary\nsecurity_level = 1\nsecure_port = 9999\n"
    "client_auth_secure_port = 9977\nfips_enabled = n\nuse_proxy = n\nproxy = none\n"
    "proxy_port = 3128\ntrace_level = MIN\ntrace_size = 1048576\ntrace_files = 6\n"
    "msglog_size = 1048576\nmsglog_files = 6\nagent_base_dir = /opt/qor/agent\n"
    "agent_base_data_dir = /var/opt/qor/agent\npernith_common_dir = /var/opt/common\n"
    "agent_temp_dir = /tmp/zomv\nscan_exclude_dirs = /proc /dev /net\nassume_auto_fs = none\n"
    "userdata1 = first\nuserdata2 = second\nuserdata3 = third\ndsd_enabled = n\n";

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char **argv) {
  long loads = 10000;
  // An option without a value after it is ignored, and the last --loads wins.
  for (int i = 1; i + 1 < argc; ++i)
    if (strcmp(argv[i], "--loads") == 0) loads = atol(argv[i + 1]);
  // atol returns 0 for text that is not a number. At least one load must run, because the times
  // are divided by this count.
  if (loads <= 0) loads = 1;

  // mkdtemp writes the generated name into this array, so it cannot be a pointer to a literal.
  char directory[] = "/tmp/conf_bench.XXXXXX";
  if (mkdtemp(directory) == nullptr) {
    perror("mkdtemp /tmp/conf_bench.XXXXXX");
    return 1;
  }
  std::string path = std::string(directory) + "/qoragent.ini";
  FILE *out = fopen(path.c_str(), "w");
  // fclose is checked as well because buffered text may reach the disk only then, and a write
  // error would show up there.
  if (out == nullptr || fputs(kFile, out) < 0 || fclose(out) != 0) {
    perror(path.c_str());
    return 1;
  }
  if (zyl_conf_init("/tmp") != CONF_OK) return 1;

  auto start = std::chrono::steady_clock::now();
  for (long i = 0; i < loads; ++i) {
    // The clearing is inside the timed loop, so its cost is part of the time per load.
    deleteConfigurationVariables();
    if (loadConfFile(path.c_str(), 0, 3) != CONF_OK) {
      fprintf(stderr, "loading %s failed\n", path.c_str());
      return 1;
    }
  }
  double loadSeconds = secondsSince(start);

  std::string bytes;
  start = std::chrono::steady_clock::now();
  for (long i = 0; i < loads; ++i) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    char buffer[4096];
    bytes.clear();
    // A failed open skips the loop, and a read error ends it just as the end of the file does. The
    // size check below tells a full read from a broken one.
    for (ssize_t n; fd >= 0 && (n = read(fd, buffer, sizeof buffer)) > 0;)
      bytes.append(buffer, static_cast<size_t>(n));
    if (fd < 0 || close(fd) != 0 || bytes.size() != sizeof kFile - 1) {
      fprintf(stderr, "reading %s failed\n", path.c_str());
      return 1;
    }
  }
  double readSeconds = secondsSince(start);

  // The file goes first, since rmdir removes only an empty directory.
  unlink(path.c_str());
  rmdir(directory);
  // Seconds become microseconds per load: 0.5 s for 10000 loads prints as 50.00.
  printf("configuration load (%zu bytes, 29 keys): %ld loads, %.2f us per load\n",
         sizeof kFile - 1, loads, loadSeconds * 1e6 / static_cast<double>(loads));
  printf("plain read of the same bytes: %.2f us per read\n",
         readSeconds * 1e6 / static_cast<double>(loads));
  printf("load / read ratio: %.2f\n", readSeconds > 0 ? loadSeconds / readSeconds : 0.0);
  return 0;
}
