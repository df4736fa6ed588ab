// Writes the agent configuration file whole from a record of values, and appends the component
// filtering section to the logging configuration.
#include "agent/install/lib/conf_writer.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "agent/common/configuration/configuration.h"
#include "agent/common/configuration/dirs/agent_dirs.h"
#include "agent/common/trace/trace.h"
#include "agent/common/utility/unix/fd_util.h"
#include "agent/common/utility/unix/guarded.h"
#include "agent/common/utility/unix/system.h"
#include "agent/common/utility/zyl_files.h"

using qor::sys::os;

using namespace qor::install;

// Builds each text completely in memory with ConfText before any of it reaches the disk. For the
// main configuration, writeMainConfFile makes the directory if needed, has settleTexts terminate
// and check the fields, lets buildConfText lay out the keys and then swaps the finished file in.
// writeVexRaConfFile instead adds its section to the end of the logging file, whatever that holds
// already. Both take their file name from this table, append it to the given directory and answer
// 1 or 0, with 0 also as the fallback value given to qor::guarded.
char filenames[kFileNameCount][kFileNameSize] = {"qoragent", "qoragent.ini", "qorlog.properties",
                                                 "codeset", "nls"};

namespace {

// These lines are written exactly as they stand, so each must bring its own '#', or it would land
// in the file as something other than a comment.
const char *const kNotice[] = {
    "# Agent configuration file of the software inventory and software-use metering agent.",
    "# This file is written whole by the setup tool at every installation and upgrade;",
    "# the agent reads it at start and on a configuration reload.",
    "#",
    "# Each key is written as 'name = value'; lines that begin with '#' are comments.",
    "#",
    "# Values are checked when the agent loads them: an invalid optional value is replaced",
    "# by its default. Keep a copy of this file before you change it by hand.",
};

const char *const kScanGroupComment[] = {
    "# Scan Group (division) that the agent should be a member of.",
    "# This is a recommendation and is only used for the initial registration with",
    "# the server. The server may ignore the recommendation and reassign the agent",
    "# into a default scan group that has been designated by the inventory",
    "# administrator on the server. The inventory administrator may also reassign",
    "# the agent to another scan group at anytime. This value may not reflect the",
    "# current scan group that the agent is actually assigned to if it has",
    "# reassigned on the server.",
};

// The text of the file, built line by line.
class ConfText {
 public:
  // Adds the line break itself, so callers pass text without one; an empty string makes a blank
  // line.
  void line(const std::string &text) { out_ += text + "\n"; }
  void lines(const char *const *texts, size_t count) {
    for (size_t i = 0; i < count; ++i) line(texts[i]);
  }
  void repeat(char c, size_t n) { line(std::string(n, c)); }
  // Only the left edge gets a '#'; the trailing blanks just pad the line to the width of its
  // neighbours.
  void framed(size_t blanksBefore, const char *title, size_t blanksAfter) {
    line("#" + std::string(blanksBefore, ' ') + title + std::string(blanksAfter, ' '));
  }
  // The blank line after the value separates one entry from the comment of the next. The value is
  // written without quoting or escaping, so it must already fit on one line.
  void key(const char *name, const char *value) { out_ += std::string(name) + " = " + value + "\n\n"; }
  void key(const char *name, long value) { key(name, std::to_string(value).c_str()); }
  // This is only a note to the reader of the file. It goes between the description of a key and
  // the key itself.
  void reloadable(bool yes) { line(yes ? "# (Reloadable: Yes)" : "# (Reloadable: No)"); }
  const std::string &text() const { return out_; }

