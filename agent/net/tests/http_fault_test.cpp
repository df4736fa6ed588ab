// A misbehaving server against the agent's HTTP client, over plain HTTP and TLS: broken heads,
// bodies cut short, silence, and redirections the client must follow or refuse.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <tuple>

#include "agent/common/utility/prop_list.h"
#include "agent/net/http/service_exec.h"
#include "agent/net/services.h"
#include "agent/net/tests/http_test_support.h"
#include "agent/net/tests/transport_fixture.h"
#include "agent/security/kpz_environment.h"

namespace {

using qor::test::ServerStandIn;
using qor::test::ServiceLayer;
using qor::test::Transport;
using qor::test::TransportTest;

// Head lines past the line ceiling.
const std::string kLongStatusLine =
    R"({"status_line": "HTTP/1.0 200 )" + std::string(kNetLineMax, 'r') + "\"}";
// The value alone is kNetLineMax characters, so the line with its "X-Long: " in front is past the
// ceiling whatever that constant is. The case table keeps a c_str() of this string, which stays
// valid because the string lives as long as the program.
const std::string kLongHeaderLine =
    R"({"headers": [["X-Long", ")" + std::string(kNetLineMax, 'v') + "\"]]}";

struct FaultCase {
  const char *name;
  const char *reply;  // the exchange's reply object
  // This tells how the exchange went, not what the server said: "remote_error" answers 1,-1,0 and
  // still expects XVT_OK.
  int rc;             // executeService's result for a Ping
};

// The parameter is a case paired with a transport, so the parameter interface is added here by
// hand, beside the fixture the transport-only tests share.
class PingFaultTest : public qor::test::TransportFixture,
                      public ::testing::WithParamInterface<std::tuple<FaultCase, Transport>> {
 protected:
  // GoogleTest runs the constructor before SetUp, so the transport is already chosen when the
  // fixture's set-up starts.
  PingFaultTest() { transport = std::get<1>(GetParam()); }
};

TEST_P(PingFaultTest, Result) {
  qor::test::TraceCapture capture;
  const FaultCase &fault = std::get<0>(GetParam());
  // The exchange has no "match", so the case's reply is not tied to a method or target.
  ServerStandIn server(std::string(R"({"exchanges": [{"reply": )") + fault.reply + "}]}",
                       options());
  ServiceLayer layer(port(server), "/zomv/servlet", protocol());
  ServiceResult result{};
  auto start = std::chrono::steady_clock::now();
  // The last argument is the time limit. With a limit of 1, silent_server has to run into it and
  // still return within the 4 s checked below.
  EXPECT_EQ(executeService(nullptr, nullptr, SERVICE_PING, nullptr, nullptr, nullptr, &result, 1),
            fault.rc);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
}

