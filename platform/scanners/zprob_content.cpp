// Facts of this host for the stand-in's hardware and software results: only facts that stay the
// same from one scan to the next (no clock rate, no free memory), so an unchanged host gives an
// unchanged result.
#include <sys/utsname.h>
#include <unistd.h>

#include <sstream>

#include "platform/scanners/zprob.h"

namespace zprob {

namespace {

// The value of "key=value" or "key: value" lines, quotes removed; "" when absent.
std::string field(const std::string &text, const std::string &key, char separator) {
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.compare(0, key.size(), key) != 0) continue;
    size_t at = key.size();
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
    // Only blanks may stand between key and separator. For "model name\t: X" the loop stops at the
    // colon and the value is "X"; the key "model" would stop at the n and skip the line, so a key
    // does not match a longer one.
    if (at >= line.size() || line[at] != separator) continue;
    std::string value = line.substr(at + 1);
    size_t first = value.find_first_not_of(" \t\"");
    size_t last = value.find_last_not_of(" \t\"");
    return first == std::string::npos ? "" : value.substr(first, last - first + 1);
  }
  return "";
}

int countLines(const std::string &text, const std::string &prefix) {
  int n = 0;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line))
    if (line.compare(0, prefix.size(), prefix) == 0) ++n;
  return n;
}

}  // namespace

std::string hostFacts(bool full) {
  std::string osRelease, cpu, mem;
  // Failed reads are not reported: the string stays empty and the fact is written as an empty
  // attribute, so its element is still there.
  readFile("/etc/os-release", &osRelease);
  readFile("/proc/cpuinfo", &cpu);
  readFile("/proc/meminfo", &mem);
  struct utsname u {};
  uname(&u);
  char host[256] = "";
  // The buffer starts zeroed and its last byte is held back, so the name is terminated even when
  // it is cut off.
  gethostname(host, sizeof host - 1);
  std::string out;
  out += "  <os name=\"" + xmlText(field(osRelease, "PRETTY_NAME", '=')) + "\" system=\"" +
         xmlText(u.sysname) + "\" release=\"" + xmlText(u.release) + "\" machine=\"" +
         xmlText(u.machine) + "\"/>\n";
  out += "  <host name=\"" + xmlText(host) + "\"/>\n";
  out += "  <cpu model=\"" + xmlText(field(cpu, "model name", ':')) + "\" count=\"" +
         std::to_string(countLines(cpu, "processor")) + "\"/>\n";
  out += "  <memory total=\"" + xmlText(field(mem, "MemTotal", ':')) + "\"/>\n";
  if (full) {
    out += "  <cpu_flags>" + xmlText(field(cpu, "flags", ':')) + "</cpu_flags>\n";
    out += "  <swap total=\"" + xmlText(field(mem, "SwapTotal", ':')) + "\"/>\n";
  }
  return out;
}

std::string installedPackages() {
  std::string status;
  if (!readFile("/var/lib/dpkg/status", &status)) return "";
  std::string out, name, version, state;
  // A package is written out only at a blank line; the added newlines close the last one even when
  // the file does not end with a blank line.
  std::istringstream in(status + "\n\n");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) {
      // Packages that were removed but left their configuration behind stay in the dpkg database
      // with another status and are left out.
      if (!name.empty() && state == "install ok installed")
        out += "  <package name=\"" + xmlText(name) + "\" version=\"" + xmlText(version) + "\"/>\n";
      name.clear();
      version.clear();
      state.clear();
    } else if (line.compare(0, 9, "Package: ") == 0) {
      name = line.substr(9);
    } else if (line.compare(0, 9, "Version: ") == 0) {
      version = line.substr(9);
    } else if (line.compare(0, 8, "Status: ") == 0) {
      state = line.substr(8);
    }
  }
  return out;
}

}  // namespace zprob
