// Registration of the agent with the server: the PlugIn command with its request and result map,
// the state kept when the server reports the agent as unknown, and the scheduling of a
// registration.
#pragma once

#include <atomic>

#include "agent/main/command_types.h"

// 0 normally; 4 once an unknown-agent report scheduled a registration (further reports then
// schedule nothing until a registration succeeds).
extern std::atomic<int> unknownAgentStatus;
constexpr int kUnknownAgentPlugScheduled = 4;

// The agent's release text sent with a registration.
#define ZYL_AGENT_VERSION_TEXT "7.2.2.24"

// PlugIn: 2 registered; 3 no connection; 7 clock not yet valid; 6 invalid catalogue; 12 denied or
// wrong server; 0 other failure.
int zylAgentGetNodeCommand(CommandSchedule *schedule, void *context);
// 1 when the registration succeeded, else 0.
int doPlugin(void);
void schedulePlugin(int delay);
void unknownAgentPlugged(int dequeueReset);
// The server did not know the agent (reported by the facade): one registration 3 s from now.
void pluginUnknownAgent(void);
// 1; the commands thread's start forgets an earlier unknown-agent report.
int zylAgentInitPolling(void);