INSTANTIATE_TEST_SUITE_P(
    Server, PingFaultTest,
    ::testing::Combine(::testing::Values(
        FaultCase{"no_reason", R"({"status_line": "HTTP/1.0 200"})", XVT_DATA_FORMAT_ERROR},
        FaultCase{"empty_reason", R"({"status_line": "HTTP/1.0 200 "})", XVT_DATA_FORMAT_ERROR},
        FaultCase{"status_not_a_number", R"({"status_line": "HTTP/1.0 abc OK"})",
                  XVT_DATA_FORMAT_ERROR},
        FaultCase{"not_found", R"({"status": 404, "body": "gone"})", XVT_HTTP_ERROR},
        FaultCase{"continue_status", R"({"status": 100})", XVT_HTTP_ERROR},
        FaultCase{"twenty_headers", R"({"filler_headers": 19})", XVT_OK},
        FaultCase{"twenty_one_headers", R"({"filler_headers": 20})", XVT_DATA_FORMAT_ERROR},
        FaultCase{"header_without_colon", R"({"headers": ["no colon here", ["X-A", ""]]})",
                  XVT_OK},
        FaultCase{"long_header_value", R"({"headers": [["X-Long", "01234567890123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890123456789"]]})",
                  XVT_OK},
        FaultCase{"remote_error", R"({"control": "1,-1,0:unknown agent"})", XVT_OK},
        FaultCase{"control_cut", R"({"body": "<response:0,0,0:O", "content_length": false})",
                  XVT_DATA_FORMAT_ERROR},
        FaultCase{"body_shorter_than_its_length",
                  R"({"body": "<response:0,0,0:OK>", "content_length": 100})",
                  XVT_DATA_FORMAT_ERROR},
        FaultCase{"length_not_a_number", R"({"content_length": "12a"})", XVT_DATA_FORMAT_ERROR},
        FaultCase{"closed_in_the_head", R"({"close_after": 10})", XVT_IO_ERROR},
        FaultCase{"no_reply_at_all", R"({"close_after": 0})", XVT_IO_ERROR},
        FaultCase{"garbage", R"({"garbage": 3000, "seed": 3})", XVT_IO_ERROR},
        FaultCase{"silent_server", R"({"hold": true})", XVT_IO_ERROR},
        FaultCase{"silent_after_head",
                  R"({"body": "<response:0,0,0:OK>", "content_length": false, "close_after": 40, "hold_after": true})",
                  XVT_DATA_FORMAT_ERROR},
        FaultCase{"trickled_byte_by_byte", R"({"trickle": {"bytes": 1, "interval_ms": 1}})",
                  XVT_OK},
        FaultCase{"late_but_within_the_limit", R"({"delay_ms": 300})", XVT_OK},
        FaultCase{"negative_length", R"({"content_length": -21})", XVT_DATA_FORMAT_ERROR},
        FaultCase{"length_beyond_64_bits", R"({"content_length": "99999999999999999999"})",
                  XVT_DATA_FORMAT_ERROR},
        // 2^32 + 19: cut to 32 bits it would be the body's own length.
        FaultCase{"length_beyond_32_bits",
                  R"({"control_crlf": false, "content_length": 4294967315})",
                  XVT_DATA_FORMAT_ERROR},
        FaultCase{"bytes_beyond_its_length",
                  R"({"body": "<response:0,0,0:OK>\r\nmore", "content_length": 19})",
                  XVT_DATA_FORMAT_ERROR},
        FaultCase{"chunked",
                  R"({"headers": [["Transfer-Encoding", "chunked"]], "content_length": false,
                      "body": "15\r\n<response:0,0,0:OK>\r\n\r\n0\r\n\r\n"})",
                  XVT_DATA_FORMAT_ERROR},
        FaultCase{"status_line_of_64_kib", kLongStatusLine.c_str(), XVT_DATA_FORMAT_ERROR},
        FaultCase{"header_line_of_64_kib", kLongHeaderLine.c_str(), XVT_DATA_FORMAT_ERROR},
        FaultCase{"nul_in_the_status_line", R"({"status_line": "HTTP/1.0 200 O\u0000K"})",
                  XVT_DATA_FORMAT_ERROR},
        FaultCase{"nul_in_the_control_line", R"({"control": "0,0,0:O\u0000K"})",
                  XVT_DATA_FORMAT_ERROR}),
                       qor::test::plainAndTls()),
    [](const auto &info) {
      // The transport is part of the name because every case runs once per transport and
      // GoogleTest needs unique names.
      return std::string(std::get<0>(info.param).name) + "_" +
             qor::test::transportName(std::get<1>(info.param));
    });

using HttpFaultTest = TransportTest;

// The file is 3 << 20 = 3145728 bytes, which the server takes in 48 reads of 65536 with 2 ms
// between them. That is about 0.1 s of waiting, far below the limit of 5 given to the call, so a
// slow reader alone must not make the upload fail.
TEST_P(HttpFaultTest, ServerThatReadsTheUploadSlowly) {
  qor::test::TraceCapture capture;
  std::string big = qor::test::root() + "/big.gz";
  qor::test::writeFile(big, std::string(3 << 20, 'u'));
  // The path is pasted into the JSON unescaped, so the test root must not contain a quote or a
  // backslash.
  ServerStandIn server(R"({"exchanges": [{"expect": {"parts": [{"path": ")" + big + R"("}]},
      "reply": {"read_slowly": {"bytes": 65536, "interval_ms": 2}}}]})", options());
  ServiceLayer layer(port(server), "/zomv/servlet", protocol());
  List *files = createList(sizeof(UploadFileEntry));
  // The braces zero whatever the lines below do not set. Each snprintf cuts at its array's size,
  // so a test root too long for e.path would name a different file.
  UploadFileEntry e{};
  snprintf(e.path, sizeof e.path, "%s", big.c_str());
  snprintf(e.fileName, sizeof e.fileName, "big.gz");
  snprintf(e.contentType, sizeof e.contentType, "application/octet-stream");
  snprintf(e.partName, sizeof e.partName, "HW Scan");
  ASSERT_EQ(append(files, &e), 0);
  ServiceResult result{};
  // The list goes in twice: as the fourth argument, where Download File passes its properties, and
  // as the fifth. It still belongs to the test afterwards, which deletes it.
  EXPECT_EQ(executeService(nullptr, nullptr, SERVICE_UPLOAD_DATA, files, files, nullptr, &result,
                           5),
            XVT_OK);
  deleteList(files);
  ASSERT_TRUE(server.waitForRequests(1));
  EXPECT_TRUE(server.request(0).ok()) << server.request(0).verdict[0];
  expectCarriedAsAsked(server.request(0));
}

