// The files the setup tool writes: qoragent.ini as the agent's loader reads it back, the logging
// configuration's link, the marker file, the certificates in the keystore, and the root check.
#include "agent/install/setup_files.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "agent/common/configuration/configuration.h"
#include "agent/common/trace/testing/trace_capture.h"
#include "agent/common/utility/unix/testing/system_variants.h"
#include "agent/install/old_config.h"
#include "agent/install/response_file.h"
#include "sysroot/sysroot.h"
#include "testing/test_root.h"

namespace {

using qor::test::readFile;
using qor::test::writeFile;

// lstat looks at the entry itself and does not follow a link. A missing file gives 0, which
// matches none of the expected modes.
mode_t modeOf(const std::string &path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// readlink returns a length and no terminator, so the string is built from that length. A missing
// entry or one that is not a link gives the empty string.
std::string linkOf(const std::string &path) {
  char target[PATH_MAX];
  ssize_t n = readlink(path.c_str(), target, sizeof target);
  return n < 0 ? "" : std::string(target, static_cast<size_t>(n));
}

class SetupFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    install_ = qor::test::root() + "/opt/agent/";
    data_ = qor::test::root() + "/var/agent/";
    media_ = install_ + "utilities/default/";
    // Both directories are created up front: the first stands for the shipped media, the second is
    // where the configuration file and the link are written.
    qor::test::makeDirs(media_);
    qor::test::makeDirs(qor::sysrootPath("/etc"));
    // This global is set by hand, as the response file has no part in it here. It must turn up
    // again as CONF_PERNITH_COMMON_DIR when the file is read back.
    strcpy(pernith_common_dir, "/var/common");
  }
  // The answers (none by default), the fresh import and the destinations.
  void prepare(const std::string &answers = "") {
    // The order matters: the answers fill the parameters and source paths, the import follows, and
    // setFilesToCopy derives the destinations from those sources. A failed assertion leaves only
    // this helper, so the calling test would go on.
    std::string path = qor::test::root() + "/answers.txt";
    writeFile(path, answers);
    ASSERT_EQ(setParametersNew(install_.c_str(), data_.c_str(), path.c_str()), 0);
    ASSERT_EQ(loadOldConfigurationFile(), IMPORT_DONE);
    ASSERT_EQ(setFilesToCopy(), 1);
  }
  std::string etc(const char *name) { return qor::sysrootPath("/etc/") + name; }
  std::string install_, data_, media_;
};

TEST_F(SetupFilesTest, TheConfigurationFileReadsBackAsTheAgentReadsIt) {
  prepare("server=central.example\nport=9001\nscanGroup=Group B\nuseProxy=y\n"
          "proxyName=proxy.example\nproxyPort=3129\ndsd=y\n");
  // Success is 1 here, whereas writeSignatureFile and copyAgentFilesNew return 0 for it.
  ASSERT_EQ(writeNewConfigurationFiles(), 1);
  // From here on the agent's own configuration code is used, so the test checks that writer and
  // reader agree on key names and format, not merely that some text is in the file.
  ASSERT_EQ(zyl_conf_init("/tmp/zomv"), CONF_OK);
  ASSERT_EQ(loadConfFile(etc("qoragent.ini").c_str(), 0, 3), CONF_OK);
  auto value = [](int key) {
    char buffer[1024];
    return getConfigurationValue(key, buffer, sizeof buffer) == CONF_OK ? std::string(buffer)
                                                                        : "<none>";
  };
  char id[32];
  // The id is not known in advance, so the expected text is made from the global that the writer
  // used.
  zylInt64toA(id, agentID);
  EXPECT_EQ(value(CONF_AGENT_VERSION), "7.2.2.24");
  EXPECT_EQ(value(CONF_AGENTID), id);
  EXPECT_EQ(value(CONF_SERVER), "central.example");
  EXPECT_EQ(value(CONF_PORT), "9001");
  EXPECT_EQ(value(CONF_SCAN_GROUP), "Group B");
  EXPECT_EQ(value(CONF_USE_PROXY), "y");
  EXPECT_EQ(value(CONF_PROXY_PORT), "3129");
  EXPECT_EQ(value(CONF_TRACE_LEVEL), "MIN");
  EXPECT_EQ(value(CONF_MSGLOG_FILES), "4");
  EXPECT_EQ(value(CONF_AGENT_BASE_DIR), install_);
  EXPECT_EQ(value(CONF_AGENT_BASE_DATA_DIR), data_);
  EXPECT_EQ(value(CONF_PERNITH_COMMON_DIR), "/var/common");
  EXPECT_EQ(value(CONF_DSD_ENABLED), "y");
  EXPECT_EQ(value(CONF_DIVISION), "<none>") << "the legacy key is only ever read";
  // The leading line feed restricts the search to keys at the start of a line, so the word may
  // occur inside a value.
  EXPECT_EQ(readFile(etc("qoragent.ini")).find("\ndivision"), std::string::npos);
}

