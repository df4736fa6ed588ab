// The run's undo log and its named variables.
#include "scanner/installer/installer.h"

#include <stdio.h>
#include <stdlib.h>

#include "scanner/installer/file_ops.h"
#include "scanner/installer/text_file.h"
#include "scanner/installer/unix/oxa_fs.h"

namespace oxa {

namespace {

// Keeps a log of file changes so that a run can be undone or made final, next to a small list of
// named variables for text substitution. Callers log backups, new files, new directories and mode
// changes as they make them; rollback then walks the log backwards, while commit only discards the
// backups. Both end with an empty log. The log can also be saved as text, one entry per line, and
// loaded again later.
char letterOf(EventLogOp op) {
  switch (op) {
    case kEventBackup: return 'B';
    case kEventCreated: return 'C';
    case kEventDirectory: return 'D';
    case kEventMode: return 'M';
  }
  return '?';
}

}  // namespace

Installer::Installer(bool backupEnabled) : Installer(backupEnabled, sys::systemFileSystem()) {}

Installer::Installer(bool backupEnabled, sys::FileSystem &fs)
    : backupEnabled_(backupEnabled), fs_(&fs) {}

void Installer::logEvent(EventLogOp op, const std::string &path, const std::string &backup) {
  eventLog_.push_back(EventLogEntry{op, path, op == kEventBackup ? backup : std::string()});
  // The operation bits are combined, so a path that was first backed up and then created again
  // remembers both. Directories and mode changes do not make a path owned.
  if (op == kEventBackup || op == kEventCreated) ownedFiles_[path] |= op;
}

void Installer::logModeChange(const std::string &path, unsigned oldMode) {
  eventLog_.push_back(EventLogEntry{kEventMode, path, std::string(), oldMode});
}

bool Installer::ownsFile(const std::string &path) const {
  return ownedFiles_.find(path) != ownedFiles_.end();
}

int Installer::rollbackEventLog() {
  // Newest first is essential. For a file backed up and then rewritten, the new file is removed
  // before the backup is renamed into place; likewise the files in a new directory go before the
  // directory itself.
  for (auto it = eventLog_.rbegin(); it != eventLog_.rend(); ++it) {
    switch (it->op) {
      // Results are ignored throughout, so one step that fails does not keep the older entries
      // from being undone.
      case kEventBackup: (void)fs_->rename(it->backup, it->path); break;
      case kEventCreated: (void)fs_->remove(it->path); break;
      case kEventDirectory: (void)fs_->removeDirectory(it->path); break;
      case kEventMode: (void)fs_->changeMode(it->path, it->oldMode); break;
    }
  }
  eventLog_.clear();
  ownedFiles_.clear();
  return 0;
}

int Installer::commitEventLog() {
  for (auto it = eventLog_.rbegin(); it != eventLog_.rend(); ++it) {
    // The other kinds describe the state the run wanted to reach, so there is nothing to clean up
    // for them.
    if (it->op != kEventBackup) continue;
    // A directory kept aside (an update's old property data) goes with its content.
    if (sys::linkInfo(it->backup).type == sys::FileType::Directory) {
      (void)deleteTree(it->backup, true, false, *fs_, false);
    } else {
      (void)fs_->remove(it->backup);
    }
  }
  eventLog_.clear();
  ownedFiles_.clear();
  return 0;
}

int Installer::saveEventLogToFile(const std::string &path) {
  std::string text;
  for (const EventLogEntry &entry : eventLog_) {
    text += letterOf(entry.op);
    text += ' ';
    if (entry.op == kEventMode) {
      char bits[16];
      // The mode is written in octal before the path, as in "M 755 /opt/a"; the loader reads it
      // with the same base.
      snprintf(bits, sizeof bits, "%o ", entry.oldMode);
      text += bits;
    }
    text += entry.path;
    text += '\n';
  }
  return writeNewContent(*fs_, path, text, kNewFileMode) == kFileOpOk ? 0 : 2;
}

int Installer::loadEventLogFromFile(const std::string &path) {
  eventLog_.clear();
  ownedFiles_.clear();
  TextLines lines;
  if (loadTextFile(lines, path) != 0) return 1;
  for (const std::string &line : lines) {
    // A letter, a blank and at least one character of path are required.
    if (line.size() < 3) return 4;
    std::string entryPath = line.substr(2);
    switch (line[0]) {
      // The saved line holds no backup name, so it is worked out again from the path.
      case 'B': logEvent(kEventBackup, entryPath, getBackupName(*this, entryPath)); break;
      case 'C': logEvent(kEventCreated, entryPath); break;
      case 'D': logEvent(kEventDirectory, entryPath); break;
      case 'M': {
        size_t blank = entryPath.find(' ');
        if (blank == std::string::npos || blank == 0) return 4;
        char *end = nullptr;
        unsigned long bits = strtoul(entryPath.c_str(), &end, 8);
        // For "755 /opt/a" the blank is at 3 and parsing must stop exactly there, which rejects
        // "79x /opt/a". Values above 07777 lie outside the permission and special bits.
        if (end != entryPath.c_str() + blank || bits > 07777) return 4;
        logModeChange(entryPath.substr(blank + 1), static_cast<unsigned>(bits));
        break;
      }
      default: return 4;
    }
  }
  return 0;
}

const std::pair<std::string, std::string> *Installer::lookupVariable(
    const std::string &name) const {
  for (const auto &variable : variables_) {
    if (variable.first == name) return &variable;
  }
  return nullptr;
}

void Installer::setVariable(const std::string &name, const std::string &value) {
  for (auto &variable : variables_) {
    if (variable.first == name) {
      variable.second = value;
      return;
    }
  }
  variables_.emplace_back(name, value);
}

std::string Installer::getVariable(const std::string &name) const {
  const auto *variable = lookupVariable(name);
  return variable != nullptr ? variable->second : std::string();
}

int Installer::resolveVariables(std::string *text) const {
  if (text == nullptr) return 0;
  int count = 0;
  // Variables are applied in the order they were first set, so a value that brings in "$" and the
  // name of a later variable is expanded in turn.
  for (const auto &variable : variables_)
    count += replaceAll(*text, "$" + variable.first, variable.second);
  return count;
}

}  // namespace oxa