// A server that keeps the connection open although asked to close it: the reply ends at its
// Content-Length, not at the socket's time limit.
TEST_P(HttpFaultTest, ReplyKeptOpenEndsAtItsLength) {
  qor::test::TraceCapture capture;
  // Without the CRLF the body is just the 19 bytes of "<response:0,0,0:OK>", so no line end tells
  // the client to stop. Only the Content-Length can, as the connection stays open.
  ServerStandIn server(R"({"exchanges": [{"reply": {"control_crlf": false, "hold_after": true}}]})",
                       options());
  ServiceLayer layer(port(server), "/zomv/servlet", protocol());
  ServiceResult result{};
  auto start = std::chrono::steady_clock::now();
  // The limit of 10 is well above the 3 s checked below, so a client that waited for the
  // connection to close could not pass.
  EXPECT_EQ(executeService(nullptr, nullptr, SERVICE_PING, nullptr, nullptr, nullptr, &result, 10),
            XVT_OK);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  EXPECT_STREQ(result.text, "OK");
}

// Over TLS the address without its brackets is what the server's certificate must name.
TEST_P(HttpFaultTest, HostHeaderOfAnIpv6Server) {
  qor::test::TraceCapture capture;
  ServerStandIn server(
      forTransport(R"({"exchanges": [{"expect": {"has_headers": ["Host: [::1]:{p}"]}}]})"),
      options());
  ServiceLayer layer(port(server), "/zomv/servlet", protocol());
  // This URL is passed to the call and takes the place of the layer's default, which points to
  // 127.0.0.1. The host is given bare; the client has to add the brackets in the Host header
  // itself.
  qor::test::UrlPtr url = qor::test::urlTo(port(server), "/zomv/servlet", protocol(), "::1");
  ServiceResult result{};
  ASSERT_EQ(executeService(url.get(), nullptr, SERVICE_PING, nullptr, nullptr, nullptr, &result, 5),
            XVT_OK);
  ASSERT_TRUE(server.waitForRequests(1));
  EXPECT_TRUE(server.request(0).ok()) << server.request(0).verdict[0];
  expectCarriedAsAsked(server.request(0));
}

INSTANTIATE_TEST_SUITE_P(Transports, HttpFaultTest, qor::test::plainAndTls(),
                         qor::test::transportParamName);

// Redirections of a Plugin call: where the reply is fetched from and what it gives.
struct RedirectCase {
  const char *name;
  const char *reply;   // of the POST
  const char *file;    // expected local file below the download directory, "" for none
  // It covers the whole call, both the POST and the fetch from the Location.
  int rc;
};

class RedirectTest : public qor::test::TransportFixture,
                     public ::testing::WithParamInterface<std::tuple<RedirectCase, Transport>> {
 protected:
  // Set here for the same reason as in PingFaultTest: the fixture's set-up needs to know the
  // transport.
  RedirectTest() { transport = std::get<1>(GetParam()); }
};

// In the replies "{scheme}" and "{p}" stand for the transport's scheme and port.
TEST_P(RedirectTest, Result) {
  qor::test::TraceCapture capture;
  const RedirectCase &redirect = std::get<0>(GetParam());
  // Each file holds a control line, because the client reads the Plugin reply from the file it
  // fetched. "/again" redirects to a file that exists, so redirect_again would succeed if a second
  // redirection were followed; its XVT_HTTP_ERROR shows that one hop is the limit.
  ServerStandIn server(forTransport(std::string(R"({"exchanges": [{"match": {"method": "POST"},
      "reply": )") + redirect.reply + R"(},
      {"match": {"target": "/again"}, "reply": {"location": "{scheme}://{host}:{p}/files/r.txt"}}],
    "files": {"/files/r.txt": {"text": "<response:0,0,0:from the file>\r\n"},
              "/": {"text": "<response:0,0,0:root>\r\n"},
              "/a/.hidden": {"text": "<response:0,0,0:hidden>\r\n"}}})"),
                       options());
  ServiceLayer layer(port(server), "/zomv/servlet", protocol());
  ServiceResult result{};
  EXPECT_EQ(executeService(nullptr, nullptr, SERVICE_PLUGIN, nullptr, nullptr, nullptr, &result, 5),
            redirect.rc);
  // With an empty name the case ends at the result code.
  std::string file = redirect.file;
  if (!file.empty()) {
    std::string path = layer.downloadDir() + file;
    // Host and port are joined without a separator: port 8443 would give "127.0.0.18443".
    if (file == "HOSTPORT") path = layer.downloadDir() + "127.0.0.1" + std::to_string(port(server));
    EXPECT_EQ(access(path.c_str(), F_OK), 0) << path;
    EXPECT_EQ(result.ok, 1);
    EXPECT_STREQ(result.path, "");  // emptied by the control line read from the file
  }
}

