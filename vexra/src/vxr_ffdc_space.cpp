// Disk accounting of the failure capture: space used by the capture directories, the quota
// decision with its warnings, and the clean-up of the oldest captured files.
#include <algorithm>
#include <cstring>

#include "vexra/src/util/cxfile.h"
#include "vexra/src/util/cxfile_nofollow.h"
#include "vexra/src/vffdcmsg.h"
#include "vexra/src/vxr_ffdc.h"
#include "vexra/src/vxr_limits.h"
#include "vexra/src/vxr_ffdc_vars.h"

namespace {

// Calls visit(path) for every capture directory directly below the base directory: an entry with
// the dated layout that is a directory of its own, not a link. Nothing else there is ever looked
// at, so that files the handler did not put there are neither counted nor deleted.
template <class Visit>
void forEachCaptureDir(const char *baseDir, Visit visit) {
  // An unset base directory yields no visits, so the space count is 0 and the file list stays
  // empty.
  if (baseDir == nullptr) return;
  DIR *dir = nullptr;
  if (!cxStatusIsOk(CxDirectoryOpen(&dir, baseDir))) return;
  char name[CX_FILENAME_LOCAL_SIZE + 1];
  // An empty name marks the end of the directory; a read error ends the loop as well, leaving
  // later entries unvisited.
  while (cxStatusIsOk(CxDirectoryGetNext(&dir, name, CX_FILENAME_LOCAL_SIZE)) && name[0] != '\0') {
    // The layout test also drops "." and "..", which would otherwise lead the walk back into the
    // base directory or above it.
    if (!vxrIsFFDCDirName(name)) continue;
    std::string path = std::string(baseDir) + "/" + name;
    CxFileInfo info{};
    CxEntryType type = CX_ENTRY_OTHER;
    if (cxStatusIsOk(CxFileNameGetLinkInfo(&info, &type, path.c_str())) &&
        type == CX_ENTRY_DIRECTORY)
      visit(path);
  }
  CxDirectoryClose(&dir);
}

float percent(double fraction) { return static_cast<float>(fraction * 100.0); }

const char *textOrNull(const char *text) { return text != nullptr ? text : "NULL"; }

// An unset policy matches no name, so the quota decision then falls through to allowing the
// capture.
bool policyIs(const VxrFFDCTriggerVars *vars, const char *policy) {
  return vars->quotaPolicy != nullptr && std::strcmp(vars->quotaPolicy, policy) == 0;
}

}  // namespace

// Adds the size of each entry the walk reports, whatever its type, while the clean-up list takes
// regular files only. The two totals can therefore differ.
std::int64_t vxrCountFFDCSpaceUsed(const char *baseDir) {
  std::int64_t used = 0;
  forEachCaptureDir(baseDir, [&](const std::string &captureDir) {
    CxDirectoryWalkNoFollow(captureDir.c_str(), VXR_FFDC_MAX_WALK_DEPTH,
                            [&](const char *, const CxFileInfo &info, CxEntryType) {
                              used += info.size;
                            });
  });
  return used;
}

// Appends to the list without clearing it. Each record keeps its capture directory beside the
// path, because the removal in vxrFFDCCleanup needs both.
void vxrFindAllFileData(const char *baseDir, std::vector<VxrFFDCFileData> *list) {
  if (list == nullptr) return;
  forEachCaptureDir(baseDir, [&](const std::string &captureDir) {
    CxDirectoryWalkNoFollow(
        captureDir.c_str(), VXR_FFDC_MAX_WALK_DEPTH,
        [&](const char *path, const CxFileInfo &info, CxEntryType type) {
          // Links and special files are never removed, so they are no candidates.
          if (type != CX_ENTRY_REGULAR) return;
          if (list->capacity() == 0) list->reserve(VXR_FFDC_FILE_RECORDS_FIRST);
          list->push_back(VxrFFDCFileData{info.size, info.modifyTime, captureDir, path});
        });
  });
}

// Strictly less, as the sort requires: using <= would break its ordering rule for files with equal
// times.
bool vxrCompareFileAges(const VxrFFDCFileData &a, const VxrFFDCFileData &b) {
  return a.modifyTime < b.modifyTime;
}

