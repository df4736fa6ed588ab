// Built-in default texts of the agent's message catalogue "qoragt" (entry 0 its name, entry n message n of set 2).
#include "agent/common/utility/qoragt.h"

const char *const qoragt[QORAGT_TABLE_SIZE] = {
    "qoragt",
    /*   1 */ "XEBOL001I Agent started successfully.\n",
    /*   2 */ "XEBOL002E - Error %1$d occurred while attempting to start %2$s.\n",
    /*   3 */ "XEBOL003I Agent has been stopped successfully.\n",
    /*   4 */ "XEBOL004E - The agent cannot be stopped.\n",
    /*   5 */ "XEBOL005W - The agent is already installed.\n",
    /*   6 */ "XEBOL006W - %1$s is already running.\n",
    /*   7 */ "XEBOL007W - %1$s is not running and cannot be stopped.\n",
    /*   8 */ "XEBOL008W - The agent is not installed and cannot be removed\n",
    /*   9 */ "\n%1$s version %2$s - Build %3$s\n\n",
    /*  10 */ "Usage: \"%1$s [option]\" where the option may be:\n\t-v : Print agent version\n\t-p : Perform agent plugin to the server\n\t-s : Perform inventory scan\n\t-i : Install agent service\n\t-r : Remove agent service\n\t-set <property_name> <property_value> : Set or modify properties in agent configuration file\n\t-reload : Reload agent configuration file\n\t-impcert <filename.kdb> <cms_password>: Import agent certificate to the keystore\n\t-sslreload : Reload security configuration\n\t-capture : Assemble the trace and message logs in the Pernith Common Directory\n\t-clone : Prepare the agent to be cloned together with the operating system image for serial deployment\n\t-cmds : Display the most important information about the schedule of the commands\n",
    /*  11 */ "unused000",
    /*  12 */ "\t-g : Start agent service\n\t-e : Stop agent service\n",
    /*  13 */ "To start the agent service, use the service controller of the operating system.\nTo stop the agent service, use the service controller of the operating system.\n",
    /*  14 */ "XEBOL010I The command has successfully executed.\n",
    /*  15 */ "XEBOL011E - The command cannot be executed.\n",
    /*  16 */ "XEBOL012W - The command cannot be run because the agent is not running or is just starting.\n",
    /*  17 */ "XEBOL013W - The command cannot be run because the agent is still processing another command.\n",
    /*  18 */ "XEBOL014E - The command cannot be run.\n",
    /*  19 */ "XEBOL015E - The command cannot be run.\n",
    /*  20 */ "XEBOL016E - An error occurred starting the agent.\n",
    /*  21 */ "XEBOL028E An error occurred deleting the agent service.\n",
    /*  22 */ "XEBOL017E An error occurred creating the agent service.\n",
    /*  23 */ "XEBOL019E The command is not supported on this platform.\n",
    /*  24 */ "XEBOL020E An error occurred scheduling the command.\n",
    /*  25 */ "XEBOL021I The command has been successfully scheduled.\n",
    /*  26 */ "XEBOL022I",  // id only: no text of its own yet
    /*  27 */ "XEBOL023E An error occurred loading the agent configuration file: qoragent.ini.\n",
    /*  28 */ "XEBOL024E An error occurred loading the logger configuration file: qorlog.properties.\n",
    /*  29 */ "XEBOL026W The configuration file reloaded but some parameters are not valid and have been replaced by default values.\n",
    /*  30 */ "XEBOL027W The configuration file is corrupt.\n",
    /*  31 */ "XEBOL029W The agent has been successfully installed but cannot start. Prerequisites that are needed for the Kpzkit software that manages secure data communications (SSL) are missing.\n",
    /*  32 */ "XEBOL030E An error occurred during the initialization of the OXA component. The agent did not start.\n",
    /*  33 */ "XEBOL031I The first failure data capture (FFDC) has been requested and completed successfully. Output data is located in '%s' directory.",
    /*  34 */ "XEBOL032E The import failed because the certificate agent ID is different from the agent ID in the agent configuration.\n",
    /*  35 */ "XEBOL033E The certificate has been imported but the SSL configuration cannot reload.",
    /*  36 */ "XEBOL034E The import failed bacause the certificate organization name is different from the organization name in the agent configuration.\n",
    /*  37 */ "XEBOL035E The import failed.\n",
    /*  38 */ "unused001",
    /*  39 */ "XEBOL036E The private certificate import failed.\n",
    /*  40 */ "XEBOL037E The import failed because the system time is out of the validity range of the certificate.\n",
    /*  41 */ "XEBOL038E The import failed.\n",
    /*  42 */ "XEBOL039E The import failed because the extraction of the certificate failed.\n",
    /*  43 */ "XEBOL040E The import was successful, but the input file cannot be removed.\n",
    /*  44 */ "XEBOL041W The certificate import failed because an equal or more recent certificate already exists.",
    /*  45 */ "XEBOL042E The agent could not connect to the server because the date and time settings are not aligned.",
    /*  46 */ "XEBOL043E The agent could not connect to the server because of internal problems.",
    /*  47 */ "XEBOL044E The import command failed because the specified input file cannot be found.",
    /*  48 */ "XEBOL045E The import command has failed.",
    /*  49 */ "XEBOL046E The export command has failed.",
    /*  50 */ "XEBOL047E The export command failed.",
    /*  51 */ "XEBOL032I The catalog file has been successfully imported.",
    /*  52 */ "XEBOL033I The catalog file has been successfully exported.",
    /*  53 */ "XEBOL048E The catalog file has not been imported because the specified file is not valid.",
    /*  54 */ "XEBOL049E The software inventory scan did not complete.",
    /*  55 */ "XEBOL050E The hardware scan did not complete.",
    /*  56 */ "XEBOL051E The scan failed while performing the agent plugin.",
    /*  57 */ "XEBOL052E The scan failed while performing the agent data upload.",
    /*  58 */ "XEBOL053E The command cannot run because the agent is busy performing another activity.",
    /*  59 */ "XEBOL054E The parameter you are attempting to change does not exist in the agent configuration file.",
    /*  60 */ "XEBOL055E The parameter you are attempting to change is not reloadable.",
    /*  61 */ "XEBOL056E The value that you specified for the parameter is not valid.",
    /*  62 */ "XEBOL057E The certificate was not imported because at least one certificate in the chain that guarantees its authenticity has expired.\n",
    /*  63 */ "XEBOL058E The agent could not be started because of a problem with Windows Management Instrumentation (WMI).\n",
    /*  64 */ "XEBOL059W The agent configuration has been successfully changed but the agent could not plug into the server.",
    /*  65 */ "XEBOL060I",  // id only: no text of its own yet
    /*  66 */ "XEBOL061W This option is not valid when plain communication is used.\n",
    /*  67 */ "XEBOL062E Agent could not be started because of not consistent capacity values.\n",
    /*  68 */ "XEBOL063E Command could not be executed because migration is in progress. Please retry after migration is finished.\n",
    /*  69 */ "XEBOL064E",  // id only: no text of its own yet
    /*  70 */ "XEBOL065E Not matching double quotes were found for key. %1$s. This is an error.\n",
    /*  71 */ "XEBOL066I",  // id only: no text of its own yet
    /*  72 */ "XEBOL067E",  // id only: no text of its own yet
    /*  73 */ "XEBOL068E",  // id only: no text of its own yet
    /*  74 */ "XEBOL069E The agent configuration file, qoragent.ini, could not be written to the temporary installation directory.",
    /*  75 */ "XEBOL070E Copying of the agent file from the temporary installation directory to the destination directory has failed.",
    /*  76 */ "XEBOL071E",  // id only: no text of its own yet
    /*  77 */ "XEBOL072E The agent failed to start for one of the following reasons:\n-An invalid character was specified for the organization or scan group name.\n-Inconsistent hardware capacity values were discovered or specified during startup.\n-The agent binary is not present on disk or can not be launched.\nFor additional reasons for start failures see Agent operation.",
    /*  78 */ "XEBOL073E",  // id only: no text of its own yet
    /*  79 */ "XEBOL074E Agent installation failed because you do not have sufficient privileges to install the agent.",
    /*  80 */ "XEBOL075E",  // id only: no text of its own yet
    /*  81 */ "XEBOL076E Writing the agent signature file to the agent installation folder has failed. Check the agent installation folder and ensure that:\n-You have write access to the folder.\n-Files are unlocked.\n-There is sufficient space on the disk.",
    /*  82 */ "XEBOL077E",  // id only: no text of its own yet
    /*  83 */ "XEBOL078E",  // id only: no text of its own yet
    /*  84 */ "XEBOL079E",  // id only: no text of its own yet
    /*  85 */ "XEBOL080E",  // id only: no text of its own yet
    /*  86 */ "XEBOL081E",  // id only: no text of its own yet
    /*  87 */ "XEBOL082E",  // id only: no text of its own yet
    /*  88 */ "XEBOL083E",  // id only: no text of its own yet
    /*  89 */ "XEBOL084E",  // id only: no text of its own yet
    /*  90 */ "XEBOL085E An error occurred while parsing agent installation parameters.",
    /*  91 */ "XEBOL086E",  // id only: no text of its own yet
    /*  92 */ "XEBOL087E",  // id only: no text of its own yet
    /*  93 */ "XEBOL088E",  // id only: no text of its own yet
    /*  94 */ "XEBOL089E",  // id only: no text of its own yet
    /*  95 */ "XEBOL090E",  // id only: no text of its own yet
    /*  96 */ "XEBOL091E",  // id only: no text of its own yet
    /*  97 */ "XEBOL092E",  // id only: no text of its own yet
    /*  98 */ "XEBOL093E",  // id only: no text of its own yet
    /*  99 */ "XEBOL094E",  // id only: no text of its own yet
    /* 100 */ "XEBOL095E",  // id only: no text of its own yet
    /* 101 */ "XEBOL096E",  // id only: no text of its own yet
    /* 102 */ "XEBOL097E",  // id only: no text of its own yet
    /* 103 */ "XEBOL098E",  // id only: no text of its own yet
    /* 104 */ "XEBOL099E Installing of the Oxandrel (OXA) infrastructure element QBK has failed.",
    /* 105 */ "XEBOL100E",  // id only: no text of its own yet
    /* 106 */ "XEBOL101E",  // id only: no text of its own yet
    /* 107 */ "XEBOL102E",  // id only: no text of its own yet
    /* 108 */ "XEBOL103I The hardware scan was executed successfully but results were not uploaded because inventory scan was running.",
    /* 109 */ "XEBOL104W",  // id only: no text of its own yet
    /* 110 */ "XEBOL105E",  // id only: no text of its own yet
    /* 111 */ "Usage: \"%1$s install_path [data_path [response_file]]\"",
    /* 112 */ "Next execution time      \t%1$s\nLast successful execution\t%2$s\nLast failed execution    \t%3$s",
    /* 113 */ "Period (seconds)         \t%1$d\n",
    /* 114 */ "Period (days)            \t%1$d\n",
    /* 115 */ "Period (weeks)           \t%1$d\n",
    /* 116 */ "Period (months)          \t%1$d\n",
    /* 117 */ "XEBOL111I The installed agent is in the most current version.",
    /* 118 */ "XEBOL112I The agent update will start in a few seconds.",
    /* 119 */ "XEBOL113E The agent was not recognized on the server.",
    /* 120 */ "Check Connection Status",
    /* 121 */ "Plug In",
    /* 122 */ "Certificate Polling",
    /* 123 */ "Download Parameters",
    /* 124 */ "Software Inventory Scan",
    /* 125 */ "Hardware Scan",
    /* 126 */ "Hardware Inventory Scan",
    /* 127 */ "Upload Data",
    /* 128 */ "Reset Cache",
    /* 129 */ "Use Snapshot",
    /* 130 */ "Use Report",
    /* 131 */ "Self Update",
    /* 132 */ "unused002",
    /* 133 */ "unused003",
    /* 134 */ "Software inventory and usage agent\nLicensed material - all rights reserved.\n",
};
