// oxaconfig: finishes an installation or update of the scanner package that an outside
// installer made.
#include "scanner/config/config_run.h"

int main(int argc, char **argv) { return oxaconfig::runConfigurator(argc, argv); }
