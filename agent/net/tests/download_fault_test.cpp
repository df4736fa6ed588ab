// File downloads from a misbehaving server: the exact result of each, and nothing on disk but a
// whole file under the name the URL gives.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>

#include "agent/net/http/service_exec.h"
#include "agent/net/services.h"
#include "agent/net/tests/http_test_support.h"

namespace {

using qor::test::ServerStandIn;

struct DownloadCase {
  const char *name;
  const char *uri;
  const char *reply;    // the GET's reply object
  int rc;               // retrieveFile's result
  const char *file;     // the one file expected below the directory ("" none, "HOSTPORT")
  const char *content;  // of that file
};

// Every file below dir, as paths relative to it.
std::set<std::string> filesBelow(const std::string &dir) {
  std::set<std::string> out;
  for (const auto &e : std::filesystem::recursive_directory_iterator(dir))
    if (!e.is_directory()) out.insert(std::filesystem::relative(e.path(), dir).string());
  return out;
}

class DownloadFaultTest : public ::testing::TestWithParam<DownloadCase> {};

TEST_P(DownloadFaultTest, ResultAndWhatIsLeftOnDisk) {
  qor::test::TraceCapture capture;
  const DownloadCase &d = GetParam();
  ServerStandIn server(std::string(R"({"exchanges": [{"match": {"target": ")") + d.uri +
                       R"("}, "reply": )" + d.reply + R"(}],
      "files": {"/f/data.bin": {"text": "0123456789"}}})");
  ASSERT_TRUE(server.running());
  qor::test::ServiceLayer layer(server.port());
  // The files land one level below the directory that is checked, so a name that climbs out
  // shows.
  std::string checked = qor::test::root() + "/dl";
  std::string dir = checked + "/in/";
  qor::test::makeDirs(dir);
  qor::test::UrlPtr url = qor::test::urlTo(server.port(), d.uri);
  char path[1024];
  snprintf(path, sizeof path, "%s", dir.c_str());
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(retrieveFile(url.get(), nullptr, path, sizeof path, 10, 1), d.rc);
  // No answer waits for the socket's time limit, however the server keeps the connection.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  std::string file = d.file;
  if (file == "HOSTPORT") file = "127.0.0.1" + std::to_string(server.port());
  std::set<std::string> expected;
  if (!file.empty()) expected.insert("in/" + file);
  EXPECT_EQ(filesBelow(checked), expected);
  if (!file.empty()) {
    EXPECT_EQ(qor::test::readFile(dir + file), d.content);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Server, DownloadFaultTest,
    ::testing::Values(
        DownloadCase{"whole", "/f/data.bin", R"({"file": "/f/data.bin"})", XVT_OK, "data.bin",
                     "0123456789"},
        DownloadCase{"identity_coding", "/f/data.bin",
                     R"({"file": "/f/data.bin", "headers": [["Transfer-Encoding", "identity"]]})",
                     XVT_OK, "data.bin", "0123456789"},
        // Its framing would be taken for the file's bytes.
        DownloadCase{"chunked", "/f/data.bin",
                     R"({"headers": [["Transfer-Encoding", "chunked"]], "content_length": false,
                         "body": "a\r\n0123456789\r\n0\r\n\r\n"})",
                     XVT_DATA_FORMAT_ERROR, "", ""},
        DownloadCase{"shorter_than_its_length", "/f/data.bin",
                     R"({"file": "/f/data.bin", "content_length": 20})", XVT_HTTP_ERROR, "", ""},
        DownloadCase{"longer_than_its_length", "/f/data.bin",
                     R"({"file": "/f/data.bin", "content_length": 4})", XVT_HTTP_ERROR, "", ""},
        DownloadCase{"negative_length", "/f/data.bin",
                     R"({"file": "/f/data.bin", "content_length": -10})", XVT_DATA_FORMAT_ERROR,
                     "", ""},
        DownloadCase{"length_beyond_64_bits", "/f/data.bin",
                     R"({"file": "/f/data.bin", "content_length": "99999999999999999999"})",
                     XVT_DATA_FORMAT_ERROR, "", ""},
        // 2^32 + 10: cut to 32 bits it would be the body's own length.
        DownloadCase{"length_beyond_32_bits", "/f/data.bin",
                     R"({"file": "/f/data.bin", "content_length": 4294967306})", XVT_HTTP_ERROR,
                     "", ""},
        DownloadCase{"connection_kept_open", "/f/data.bin",
                     R"({"file": "/f/data.bin", "hold_after": true})", XVT_OK, "data.bin",
                     "0123456789"},
        DownloadCase{"not_found", "/f/data.bin", R"({"status": 404, "body": "gone"})",
                     XVT_HTTP_ERROR, "", ""},
        DownloadCase{"name_of_the_last_segment", "/a/b/file.xml", R"({"body": "x"})", XVT_OK,
                     "file.xml", "x"},
        DownloadCase{"name_of_a_top_level_uri", "/top.xml", R"({"body": "t"})", XVT_OK,
                     "top.xml", "t"},
        DownloadCase{"one_letter_named_by_host", "/a/x", R"({"body": "1"})", XVT_OK, "HOSTPORT",
                     "1"},
        DownloadCase{"dot_dot_named_by_host", "/a/..", R"({"body": "2"})", XVT_OK, "HOSTPORT",
                     "2"},
        DownloadCase{"hidden_named_by_host", "/a/.profile", R"({"body": "3"})", XVT_OK,
                     "HOSTPORT", "3"}),
    [](const auto &info) { return std::string(info.param.name); });

}  // namespace