// A Location must be an absolute URL with a path, so relative and no_path fail although the server
// has the file. longer_than_its_slot points to the same r.txt as found, but its value does not fit
// the header's slot and is refused rather than followed in a shortened form. In
// hidden_name_refused it is the name that is refused, not the download: "/a/.hidden" is fetched
// and stored under host and port, as is "/", which has no last segment to take a name from.
INSTANTIATE_TEST_SUITE_P(
    Plugin, RedirectTest,
    ::testing::Combine(::testing::Values(
        RedirectCase{"found", R"({"location": "{scheme}://{host}:{p}/files/r.txt"})", "r.txt",
                     XVT_OK},
        RedirectCase{"moved", R"({"status": 301, "location": "{scheme}://{host}:{p}/files/r.txt"})",
                     "r.txt", XVT_OK},
        RedirectCase{"ipv6", R"({"location": "{scheme}://[::1]:{p}/files/r.txt"})", "r.txt",
                     XVT_OK},
        RedirectCase{"no_location", R"({"status": 302, "body": ""})", "", XVT_HTTP_ERROR},
        RedirectCase{"relative", R"({"location": "/files/r.txt"})", "", XVT_HTTP_ERROR},
        RedirectCase{"no_path", R"({"location": "{scheme}://{host}:{p}"})", "", XVT_HTTP_ERROR},
        RedirectCase{"bad_port", R"({"location": "{scheme}://{host}:8x/files/r.txt"})", "",
                     XVT_HTTP_ERROR},
        RedirectCase{"ipv6_unclosed", R"({"location": "{scheme}://[::1:{p}/files/r.txt"})", "",
                     XVT_HTTP_ERROR},
        RedirectCase{"redirect_again", R"({"location": "{scheme}://{host}:{p}/again"})", "",
                     XVT_HTTP_ERROR},
        RedirectCase{"file_missing", R"({"location": "{scheme}://{host}:{p}/files/none"})", "",
                     XVT_HTTP_ERROR},
        RedirectCase{"longer_than_its_slot",
                     R"({"location": "{scheme}://{host}:{p}/files/r.txt?0123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890123456789"})",
                     "", XVT_HTTP_ERROR},
        RedirectCase{"root_named_by_host", R"({"location": "{scheme}://{host}:{p}/"})", "HOSTPORT",
                     XVT_OK},
        RedirectCase{"hidden_name_refused", R"({"location": "{scheme}://{host}:{p}/a/.hidden"})",
                     "HOSTPORT", XVT_OK}),
                       qor::test::plainAndTls()),
    [](const auto &info) {
      return std::string(std::get<0>(info.param).name) + "_" +
             qor::test::transportName(std::get<1>(info.param));
    });

// A Location that is no URL as it stands is refused before anything is fetched: a blank or a
// control character in it (a lone LF or CR stays in a header's value) would change the request
// that goes out. The values are JSON text for the stand-in.
TEST(HostileLocationTest, NothingIsFetched) {
  // The list includes a trailing LF and a trailing blank: these are not trimmed off to make the
  // URL acceptable.
  for (const char *location :
       {R"(http://{host}:{port}/files/r.txt HTTP/1.0\nX-Injected: 1)",
        R"(http://{host}:{port}/files/r.txt\rX-Injected: 1)",
        R"(http://{host}:{port}/files/r.txt\n)", R"(http://{host}:{port}/files/r.txt )",
        R"(http://{host}:{port}/files/r\t.txt)", R"(http://{host}:{port}/files/r\u0001.txt)",
        R"(http://{host}:{port}/files/r\u007f.txt)"}) {
    SCOPED_TRACE(location);
    // Capture, server and layer are made anew for each location, so the request count below starts
    // from zero every time. They end in reverse order, the layer before its server.
    qor::test::TraceCapture capture;
    ServerStandIn server(std::string(R"({"exchanges": [{"match": {"method": "POST"},
        "reply": {"location": ")") + location + R"("}}],
      "files": {"/files/r.txt": {"text": "<response:0,0,0:from the file>\r\n"}}})");
    ServiceLayer layer(server.port());
    ServiceResult result{};
    EXPECT_EQ(executeService(nullptr, nullptr, SERVICE_PLUGIN, nullptr, nullptr, nullptr, &result,
                             5),
              XVT_HTTP_ERROR);
    // The server is stopped before counting, so no late request can change the number. The one
    // request expected is the POST itself.
    EXPECT_EQ(server.stop(), 0);
    EXPECT_EQ(server.requestCount(), 1u);
    EXPECT_EQ(access((layer.downloadDir() + "r.txt").c_str(), F_OK), -1);
  }
}

