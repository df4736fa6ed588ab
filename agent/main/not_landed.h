// Calls into parts of the agent that are not in this build yet. Each stands in for the named
// function of its subsystem with the answer that lets the agent go on without that subsystem;
// when the function lands, its callers call it directly and its entry here goes.
#pragma once

#include "agent/main/command_types.h"

namespace qor::agent::not_landed {

// The parameter file of -read_parameters (context: {file path, scanner file directory}, two
// texts): 0, the file cannot be processed.
int zylAgentReadParametersCommand(CommandSchedule *schedule, void *context);

}  // namespace qor::agent::not_landed
