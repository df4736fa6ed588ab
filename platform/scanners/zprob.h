// Internal declarations of the scanner-program stand-in: one program that acts as each of the five
// scanner programs by the name it was started under.
#pragma once

#include <stddef.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace zprob {

// Exit statuses that a caller of the scanner programs judges.
constexpr int kExitOk = 0;
constexpr int kExitUsage = 1;           // bad command line, unreadable input, unwritable output
constexpr int kExitConfigCorrupt = 2;   // configuration file missing, empty or not XML
constexpr int kExitCatalogCorrupt = 3;  // catalogue list empty or naming a missing or non-zip file
constexpr int kExitTimeout = 9;         // the scanner's own time limit ran out
constexpr int kExitUseStateLost = 51;   // snapshot or report without a set-up

// A hanging call waits this long (seconds) unless its rule says otherwise.
constexpr int kDefaultHangSeconds = 60;
// How often a waiting call looks whether its parent is still there (milliseconds).
constexpr int kParentPollMs = 20;
// Longest line of the script and the registry file that is read.
constexpr size_t kLineMax = 4096;

// Where the program lives and keeps its test files.
struct Home {
  std::string home;     // the scanner home (the parent of bin)
  std::string standin;  // home + "/standin": script, call log, use counts
  std::string cache;    // home + "/cache_data": the scanners' cached scan state
};

// What a matching script rule asks of this call.
struct Behaviour {
  int delayMs = 0;
  bool hang = false;
  int hangSeconds = kDefaultHangSeconds;
  long partial = -1;  // bytes of the output to write before ending; -1: the whole work
  int exitCode = -1;  // end with this status without the work; -1: the work decides
  int signal = 0;     // end by this signal without the work
  std::string variant;
  bool fixedFacts = false;  // leave out the host's facts
};

// The command line as the program understood it.
struct Call {
  std::string program;            // zprobhw, zprobsw, zprobuse, zprobfs or zprobcfg
  std::string mode;               // the first argument without leading '-' ("setup", "reset", ...)
  std::vector<std::string> args;  // argv[1..]
};

// Files and text (zprob_io.cpp).
bool readFile(const std::string &path, std::string *out);
bool writeFile(const std::string &path, const std::string &data);
std::string gzip(const std::string &data);  // byte-stable: no name, no time, fixed flags
std::string dirName(const std::string &path);
std::string baseName(const std::string &path);
std::string escape(const std::string &text);  // \\, \n, \t and \xHH for the call log
std::string xmlText(const std::string &text);
void mkdirs(const std::string &path);
// Appends one record to the call log as one write, under the home's lock.
void logRecord(const Home &home, const std::string &record);
// The record of this call: argv, working directory, environment, open descriptors.
std::string callRecord(const std::string &program, int argc, char **argv);
// Sleeps in small steps; false when the parent went away meanwhile.
bool waitWhileParent(long millis, pid_t parent);

// Script rules (zprob_script.cpp): the first rule for this call with uses left.
Behaviour scriptedBehaviour(const Home &home, const Call &call);

// The work of each program (zprob_work.cpp); the exit status.
int runProgram(const Home &home, const Call &call, const Behaviour &behaviour);

// Output texts (zprob_content.cpp).
std::string hostFacts(bool full);
std::string installedPackages();

}  // namespace zprob
