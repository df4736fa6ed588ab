// Calls into parts of the agent that are not in this build yet. Each stands in for the named
// function of its subsystem with the answer that lets the agent go on without that subsystem;
// when the function lands, its callers call it directly and its entry here goes.
#pragma once

namespace qor::agent::not_landed {

}  // namespace qor::agent::not_landed
