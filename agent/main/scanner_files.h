// The scanner's configuration and catalogue files as the agent keeps them, and the path helpers
// around them.
#pragma once

// Removes every trailing '/' and '\' of the path in place.
void stripOsSepChar(char *path);
