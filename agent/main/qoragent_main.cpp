// The qoragent program: the agent daemon and its command line in one.
#include "agent/main/service.h"

int main(int argc, char **argv) { return agentMain(argc, argv); }
