// keystore_writer BASE_DIR TOOLKIT_DIR CA1 CA2 SOURCE_KDB SOURCE_PASSWORD: writes the agent
// keystore of BASE_DIR in every way the agent does, over and over, until it is killed; a test
// kills it at random moments and checks what is left. LD_LIBRARY_PATH must name the toolkit's
// library directory. Exit status 1 when a step fails.
#include <stdio.h>
#include <string.h>

#include <string>

#include "agent/security/key_database.h"
#include "agent/security/keystore.h"
#include "agent/security/kpz_loader.h"
#include "agent/security/security_limits.h"

namespace {

bool copyFile(const char *from, const char *to) {
  FILE *in = fopen(from, "rb");
  std::string temporary = std::string(to) + ".part";
  FILE *out = fopen(temporary.c_str(), "wb");
  char buffer[4096];
  size_t n;
  bool ok = in != nullptr && out != nullptr;
  while (ok && (n = fread(buffer, 1, sizeof buffer, in)) > 0) ok = fwrite(buffer, 1, n, out) == n;
  if (in != nullptr) fclose(in);
  if (out != nullptr) ok = fclose(out) == 0 && ok;
  return ok && rename(temporary.c_str(), to) == 0;
}

// Deletes the newest CA label (when there is one: a certificate already stored under another
// label is not stored again), so that the next cert.arm is stored again.
bool dropNewestCa() {
  KeyDatabase *db = newZenTabs(zyl_keyRingFile, zyl_keyRingPasswd);
  char label[qor::security::kLabelSize];
  bool ok = db != nullptr && db->zyl_ztbOpenDb(&db->context) == 0;
  int newest = ok ? zyl_ztbGetMostRecentLabel(db->context.handle, label) : -1;
  ok = newest == -2 || (newest == 0 && db->zyl_ztbDeleteKey(&db->context, label) == 0);
  closeZenTabs(db);
  return ok;
}

bool replaceClientCertificate(const char *source, const char *password) {
  int present = 0;
  zyl_int64 id = 0;
  char organization[qor::security::kCertNameSize];
  int32_t start = 0, end = 0;
  if (extractClientCertificateInfo(&present, &id, organization, sizeof organization, &start,
                                   &end) != 0 ||
      backupKeystore() != 0)
    return false;
  if (present && removeClientCertificate() != 0) return false;
  if (importClientCertificate(source, password) != 0) {
    restoreKeystore();
    return false;
  }
  removeBackup();
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 7) {
    fputs("usage: keystore_writer BASE_DIR TOOLKIT_DIR CA1 CA2 SOURCE_KDB SOURCE_PASSWORD\n", stderr);
    return 2;
  }
  char version[qor::security::kKpzVersionSize];
  if (loadKpzkit(argv[2], version, sizeof version) != 0) return 1;
  const std::string certArm = std::string(argv[1]) + "/keydb/cert.arm";
  for (unsigned long cycle = 0;; ++cycle) {
    const char *ca = cycle % 2 == 0 ? argv[3] : argv[4];
    const char *step = "cert.arm";
    bool ok = copyFile(ca, certArm.c_str()) && (step = "set-up", setupKeystore(argv[1]) == 0) &&
              (step = "drop CA", dropNewestCa()) &&
              (step = "client certificate", replaceClientCertificate(argv[5], argv[6])) &&
              (step = "backup", backupKeystore() == 0);
    if (ok) restoreKeystore();
    if (!ok) {
      fprintf(stderr, "cycle %lu: %s failed\n", cycle, step);
      return 1;
    }
    printf("cycle %lu\n", cycle);
    fflush(stdout);
  }
}
