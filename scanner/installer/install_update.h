// The update of a registered installation in place: the upgrade of an older release with the
// merge of its properties, or only the exploiter's registration.
#pragma once

#include <string>

namespace oxa {

class Installer;
struct OxaIni;

// The keys every upgraded config/Oxa.properties must have, with the defaults appended for those
// it lacks; {NULL, NULL} ends the table.
struct OxaPropertiesRow {
  const char *key;
  const char *defaultValue;
};
extern const OxaPropertiesRow OxaPropertiesUpdate[];

// Updates the installation that existing describes with the package of incoming (whose
// exploiters field holds the exploiter id). An older release (or a forced update) is stopped,
// replaced and merged: the old properties directory and every file rewritten in place are kept
// for the rollback. *restart tells the caller to enable the scanners again once the transaction
// is committed or rolled back. 0, or the first failing step's status (7: not stopped).
[[nodiscard]] int updateExistingInstallation(Installer &installer, OxaIni &existing,
                                             const OxaIni &incoming, const std::string &indexPath,
                                             bool disableScanners, bool *restart);

}  // namespace oxa
