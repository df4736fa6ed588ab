// The setup tool's run, step by step: the command line, the root check, fresh installation or
// upgrade, the response file, the import, the files, the clean-up of older releases, the
// service, the scanner package, and the start and registration of the agent.
#include <string.h>

#include <string>

#include "agent/common/configuration/dirs/agent_dirs.h"
#include "agent/common/trace/trace.h"
#include "agent/common/utility/agent_globals.h"
#include "agent/common/utility/qoragt.h"
#include "agent/install/old_config.h"
#include "agent/install/qorsetup.h"
#include "agent/install/response_file.h"
#include "agent/install/setup_files.h"
#include "agent/main/service_control.h"
#include "lqs/lqs.h"

using namespace qor::setup;

namespace {

const char kHelp[] = "--help";
// The command line takes the install directory and optionally the data directory and the
// response file.
constexpr int kFewestArguments = 1;
constexpr int kMostArguments = 3;

void usage(const char *program) {
  ZYL_ERROR(TRACE_INSTALL, "Error: syntax error invoking qorsetup");
  // Without a console logger the message is fetched from the catalogue and printed directly, so
  // the user sees it either way.
  if (consoleLogger != nullptr) {
    ZYL_MSG(consoleLogger, MSG_USAGE, qoragt[MSG_USAGE], program);
  } else {
    char text[kParamSize];
    getNlsMsg(MSG_USAGE, text, sizeof text);
    lqs_printf(default_codeset, nullptr, "%s\n", text);
  }
}

// Prints the message and hands the code back, so that a failing step can do both in its return
// statement.
int fail(int code, int message) {
  printNlsMsg(message);
  return code;
}

}  // namespace

int readNewAgentBaseDir(int argc, char **argv, char *installDir, char *dataDir,
                        char *responseFile) {
  installDir[0] = dataDir[0] = responseFile[0] = '\0';
  // The program name is not counted. An argc of 0 gives -1, which the range check refuses before
  // argv[1] is read.
  int count = argc - 1;
  if (count < kFewestArguments || count > kMostArguments) {
    ZYL_ERROR(TRACE_INSTALL, "Error: qorsetup syntax error (bad argv: %s is not a known flag)",
              argc > 0 ? argv[argc - 1] : "");
    return 0;
  }
  // A request for help takes the same way as an unusable command line: the result 0 makes run()
  // print the usage.
  if (strcmp(argv[1], kHelp) == 0 || argv[1][0] == '\0') return 0;
  // An empty second argument counts as not given, which allows a response file to be named without
  // a data directory.
  if (!copyDirectory(installDir, argv[1]) ||
      (count >= 2 && argv[2][0] != '\0' && !copyDirectory(dataDir, argv[2]))) {
    ZYL_ERROR(TRACE_INSTALL, "Error: directory argument too long");
    return 0;
  }
  if (count == 3) {
    if (strlen(argv[3]) >= kParamSize || !checkPath(argv[3])) {
      ZYL_ERROR(TRACE_INSTALL, "Error: response file %s does not exist", argv[3]);
      return 0;
    }
    strcpy(responseFile, argv[3]);
  }
  // A path that cannot be resolved is no failure, and the run goes on with the text in installDir.
  // This precedes the copy below, so a data directory taken from installDir has the resolved form
  // as well.
  if (resolvePath(installDir) == 0)
    ZYL_TRACE_MIN(TRACE_INSTALL, "main : agtInstDirPath: %s", installDir);
  if (dataDir[0] == '\0') strcpy(dataDir, installDir);
  return 1;
}

