// The installer's program-wide settings.
#include "scanner/installer/settings.h"

#include "scanner/installer/unix/oxa_system.h"

namespace oxa {

// Keeps the one Settings object in a function-local static made on first use, so all callers share
// and change the same state, from which UmaskScope takes its mask.
Settings &settings() {
  static Settings instance;
  return instance;
}

// Leaves pernithCommonDirMode alone, so the common directory itself keeps its shared mode.
void switchOnSingleUserMode() {
  Settings &s = settings();
  s.globalFilesUmask = kDefaultUmask;
  s.logDirMode = kSingleUserDirMode;
  s.commonLogDirMode = kSingleUserDirMode;
  s.cacheDirRootMode = kSingleUserDirMode;
  s.etcDirMode = kSingleUserDirMode;
  s.applySingleUserMode = true;
}

std::string packagePrefix() { return std::string(kQbkFileRoot) + kInterp + "/"; }

UmaskScope::UmaskScope() : old_(sys::setUmask(settings().globalFilesUmask)) {}

UmaskScope::~UmaskScope() { sys::setUmask(old_); }

}  // namespace oxa
