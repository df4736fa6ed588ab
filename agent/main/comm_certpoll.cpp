// The CertificatePolling command: a client certificate dropped into the key directory's private
// folder is imported with the keystore's default password and the daemon switched to it; the
// command leaves the queue once that worked.
#include <string.h>

#include <string>

#include "agent/common/trace/trace.h"
#include "agent/common/utility/agent_globals.h"
#include "agent/common/utility/unix/guarded.h"
#include "agent/common/utility/zyl_files.h"
#include "agent/main/comm_certs.h"
#include "agent/main/command_functions.h"
#include "agent/main/command_queue.h"
#include "agent/security/keystore.h"

namespace {

constexpr int kPathSize = 1024;
// The same limit applies to the folder, where exceeding it fails the command, and to each file
// found, where it only skips that file.
constexpr size_t kDropPathMax = 511;
constexpr char kDropSubdir[] = "/private/";
constexpr char kKeyDatabaseSuffix[] = "kdb";

// The verdict that steers the polling loop: kFile tries the next file, kDone ends with success,
// kStop ends with result 0.
enum class Next { kFile, kDone, kStop };

// What one file's import (and the reload after it) says about the polling.
Next importOne(const char *file) {
  ZYL_TRACE_MIN(TRACE_SERVICES, "Trying to import certificate %s", file);
  int rc = impCert(file, keystoreDefaultPassword());
  ZYL_TRACE_MIN(TRACE_SERVICES, "impCert called, returning %d", rc);
  switch (rc) {
    case 0:
    // 9 is treated like 0: both go on to the reload, and the reload decides the verdict.
    case 9: {
      ZYL_TRACE_MIN(TRACE_SERVICES, "Import was ok, go on");
      int reload = reloadConfiguration();
      ZYL_TRACE_MIN(TRACE_SERVICES, "reloadConfiguration called, returning %d", reload);
      if (reload == 0) {
        ZYL_TRACE_MIN(TRACE_SERVICES, "The reload of configuration was ok!");
        ZYL_TRACE_MIN(TRACE_SERVICES, "Dequeuing the command...");
        // The command is dequeued only after both import and reload worked; on the other paths
        // nothing here removes it from the queue.
        dequeueCommand(zylCertificatePollingCommand, nullptr);
        return Next::kDone;
      }
      // The certificate was imported but the daemon did not take it up, so the next file gets its
      // chance.
      if (reload == 1 || reload == 5 || reload == 6) {
        ZYL_TRACE_MIN(TRACE_SERVICES, "Error during reload of configuration, processing next file");
        return Next::kFile;
      }
      // Both texts lead to the same stop; -1 and 21 only select the wording.
      ZYL_ERROR(TRACE_SERVICES, reload == -1 || reload == 21
                                    ? "Internal error occured, stop the command"
                                    : "Unkwnon error occured, stop the command");
      return Next::kStop;
    }
    case 1:
    case 2:
    case 3:
    case 4:
    case 6:
    case 7:
    case 8:
    // These codes reject this one file and leave the rest worth trying. A code outside the list,
    // such as 5, falls to the default and ends the run.
    case 10:
      ZYL_TRACE_MIN(TRACE_SERVICES, "Error during importing, processing next file");
      return Next::kFile;
    case -1:
      ZYL_ERROR(TRACE_SERVICES, "Internal error occured, stop the command");
      return Next::kStop;
    default:
      ZYL_ERROR(TRACE_SERVICES, "Unknwon return code, stop the command");
      return Next::kStop;
  }
}

}  // namespace

int zylCertificatePollingCommand(CommandSchedule *, void *) {
  return qor::guarded(0, [&]() -> int {
    std::string dir = std::string(keyDir) + kDropSubdir;
    // A folder path over the limit and a failed list creation share one exit, taken before there
    // is a list to delete.
    List *files = dir.size() <= kDropPathMax ? createList(kPathSize) : nullptr;
    if (files == nullptr) {
      ZYL_ERROR(TRACE_SERVICES, "zylCertificatePollingCommand - Error allocating files list");
      return 0;
    }
    int found = getFiles(files, dir.c_str(), kKeyDatabaseSuffix);
    ZYL_TRACE_MIN(TRACE_SERVICES, "Scanning directory %s to search for *.kdb files, found %d",
                  dir.c_str(), found);
    // Success is the starting value, so an empty folder, or one whose files were all passed over,
    // still returns 1. Take three files whose imports give 3, 0 and 0, with a good reload: the
    // first is passed over, the second ends the loop, the third is not touched.
    int result = 1;
    for (char *f = static_cast<char *>(getNext(files, nullptr)); f != nullptr;
         f = static_cast<char *>(getNext(files, f))) {
      if (strlen(f) > kDropPathMax) continue;
      Next next = importOne(f);
      if (next == Next::kFile) continue;
      if (next == Next::kStop) result = 0;
      break;
    }
    // Both the break and the normal end of the loop arrive here, so the list is released once,
    // after the last use of f.
    deleteList(files);
    if (result == 1) ZYL_TRACE_MIN(TRACE_SERVICES, "zylCertificatePollingCommand successful");
    return result;
  });
}
