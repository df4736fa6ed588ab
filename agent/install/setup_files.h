// The files the setup tool leaves behind: the agent configuration file, the link to the logging
// configuration, the marker file of this release and the certificates in the agent keystore;
// and the tool's own logging set-up and root check.
#pragma once

#include "agent/install/lib/install_limits.h"
#include "agent/install/setup_limits.h"

// Results of writeNewConfigurationFiles and copyAgentFilesNew.
enum { SETUP_FILES_WRITE_FAILED = -3, SETUP_FILES_COPY_FAILED = -4 };

// The configuration directory ("/etc/" below the system root) and the common log directory.
extern char confdir[qor::setup::kParamSize];
extern char pernith_common_dir[qor::install::kTextField];

// Fills confdir and the destinations of the certificates, the logging configuration and the
// configuration file; 1.
int setFilesToCopy(void);
// Writes /etc/qoragent.ini and points /etc/qorlog.properties at the logging configuration: 1, or
// SETUP_FILES_WRITE_FAILED.
int writeNewConfigurationFiles(void);
// The marker file of this release in the install directory: 0, or 1.
int writeSignatureFile(void);
// The agent's and the server's certificates into the keystore: 0, or SETUP_FILES_COPY_FAILED.
int copyAgentFilesNew(void);
// The common log directory and the tool's trace file: 0, or 1.
int initLogging(void);
// 1 when the real user is root.
int isUserAdmin(void);
// Platform hooks: the install parameters start without a default-files directory; no further
// configuration files on this platform (1).
void initParameters(void);
int writeAdditionalConfFiles(void);
