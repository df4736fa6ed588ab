// The agent's logging set-up for its three ways of running (command line, daemon, setup tool):
// formatter classes, the logger handles and their handlers, the log files in the common log
// tree, the configured levels, sizes and counts, and the failure-capture file list.
#pragma once

#include "agent/common/trace/setup/logsetup_limits.h"
#include "agent/common/trace/trace.h"

struct VxrEvent;

typedef enum LoggerMode {
  LOGGER_MODE_COMMAND_LINE = 0,
  LOGGER_MODE_DAEMON = 1,
  LOGGER_MODE_SETUP = 2
} LoggerMode;

// The log paths (empty until setPernithCommonDir) and the file counts of the capture list.
extern char pernith_common_dir_for_trace[qor::logsetup::kPathSize];
extern char pernith_common_dir_for_message[qor::logsetup::kPathSize];
extern char pernith_common_dir_for_trace_error[qor::logsetup::kPathSize];
extern char pernith_common_dir_for_ffdc[qor::logsetup::kPathSize];
extern int traceNumberOfFiles;
extern int traceErrorNumberOfFiles;
extern int messageNumberOfFiles;
// The capture list: entries of a blank and a double-quoted path.
extern char filesToCopy[qor::logsetup::kFilesToCopySize];

// Opens the logging library with the properties file (NULL: built-in objects) and binds the
// handles for the mode: 0, or -1.
int loggerConfiguration(const char *propertiesPath, LoggerMode mode);
// The same for a caller's file, without the agent's formatter classes, defaults or host name.
int loggerCustomConfiguration(const char *propertiesPath);
// Points the mode's file handlers into the common log tree (NULL names: "trace", "error", "msg").
void setPernithCommonDir(const char *commonDir, const char *traceName, const char *errorName,
                         const char *msgName, LoggerMode mode);
void confTraceLevel(const char *text);
void confTraceSize(const char *text);
void confTraceNumber(const char *text, int errorFiles);
void confMsgLogSize(const char *text);
void confMsgLogNumber(const char *text);
int loggerReload(const char *level, const char *traceSize, const char *msgLogSize);
// Builds the capture list; 0, or 1 when the capture handler or the trace logger is missing.
int setFFDCProperties(const char *uploadDir, const char *scannerDir, const char *extraList);
const char *getFilesToCopy(void);
const char *getPernithCommonDirForFfdc(void);
void shutDownLogger(void);
// The logger of that name (created when absent); the caller owns one reference.
VxrObject *logCustomComponent(const char *name);

// Steps of the above.
void initComponentTrace(int index, const char *suffix);
void assignAgentComponentHandlers(void);
void setAgentLoggerListeners(LoggerMode mode);
int setDefaultFormatterProps(void);
int setDefaultHandlersProps(void);
int setDefaultLoggersProps(void);
void computeLoggerFiles(VxrObject *logger, char *list, int count, const char *path,
                        const char *name);
void computeDirFiles(const char *directory, char *list, int listSize);

// The format operations of the agent's formatter classes.
char *QorMinimalisticFormat(VxrObject *formatter, VxrEvent *event);
char *QorFormat(VxrObject *formatter, VxrEvent *event);
