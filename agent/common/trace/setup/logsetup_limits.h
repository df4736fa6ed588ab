// Fixed names, sizes and ranges of the agent's logging set-up.
#pragma once

#include <stddef.h>

namespace qor::logsetup {

constexpr size_t kPathSize = 1024;           // the log path texts and listener lists
constexpr size_t kWalkPathSize = 512;        // each path of a directory walk
constexpr size_t kFilesToCopySize = 143360;  // the capture list (its last byte is the NUL)
constexpr size_t kHostNameSize = 1024;

constexpr long kMinFileBytes = 65536;
constexpr long kMaxFileBytes = 16777216;
constexpr long kDefaultFileBytes = 1048576;
constexpr long kMinFiles = 1;
constexpr long kMaxFiles = 10;
constexpr long kDefaultFiles = 6;

constexpr const char kLogPermission[] = "0644";
constexpr const char kLogExtension[] = ".log";
constexpr const char kSubCapacityFile[] = "/etc/qorsubcapacity.cfg";

// Directories of the log tree below the common directory.
constexpr const char kAgentTraceDir[] = "/XEB/logs/agent/trace/";
constexpr const char kAgentMessageDir[] = "/XEB/logs/agent/message/";
constexpr const char kInstallTraceDir[] = "/XEB/logs/install/trace/";
constexpr const char kInstallMessageDir[] = "/XEB/logs/install/message/";
constexpr const char kFfdcDir[] = "/XEB/ffdc/agent";
constexpr const char kLibraryErrorFile[] = "traceVEXRAErrs";

// Class names.
constexpr const char kFileHandlerClass[] = "vxr_filehandler";
constexpr const char kMultiProcClass[] = "vxr_multiproc_filehandler";
constexpr const char kConsoleHandlerClass[] = "vxr_consolehandler";
constexpr const char kPDLoggerClass[] = "vxr_pdlogger";
constexpr const char kXmlFormatterClass[] = "vxr_xmlformatter";
constexpr const char kMinimalisticFormatterClass[] = "qorMinimalisticFormatter";
constexpr const char kFormatterClass[] = "qorFormatter";

// Handler and logger names.
constexpr const char kDaemonTraceHandler[] = "agentHandler.agentDaemonTraceHandler";
constexpr const char kDaemonMessageHandler[] = "agentHandler.agentDaemonMessageHandler";
constexpr const char kDaemonTraceErrorHandler[] = "agentHandler.agentDaemonTraceErrorHandler";
constexpr const char kInstallMessageHandler[] = "agentHandler.agentInstallMessageHandler";
constexpr const char kCliTraceHandler[] = "agentHandler.agentCliTraceHandler";
constexpr const char kCliMessageHandler[] = "agentHandler.agentCliMessageHandler";
constexpr const char kCliTraceErrorHandler[] = "agentHandler.agentCliTraceErrorHandler";
constexpr const char kConsoleHandler[] = "agentHandler.agentConsoleHandler";
constexpr const char kErrorTraceHandler[] = "agentErrorHandler.agentErrorTraceHandler";
constexpr const char kFileCopyHandler[] = "filecopyhandler";
constexpr const char kLibraryErrorLogger[] = "vexra.errorLogger";

}  // namespace qor::logsetup
