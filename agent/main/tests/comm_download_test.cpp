// Signed downloads through the facade: a file is kept only with a valid 64-byte signature, a
// certificate file comes without one, and a file of hvqtmp is copied.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "agent/common/utility/agent_globals.h"
#include "agent/main/comm_facade.h"
#include "agent/main/tests/agent_world.h"
#include "testing/test_root.h"

namespace qor::test {
namespace {

const char kCase[] = R"({"files": {
  "/d/good.bin": {"text": "good payload"},
  "/d/short.bin": {"text": "short", "sign2": "short"},
  "/d/long.bin": {"text": "long", "sign2": "long"},
  "/d/corrupt.bin": {"text": "corrupt", "sign2": "corrupt"},
  "/d/unsigned.bin": {"text": "unsigned", "sign2": "none"},
  "/d/client.kdb": {"text": "certificate"},
  "/d/run.sh": {"text": "#!/bin/sh\n"}
}})";

class SignedFileTest : public testing::Test {
 protected:
  SignedFileTest() : world_(kCase, true, options()) {}
  // The server needs the signing key to make signatures the agent accepts; the sign2 entries of
  // the list ask for a damaged one or for none.
  static StandInOptions options() {
    StandInOptions o;
    o.signKey = QOR_TEST_SIGNING_KEY;
    return o;
  }
  // Fetches the uri into the temporary directory; the result and the path it names.
  int fetch(const std::string &uri, std::string *path, int source = ZYL_FILE_FROM_SERVER) {
    ServerInfo server{};
    snprintf(server.host, sizeof server.host, "127.0.0.1");
    snprintf(server.uri, sizeof server.uri, "%s", uri.c_str());
    server.httpPort = static_cast<uint16_t>(world_.server().port());
    server.securityLevel = 0;
    char destination[1024];
    // The ending slash names a directory. The call writes the full path of the file back into the
    // same buffer, which is why it also gets the size.
    snprintf(destination, sizeof destination, "%s/", dir_.c_str());
    int rc = zylGetSignedFile(&server, destination, sizeof destination, source);
    *path = destination;
    return rc;
  }
  bool exists(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
  }
  AgentWorld world_;
  // Declared after world_ because members are initialised in that order, so tempDir is copied once
  // the world is set up.
  std::string dir_ = tempDir;
};

TEST_F(SignedFileTest, OnlyAValidSignatureKeepsTheFile) {
  std::string path;
  ASSERT_EQ(fetch("/d/good.bin", &path), 0);
  EXPECT_EQ(path, dir_ + "/good.bin");
  EXPECT_EQ(readFile(path), "good payload");
  EXPECT_FALSE(exists(path + ".sign2")) << "the signature file goes once checked";
  for (const char *bad : {"short", "long", "corrupt", "unsigned"}) {
    SCOPED_TRACE(bad);
    std::string uri = std::string("/d/") + bad + ".bin";
    EXPECT_EQ(fetch(uri, &path), 2);
    EXPECT_FALSE(exists(dir_ + "/" + bad + ".bin"));
    EXPECT_FALSE(exists(dir_ + "/" + bad + ".bin.sign2"));
  }
}

TEST_F(SignedFileTest, OnlyCertificatesComeWithoutASignature) {
  std::string path;
  // The S before the path is no part of the name: the server lists /d/client.kdb. The same prefix
  // does not help run.sh below, which is refused.
  ASSERT_EQ(fetch("S/d/client.kdb", &path), 0);
  EXPECT_EQ(readFile(dir_ + "/client.kdb"), "certificate");
  struct stat st;
  ASSERT_EQ(stat((dir_ + "/client.kdb").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0111, 0u) << "never executable";
  EXPECT_TRUE(world_.scan().trace().saw("Certificate file: no signature file needed."));
  EXPECT_EQ(fetch("S/d/run.sh", &path), 2);
  EXPECT_FALSE(exists(dir_ + "/run.sh"));
  std::vector<RecordedRequest> requests = world_.server().requests();
  // The first head line names the requested path. No request mentions run.sh, so it was refused
  // before any download.
  for (const RecordedRequest &r : requests) EXPECT_EQ(r.head[0].find("run.sh"), std::string::npos);
}

TEST_F(SignedFileTest, TemporaryDirectorySourceAndUnknownSources) {
  // Only the file itself is put there, without a signature, and the copy still succeeds.
  writeFile(std::string(baseDir) + "/hvqtmp/local.bin", "local");
  std::string path;
  EXPECT_EQ(fetch("/local.bin", &path, ZYL_FILE_FROM_TEMP_DIR), 0);
  EXPECT_EQ(readFile(dir_ + "/local.bin"), "local");
  EXPECT_EQ(fetch("/missing.bin", &path, ZYL_FILE_FROM_TEMP_DIR), 2);
  // The server does hold a valid good.bin, so the unknown source 3 alone causes this failure.
  EXPECT_EQ(fetch("/d/good.bin", &path, 3), 2);
  EXPECT_TRUE(world_.scan().trace().saw("source of files not supported"));
}

}  // namespace
}  // namespace qor::test