// A reply fetched over TLS is never fetched again in clear; the other way is an upgrade.
using TlsRedirectTest = qor::test::SecureTest;

TEST_F(TlsRedirectTest, FromHttpsToHttpIsRefusedEndToEnd) {
  ASSERT_EQ(bringUp(), KPZKIT_WORKING);
  ServerStandIn server(R"({"exchanges": [
      {"match": {"service": 2}, "reply": {"location": "http://{host}:{port}/files/r.txt"}},
      {"match": {"service": 1}, "reply": {"location": "https://{host}:{tls_port}/files/r.txt"}}],
    "files": {"/files/r.txt": {"text": "<response:0,0,0:from the file>\r\n"}}})",
                       qor::test::tlsStandIn());
  ServiceResult result{};
  {
    // The block ends the first layer, whose destructor closes the services, before the second
    // layer initialises them for the plain port.
    qor::test::TraceCapture capture;
    ServiceLayer layer(server.tlsPort(), "/zomv/servlet", URL_HTTPS);
    EXPECT_EQ(executeService(nullptr, nullptr, SERVICE_PLUGIN, nullptr, nullptr, nullptr, &result,
                             5),
              XVT_HTTP_ERROR);
    // XVT_HTTP_ERROR is the result of many other failures too, so the trace is checked for the
    // actual reason.
    EXPECT_TRUE(capture.saw("from HTTPS to plain HTTP"));
  }
  ServiceLayer layer(server.port(), "/zomv/servlet", URL_HTTP);
  EXPECT_EQ(executeService(nullptr, nullptr, SERVICE_PING, nullptr, nullptr, nullptr, &result, 5),
            XVT_OK);
  // This text exists only in the file, so the redirection was really followed.
  EXPECT_STREQ(result.text, "from the file");
  ASSERT_TRUE(server.waitForRequests(3));
  EXPECT_EQ(server.stop(), 0);
  std::vector<std::string> calls;
  // Request line and transport together give the whole sequence. The second entry is the plain
  // POST, which shows that no GET followed the refused redirection.
  for (const auto &r : server.requests())
    calls.push_back(r.head[0] + (r.summary.find(" tls=") != std::string::npos ? " over TLS" : ""));
  EXPECT_EQ(calls, (std::vector<std::string>{"POST /zomv/servlet HTTP/1.0 over TLS",
                                             "POST /zomv/servlet HTTP/1.0",
                                             "GET /files/r.txt HTTP/1.0 over TLS"}));
}


// Download File answered with a redirection: the extension rule and a download cut short.
class DownloadRedirectTest : public TransportTest {
 protected:
  // Runs one Download File call against the server and returns its result. The reply list is
  // created before the call, so the caller has to delete it on failure as well. The service's
  // result stays in result_.
  int download(ServerStandIn &server, PropList **reply) {
    // Assignment alone would build the new layer first and destroy the old one after it, and the
    // old destructor would then close the services just initialised.
    layer_.reset();  // its end clears the defaults
    layer_ = std::make_unique<ServiceLayer>(port(server), "/zomv/servlet", protocol());
    PropList *request = createList(sizeof(PropEntry));
    // The first pair spells out its type because the bare braces after it cannot be deduced. File
    // type 5 selects the "catalog_" prefix, and with version 5.0 the local name becomes
    // "catalog_5.0" plus an extension.
    for (auto [n, v] : {std::pair<const char *, std::string>{"FileVersion", "5.0"},
                        {"FileHash", "9"}, {"fileType", "5"}, {"fileDestinationPath", dir_}})
      EXPECT_EQ(addPropToList(&request, n, v.c_str()), 0);
    *reply = createList(sizeof(PropEntry));
    int rc = executeService(nullptr, nullptr, SERVICE_DOWNLOAD_FILE, request, nullptr, *reply,
                            &result_, 5);
    deletePropList(request);
    return rc;
  }
  // Declared before layer_ and so destroyed after it: what the layer traces while closing is still
  // captured.
  qor::test::TraceCapture capture_;
  // The directory is only named here; each test creates it before it calls download().
  std::string dir_ = qor::test::root() + "/scanner";
  // Kept beyond download(), so it ends with the next call or with the fixture, after the test
  // body's server is gone.
  std::unique_ptr<ServiceLayer> layer_;
  ServiceResult result_{};
};

