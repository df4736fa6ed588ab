// kpzkm: creates and fills key databases of the toolkit for operators and test fixtures.
//
//   kpzkm create -db FILE -pw SOURCE [-stash]
//   kpzkm add-ca -db FILE -pw SOURCE -label LABEL -file BASE64_CERT
//   kpzkm import -db FILE -pw SOURCE -p12 FILE -p12pw SOURCE -label LABEL
//   kpzkm list   -db FILE -pw SOURCE
//   kpzkm stash  -db FILE -pw SOURCE
//
// A password SOURCE is env:VARIABLE, file:PATH (its first line), stdin (its first line) or stash
// (the database's stash file): never the password itself, which every process listing would show.
// Exit status: 0 done, 1 the operation failed, 2 wrong usage.
#include <kpzkit/kpzkm.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <string>

#include "platform/kpzkit/src/unix/file_io.h"
#include "platform/kpzkit/src/common/stash.h"
#include "platform/kpzkit/src/kpzkit_limits.h"

namespace {

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// Returns the usage exit status so that callers can print the text and leave in one statement.
int usage() {
  fputs("usage: kpzkm create -db FILE -pw SOURCE [-stash]\n"
        "       kpzkm add-ca -db FILE -pw SOURCE -label LABEL -file BASE64_CERT\n"
        "       kpzkm import -db FILE -pw SOURCE -p12 FILE -p12pw SOURCE -label LABEL\n"
        "       kpzkm list -db FILE -pw SOURCE\n"
        "       kpzkm stash -db FILE -pw SOURCE\n"
        "SOURCE: env:VARIABLE, file:PATH, stdin or stash\n",
        stderr);
  return kExitUsage;
}

// Text without a newline is taken whole. One carriage return at the end is dropped as well, so a
// file with the line "pw\r\n" gives "pw".
std::string firstLine(const std::string &text) {
  std::string line = text.substr(0, text.find('\n'));
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// Resolves a SOURCE into out. False means an unknown form, an unset variable, an unreadable file,
// end of input, an unusable stash or, for the first three forms, an empty password. The prefixes
// are tested at position 0 only, so "file:env:x" names the file "env:x".
bool readPassword(const std::string &source, const std::string &db, kpz::SecretBytes &out) {
  std::string text;
  if (source.rfind("env:", 0) == 0) {
    const char *value = getenv(source.c_str() + 4);
    if (value == nullptr) return false;
    text = value;
  } else if (source.rfind("file:", 0) == 0) {
    std::vector<unsigned char> bytes;
    if (kpz::readWholeFile(source.substr(5), kpz::kMaxStashFileBytes, bytes) != kpz::ReadResult::Ok)
      return false;
    text = firstLine(std::string(bytes.begin(), bytes.end()));
    // OPENSSL_cleanse is used because a plain memset on a buffer that is not read again may be
    // optimised away.
    OPENSSL_cleanse(bytes.data(), bytes.size());
  } else if (source == "stdin") {
    // Two bytes beyond the longest password leave room for the newline and the terminating NUL
    // that fgets stores.
    char line[KPZKM_PASSWORD_MAX + 2] = "";
    if (fgets(line, sizeof line, stdin) == nullptr) return false;
    text = firstLine(line);
    OPENSSL_cleanse(line, sizeof line);
  } else if (source == "stash") {
    // The stash belongs to the database, so its path is derived from db. This branch fills out
    // directly and skips the shared ending below.
    return kpz::readStash(kpz::stashPathFor(db), out) == kpz::StashResult::Ok;
  } else {
    return false;
  }
  out.assign(text.data(), text.size());
  OPENSSL_cleanse(text.data(), text.size());
  return !out.empty();
}

// Gives back the exit status, so a caller can report and set its result in one step; the library's
// own code appears only in the message.
int failed(const char *what, int code) {
  fprintf(stderr, "kpzkm: %s failed with code %d\n", what, code);
  return kExitFailed;
}

struct Options {
  std::map<std::string, std::string> values;
  bool stash = false;
  // Null means the option was not given, while an option given as "" yields a pointer to an empty
  // string. The pointer refers into the map and stays valid as long as that entry exists.
  const std::string *get(const char *name) const {
    auto it = values.find(name);
    return it == values.end() ? nullptr : &it->second;
  }
};

// Starts at 2 because argv[1] is the command. Names are not checked here: an unknown one is stored
// and simply never looked up, and a repeated one keeps its last value. A stray word, or a name at
// the end without a value, makes it return false.
bool parseOptions(int argc, char **argv, Options &options) {
  for (int i = 2; i < argc; ++i) {
    std::string name = argv[i];
    if (name == "-stash") {
      options.stash = true;
    } else if (name.size() > 1 && name[0] == '-' && i + 1 < argc) {
      // Takes the next word whatever it looks like and steps over it: "-label -stash" sets label
      // to "-stash" and does not switch on stashing.
      options.values[name.substr(1)] = argv[++i];
    } else {
      return false;
    }
  }
  return true;
}

// Expects run to have checked that -db is present, since the pointer is used unchecked. Returns 0
// or an exit status already reported. The temporary SecretText lives until the end of the full
// statement, so its c_str() is valid throughout the call.
int openDb(const Options &o, kpz::SecretBytes &password, KPZKM_DB_HANDLE &db) {
  int rc = KPZKM_OpenKeyDb(o.get("db")->c_str(), kpz::SecretText(password).c_str(), &db);
  return rc == KPZKM_OK ? 0 : failed("opening the key database", rc);
}

// Both common options are checked and the password is read before the command is chosen. Later
// usage errors return directly, which is fine because each is found before a database is opened.
int run(const std::string &command, const Options &o) {
  const std::string *dbPath = o.get("db");
  const std::string *pwSource = o.get("pw");
  if (dbPath == nullptr || pwSource == nullptr) return usage();
  kpz::SecretBytes password;
  if (!readPassword(*pwSource, *dbPath, password)) {
    fputs("kpzkm: no password from the given source\n", stderr);
    return kExitFailed;
  }
  kpz::SecretText pass(password);
  KPZKM_DB_HANDLE db = nullptr;
  int status = 0;
  if (command == "create") {
    int rc = KPZKM_CreateNewKeyDb(dbPath->c_str(), pass.c_str(), 0, &db);
    if (rc != KPZKM_OK) return failed("creating the key database", rc);
    // rc is assigned only if -stash was given, because && stops earlier otherwise. When stashing
    // fails the new database remains, and only the exit status tells of the failure.
    if (o.stash && (rc = KPZKM_StashKeyDbPwd(dbPath->c_str(), pass.c_str())) != KPZKM_OK)
      status = failed("stashing the password", rc);
  } else if (command == "stash") {
    // Opening the database first proves the password: if it does not open, no stash file is
    // written.
    if ((status = openDb(o, password, db)) == 0) {
      int rc = KPZKM_StashKeyDbPwd(dbPath->c_str(), pass.c_str());
      if (rc != KPZKM_OK) status = failed("stashing the password", rc);
    }
  } else if (command == "list") {
    KPZKM_LABEL_LIST *labels = nullptr;
    if ((status = openDb(o, password, db)) == 0) {
      int rc = KPZKM_GetKeyDbLabelList(db, &labels);
      if (rc != KPZKM_OK) status = failed("listing the labels", rc);
      for (KPZKM_LABEL_LIST *l = labels; l != nullptr; l = l->next) {
        KPZKM_KEY_ITEM *item = nullptr;
        // The && keeps item from being read unless the lookup succeeded. An entry is "personal"
        // when it has a private key; the rest are printed as "ca".
        bool personal = KPZKM_GetKeyItemByLabel(db, l->label, &item) == KPZKM_OK &&
                        item->privateKey != nullptr;
        KPZKM_FreeKeyItem(item);
        printf("%s\t%s\n", l->label, personal ? "personal" : "ca");
      }
      KPZKM_FreeLabelList(labels);
    }
  } else if (command == "add-ca") {
    const std::string *label = o.get("label"), *file = o.get("file");
    if (label == nullptr || file == nullptr) return usage();
    if ((status = openDb(o, password, db)) == 0) {
      unsigned char *der = nullptr;
      int length = 0;
      int rc = KPZKM_Base64DecodeFileToBuf(file->c_str(), &der, &length);
      // Stores only what was decoded successfully; rc then holds the first failure of the two
      // steps. The buffer is released on both paths.
      if (rc == KPZKM_OK) rc = KPZKM_StoreCACert(db, der, length, label->c_str());
      KPZKM_Free(der);
      if (rc != KPZKM_OK) status = failed("adding the CA certificate", rc);
    }
  } else if (command == "import") {
    const std::string *label = o.get("label"), *p12 = o.get("p12"), *p12Source = o.get("p12pw");
    if (label == nullptr || p12 == nullptr || p12Source == nullptr) return usage();
    kpz::SecretBytes p12Password;
    // The database password was read earlier, so with stdin for both sources it is the first line
    // and this one the second. The source "stash" means the database's stash file here too.
    if (!readPassword(*p12Source, *dbPath, p12Password)) {
      fputs("kpzkm: no PKCS #12 password from the given source\n", stderr);
      return kExitFailed;
    }
    if ((status = openDb(o, password, db)) == 0) {
      int rc = KPZKM_ImportKeys(db, p12->c_str(), kpz::SecretText(p12Password).c_str(), label->c_str());
      if (rc != KPZKM_OK) status = failed("importing the PKCS #12 file", rc);
    }
  } else {
    return usage();
  }
  // Reached after success and after failures inside a command alike; db is still null if opening
  // it did not succeed.
  KPZKM_CloseKeyDb(&db);
  return status;
}

}  // namespace

int main(int argc, char **argv) {
  Options options;
  // Wrong usage is settled before the library is started, so a mistyped option does not depend on
  // the library's state.
  if (argc < 2 || !parseOptions(argc, argv, options)) return usage();
  if (KPZKM_Init() != KPZKM_OK) return failed("starting the library", KPZKM_ERR_INTERNAL);
  return run(argv[1], options);
}