namespace qor::setup {

// Sets upgrade and the old directories and version, on which the clean-up steps depend. It has to
// read the old values before writeAgentFiles writes the new configuration.
int findOldAgent(RunState &run) {
  char base[kParamSize];
  int rc = readAgentBaseDir(base, sizeof base);
  // The code 2 stands for no old configuration: upgrade stays false and the old texts stay empty.
  if (rc == 2) return SETUP_OK;
  if (rc != 0) {
    ZYL_ERROR(TRACE_INSTALL,
              "Error: Old qoragent.ini found but cannot read agent_base_dir property from it.");
    return fail(SETUP_NO_OLD_BASE_DIR, MSG_PARAMETERS);
  }
  // The old path goes through copyDirectory as the command line's did, because the comparison is
  // by exact text.
  if (!copyDirectory(run.oldBaseDir, base) || strcmp(run.oldBaseDir, run.installDir) != 0) {
    ZYL_ERROR(TRACE_INSTALL, "Error: Install path: %s is different than previous install path: %s.",
              run.installDir, base);
    return fail(SETUP_OTHER_INSTALL_DIR, MSG_BAD_VALUE);
  }
  run.upgrade = true;
  // A missing entry is replaced by the new data directory. A differing one is kept in oldDataDir,
  // so that the clean-up works where the old agent had its data.
  if (getAgentValueFromIni(run.oldDataDir, sizeof run.oldDataDir, "agent_base_data_dir") != 0) {
    strcpy(run.oldDataDir, run.dataDir);
    ZYL_TRACE_MIN(TRACE_INSTALL,
                  "Parameter agent_base_data_dir could not be extracted from old ini file, this is "
                  "correct in case of upgrade from older version that 7.2.2 LA1");
  } else if (strcmp(run.oldDataDir, run.dataDir) != 0) {
    ZYL_TRACE_MIN(TRACE_INSTALL,
                  "Warning: old agent_base_data_dir (%s) is different than a new one (%s). "
                  "Continuing...",
                  run.oldDataDir, run.dataDir);
  }
  // An unreadable version becomes an empty text and does not stop the upgrade.
  if (getAgentValueFromIni(run.oldVersion, sizeof run.oldVersion, "agent_version") != 0)
    run.oldVersion[0] = '\0';
  ZYL_TRACE_MIN(TRACE_INSTALL, "Agent version from ini file: %s", run.oldVersion);
  return SETUP_OK;
}

int writeAgentFiles(RunState &run) {
  // The codes 0 and 1 are both successes. Another value is the number of the key that was refused:
  // 2 is reported as SERVER.
  int rc = setParametersNew(run.installDir, run.dataDir, run.responseFile);
  if (rc == 0) {
    ZYL_TRACE_MIN(TRACE_INSTALL, "set parameters ... successful");
  } else if (rc == 1) {
    ZYL_TRACE_MIN(TRACE_INSTALL, "set parameters use default .. successful");
  } else {
    char key[32];
    rcToString(rc, key);
    ZYL_ERROR(TRACE_INSTALL, "Error: value not valid or missing for key(%d) %s", rc, key);
    return fail(SETUP_USAGE, MSG_PARAMETERS);
  }
  setFilesToCopy();
  // This must follow setParametersNew, since the import copies old values over the install
  // parameters, and must precede the writing of the new files.
  rc = loadOldConfigurationFile();
  if (rc < 0) {
    ZYL_ERROR(TRACE_INSTALL, "Error: loadOldConfigurationFile failed");
    // The import's failures have the numbers of the exit codes, such as -6 for IMPORT_UNSUPPORTED
    // and SETUP_OLD_CONF_UNKNOWN, so rc can be returned as it is.
    return fail(rc, MSG_CONF_LOAD);
  }
  // The result is ignored: the run goes on without the old logger settings.
  loadOldLogFilters();
  rc = writeNewConfigurationFiles();
  if (rc < 0) {
    ZYL_ERROR(TRACE_INSTALL, "Error writing configuration file(s), return value=%d", rc);
    return fail(rc, MSG_CONF_WRITE);
  }
  ZYL_TRACE_MIN(TRACE_INSTALL, "Write configuration file(s) ... successful");
  return SETUP_OK;
}

}  // namespace qor::setup

// Every step returns its code; only here does the tool end.
static int run(int argc, char **argv) {
  RunState state;
  if (readNewAgentBaseDir(argc, argv, state.installDir, state.dataDir, state.responseFile) != 1) {
    usage(argc > 0 ? argv[0] : "qorsetup");
    return SETUP_USAGE;
  }
  if (!isUserAdmin()) {
    ZYL_ERROR(TRACE_INSTALL, "Error: isUserAdmin() returned false.");
    return fail(SETUP_NOT_ROOT, MSG_PRIVILEGES);
  }
  int rc = findOldAgent(state);
  if (rc == SETUP_OK) rc = writeAgentFiles(state);
  // A fresh installation has empty old directories, so the clean-up may run for an upgrade only.
  if (rc == SETUP_OK && state.upgrade) rc = cleanUpOlderReleases(state);
  if (rc != SETUP_OK) return rc;
  if (writeSignatureFile() != 0) {
    ZYL_ERROR(TRACE_INSTALL, "Error writing Agent Signature File.");
    return fail(SETUP_MARKER_FAILED, MSG_MARKER);
  }
  if (copyAgentFilesNew() != 0) {
    ZYL_ERROR(TRACE_INSTALL, "Error copying Agent files.");
    return fail(SETUP_COPY_FAILED, MSG_COPY);
  }
  // Here 0 means failure, unlike the two calls before.
  if (setAsService("qoragent", state.installDir) == 0) {
    ZYL_ERROR(TRACE_INSTALL, "Error registering Agent service.");
    return fail(SETUP_SERVICE_FAILED, MSG_SERVICE);
  }
  rc = installScannerPackage(state);
  // The remaining steps are chained through rc: after the first failure the later ones are
  // skipped, and the agent is started last.
  if (rc == SETUP_OK && state.upgrade) rc = removeOldestGeneration(state);
  if (rc == SETUP_OK) rc = startAndRegister(state);
  if (rc != SETUP_OK) return rc;
  printNlsMsg(MSG_DONE);
  ZYL_TRACE_MIN(TRACE_INSTALL, "Agent configuration completed successfully");
  return SETUP_OK;
}

// The services are started before the first trace and ended after the last one, whatever code
// run() returns. A POSIX shell sees the low eight bits of that code: SETUP_USAGE (-1) appears as
// 255 and SETUP_OXA_FAILED (-505) as 7.
int qorsetupMain(int argc, char **argv) {
  zylInit();
  ZYL_TRACE_MIN(TRACE_INSTALL, "main : entry");
  ZYL_TRACE_MIN(TRACE_INSTALL, "Input parameter argc = %d", argc);
  for (int i = 0; i < argc; ++i)
    ZYL_TRACE_MIN(TRACE_INSTALL, "Input parameters argv[%d] = %s", i, argv[i]);
  int code = run(argc, argv);
  ZYL_TRACE_MIN(TRACE_INSTALL, "main : exit");
  return ZylShutDown(code);
}
