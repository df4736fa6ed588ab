// The setup tool qorsetup.
#include "agent/install/qorsetup.h"

int main(int argc, char **argv) { return qorsetupMain(argc, argv); }
