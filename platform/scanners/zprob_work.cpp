// The work of the five scanner programs as the stand-in does it: the command line and the input
// files checked as a real scanner would, then the result written.
#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <map>
#include <set>
#include <sstream>

#include "platform/scanners/zprob.h"

namespace zprob {

namespace {

// The product ids that may use the scanners: OXA_Exploiters of the registry file, each id
// followed by ':'. The file is read by its readers' rules: key before the first '=', both sides
// trimmed, the last line of a key winning.
std::set<std::string> exploiters() {
  // QOR_SYSROOT goes in front of the path, so a caller can supply its own registry file; unset
  // means the host's /etc.
  const char *root = getenv("QOR_SYSROOT");
  std::string text;
  std::set<std::string> ids;
  // Without a readable registry file the set is empty and use() turns down each id with status 1.
  if (!readFile(std::string(root != nullptr ? root : "") + "/etc/oxa/oxa.ini", &text)) return ids;
  std::istringstream in(text);
  std::string line, value;
  auto trim = [](const std::string &s) {
    size_t a = s.find_first_not_of(" \t\r\n"), b = s.find_last_not_of(" \t\r\n");
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
  };
  while (std::getline(in, line)) {
    size_t eq = line.find('=');
    if (eq != std::string::npos && trim(line.substr(0, eq)) == "OXA_Exploiters")
      value = trim(line.substr(eq + 1));
  }
  std::istringstream list(value);
  std::string id;
  while (std::getline(list, id, ':'))
    if (!id.empty()) ids.insert(id);
  return ids;
}

// What parse found. ok turns false at the first bad argument and stays so while the rest is still
// collected. Callers check ok and has() before value(), which cannot tell an absent option from an
// empty value.
struct Options {
  bool ok = true;
  std::map<std::string, std::string> values;
  std::set<std::string> flags;
  bool has(const std::string &o) const { return values.count(o) != 0 || flags.count(o) != 0; }
  std::string value(const std::string &o) const {
    auto it = values.find(o);
    return it == values.end() ? "" : it->second;
  }
};

// Options from args[from..]: each known once, those in withValue followed by their value.
Options parse(const std::vector<std::string> &args, size_t from,
              const std::set<std::string> &withValue, const std::set<std::string> &flags) {
  Options o;
  for (size_t i = from; i < args.size(); ++i) {
    const std::string &a = args[i];
    // Checked before the option is stored, so a second -zip or -c makes the command line bad.
    if (o.has(a)) o.ok = false;
    // The value is taken as it stands, even when it starts with a dash. In "-c file -o" the final
    // -o has no value to take and, not being a flag, falls to the last branch.
    if (withValue.count(a) != 0 && i + 1 < args.size())
      o.values[a] = args[++i];
    else if (flags.count(a) != 0)
      o.flags.insert(a);
    else
      o.ok = false;
  }
  return o;
}

// A configuration is XML from the server: present, not empty, beginning with '<'.
bool configUsable(const std::string &path, std::string *text) {
  if (!readFile(path, text)) return false;
  size_t first = text->find_first_not_of(" \t\r\n");
  return first != std::string::npos && (*text)[first] == '<';
}

// Ties the result to the configuration's content: a file of another length changes the line, and
// so does a changed checksum. Only the base name goes in, so moving the file to another directory
// does not.
std::string configLine(const std::string &path, const std::string &text) {
  unsigned long crc =
      crc32(0, reinterpret_cast<const Bytef *>(text.data()), static_cast<uInt>(text.size()));
  return "  <config file=\"" + xmlText(baseName(path)) + "\" bytes=\"" +
         std::to_string(text.size()) + "\" crc32=\"" + std::to_string(crc) + "\"/>\n";
}

// The catalogue list names one zip archive per line; kExitOk with their paths, or the status.
int readCatalogs(const std::string &listPath, std::vector<std::string> *catalogs) {
  std::string list;
  if (!readFile(listPath, &list)) return kExitUsage;
  std::istringstream in(list);
  std::string path;
  while (std::getline(in, path)) {
    if (path.empty()) continue;
    std::string zip;
    // Only the two letters that begin a zip archive are checked, so an empty file fails too. One
    // bad entry fails the whole list.
    if (!readFile(path, &zip) || zip.compare(0, 2, "PK") != 0) return kExitCatalogCorrupt;
    catalogs->push_back(path);
  }
  return catalogs->empty() ? kExitCatalogCorrupt : kExitOk;
}

// Writes the result (compressed with -zip), or only its first bytes when the script says so.
int writeResult(const std::string &path, const std::string &content, bool zip, const Behaviour &b) {
  std::string bytes = zip ? gzip(content) : content;
  // The limit counts bytes after compression: with partial=10 a -zip result is the first 10 bytes
  // of the gzip stream. A limit past the end leaves the result whole. The sign is tested first
  // because -1 would turn into a huge size_t.
  if (b.partial >= 0 && static_cast<size_t>(b.partial) < bytes.size())
    bytes.resize(static_cast<size_t>(b.partial));
  return writeFile(path, bytes) ? kExitOk : kExitUsage;
}

std::string scanHead(const std::string &kind, const std::string &program) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<scan kind=\"" + kind + "\" program=\"" +
         program + "\">\n";
}

std::string variantLine(const Behaviour &b) {
  return b.variant.empty() ? "" : "  <variant>" + xmlText(b.variant) + "</variant>\n";
}

int hardware(const Call &c, const Behaviour &b) {
  Options o = parse(c.args, 0, {"-c", "-o"}, {"-zip"});
  if (!o.ok || !o.has("-c") || !o.has("-o")) return kExitUsage;
  std::string config;
  if (!configUsable(o.value("-c"), &config)) return kExitConfigCorrupt;
  // The file name alone chooses the kind of scan: a base name containing fullhw asks hostFacts for
  // the extra facts.
  bool full = baseName(o.value("-c")).find("fullhw") != std::string::npos;
  std::string content = scanHead(full ? "full_hardware" : "hardware", c.program) +
                        configLine(o.value("-c"), config) + (b.fixedFacts ? "" : hostFacts(full)) +
                        variantLine(b) + "</scan>\n";
  return writeResult(o.value("-o"), content, o.has("-zip"), b);
}

int software(const Call &c, const Behaviour &b) {
  Options o = parse(c.args, 0, {"-c", "-g", "-e", "-o"}, {"-zip"});
  if (!o.ok || !o.has("-c") || !o.has("-g") || !o.has("-o")) return kExitUsage;
  std::string config;
  // The configuration is judged before the catalogue list, so when both are bad the status is 2
  // and not 3.
  if (!configUsable(o.value("-c"), &config)) return kExitConfigCorrupt;
  std::vector<std::string> catalogs;
  int rc = readCatalogs(o.value("-g"), &catalogs);
  if (rc != kExitOk) return rc;
  std::string content = scanHead("software", c.program) + configLine(o.value("-c"), config);
  for (const std::string &path : catalogs)
    content += "  <catalog file=\"" + xmlText(path) + "\"/>\n";
  content += (b.fixedFacts ? "" : installedPackages()) + variantLine(b) + "</scan>\n";
  // The optional warnings file goes out first; if it cannot be written, no result is written
  // either.
  if (o.has("-e") &&
      !writeFile(o.value("-e"), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<warnings/>\n"))
    return kExitUsage;
  return writeResult(o.value("-o"), content, o.has("-zip"), b);
}

// Each id has its own file inside the cache directory, so zprobfs -reset forgets the set-ups of
// all ids at once.
std::string useStatePath(const Home &h, const std::string &id) {
  return h.cache + "/use_" + id + ".state";
}

int use(const Home &h, const Call &c, const Behaviour &b) {
  Options o;
  // args[0] is the mode itself, so options start at 1. Each mode knows only its own: -zip is good
  // for report and bad for setup.
  if (c.mode == "setup")
    o = parse(c.args, 1, {"-i", "-id"}, {});
  else if (c.mode == "snapshot")
    o = parse(c.args, 1, {"-id"}, {});
  else if (c.mode == "report")
    o = parse(c.args, 1, {"-o", "-id"}, {"-zip"});
  else
    return kExitUsage;
  if (!o.ok || !o.has("-id") || (c.mode == "setup" && !o.has("-i")) ||
      (c.mode == "report" && !o.has("-o")))
    return kExitUsage;
  std::string id = o.value("-id");
  // Comes before the state file is looked at, so an unlisted id gets 1 where a listed one without
  // a set-up gets 51.
  if (exploiters().count(id) == 0) return kExitUsage;
  std::string state = useStatePath(h, id), config;
  if (c.mode == "setup") {
    if (!configUsable(o.value("-i"), &config)) return kExitConfigCorrupt;
    mkdirs(h.cache);
    return writeFile(state, "snapshots=0\n") ? kExitOk : kExitUsage;
  }
  std::string text;
  if (!readFile(state, &text)) return kExitUseStateLost;
  // "snapshots=1" has its '=' at index 9, so parsing starts at index 10 and gives 1. Without a
  // '=', npos + 1 wraps to 0 and the text is parsed from its start.
  long snapshots = strtol(text.c_str() + text.find('=') + 1, nullptr, 10);
  if (c.mode == "snapshot")
    return writeFile(state, "snapshots=" + std::to_string(snapshots + 1) + "\n") ? kExitOk
                                                                                 : kExitUsage;
  std::string content = scanHead("use", c.program) + "  <product id=\"" + xmlText(id) +
                        "\" snapshots=\"" + std::to_string(snapshots) + "\"/>\n" + variantLine(b) +
                        "</scan>\n";
  return writeResult(o.value("-o"), content, o.has("-zip"), b);
}

// Empties the directory but leaves it in place; a path that cannot be opened is passed over.
void removeTree(const std::string &path) {
  if (DIR *dir = opendir(path.c_str())) {
    while (dirent *e = readdir(dir)) {
      std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      std::string child = path + "/" + name;
      struct stat st {};
      // lstat does not follow links, so a link to a directory is unlinked and its target left
      // alone.
      if (lstat(child.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        removeTree(child);
        rmdir(child.c_str());
      } else {
        unlink(child.c_str());
      }
    }
    closedir(dir);
  }
}

int fileSystem(const Home &h, const Call &c) {
  // Only a lone -reset clears the cache; with a further argument nothing is removed and the status
  // is still 0.
  if (c.args.size() == 1 && c.args[0] == "-reset") removeTree(h.cache);
  return kExitOk;  // -shutdown and a user's own arguments need nothing here
}

// The control program's forms: -enable all, -disable all, -shutdown all -timeout N [-force],
// -s common_trace_path DIR.
int control(const Home &h, const Call &c) {
  const std::vector<std::string> &a = c.args;
  if (a.size() == 2 && (a[0] == "-enable" || a[0] == "-disable") && a[1] == "all") return kExitOk;
  // atoi gives 0 for text without a leading number, so "0" and "abc" are both refused as a time
  // limit.
  if ((a.size() == 4 || (a.size() == 5 && a[4] == "-force")) && a[0] == "-shutdown" &&
      a[1] == "all" && a[2] == "-timeout" && atoi(a[3].c_str()) > 0)
    return kExitOk;
  if (a.size() == 3 && a[0] == "-s" && a[1] == "common_trace_path" && !a[2].empty()) {
    mkdirs(h.home + "/config");
    return writeFile(h.home + "/config/common_trace_path", a[2] + "\n") ? kExitOk : kExitUsage;
  }
  return kExitUsage;
}

}  // namespace

// The name the program runs under picks the work. zprobfs and zprobcfg get no Behaviour because
// they write no scan result to cut or vary; main handles their scripted endings.
int runProgram(const Home &home, const Call &call, const Behaviour &behaviour) {
  if (call.program == "zprobhw") return hardware(call, behaviour);
  if (call.program == "zprobsw") return software(call, behaviour);
  if (call.program == "zprobuse") return use(home, call, behaviour);
  if (call.program == "zprobfs") return fileSystem(home, call);
  if (call.program == "zprobcfg") return control(home, call);
  return kExitUsage;
}

}  // namespace zprob
