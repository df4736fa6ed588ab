// What the keystore and secure-connection tests share: the toolkit loaded from the build tree, a
// clock that can stand still, the agent's base data directory in the test root, and key
// databases made and read through the toolkit itself.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agent/security/keystore.h"
#include "agent/security/kpz_api.h"
#include "agent/security/kpz_loader.h"
#include "agent/security/security_limits.h"
#include "agent/security/tests/toolkit_fixture.h"
#include "platform/kpzkit/testing/kpz_test_support.h"

namespace qor::test {

constexpr char kDefaultPassword[] = "quvbarn";
constexpr char kP12Password[] = "p12secret";

// The build's toolkit, with a wall clock that stands still at fixedSeconds and an effective
// user of agentUser when those are set.
class TestToolkit final : public ToolkitAt {
 public:
  TestToolkit() : ToolkitAt(toolkitDir()) {}
  int64_t wallNanos() override {
    return fixedSeconds >= 0 ? fixedSeconds * 1000000000LL : ToolkitAt::wallNanos();
  }
  uid_t effectiveUser() override {
    return agentUser >= 0 ? static_cast<uid_t>(agentUser) : ToolkitAt::effectiveUser();
  }
  int64_t fixedSeconds = -1;
  int64_t agentUser = -1;
};

// Certificates made by make_certs.sh in the test root: a self-signed CA with the given dates
// (YYYYMMDDhhmmssZ), or a self-signed client certificate in a .p12 file (by default valid from
// yesterday for 30 days).
std::string makeCa(const std::string &name, const std::string &subject, const std::string &start,
                   const std::string &end);
std::string makeClientP12(const std::string &name, const std::string &subject,
                          const std::string &start = "", const std::string &end = "");

class KeystoreTest : public ::testing::Test {
 protected:
  // preload: the toolkit's SSL group is loaded for the test (else the code under test loads it).
  explicit KeystoreTest(bool preload = true);
  ~KeystoreTest() override;
  void SetUp() override;

  // The agent base data directory, its keystore directory and files.
  std::string base() const { return root() + "/data"; }
  std::string keydb() const { return base() + "/keydb"; }
  std::string keyDb() const { return keydb() + "/key.kdb"; }
  std::string stash() const { return keydb() + "/key.sth"; }
  std::string certArm() const { return keydb() + "/cert.arm"; }

  // A new key database at path holding the .p12's private certificate under label (and its
  // chain as CA entries) and, optionally, CA certificates from PEM files under given labels.
  void makeDb(const std::string &path, const std::string &password,
              const std::string &p12 = "", const std::string &label = ZYL_CLIENT_CERT_LABEL,
              const std::vector<std::pair<std::string, std::string>> &cas = {});
  // The labels of the database, in its order.
  std::vector<std::string> labels(const std::string &path, const std::string &password);
  // The certificate's DER bytes, and the encrypted private key's, of a label ("" when none).
  std::string certificateOf(const std::string &path, const std::string &password,
                            const std::string &label);
  std::string privateKeyOf(const std::string &path, const std::string &password,
                           const std::string &label);
  // The DER bytes of a PEM certificate file.
  std::string derOf(const std::string &pemFile);
  // A keystore set up the daemon's way with the test root CA as cert.arm; asserts success.
  void setUpKeystoreWithRootCa();

  TestToolkit toolkit_;
  sys::ScopedSystem scoped_;
  bool preload_;
};

}  // namespace qor::test