 private:
  std::string out_;
};

void heading(ConfText &t, size_t width, const char *title) {
  t.repeat('#', width);
  t.line(title);
  t.repeat('#', width);
  t.line("");
}

// Callers choose blanksAfter so that all three lines are equally long: "AGENT PARAMETERS" has 16
// characters, and 1 + 14 + 16 + 7 = 38, the same as 1 + 37 for the empty lines.
void parameterBox(ConfText &t, const char *title, size_t blanksAfter) {
  t.framed(37, "", 0);
  t.framed(14, title, blanksAfter);
  t.framed(37, "", 0);
}

// A path with its '..' steps removed, or as given when it cannot be resolved.
std::string resolved(const char *path) {
  // resolvePath works in place, so it gets a writable copy, terminator included, and the caller's
  // text stays untouched if it fails.
  std::vector<char> copy(path, path + strlen(path) + 1);
  return resolvePath(copy.data()) == 0 ? std::string(copy.data()) : std::string(path);
}

// Expects fields that settleTexts has passed: they are read as terminated strings here, and a line
// break in one would start a new line in the file.
std::string buildConfText(const AgentConfFileParams &p) {
  ConfText t;
  t.repeat('#', 79);
  t.lines(kNotice, sizeof kNotice / sizeof kNotice[0]);
  t.repeat('#', 79);
  t.repeat('#', 62);
  t.line("#" + std::string(60, ' ') + "#");
  t.line("#         Kelvad QVX QRX5M Agent configuration file             #");
  t.line("#" + std::string(60, ' ') + "#");
  t.repeat('#', 62);
  t.line("");
  heading(t, 44, "########## Common Configuration Section ####");
  parameterBox(t, "AGENT PARAMETERS", 7);

  t.line("# Agent Version");
  t.reloadable(false);
  t.key("agent_version", p.agent_version);
  t.line("# Agent Identifier");
  t.reloadable(false);
  char id[32];
  // The id is turned into text first, because the numeric form of key() takes a long, which is not
  // 64 bits wide on every platform.
  zylInt64toA(id, p.agentid);
  t.key("agentid", id);
  t.lines(kScanGroupComment, sizeof kScanGroupComment / sizeof kScanGroupComment[0]);
  t.reloadable(false);
  t.key("scan_group", p.scan_group);
  t.line("# Organization");
  t.reloadable(false);
  t.key("organization", p.organization);
  // An empty optional value leaves out the comment and the key together, so the file has no
  // "scan_exclude_dirs = " with nothing behind it. The same holds for assume_auto_fs and the user
  // data.
  if (p.scan_exclude_dirs[0] != '\0') {
    t.line("# Directories to be excluded from software scan (dir_name1;dir_name2;...;)");
    t.reloadable(true);
    t.key("scan_exclude_dirs", p.scan_exclude_dirs);
  }
  if (p.assume_auto_fs[0] != '\0') {
    t.line("# Assume all auto fs to be of this type (none, local, remote)");
    t.reloadable(true);
    t.key("assume_auto_fs", p.assume_auto_fs);
  }
  const struct {
    const char *name, *value;
  } userdata[] = {{"userdata1", p.userdata1}, {"userdata2", p.userdata2},
                  {"userdata3", p.userdata3}};
  // Each user value is judged by itself: with only userdata2 set, just that key is written.
  for (const auto &u : userdata) {
    if (u.value[0] == '\0') continue;
    t.line("# Custom user data ");
    t.reloadable(true);
    t.key(u.name, u.value);
  }
  t.line("# Trace size (in bytes, values between 64KB and 16MB allowed)");
  t.line("# This parameter has no effect unless parameter trace_files is greater than one");
  t.reloadable(true);
  t.key("trace_size", p.trace_size);
  t.line("# Trace level (MIN,MID,MAX)");
  t.reloadable(true);
  t.key("trace_level", p.trace_level);
  // The limits in these comments are built from the constants, so a changed constant shows up in
  // the file without an edit here.
  t.line("# Number of trace files (values between " + std::to_string(kMinTraceFiles) + " and " +
         std::to_string(kMaxTraceFiles) + " allowed)");
  t.line("# " + std::to_string(kErrorTraceFiles) +
         " additional files will be created to trace errors only");
  t.reloadable(false);
  t.key("trace_files", p.trace_files);
  t.line("# Message log size (in bytes, values between 64KB and 16MB allowed)");
  t.line("# This parameter has no effect unless parameter msglog_files is greater than one");
  t.reloadable(true);
  t.key("msglog_size", p.msglog_size);
  t.line("# Number of message log files (values between " + std::to_string(kMinTraceFiles) +
         " and " + std::to_string(kMaxTraceFiles) + " allowed)");
  t.reloadable(false);
  t.key("msglog_files", p.msglog_files);
  t.line("# Pernith Common Directory");
  t.reloadable(false);
  t.key("pernith_common_dir", p.pernith_common_dir);
  t.line("# Agent Base Directory");
  t.line("# Please do not modify this parameter!");
  t.reloadable(false);
  // Only the two base directories have their '..' steps removed; agent_temp_dir below is written
  // as it was given.
  t.key("agent_base_dir", resolved(p.agent_base_dir).c_str());
  t.line("# Agent Base Data Directory");
  t.line("# Please do not modify this parameter!");
  t.reloadable(false);
  t.key("agent_base_data_dir", resolved(p.agent_base_data_dir).c_str());
  t.line("# Agent Temporary Directory");
  t.reloadable(false);
  t.key("agent_temp_dir", p.agent_temp_dir);
  t.line("# Enable specific node detection algorithm to support Sun DSD machines [y/n].");
  t.line("# This property should be set to 'y' on DSD machines only.");
  t.reloadable(true);
  t.key("dsd_enabled", p.dsd_enabled);

  heading(t, 65, "########## Specific Section for HTTP communication type #########");
  parameterBox(t, "SERVER PARAMETERS", 6);
  // Each row carries either a text or a number. A null text marks a numeric row, and the 0 in a
  // text row is a filler that is not written.
  const struct {
    const char *comment, *name, *text;
    long number;
  } server[] = {
      {"# Preferred Server", "server", p.server, 0},
      {"# Server Port", "port", nullptr, p.port},
      {"# Servlet Path", "path", p.path, 0},
      {"# Use Proxy [y/n]", "use_proxy", p.use_proxy, 0},
      {"# Proxy", "proxy", p.proxy, 0},
      {"# Proxy Port", "proxy_port", nullptr, p.proxy_port},
      {"# Secure Port without client authentication", "secure_port", nullptr, p.secure_port},
      {"# Secure Port with client authentication", "client_auth_secure_port", nullptr,
       p.client_auth_secure_port},
      {"# Security Level (0 none, 1 ssl, 2 ssl client)", "security_level", nullptr,
       p.security_level},
      {"# Fips Enabled [y/n]", "fips_enabled", p.fips_enabled, 0},
  };
  for (const auto &s : server) {
    t.line(s.comment);
    t.reloadable(false);
    // The test is for null, not for empty: an empty proxy is still written, as "proxy = ", unlike
    // the optional keys of the first section.
    if (s.text != nullptr)
      t.key(s.name, s.text);
    else
      t.key(s.name, s.number);
  }
  t.framed(37, "", 0);
  return t.text();
}

// The text fields of a record with their keys and widths.
struct TextField {
  const char *key;
  // Points into the record itself, so writing through it changes the record, and it is valid only
  // as long as the record lives.
  char *text;
  // The full size of the array, with the terminator counted.
  size_t width;
};
// The field name doubles as the key, so the error log names the value as the file does. The field
// must be an array: for a pointer, sizeof would give the size of the pointer.
#define QOR_TEXT_FIELD(field) \
  TextField { #field, p.field, sizeof p.field }
// A text field added to AgentConfFileParams must be added here as well, or it gets neither its
// terminator nor the line-break check before it is written.
std::vector<TextField> textFields(AgentConfFileParams &p) {
  return {QOR_TEXT_FIELD(agent_version),
          QOR_TEXT_FIELD(scan_group),
          QOR_TEXT_FIELD(server),
          QOR_TEXT_FIELD(fips_enabled),
          QOR_TEXT_FIELD(path),
          QOR_TEXT_FIELD(organization),
          QOR_TEXT_FIELD(use_proxy),
          QOR_TEXT_FIELD(proxy),
          QOR_TEXT_FIELD(pernith_common_dir),
          QOR_TEXT_FIELD(trace_level),
          QOR_TEXT_FIELD(agent_base_dir),
          QOR_TEXT_FIELD(agent_base_data_dir),
          QOR_TEXT_FIELD(agent_temp_dir),
          QOR_TEXT_FIELD(scan_exclude_dirs),
          QOR_TEXT_FIELD(userdata1),
          QOR_TEXT_FIELD(userdata2),
          QOR_TEXT_FIELD(userdata3),
          QOR_TEXT_FIELD(assume_auto_fs),
          QOR_TEXT_FIELD(dsd_enabled)};
}
#undef QOR_TEXT_FIELD

// Every text field ends within its width, whatever the caller left in it; a value that would not
// stay on its own line (a line break lets the rest become a key the loader takes) is refused as
// the editor refuses it. True when every value can be written.
bool settleTexts(AgentConfFileParams &p) {
  for (const TextField &f : textFields(p)) {
    // The terminator comes first because the check below reads the field as a string. A field
    // filled to its last byte loses that byte; shorter texts are unchanged.
    f.text[f.width - 1] = '\0';
    if (!qor::conf::fitsOneLine(f.text)) {
      ZYL_ERROR(TRACE_INSTALL, "the value of %s holds a line break; refused.", f.key);
      // The first refused value ends the check, so later fields may still lack their terminator
      // and the record must not be written.
      return false;
    }
  }
  return true;
}

// The failure goes to the log and to standard output. The error number is passed in by the caller,
// since the calls made here could change errno.
void reportOpenFailure(const char *dir, const std::string &file, int error) {
  ZYL_ERROR(TRACE_INSTALL, "Cannot create configuration file, fopen failed with errno=%d on %s.",
            error, file.c_str());
  printf("Cannot create configuration file, fopen failed with errno=%d on %s.\n", error,
         file.c_str());
  // A result of 0 from checkPath is taken to mean a missing directory, which is then named as the
  // likely cause.
  if (checkPath(dir) == 0) {
    ZYL_ERROR(TRACE_INSTALL, "Directory %s does not exist", dir);
    printf("Directory %s does not exist.\n", dir);
  }
}

// Returns 0 in every case, so that a caller can log the failure and return it in one statement.
int writeFailed(const char *step, const std::string &path, int error) {
  ZYL_ERROR(TRACE_INSTALL, "Cannot write configuration file %s: %s failed with errno=%d",
            path.c_str(), step, error);
  return 0;
}

}  // namespace

// The record is taken by value, so the terminators set by settleTexts go into this copy and not
// into the caller's record.
int writeMainConfFile(const char *dir, AgentConfFileParams params) {
  return qor::guarded(0, [&]() -> int {
    if (dir == nullptr) return 0;
    // The names are simply joined: "/etc/agent/" gives "/etc/agent/qoragent.ini", while without
    // the last slash the result would be "/etc/agentqoragent.ini".
    std::string file = std::string(dir) + filenames[kAgentIni];
    struct stat st;
    // Any failure of stat leads to an attempt to create the directory, and the outcome of that
    // attempt decides whether to go on.
    if (os().stat(dir, &st) != 0) {
      ZYL_TRACE_MIN(TRACE_INSTALL, "Directory %s does not exist - creating it...", dir);
      if (zyl_mkdir(dir) != 0) {
        ZYL_ERROR(TRACE_INSTALL, "Could not create directory %s.", dir);
        return 0;
      }
      ZYL_TRACE_MIN(TRACE_INSTALL, "Directory %s successfully created.", dir);
    }
    // This must come before the text is built. A refusal leaves an existing configuration file as
    // it was, though the directory may have been created by then.
    if (!settleTexts(params)) return 0;
    std::string text = buildConfText(params);
    // The new text goes into a file beside the old one, which it replaces only once complete.
    qor::files::ReplaceOptions options;
    options.newFileMode = kNewConfFileMode;
    qor::files::ReplaceFailure failure;
    // A linked file is written through the link, as the editor writes it.
    int replaced = qor::files::replaceWholeFile(qor::files::replacementTarget(file.c_str()), text,
                                                options, &failure);
    // Below zero the replacement failed and the call returns 0. Above zero a step failed although
    // the new file is in place, so that is logged and the call still returns 1.
    if (replaced < 0) {
      // The step is recognised by its wording, which must match the text replaceWholeFile reports.
      // With another wording the failure is still returned as 0, but through the general message.
      if (failure.step != nullptr && strcmp(failure.step, "creating a temporary file") == 0) {
        reportOpenFailure(dir, file, failure.error);
        return 0;
      }
      return writeFailed(failure.step, failure.path, failure.error);
    }
    if (replaced > 0)
      writeFailed(failure.step, failure.path, failure.error);  // the new file stands
    return 1;
  });
}

// Nothing looks for an earlier section, so a second call adds a second one. With null entries or a
// count of 0, the banner and the end lines are still written.
int writeVexRaConfFile(const char *dir, const LogFilterEntry *entries, int count) {
  return qor::guarded(0, [&]() -> int {
    if (dir == nullptr) return 0;
    std::string file = std::string(dir) + filenames[kLogProperties];
    // Mode "a" keeps the existing content and writes behind it; the "e" closes the descriptor in
    // programs started later.
    FILE *out = qor::files::openStream(file.c_str(), "ae");
    if (out == nullptr) {
      ZYL_ERROR(TRACE_INSTALL, "Error: fopen(%s,\"a\") failed (errno=%d)", file.c_str(), errno);
      return 0;
    }
    ConfText t;
    t.line("");
    t.line("");
    t.repeat('#', 80);
    t.line("# -COMPONENT FILTERING-");
    t.repeat('#', 80);
    t.line("#  This section can be modified by the user to enable Agent component filtering.");
    t.line("#  If a specific trace level must be set for a component the related section");
    t.line("#  has to be uncommented and the desired level has to be specified.");
    t.line("#  The values that can be used are DEBUG_MIN for MIN level, DEBUG_MID for MID");
    t.line("#  level and DEBUG_MAX for MAX level.");
    t.line("#  The description and isInherited settings are for internal use and don't have");
    t.line("#  to be changed.");
    t.repeat('#', 79);
    t.line("");
    for (int i = 0; entries != nullptr && i < count; ++i) {
      const LogFilterEntry &e = entries[i];
      // The length is bounded by the array, so a key or value that fills its field without a
      // terminator is not read past its end.
      std::string key(e.key, strnlen(e.key, sizeof e.key));
      std::string value(e.value, strnlen(e.value, sizeof e.value));
      // With found 0, key "x" and value "DEBUG_MIN" give "#x=DEBUG_MIN", which the user can enable
      // by removing the '#'; any other found value writes the line active.
      t.line((e.found == 0 ? "#" : "") + key + "=" + value);
      // A blank line follows every third entry, at i = 2, 5, 8 and so on, so callers should pass
      // the entries in groups of three.
      if ((i + 1) % 3 == 0) t.line("");
    }
    t.repeat('#', 79);
    t.line("#  End of Agent component filtering section");
    t.repeat('#', 79);
    t.line("");
    const std::string &text = t.text();
    bool written = fwrite(text.data(), 1, text.size(), out) == text.size();
    // fclose runs even after a short write, so the stream is released either way. Its own result
    // counts too, because buffered text may reach the disk only now.
    if (fclose(out) != 0) written = false;
    if (!written) {
      ZYL_ERROR(TRACE_INSTALL, "Error: writing %s failed (errno=%d)", file.c_str(), errno);
      return 0;
    }
    return 1;
  });
}
