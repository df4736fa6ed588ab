// The logging configuration the logging set-up tests give the agent, and small file helpers.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

namespace logsetuptest {

// A qorlog.properties of the agent's objects; the shared handlers use the semaphore key given.
inline std::string agentProperties(key_t semKey) {
  // The three command-line handlers and the daemon's trace error handler are of the multi-process
  // class, which is what the semaphore key under agentHandler is for. Tests rest on single values
  // here: SYSTEM stands at DEBUG_NULL so that it is switched off, CATALOG inherits its level, and
  // XEBOL999E is the one message id that sets off a capture.
  return "agentLogger.className=vxr_pdlogger\n"
         "agentLogger.organization=Kelvad\n"
         "agentLogger.product=XEB\n"
         "agentLogger.agentTraceLogger.level=DEBUG_MIN\n"
         "agentLogger.agentTraceLogger.isInherited=false\n"
         "agentLogger.agentTraceLogger.SYSTEM.isInherited=true\n"
         "agentLogger.agentTraceLogger.SYSTEM.level=DEBUG_NULL\n"
         "agentLogger.agentTraceLogger.CATALOG.isInherited=true\n"
         "agentLogger.agentMessageLogger.level=INFO\n"
         "agentLogger.agentConsoleLogger.level=INFO\n"
         "agentLogger.agentTraceErrorLogger.level=DEBUG_MIN\n"
         "agentHandler.className=vxr_filehandler\n"
         "agentHandler.formatterName=agentFormatter\n"
         "agentHandler.appending=true\n"
         "agentHandler.MPFileSemKey=" +
         std::to_string(semKey) +
         "\n"
         "agentHandler.agentCliTraceHandler.className=vxr_multiproc_filehandler\n"
         "agentHandler.agentCliMessageHandler.className=vxr_multiproc_filehandler\n"
         "agentHandler.agentCliTraceErrorHandler.className=vxr_multiproc_filehandler\n"
         "agentHandler.agentDaemonTraceErrorHandler.className=vxr_multiproc_filehandler\n"
         "agentHandler.agentConsoleHandler.className=vxr_consolehandler\n"
         "agentHandler.agentConsoleHandler.formatterName=agentConsoleFormatter\n"
         "agentErrorHandler.className=vxr_filehandler\n"
         "agentErrorHandler.agentErrorTraceHandler.fileEnabled=false\n"
         "vexra.errorLogger.listenerNames=agentErrorHandler.agentErrorTraceHandler\n"
         "agentFormatter.className=vxr_xmlformatter\n"
         "agentConsoleFormatter.className=qorFormatter\n"
         "filecopyhandler.className=vxr_ffdc_filecopy_handler\n"
         "filecopyhandler.triggerFilter=agentTrigger\n"
         "agentTrigger.className=vxr_msgidfilter\n"
         "agentTrigger.mode=PASSTHRU\n"
         "agentTrigger.msgIds=XEBOL999E\n";
}

inline long fileSize(const std::string &path) {
  // A file that cannot be looked up gives -1 and an empty one 0, so tests check for existence with
  // >= 0 and for absence with < 0.
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

// How often text occurs in the file.
inline int occurrences(const std::string &content, const std::string &text) {
  // content is the text itself, not a path. The search resumes one character after each hit, so
  // overlapping hits count: "aa" occurs twice in "aaa". An empty text would match at each
  // position, giving the length plus one.
  int n = 0;
  for (size_t at = content.find(text); at != std::string::npos; at = content.find(text, at + 1))
    ++n;
  return n;
}

}  // namespace logsetuptest
