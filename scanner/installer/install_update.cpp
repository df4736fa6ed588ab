// The update of an existing installation.
#include "scanner/installer/install_update.h"

#include "scanner/installer/extraction.h"
#include "scanner/installer/file_ops.h"
#include "scanner/installer/install_fresh.h"
#include "scanner/installer/installer.h"
#include "scanner/installer/log_stream.h"
#include "scanner/installer/oxa_ini.h"
#include "scanner/installer/scanner_control.h"
#include "scanner/installer/settings.h"
#include "scanner/installer/text_file.h"

namespace oxa {

// Brings a registered installation up to the incoming package, or only adds an exploiter to its
// registry entry. An upgrade stops the scanner, sets the old properties directory aside, extracts
// the package and then merges the settings; the trace values found during the merge are carried on
// to the trace properties. Changes to the registry are gathered in memory and written once near
// the end, and only if every step that sets the result succeeded. The table below supplies
// defaults for keys the installed file lacks.
const OxaPropertiesRow OxaPropertiesUpdate[] = {
    {"vpdscanner.default_config_file", "config.xml"},
    {"hwscanner.config_file", "OxaHWConfig.xml"},
    {"xfsscanner.timeout", "180"},
    {"hwscanner.usb.preferwmi", "false"},
    {"hwscanner.hpux.full_node_npar", ""},
    {"hwscanner.node_active_cores", ""},
    {"fscanner.provider_remote_cache.home", "$(OXA_ConfigRootDirectory)$(FileSeparator)cache_data"},
    {"fscanner.provider_remote_cache.globalCache", "false"},
    {"swscanner.assume_remote_filesystems", ""},
    {"zprobuse.cache_dir",
     "$(OXA_DestinationDir)$(FileSeparator)cache_data$(FileSeparator)zprobuse"},
    {"zprobnet.cache_dir",
     "$(OXA_DestinationDir)$(FileSeparator)cache_data$(FileSeparator)zprobnet"},
    {"lsof.bin", ""},
    {"hwscanner.changepriority", "normal"},
    {"swscanner.changepriority", "normal"},
    {"fscanner.changepriority", "normal"},
    {"vpdscanner.changepriority", "normal"},
    {"zprobuse.changepriority", "normal"},
    {"zprobnet.changepriority", "normal"},
    {"swscanner.cputhreshold", "0:0:0:0"},
    {"fsscanner.cputhreshold", "0:0:0:0"},
    {"fscanner.excludeDirs", "false"},
    {"swcanner.excludeDirs", ""},
    {"swscanner.firsttimeonly", "false"},
    {nullptr, nullptr},
};

namespace {

// An exact key, whereas the next constant is only a part of a key, so one level change can reach
// the loggers of several components.
constexpr char kTraceFileNameKey[] = "handlers.traceFile.fileName";
constexpr char kTraceLevelKeyPart[] = ".loggers.trcLogger.level";
constexpr char kTraceLevelPrefix[] = "DEBUG_";

// The line of key gets "=" and value after its key (a line without "=" gets them appended); a
// missing key gets a new line at the end when append.
void setKeyLine(TextLines &lines, const std::string &key, const std::string &value, bool append) {
  // The result points into lines, and a push_back may move the strings, so the append below
  // happens only on the path where there is no pointer to keep.
  std::string *line = findKeyInText(lines, key);
  if (line == nullptr) {
    if (append) lines.push_back(key + "=" + value);
    return;
  }
  *line = line->substr(0, line->find('=')) + "=" + value;
}

// Carries the trace settings out of config/Oxa.properties, where mergeProperties reads them, to
// updateTraceProperties, which edits a different file.
struct TraceValues {
  std::string level, filePath, file;
};

// Merges the new release's settings into the installed config/Oxa.properties. 0, or the load
// status.
int mergeProperties(Installer &installer, const std::string &home, const OxaIni &incoming,
                    TraceValues *trace) {
  std::string path = makeFileName(makeFileName(home, kCfgDir), kOxaProps);
  TextLines lines;
  int status = loadPropertyFile("Customizing properties file: ", path, lines);
  if (status != 0) return status;
  trace->level = getValueForKey(lines, "trace_level");
  trace->filePath = getValueForKey(lines, kTraceFilePathKey);
  trace->file = getValueForKey(lines, "trace_file");
  const int32_t *v = incoming.version.parts;
  setKeyLine(lines, "version",
             std::to_string(v[0]) + "." + std::to_string(v[1]) + "." + std::to_string(v[2]) + "." +
                 std::to_string(v[3]),
             false);
  setKeyLine(lines, "build_date", incoming.buildDate, true);
  // Only absent keys are added, so a value the user has changed survives the upgrade. The loop
  // stops at the null key, so new rows must go before that last row.
  for (const OxaPropertiesRow *row = OxaPropertiesUpdate; row->key != nullptr; ++row) {
    if (findKeyInText(lines, row->key) == nullptr) {
      lines.push_back(std::string(row->key) + "=" + row->defaultValue);
    }
  }
  // The replacements must follow the loop above, because some of the appended defaults contain
  // $(...) tokens themselves; run earlier, they would leave those tokens in the saved file.
  searchAndReplaceString(lines, kTokenOxaDestDir, home);
  searchAndReplaceString(lines, kTokenOxaCfgRoot, home);
  searchAndReplaceString(lines, kTokenPernithCommonDir, getPernithCommonDir());
  searchAndReplaceString(lines, kTokenFileSeparator, "/");
  searchAndReplaceString(lines, kTokenFscannerMode, settings().fileScannerMode);
  if (saveTextFile(installer, lines, path) != 0) logLine("Could not save property file");
  return 0;
}

// Points the trace properties at the installed trace file and level; values are set only from
// non-empty inputs. 0, or the load or save status.
int updateTraceProperties(Installer &installer, const std::string &home, const TraceValues &trace) {
  std::string path = makeFileName(makeFileName(home, kCfgDir), kTraceProps);
  TextLines lines;
  int status = loadPropertyFile("Customizing property file: ", path, lines);
  if (status != 0) return status;
  // Both halves are needed to form a usable path: "/var/trace" and "oxa.log" give
  // "/var/trace/oxa.log". If either is empty, the file name already in the trace properties stays.
  if (!trace.filePath.empty() && !trace.file.empty()) {
    setValueForKey(lines, kTraceFileNameKey, trace.filePath + "/" + trace.file);
  }
  // A level of "MIN" is written as "DEBUG_MIN"; an empty one would leave the bare prefix, so it is
  // skipped.
  if (!trace.level.empty()) {
    searchStringInKeyAndReplaceValue(lines, kTraceLevelKeyPart, kTraceLevelPrefix + trace.level);
  }
  status = saveTextFile(installer, lines, path);
  logLine(status != 0 ? "Could not save property file" : "File saved successfully");
  return status;
}

// Stops the scanner, replaces the release and merges its properties; the status.
int upgrade(Installer &installer, const std::string &home, const OxaIni &existing,
            const OxaIni &incoming, const std::string &indexPath, bool disableScanners) {
  logLine("Installed OXA is older, performing upgrade");
  setupOxaBinPath(home);
  // The scanner has to be down before its files are moved and replaced. A failure here returns
  // before this function has moved or extracted anything.
  int result = stopOxaBeforeUpdate(home, disableScanners, true);
  if (result != 0) {
    logLine("Cannot stop OXA for update");
    return result;
  }
  // The old property data goes aside instead of away, so a rollback brings it back.
  result = moveToBackup(installer, makeFileName(home, kPropertiesDir));
  if (result != 0) {
    logLine("Cannot move the old properties directory aside");
    return result;
  }
  // Extraction comes after the old properties directory was moved, so the new files do not mix
  // with the old ones. It is given the existing entry, whose home directory is the target.
  result = extractOxaFiles(settings().qbkPackage, installer, existing, false, &indexPath);
  if (result != 0) {
    logLine("File extraction failed");
    return result;
  }
  TraceValues trace;
  result = mergeProperties(installer, home, incoming, &trace);
  if (result != 0) return result;
  result = updateTraceProperties(installer, home, trace);
  // Install scripts are refreshed for global installations only.
  if (!settings().localInstall) updateInstallScripts(installer, home);
  return result;
}

}  // namespace

int updateExistingInstallation(Installer &installer, OxaIni &existing, const OxaIni &incoming,
                               const std::string &indexPath, bool disableScanners, bool *restart) {
  Settings &s = settings();
  const std::string home = existing.homeDir;
  const std::string &exploiter = incoming.exploiters;
  *restart = false;
  // A forced upgrade skips the version comparison, so it also goes ahead over an equal or newer
  // release.
  bool doUpgrade = s.forceUpgrade || isUpgrade(existing, incoming);
  readSingleUserFlagFile(home);
  int result = 0;
  bool iniChanged = false;
  if (!doUpgrade) {
    logLine("Installed OXA is not older than this version, updating exploiters only");
  } else {
    result = upgrade(installer, home, existing, incoming, indexPath, disableScanners);
    // Assigned even when the upgrade failed, but only in memory: the save below requires a result
    // of 0, so a failed run does not write this version to the registry.
    existing.version = incoming.version;
    iniChanged = true;
    *restart = true;
  }
  if (result == 0 && !s.localInstall) (void)updateCommonTracePath(installer, home);
  // Without an upgrade, an exploiter that is already registered is left alone, and iniChanged
  // stays false.
  if (result == 0 && (doUpgrade || !isExploiterInOxaIni(existing, exploiter))) {
    if (s.skipExploiterRegistration) {
      logLine("Exploiter registration skipped");
    } else {
      logLine("Adding exploiter " + exploiter + " to INI file");
      addExploiterToOxaIni(existing, exploiter);
      iniChanged = true;
    }
  }
  if (result == 0 &&
      (doUpgrade || convertBuildDate(incoming.buildDate) > convertBuildDate(existing.buildDate))) {
    logLine("Updating BuildDate informations to: " + incoming.buildDate);
    existing.buildDate = incoming.buildDate;
    iniChanged = true;
  }
  // When the release is not older, the exploiter is known and the build date is not later, nothing
  // has changed and the registry file is not rewritten.
  if (result == 0 && iniChanged) {
    result = saveOxaIni(installer, existing);
    if (result != 0) logLine("*** Error: could not add exploiter to INI file.");
  }
  createSingleUserFlagFile(installer, home, indexPath);
  return result;
}

}  // namespace oxa
