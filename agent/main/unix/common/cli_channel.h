// The command channel between a command-line process and the daemon: the Unix-domain stream
// socket "clisock" in the agent data directory, one fixed-size request and one 32-bit answer per
// connection, and the daemon's stop pipe that ends its waits. Only root and the daemon's own
// user may send requests.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "agent/main/cli_commands.h"

// The request on the wire, in the host's byte order.
typedef struct CliRequest {
  int32_t serviceId;  // the option's row id
  int32_t parm_num;   // arguments that follow, 0 to 10
  char parms[kCliParmSlots][kCliParmSize];
} CliRequest;
static_assert(sizeof(CliRequest) == 5128, "the request's layout on the wire");

typedef struct CliAnswer {
  int32_t responseData;  // the handler's AgentExitCode
} CliAnswer;

// Results of every channel operation.
enum {
  CHANNEL_OK = 3,
  CHANNEL_FAILED = 4,
  CHANNEL_STOP = 5,          // the agent has been asked to stop
  CHANNEL_NOT_RUNNING = 6,
  CHANNEL_BUSY = 7,          // the connection attempt timed out
  CHANNEL_TIMED_OUT = 9
};

// The socket's path (the data directory + "/clisock"); 0, or -1 when it is longer than a socket
// address holds (logged): such a path is refused, never cut.
int cliSocketPath(char *buffer, size_t size);

// Daemon side.
int initServer(void);
// Waits without a time limit for a connection (3, accepted) or a stop (5); 4.
int waitClientRequest(void);
// Reads the accepted connection's request within its time limit; 3, 9 or 4 (the connection is
// then closed).
int readService(CliRequest *request);
// Writes the answer and closes the connection; 3 or 4.
int answService(const CliAnswer *answer);
// 1 when the accepted connection's peer is root or the daemon's own user (logged otherwise).
int cliPeerAllowed(void);
// Closes the accepted connection without an answer.
void dropClient(void);
int stopServer(void);
int closeServer(void);

// Client side.
int initClient(void);
int initClientOnChannel(int *fd);
int askService(const CliCommand *command);
// Waits for the answer without a time limit (seconds < 0) or at most seconds; 3, 9 or 4.
int getServiceAnsw(CliAnswer *answer);
int getServiceAnswWithin(CliAnswer *answer, int seconds);
int closeClient(void);

// Transfers, descriptor first; 3 or 4.
int writeInt(int fd, int32_t value);
int readInt(int fd, int32_t *value);
int writeBuff(int fd, const CliRequest *request);
int readBuff(int fd, CliRequest *request);
// Waits until the channel is readable (or the stop descriptor, tested first), then reads a
// request when one is given, else an int32 answer; seconds < 0: no time limit. 3, 5, 9 or 4.
int readWithTimeOut(int channel, CliRequest *request, int stop, int seconds, int32_t *answer);

// Checks a received request and makes its arguments safe to hand on: each slot ends at its last
// byte. 0, or 1 for an id or an argument count out of range.
int checkCliRequest(CliRequest *request);
