// The test programs of the child-process layer run like the daemon: every thread blocks all
// signals, and one listener thread takes SIGCHLD with sigwait and runs the SIGCHLD work.
#pragma once

namespace qor::test {

// Number of SIGCHLD rounds the listener has run.
int sigchldRounds();

}  // namespace qor::test
