// The upload of handed-over results: pending names get the server time, then each result file of
// a kind goes to the server as one multipart request (a hardware result with the sub-capacity
// file of its stamp), and what the server took or refused as wrong or unknown is deleted.
#include <string.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "agent/cache/abs_clock.h"
#include "agent/cache/prop_cache.h"
#include "agent/common/scan/scan.h"
#include "agent/common/trace/trace.h"
#include "agent/common/utility/agent_globals.h"
#include "agent/common/utility/unix/guarded.h"
#include "agent/common/utility/unix/system.h"
#include "agent/common/utility/zyl_files.h"
#include "agent/main/comm_facade.h"
#include "agent/main/upload_commands.h"
#include "agent/net/http/multipart.h"
#include "agent/net/http/service_exec.h"
#include "agent/net/net_limits.h"
#include "agent/net/services.h"

namespace {

// Sends finished scan results from a directory to the server and deletes each one the server has
// dealt with. A run starts in zylAgentUploadDataCommand, which calls uploadData once per kind;
// that lists the directory, builds one request per matching file, sends it and deletes by the
// paths held in the request. File names carry the state between runs: a name with the pending mark
// has no server time yet and is not sent. The rename pass must therefore come before the sending,
// and only the first call of a run asks for it.
constexpr int kNameSize = 1024;  // an element of the directory listing
// One less than kNameSize: a longer name would not fit a listing element together with its
// terminator.
constexpr size_t kNewNameMax = 1023;
// Marks a name whose server-time field is still empty: x_100-.cfg is pending, x_100-105.cfg is
// stamped.
constexpr char kPendingMark[] = "-.";
constexpr char kSubcapacityBase[] = "qor_subcapacity_";
constexpr char kResultType[] = "application/octet-stream";
constexpr char kSubcapacityType[] = "text/xml";

// The names of the directory's regular files, in byte order; false when it cannot be listed.
bool listNames(const char *directory, std::vector<std::string> *names) {
  List *list = createList(kNameSize);
  if (list == nullptr) {
    ZYL_ERROR(TRACE_SERVICES, "uploadData - Running upload data command.");
    return false;
  }
  if (listDirectory(directory, list) != 1) {
    ZYL_ERROR(TRACE_SERVICES, "Error while reading directory: %s", directory);
    deleteList(list);
    return false;
  }
  // uploadData stops at the first failed send, so the order decides what goes first: with one base
  // and times of equal length, the oldest result.
  listSort(list, cmpListElemString);
  // Cleared only after a successful listing; on the failures above the caller's vector keeps its
  // old content.
  names->clear();
  for (char *n = static_cast<char *>(getNext(list, nullptr)); n != nullptr;
       n = static_cast<char *>(getNext(list, n))) {
    // An entry that lstat cannot read, such as a file removed since the listing, is dropped
    // without a message.
    struct stat st;
    std::string path = std::string(directory) + "/" + n;
    // Only regular files are results: a directory or link of that name is never sent.
    if (qor::sys::os().lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) names->push_back(n);
  }
  deleteList(list);
  return true;
}

// Empty text is refused too, so x_-.cfg does not count as a name with a time.
bool allDigits(const std::string &text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// base + T + "-" + ext becomes base + T + "-" + S + ext, S the server time of agent time T.
void stampServerTime(const char *directory, const std::string &name) {
  // For x_100-.cfg the underscore is at 1 and the dot at 6, so the text tested for digits is the 3
  // characters from position 2, "100". The tests for a missing dot or underscore must stay ahead
  // of the substr call, which relies on both positions.
  ZYL_TRACE_MID(TRACE_SERVICES, "DataUpload: Update server time in file: %s", name.c_str());
  size_t dot = name.find_last_of('.');
  size_t underscore = name.find_last_of('_', dot);
  // Only names of the form this agent writes are renamed; anything else is left as it is.
  if (dot == std::string::npos || dot == 0 || name[dot - 1] != '-' ||
      underscore == std::string::npos ||
      !allDigits(name.substr(underscore + 1, dot - 1 - underscore - 1))) {
    ZYL_TRACE_MIN(TRACE_SERVICES, "DataUpload: %s is not a pending result name, left alone",
                  name.c_str());
    return;
  }
  std::string stem = name.substr(0, dot - 1), ext = name.substr(dot);
  std::string agentTime = stem.substr(underscore + 1);
  // A signed 64-bit number takes at most 20 characters plus the terminator.
  char serverTime[24];
  // The name's time is multiplied by 1000 for the conversion and the result divided by 1000 again,
  // so both times in the name have the same unit. A converted value of 105250 is written as 105;
  // the remainder is cut off, not rounded.
  zylInt64toA(serverTime, serverTimeFromAgentTime(aToZylInt64(agentTime.c_str()) * 1000) / 1000);
  ZYL_TRACE_MID(TRACE_SERVICES, "DataUpload: AgentTime: %s ServerTime: %s", agentTime.c_str(),
                serverTime);
  std::string renamed = stem + "-" + serverTime + ext;
  std::string from = std::string(directory) + "/" + name,
              to = std::string(directory) + "/" + renamed;
  // On failure the file keeps its pending name: the sending loop passes over it and a later rename
  // pass tries it again.
  if (renamed.size() > kNewNameMax || zyl_frename(from.c_str(), to.c_str()) != 0) {
    ZYL_ERROR(TRACE_SERVICES, "Error while moving file %s to %s", from.c_str(), to.c_str());
    return;
  }
  ZYL_TRACE_MID(TRACE_SERVICES, "DataUpload: Moved file %s to %s", from.c_str(), to.c_str());
}

// Fills one file entry and appends it to the request; false when the path is too long or the
// append fails. The content type and part name are cut to their fields if too long, whereas a path
// is never shortened, since both the sending and deleteSent depend on it.
bool addEntry(List *request, const char *directory, const std::string &name, const char *type,
              const char *part) {
  UploadFileEntry e;
  memset(&e, 0, sizeof e);
  e.serviceId = SERVICE_UPLOAD_DATA;
  std::string path = std::string(directory) + "/" + name;
  // A path exactly as long as the field is refused as well, because the terminator needs one byte.
  if (path.size() >= sizeof e.path) return false;
  memcpy(e.path, path.c_str(), path.size() + 1);
  memcpy(e.fileName, name.c_str(), name.size() + 1);
  snprintf(e.contentType, sizeof e.contentType, "%s", type);
  snprintf(e.partName, sizeof e.partName, "%s", part);
  return append(request, &e) == 0;
}

// Works from the entries of the request, so a sub-capacity file that was added goes together with
// its result. A file that cannot be deleted is only logged; it still has a sendable name and is
// uploaded again by a later run.
void deleteSent(List *request) {
  for (UploadFileEntry *e = static_cast<UploadFileEntry *>(getNext(request, nullptr)); e != nullptr;
       e = static_cast<UploadFileEntry *>(getNext(request, e))) {
    if (zyl_fremove(e->path) == 0)
      ZYL_TRACE_MID(TRACE_SERVICES, "DataUpload: Following file has been deleted: %s", e->path);
    else
      ZYL_ERROR(TRACE_SERVICES, "DataUpload: Cannot delete following file: %s", e->path);
  }
}

// The sub-capacity file of a hardware result: qor_subcapacity_<stamp>.cfg, the stamp being the
// result's "<T>-<S>", matched by the exact name (a name merely holding the stamp is not it).
std::string subcapacityName(const std::string &result) {
  // For x_100-105.zip the stamp is the text between the last underscore and the last dot, which
  // gives qor_subcapacity_100-105.cfg. An empty return means that the result has no such stamp.
  size_t underscore = result.find_last_of('_'), dot = result.find_last_of('.');
  if (underscore == std::string::npos || dot == std::string::npos || dot < underscore) return "";
  return kSubcapacityBase + result.substr(underscore + 1, dot - underscore - 1) + ".cfg";
}

}  // namespace

// Comparison is by character, not by number: x_1000 sorts before x_999.
int cmpListElemString(void *a, void *b) {
  return strncmp(static_cast<const char *>(a), static_cast<const char *>(b), kNameSize);
}

// A nonzero result comes only from a failed service call. A missing directory name, an unknown
// kind or a failed listing is logged and gives 0, so zylAgentUploadDataCommand goes on to the next
// kind instead of asking for a retry.
int uploadData(int scanType, const char *directory, int rename) {
  return qor::guarded(0, [&]() -> int {
    ZYL_TRACE_MIN(TRACE_SERVICES, "uploadData - Uploading data of type: %d", scanType);
    if (directory == nullptr || directory[0] == '\0') {
      ZYL_ERROR(TRACE_SERVICES, "Error, null or empty output directory");
      return 0;
    }
    int16_t timeout = commServiceTimeout();
    char base[kFileNameTextSize], part[kFileNameTextSize];
    if (getOxaOutputFileBaseName(scanType, base) != 0) {
      ZYL_ERROR(TRACE_SERVICES, "Error, cannot get OXA output base name for type: %d", scanType);
      return 0;
    }
    if (getUploadFileServiceContentName(scanType, part) != 0) {
      ZYL_ERROR(TRACE_SERVICES, "Error, cannot get uploading file content name: %d", scanType);
      return 0;
    }
    std::vector<std::string> names;
    if (!listNames(directory, &names)) return 0;
    if (rename != 0) {
      // The kind is not looked at here: pending files of every kind are stamped, sub-capacity
      // files included. That is why one call with rename set serves the calls for the other kinds
      // that follow.
      for (const std::string &n : names)
        if (n.find(kPendingMark) != std::string::npos) stampServerTime(directory, n);
      // The names read before the pass no longer exist on disk where a rename succeeded, so the
      // directory is listed again.
      if (!listNames(directory, &names)) return 0;
    }
    bool sent = false;
    for (const std::string &name : names) {
      // The base may stand anywhere in the name, not just at its start. Pending names are passed
      // over even without a rename pass, so a file that arrives after the pass waits for the next
      // one.
      if (name.find(base) == std::string::npos || name.find(kPendingMark) != std::string::npos)
        continue;
      List *request = createList(sizeof(UploadFileEntry));
      if (request == nullptr || !addEntry(request, directory, name, kResultType, part)) {
        ZYL_ERROR(TRACE_SERVICES, "uploadData - Running upload data command.");
        if (request != nullptr) deleteList(request);
        return 0;
      }
      ZYL_TRACE_MIN(TRACE_SERVICES, "DataUpload: Uploading following file: %s", name.c_str());
      if (scanType == SCAN_HW) {
        // The file is looked up in the same listing, so it must be a regular file there. Names in
        // a directory are unique, hence at most one is added.
        std::string sub = subcapacityName(name);
        for (const std::string &other : names) {
          if (sub.empty() || other != sub) continue;
          addEntry(request, directory, other, kSubcapacityType, part);
          ZYL_TRACE_MIN(TRACE_SERVICES, "DataUpload: Uploading additionally following file: %s",
                        other.c_str());
        }
      }
      sent = true;
      // Two refusals are treated like success, because sending the same file again would not help
      // and, being met first each time, it would hold up those sorted after it. Any other result
      // ends this kind: with files a, b and c, a failure on b leaves a deleted, b and c kept, and
      // c untried.
      int rc = ctrlCommService(nullptr, SERVICE_UPLOAD_DATA, request, nullptr, timeout);
      if (rc == COMM_FACADE_OK) {
        ZYL_TRACE_MIN(TRACE_SERVICES,
                      "DataUpload: Data has been uploaded successfully and will be deleted from "
                      "upload directory.");
      } else if (rc == COMM_WRONG_FILE_CONTENT) {
        ZYL_TRACE_MIN(TRACE_SERVICES,
                      "DataUpload: Data has NOT been uploaded successfully because of wrong file "
                      "content and will be deleted from upload directory.");
      } else if (rc == COMM_UNKNOWN_FILE) {
        ZYL_TRACE_MIN(TRACE_SERVICES,
                      "DataUpload: Data has NOT been uploaded successfully because of unknown file "
                      "being uploaded and will be deleted from upload directory.");
      } else {
        ZYL_TRACE_MIN(
            TRACE_SERVICES,
            "DataUpload: Data has NOT been uploaded successfully. It will be re-uploaded.");
        deleteList(request);
        return rc;
      }
      // Must run before deleteList, since it reads the paths from the request's entries.
      deleteSent(request);
      deleteList(request);
    }
    if (!sent) ZYL_TRACE_MIN(TRACE_SERVICES, "DataUpload: No files to upload.");
    return 0;
  });
}

int zylAgentUploadDataCommand(CommandSchedule *, void *) {
  ZYL_TRACE_MIN(TRACE_SERVICES, "zylAgentUploadDataCommand - Running upload data command.");
  ZYL_TRACE_MIN(TRACE_SERVICES,
                "zylAgentUploadDataCommand - Check if there are any Full HW Scan results to be "
                "uploaded.");
  // The only call that renames, so it has to stay first. Its failure is logged but does not change
  // the command's result; the full hardware files wait for a later run.
  if (uploadData(SCAN_FULL_HW, uploadDir, 1) != 0)
    ZYL_ERROR(TRACE_SERVICES,
              "zylAgentUploadDataCommand - Uploading Full HW scan data failed! Trying to upload "
              "rest of data.");
  // The order of the table is the order of sending. Both texts are passed as the trace format
  // itself, so they must not contain a percent sign.
  struct Kind {
    int type;
    const char *check, *failed;
  } const kinds[] = {
      {SCAN_HW,
       "zylAgentUploadDataCommand - Check if there are any HW Scan results to be uploaded.",
       "zylAgentUploadDataCommand - Uploading HW scan data failed!"},
      {SCAN_LOCAL_SW,
       "zylAgentUploadDataCommand - Check if there are any SW Scan results to be uploaded.",
       "zylAgentUploadDataCommand - Uploading SW scan data failed!"},
      {SCAN_REMOTE_SW,
       "zylAgentUploadDataCommand - Check if there are any Remote SW Scan results to be uploaded.",
       "zylAgentUploadDataCommand - Uploading Remote SW scan data failed!"},
      {SCAN_USE_REPORT,
       "zylAgentUploadDataCommand - Check if there are any Use Scan results to be uploaded.",
       "zylAgentUploadDataCommand - Uploading Use scan data failed!"},
  };
  for (const Kind &k : kinds) {
    ZYL_TRACE_MIN(TRACE_SERVICES, k.check);
    if (uploadData(k.type, uploadDir, 0) != 0) {
      ZYL_ERROR(TRACE_SERVICES, k.failed);
      // The kinds after the failed one are not tried in this run; their files stay in place for
      // the retry.
      return CMD_RESULT_RETRY;
    }
  }
  return CMD_RESULT_OK;
}