// Deletes oldest files first until usage is down to the first warning level, not merely below the
// quota. Returns 1 when nothing had to go or when enough was removed without a failure, otherwise
// 0.
int vxrFFDCCleanup(VxrObject *handler) {
  VxrFFDCTriggerVars *vars = vxrFFDCVars(handler);
  if (vars == nullptr) return 0;
  // With the defaults the target is 10485760 * 0.75 = 7864320 bytes; 9000000 bytes in use give an
  // excess of 1135680.
  const auto target = static_cast<std::int64_t>(static_cast<double>(vars->maxDiskSpace) *
                                                vars->firstWarning);
  std::int64_t excess = vxrCountFFDCSpaceUsed(vars->baseDir) - target;
  if (excess <= 0) return 1;
  vffdcIntlLogVA(VXR_LEVEL_WARN, VFFDCMSG_CLEANUP_STARTED, vffdcMsgText(VFFDCMSG_CLEANUP_STARTED),
                 VXR_PARM_STRING, textOrNull(vars->baseDir), VXR_PARM_FLOAT, percent(vars->firstWarning),
                 VXR_PARM_LONG, vxrFFDCMsgBytes(vars->maxDiskSpace), VXR_PARM_LONG,
                 vxrFFDCMsgBytes(excess), VXR_PARM_STRING, vxrFFDCName(handler), 0);
  std::vector<VxrFFDCFileData> files;
  vxrFindAllFileData(vars->baseDir, &files);
  if (files.empty()) return 0;
  // The stable sort keeps files of equal age in the order the walk found them.
  std::stable_sort(files.begin(), files.end(), vxrCompareFileAges);
  bool allRemoved = true;
  for (const VxrFFDCFileData &file : files) {
    if (excess <= 0) break;
    // Subtracted before the removal is tried, so a file that cannot be deleted still counts
    // towards the excess and no younger file is deleted in its place. The failure shows in the
    // result instead.
    excess -= file.size;
    if (!cxStatusIsOk(CxFileRemoveBelow(file.captureDir.c_str(), file.path.c_str())))
      allRemoved = false;
  }
  return allRemoved && excess <= 0 ? 1 : 0;
}

int vxrIsFFDCSpaceAvailable(VxrObject *handler, std::int64_t bytesNeeded) {
  VxrFFDCTriggerVars *vars = vxrFFDCVars(handler);
  if (vars == nullptr) return 0;
  const std::int64_t used = vxrCountFFDCSpaceUsed(vars->baseDir);
  const double quota = static_cast<double>(vars->maxDiskSpace);
  const double usedD = static_cast<double>(used);
  // The higher level is tested first so that one call logs one warning. With the defaults the
  // levels are 7864320 and 9437184 bytes, so 9500000 in use reports 90 percent only.
  const bool secondReached = usedD >= quota * vars->secondWarning;
  if (secondReached || usedD >= quota * vars->firstWarning) {
    double level = secondReached ? vars->secondWarning : vars->firstWarning;
    vffdcIntlLogVA(VXR_LEVEL_WARN, VFFDCMSG_SPACE_WARNING, vffdcMsgText(VFFDCMSG_SPACE_WARNING),
                   VXR_PARM_FLOAT, percent(level), VXR_PARM_LONG,
                   vxrFFDCMsgBytes(vars->maxDiskSpace), VXR_PARM_LONG, vxrFFDCMsgBytes(used),
                   VXR_PARM_LONG, vxrFFDCMsgBytes(bytesNeeded), VXR_PARM_STRING,
                   vxrFFDCName(handler), 0);
  }
  // Compares with the room left rather than adding bytesNeeded to the usage, where a huge request
  // could overflow. At the default quota, 10000000 bytes in use leave room for 485760.
  if (bytesNeeded <= vars->maxDiskSpace - used) return 1;
  if (policyIs(vars, "QUOTA_AUTODELETE")) {
    int cleaned = vxrFFDCCleanup(handler);
    if (!cleaned)
      vffdcIntlLogVA(VXR_LEVEL_WARN, VFFDCMSG_CLEANUP_INCOMPLETE,
                     vffdcMsgText(VFFDCMSG_CLEANUP_INCOMPLETE), VXR_PARM_STRING, textOrNull(vars->baseDir),
                     VXR_PARM_FLOAT, percent(vars->firstWarning), VXR_PARM_LONG,
                     vxrFFDCMsgBytes(vars->maxDiskSpace), VXR_PARM_STRING, vxrFFDCName(handler),
                     0);
    return cleaned;
  }
  if (policyIs(vars, "QUOTA_SUSPEND")) {
    vffdcIntlLogVA(VXR_LEVEL_ERROR, VFFDCMSG_QUOTA_SUSPENDED,
                   vffdcMsgText(VFFDCMSG_QUOTA_SUSPENDED), VXR_PARM_STRING, textOrNull(vars->baseDir),
                   VXR_PARM_LONG, vxrFFDCMsgBytes(used), VXR_PARM_STRING, vxrFFDCName(handler),
                   VXR_PARM_LONG, vxrFFDCMsgBytes(vars->maxDiskSpace), 0);
    return 0;
  }
  // QUOTA_IGNORE ends here: the capture goes ahead over the quota, with at most the warning above.
  return 1;
}
