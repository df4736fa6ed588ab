// The undo log of one run of the scanner-package tools: every change of the file system is
// recorded, a failed run is rolled back newest first, a successful one is committed (which only
// deletes the backup copies).
#pragma once

#include <stdint.h>

#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace oxa {

namespace sys {
class FileSystem;
}

// What one log entry undoes.
enum EventLogOp : int32_t {
  kEventBackup = 1,     // "B": the path's previous content is in the entry's backup file
  kEventCreated = 2,    // "C": the file was created (a rollback deletes it)
  kEventDirectory = 4,  // "D": the directory was created (a rollback removes it when empty)
  kEventMode = 8,       // "M": the path's permission bits were changed from oldMode
};

struct EventLogEntry {
  EventLogOp op;
  std::string path;
  std::string backup;    // B only: where the previous content is
  unsigned oldMode = 0;  // M only: the bits before the change
};

class Installer {
 public:
  // backupEnabled: a file that an operation replaces is first kept under a backup name. All
  // changes go through fs (the process's file system unless a test gives another).
  explicit Installer(bool backupEnabled = true);
  Installer(bool backupEnabled, sys::FileSystem &fs);
  Installer(const Installer &) = delete;
  Installer &operator=(const Installer &) = delete;

  bool backupEnabled() const { return backupEnabled_; }
  void setBackupEnabled(bool enabled) { backupEnabled_ = enabled; }
  sys::FileSystem &fs() const { return *fs_; }

  // Appends one entry (a B entry names the file that holds the previous content).
  void logEvent(EventLogOp op, const std::string &path, const std::string &backup = {});
  // Appends an M entry: the path had the bits oldMode before a change.
  void logModeChange(const std::string &path, unsigned oldMode);
  const std::vector<EventLogEntry> &eventLog() const { return eventLog_; }
  // True when the run already created or backed up the file at path (so replacing it again
  // loses nothing that a rollback must bring back).
  bool ownsFile(const std::string &path) const;

  // Undoes every entry, newest first (failures ignored), then empties the log; 0.
  int rollbackEventLog();
  // Deletes the backup copies, newest first, then empties the log; 0.
  int commitEventLog();
  // One line per entry, oldest first: the letter B, C or D, a blank and the path (an M entry:
  // "M", the old bits in octal and the path, each after a blank). 0, or 2 when the file cannot be
  // written.
  [[nodiscard]] int saveEventLogToFile(const std::string &path);
  // Replaces the log by the file's entries (a B entry's backup takes the plain backup name).
  // 0; 1 the file cannot be opened; 4 a line that is shorter than three characters or starts
  // with another letter (the entries before it stay).
  [[nodiscard]] int loadEventLogFromFile(const std::string &path);

  // Named text values that resolveVariables() puts in for "$" + name.
  const std::pair<std::string, std::string> *lookupVariable(const std::string &name) const;
  void setVariable(const std::string &name, const std::string &value);
  std::string getVariable(const std::string &name) const;
  // Replaces every "$" + name of every variable, in the order they were set; the search goes on
  // after an inserted value. The number of replacements (0 for NULL).
  int resolveVariables(std::string *text) const;

 private:
  bool backupEnabled_;
  sys::FileSystem *fs_;
  std::vector<EventLogEntry> eventLog_;
  // Paths with a B or C entry, for ownsFile().
  std::unordered_map<std::string, int> ownedFiles_;
  std::vector<std::pair<std::string, std::string>> variables_;
};

}  // namespace oxa