TEST_F(SetupFilesTest, TheLoggingLinkTakesAnyPathAsItIsAndReplacesWhatStoodThere) {
  // The name holds a space, a command substitution, a semicolon and a quote. It must arrive in the
  // link unchanged, which it would not if it were put into a shell command.
  std::string odd = qor::test::root() + "/a b/$(touch pwned);x'.properties";
  prepare("qorlog_properties_path=" + odd + "\n");
  // A regular file in the link's place must give way, and on the second run below the link made by
  // the first must do so too.
  writeFile(etc("qorlog.properties"), "an old regular file");
  ASSERT_EQ(writeNewConfigurationFiles(), 1);
  EXPECT_EQ(linkOf(etc("qorlog.properties")), odd) << "made as asked, even to a missing file";
  EXPECT_NE(access((qor::test::root() + "/pwned").c_str(), F_OK), 0);
  prepare();
  ASSERT_EQ(writeNewConfigurationFiles(), 1);
  EXPECT_EQ(linkOf(etc("qorlog.properties")), media_ + "qorlog.properties");
}

TEST_F(SetupFilesTest, AFailedLinkIsAWarningWhileSomethingStandsThereElseAFailure) {
  prepare();
  qor::sys::FaultSystem faults(qor::sys::posix());
  // Every symlink call fails from the first one on, so another attempt cannot succeed either.
  faults.failFrom(qor::sys::Call::Symlink, 1, EACCES);
  qor::sys::ScopedSystem use(faults);
  {
    // The block ends this capture, so the messages of the second run are collected separately.
    qor::test::TraceCapture trace;
    EXPECT_EQ(writeNewConfigurationFiles(), SETUP_FILES_WRITE_FAILED);
    EXPECT_TRUE(trace.saw("Also the /etc/qorlog.properties link/file does not exist."));
  }
  writeFile(etc("qorlog.properties"), "kept");
  qor::test::TraceCapture trace;
  EXPECT_EQ(writeNewConfigurationFiles(), 1);
  EXPECT_TRUE(trace.saw("but the file/link already exists, continuing"));
  // The old file still has its content although the new link could not be made, so it must not be
  // lost before its replacement exists.
  EXPECT_EQ(readFile(etc("qorlog.properties")), "kept");
}

TEST_F(SetupFilesTest, TheMarkerFileIsFiftySpacesRewrittenOnEveryRun) {
  prepare();
  std::string marker = install_ + "QVXQRX5MAGENT0702.SYS2";
  // The old content is longer than the marker, 80 bytes against 50. Writing without truncating
  // would leave 30 of them behind.
  writeFile(marker, std::string(80, 'x'));
  ASSERT_EQ(writeSignatureFile(), 0);
  EXPECT_EQ(readFile(marker), std::string(50, ' '));
  qor::sys::FaultSystem faults(qor::sys::posix());
  // The fault is set after the good run, so the first close counted is that of the second write.
  // Some errors are reported only at close, and they must not pass as success.
  faults.failNth(qor::sys::Call::Close, 1, EIO);
  qor::sys::ScopedSystem use(faults);
  EXPECT_EQ(writeSignatureFile(), 1) << "a failed close is a failed write";
}

