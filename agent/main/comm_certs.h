// What the registration commands ask of the certificate import: the import of a client
// certificate from a key database file into the agent keystore, and the switch of the running
// daemon to it.
#pragma once

// 0 imported (source removed), 9 imported (source kept); -1 internal error; 1 source unreadable,
// 2 organization, 3 agent id, 4 import failed, 6 no client certificate, 7 wrong password,
// 8 outside its validity, 10 not newer than the keystore's, 12 an expired chain certificate.
int impCert(const char *file, const char *password);
// 0 done; 1 keystore certificate unreadable; 5 reload failed; 6 no client certificate; 21
// security level 0; -1 configuration or settings not updated.
int reloadConfiguration(void);
