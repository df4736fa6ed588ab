// The outcome of a service call or a download, mapped for the agent core and logged: the
// transport result first, then the server's result code from the control line.
#pragma once

#include "agent/net/http/comm_control.h"
#include "agent/net/xvt_text.h"

// The CommStatus of executeService's result and the control line's fields. A code 6 reply sets
// the agent clock to the server's time (value in milliseconds) and saves the offset.
int mapServiceOutcome(int serviceId, int xvtResult, const ServiceResult &result);
// zylGetFileFromServer's result for retrieveFile's: 0, 1 or 2, logged with the source.
int mapDownloadOutcome(int xvtResult, const ServerInfo &server, int port, const char *path);