TEST_F(SetupFilesTest, CertificatesGoIntoThePrivateKeystoreAndShippedCopiesAreRemoved) {
  std::string agentCert = media_ + "agent.kdb", serverCert = media_ + "server.arm";
  writeFile(agentCert, "agent key");
  writeFile(serverCert, "server cert");
  // The source can be read by everyone, so the 0600 found later cannot have been copied from it.
  chmod(agentCert.c_str(), 0644);
  prepare("installCertificate=y\ncertificate_path=" + serverCert +
          "\nprivate_certificate_path=" + agentCert + "\n");
  ASSERT_EQ(copyAgentFilesNew(), 0);
  // The two certificates go to different places: the agent's into private, the server's one level
  // higher.
  EXPECT_EQ(readFile(data_ + "keydb/private/agent.kdb"), "agent key");
  EXPECT_EQ(modeOf(data_ + "keydb/private/agent.kdb"), 0600u);
  EXPECT_EQ(readFile(data_ + "keydb/server.arm"), "server cert");
  EXPECT_EQ(modeOf(data_ + "keydb"), 0700u);
  EXPECT_EQ(modeOf(data_ + "keydb/private"), 0700u);
  // Both sources lie in the media directory below the install directory, which is why they are
  // deleted once copied.
  EXPECT_NE(access(agentCert.c_str(), F_OK), 0);
  EXPECT_NE(access(serverCert.c_str(), F_OK), 0);
}

TEST_F(SetupFilesTest, ACertificateOutsideTheMediaOrAlreadyInPlaceIsKept) {
  std::string outside = qor::test::root() + "/home/admin/server.arm";
  writeFile(outside, "server cert");
  prepare("installCertificate=y\ncertificate_path=" + outside + "\n");
  ASSERT_EQ(copyAgentFilesNew(), 0);
  EXPECT_EQ(readFile(data_ + "keydb/server.arm"), "server cert");
  // The copy succeeded, yet the source stays, because it lies outside the media directory.
  EXPECT_EQ(readFile(outside), "server cert");

  // The file placed by the first half now serves as its own source. Source and destination are the
  // same path, where a plain copy could truncate the file before reading it.
  std::string inPlace = data_ + "keydb/server.arm";
  prepare("installCertificate=y\ncertificate_path=" + inPlace + "\n");
  ASSERT_EQ(copyAgentFilesNew(), 0);
  EXPECT_EQ(readFile(inPlace), "server cert") << "neither copied over itself nor deleted";
}

TEST_F(SetupFilesTest, ACertificateThatCannotBePlacedFails) {
  qor::test::TraceCapture trace;
  prepare("installCertificate=y\ncertificate_path=" + media_ + "gone.arm\n");
  // The name is written straight into the table, past the check of the answers. Without a
  // directory part no destination can be formed: setFilesToCopy still returns 1 but leaves the
  // entry empty, and the failure comes with the copy.
  strcpy(inst_srcfiles[qor::setup::kServerCertEntry], "bare.arm");  // no directory part
  ASSERT_EQ(setFilesToCopy(), 1);
  EXPECT_STREQ(inst_destfiles[qor::setup::kServerCertEntry], "");
  EXPECT_EQ(copyAgentFilesNew(), SETUP_FILES_COPY_FAILED);
  // This path has a directory, so a destination is formed, and the copy fails because the source
  // file is missing.
  strcpy(inst_srcfiles[qor::setup::kServerCertEntry], (media_ + "gone.arm").c_str());
  ASSERT_EQ(setFilesToCopy(), 1);
  EXPECT_EQ(copyAgentFilesNew(), SETUP_FILES_COPY_FAILED);
  EXPECT_TRUE(trace.saw("Error copying file %s to %s"));
}

TEST_F(SetupFilesTest, OnlyTheRealRootIsAnAdministrator) {
  EXPECT_EQ(isUserAdmin(), getuid() == 0 ? 1 : 0);
  // This is the situation of a set-user-ID program: started by user 1000 but running with root's
  // rights. The real user decides, so the answer is no.
  struct NotRoot : qor::sys::Forwarding {
    using Forwarding::Forwarding;
    uid_t realUser() override { return 1000; }
    uid_t effectiveUser() override { return 0; }
  } notRoot(qor::sys::posix());
  qor::sys::ScopedSystem use(notRoot);
  EXPECT_EQ(isUserAdmin(), 0);
}

}  // namespace
