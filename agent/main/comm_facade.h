// The agent core's one way to the server: the communication settings from the configuration
// file, every service call and download under one reader/writer lock (read for a call, write for
// a change of the settings), the translation of a few outcomes into actions of the agent, and
// signed downloads.
#pragma once

#include <stdint.h>

#include "agent/common/utility/unix/zyl_thread.h"
#include "agent/net/http/comm_control.h"

// Results of ctrlCommService besides the CommStatus values it passes on.
enum {
  COMM_FACADE_OK = 0,         // service ok (also a packet already received)
  COMM_FACADE_CLOCK_SET = 8,  // the call set a clock that was not yet valid
  COMM_FACADE_PING_NOT_NEEDED = 16,
  COMM_FACADE_UNKNOWN_AGENT = 17  // the server did not know the agent; a registration is due
};

// Where zylGetSignedFile takes a file from.
enum { ZYL_FILE_FROM_SERVER = 1, ZYL_FILE_FROM_TEMP_DIR = 2 };

// Around every call into the communication layer; made by initCommunication.
extern Rwl *services_lock;

// Starts the communication layer from the configuration file; 0, or 2.
[[nodiscard]] int initCommunication(int *pollingNeeded);
// One service call (NULL server: the default one); the translated status, 2 when the lock fails.
int ctrlCommService(ServerInfo *server, int serviceId, void *request, void *reply, int16_t timeout);
int changeCommSettings(CommSettings *change);
// The file named by server->uri with its signature, checked (source ZYL_FILE_FROM_SERVER), or
// copied from the agent's hvqtmp directory (ZYL_FILE_FROM_TEMP_DIR); 0, or 2 (nothing left).
int zylGetSignedFile(ServerInfo *server, char *destination, int length, int source);
// zylGetSignedFile from the server that also hands back the checked signature (64 bytes), so
// that the file can be checked again right before it is used; a file without a signature (a
// certificate) gives 2 here.
int zylGetSignedFileKeepingSignature(ServerInfo *server, char *destination, int length,
                                     unsigned char *signature);
// 1 when the file's content carries the signature under the built-in key, else 0.
int zylFileCarriesSignature(const char *path, const unsigned char *signature);
// GET of server->uri into destination; 0, 1 connection or input/output error, 2 other failure.
int zylGetFile(ServerInfo *server, char *destination, int length, int appendName);
// The time-out of a service call: the agent cache's serviceTimeout, as the 16-bit value calls take.
int16_t commServiceTimeout(void);
// Ends every pending connect and receive; 0, or -1.
int stopCommunication(void);
int closeCommunication(void);

// Set when the server asked for a hardware rescan; the hardware-scan command takes it (and then
// runs the synchronous scan with its upload) after the command that made the call.
bool takeHwRescanRequest(void);