// The extension is taken from the last dot of the last segment, at most three letters after it:
// "a.tar.gz" gives ".gz" and "x.jsonl" gives ".jso". "payload" has none and falls back to ".gz".
// The second and third rounds therefore share one local name, and the third has to replace the
// file the second left.
TEST_P(DownloadRedirectTest, ExtensionComesFromTheLocation) {
  qor::test::makeDirs(dir_);
  for (auto [location, name] : {std::pair<std::string, std::string>{"/cat/catalog.zip",
                                                                    "catalog_5.0.zip"},
                                {"/cat/payload", "catalog_5.0.gz"},
                                {"/cat/a.tar.gz", "catalog_5.0.gz"},
                                {"/cat/x.jsonl", "catalog_5.0.jso"}}) {
    SCOPED_TRACE(location);
    // Version and hash come with the POST's reply and equal those requested; the file's bytes come
    // from the Location.
    ServerStandIn server(forTransport(R"({"exchanges": [{"match": {"method": "POST"}, "reply": {
        "location": "{scheme}://{host}:{p})" + location + R"(",
        "headers": [["FileVersion", "5.0"], ["FileHash", "9"]]}}],
      "files": {")" + location + R"(": {"text": "PK\u0003\u0004 bytes"}}})"),
                         options());
    PropList *reply;
    ASSERT_EQ(download(server, &reply), XVT_OK);
    std::string path = dir_ + "/" + name;
    EXPECT_STREQ(result_.path, path.c_str());
    EXPECT_EQ(result_.ok, 1);
    // The blank after \x04 matters: a C++ hex escape runs on over hex digits, and the "b" of
    // "bytes" would be one.
    EXPECT_EQ(qor::test::readFile(path), "PK\x03\x04 bytes");
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    // The destination path is an input of the call and must not turn up among the reply's
    // properties.
    EXPECT_EQ(getPropValueNoTrace(reply, "fileDestinationPath"), nullptr);
    deletePropList(reply);
  }
}

// The GET breaks off after 80 bytes although the file has 5000. A download cut short gives
// XVT_HTTP_ERROR, whereas a Ping reply cut short gives XVT_DATA_FORMAT_ERROR.
TEST_P(DownloadRedirectTest, CutDownloadLeavesNoFile) {
  qor::test::makeDirs(dir_);
  ServerStandIn server(forTransport(R"({"exchanges": [
      {"match": {"method": "POST"}, "reply": {"location": "{scheme}://{host}:{p}/cat/c.zip",
                                               "headers": [["FileVersion", "5.0"], ["FileHash", "9"]]}},
      {"match": {"method": "GET"}, "reply": {"file": "/cat/c.zip", "close_after": 80}}],
    "files": {"/cat/c.zip": {"size": 5000}}})"),
                       options());
  PropList *reply;
  EXPECT_EQ(download(server, &reply), XVT_HTTP_ERROR);
  deletePropList(reply);
  EXPECT_NE(access((dir_ + "/catalog_5.0.zip").c_str(), F_OK), 0);
  // A partly written file must not stay under the ".part" name either.
  EXPECT_NE(access((dir_ + "/catalog_5.0.zip.part").c_str(), F_OK), 0);
  // The text is searched for with its %d in place, so the capture is compared with the message's
  // format and not with a particular error number.
  EXPECT_TRUE(capture_.saw("ERROR - Getting Http content, error %d"));
}

INSTANTIATE_TEST_SUITE_P(Transports, DownloadRedirectTest, qor::test::plainAndTls(),
                         qor::test::transportParamName);

}  // namespace
