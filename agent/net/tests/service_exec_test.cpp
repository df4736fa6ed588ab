// Every service the agent uses, end to end against the server stand-in over plain HTTP, TLS and
// TLS with client authentication: the exact request head and lines, the reply taken into the
// reply records, and the upload body byte for byte.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "agent/common/utility/prop_list.h"
#include "agent/net/http/service_exec.h"
#include "agent/net/service_io.h"
#include "agent/net/services.h"
#include "agent/net/tests/http_test_support.h"
#include "agent/net/tests/transport_fixture.h"

namespace {

using qor::test::commonLinesJson;
using qor::test::ServerStandIn;
using qor::test::ServiceLayer;

// The head every service request sends, with its Service header and the lines in between; the
// Host names the port pattern.
std::string expectedHead(const std::string &port, int service, const std::string &extra = "",
                         const std::string &type = "text/plain") {
  return R"(["POST /zomv/servlet HTTP/1.0", "Host: 127.0.0.1:)" + port + R"(",
    "User-Agent: QOR Agent http/lib1.0", "Connection: close", "Pragma: no-cache",
    "Cache-Control: no-cache", "Accept-Charset: UTF-8", "Content-Type: )" + type + R"(",
    "SubjectType: ZYLAgent", "XVTVersion: 7.2.2", "Service: )" + std::to_string(service) + "\", " +
         extra + R"("SubjectID: agenthost", "Content-Length: {digits}"])";
}

// Adding takes the address of the list pointer, so the pointer is returned after the last add. The
// caller owns the list and frees it with deletePropList.
PropList *props(std::initializer_list<std::pair<const char *, const char *>> entries) {
  PropList *list = createList(sizeof(PropEntry));
  for (const auto &e : entries) EXPECT_EQ(addPropToList(&list, e.first, e.second), 0);
  return list;
}

// Turns an absent property into "(none)", which keeps it apart from an empty one and avoids
// building a string from null.
std::string value(PropList *list, const char *name) {
  const char *v = getPropValueNoTrace(list, name);
  return v == nullptr ? "(none)" : v;
}

// Runs each case over the transport given as its parameter. The helpers take port, protocol and
// identity from that transport, so a case body stays the same for all of them.
class ServiceExecTest : public qor::test::TransportTest {
 protected:
  std::string head(int service, const std::string &extra = "",
                   const std::string &type = "text/plain") const {
    return expectedHead(portPattern(), service, extra, type);
  }
  // The text is a run of JSON elements without brackets, so a case can put further lines after it
  // in the same array.
  std::string commonLines() const { return commonLinesJson(identity()); }
  std::unique_ptr<ServiceLayer> layerFor(const ServerStandIn &server) const {
    return std::make_unique<ServiceLayer>(port(server), "/zomv/servlet", protocol(), identity());
  }
  // Checks in both directions: each recorded request met its expectation and used the asked
  // transport, and no scripted exchange was left over. It stops the server, so it belongs at the
  // end of a case. A failed ASSERT leaves this helper, not the calling test.
  void expectAllOk(ServerStandIn &server, size_t requests) {
    ASSERT_TRUE(server.waitForRequests(requests));
    for (const auto &r : server.requests()) {
      EXPECT_TRUE(r.ok()) << r.summary << "\n" << r.verdict[0];
      expectCarriedAsAsked(r);
    }
    EXPECT_EQ(server.stop(), 0);
    EXPECT_TRUE(server.unusedExchanges().empty());
  }
  qor::test::TraceCapture capture;
  ServiceResult result{};
};

TEST_P(ServiceExecTest, PingSendsTheCommonLinesOnly) {
  // The reply's control line comes without a line end and must still be parsed. Its value,
  // 1718600000123, does not fit in 32 bits, so a narrower field would fail the check below.
  ServerStandIn server(R"({"exchanges": [{"expect": {"head": )" + head(1) +
                       R"(, "lines": [)" + commonLines() + R"(, "<request:ok>"]},
      "reply": {"control": "0,0,1718600000123:OK", "control_crlf": false}}]})", options());
  auto layer = layerFor(server);
  ASSERT_TRUE(layer->ok);
  ASSERT_EQ(executeService(nullptr, nullptr, SERVICE_PING, nullptr, nullptr, nullptr, &result, 5),
            XVT_OK);
  EXPECT_EQ(result.ok, 1);
  EXPECT_EQ(result.code, 0);
  EXPECT_EQ(result.value, 1718600000123);
  EXPECT_STREQ(result.text, "OK");
  expectAllOk(server, 1);
}

// Line feeds and bars are escaped before sending: "a\nb|c" goes out as "a&lf;b&vbar;c". A raw line
// feed would split the parameter into two request lines.
TEST_P(ServiceExecTest, PluginSendsItsParametersEscaped) {
  ServerStandIn server(R"({"exchanges": [{"expect": {"head": )" + head(2) +
                       R"(, "lines": [)" + commonLines() + R"(, "agentVersion=7.2.2.24",
      "userdata1=a&lf;b&vbar;c", "<request:ok>"]},
      "reply": {"control": "0,1,0:new agent plugin"}}]})", options());
  auto layer = layerFor(server);
  PropList *request = props({{"agentVersion", "7.2.2.24"}, {"userdata1", "a\nb|c"}});
  ASSERT_EQ(executeService(nullptr, nullptr, SERVICE_PLUGIN, request, nullptr, nullptr, &result, 5),
            XVT_OK);
  deletePropList(request);
  // XVT_OK says that the exchange worked; the server's own answer, here 1, is kept apart in
  // result.code.
  EXPECT_EQ(result.code, 1);
  EXPECT_STREQ(result.text, "new agent plugin");
  expectAllOk(server, 1);
}

TEST_P(ServiceExecTest, DownloadParametersFillsTheReplyListInOrder) {
  // The second value contains a bar itself and must come back whole.
  ServerStandIn server(R"({"exchanges": [{"expect": {"head": )" + head(8) + R"(},
      "reply": {"params": [["pingPeriod", "600"], ["serverGUID", "g|1&lt;"]]}}]})", options());
  auto layer = layerFor(server);
  PropList *reply = createList(sizeof(PropEntry));
  ASSERT_EQ(executeService(nullptr, nullptr, SERVICE_DOWNLOAD_PARAMETERS, nullptr, nullptr, reply,
                           &result, 5),
            XVT_OK);
  EXPECT_EQ(entries(reply), 2);
  EXPECT_EQ(value(reply, "pingPeriod"), "600");
  EXPECT_EQ(value(reply, "serverGUID"), "g|1&lt;");  // reply parameters are not decoded
  deletePropList(reply);
  expectAllOk(server, 1);
}

// Makes two calls with one request list: the first reply brings files and a response file, the
// second a bare control line with a negative code.
TEST_P(ServiceExecTest, SelfUpdateWithFilesAndBare) {
  ServerStandIn server(R"({"exchanges": [
    {"expect": {"head": )" + head(12) +
                       R"(, "has_lines": ["agentVersion=7.2.2.24", "forceUpdate=1"]},
     "reply": {"selfupdate": {"args": "-r \"r.txt\"", "files": ["installagent", "agent.tar"],
               "response_file": "r.txt", "response_text": ""}}},
    {"reply": {"control": "0,-5,0:no new agent"}}]})", options());
  auto layer = layerFor(server);
  PropList *request = props({{"agentVersion", "7.2.2.24"}, {"forceUpdate", "1"}});
  SelfUpdateReply reply{};
  // The caller creates the file list with the fixed name size before the call and deletes it
  // afterwards.
  reply.files = createList(kSelfUpdateFileNameSize);
  // This service takes the address of the request list, where the plugin and download services
  // take the list itself.
  ASSERT_EQ(executeService(nullptr, nullptr, SERVICE_SELF_UPDATE, &request, nullptr, &reply,
                           &result, 5),
            XVT_OK);
  EXPECT_STREQ(reply.firstLine, "-r \"r.txt\"");
  ASSERT_EQ(entries(reply.files), 2);
  // A null position asks for the first element, so this also checks that the files keep the
  // reply's order.
  EXPECT_STREQ(static_cast<char *>(getNext(reply.files, nullptr)), "installagent");
  EXPECT_STREQ(reply.responseFileName, "r.txt");
  EXPECT_STREQ(reply.responseFileText, "");
  EXPECT_EQ(result.code, 0);

  SelfUpdateReply bare{};
  bare.files = createList(kSelfUpdateFileNameSize);
  ASSERT_EQ(executeService(nullptr, nullptr, SERVICE_SELF_UPDATE, &request, nullptr, &bare,
                           &result, 5),
            XVT_OK);
  // A refusal by the server is still XVT_OK. The code -5 is parsed out, the whole control line is
  // kept, and firstLine stays empty as no arguments came.
  EXPECT_EQ(result.code, -5);
  EXPECT_STREQ(bare.controlLine, "<response:0,-5,0:no new agent>");
  EXPECT_STREQ(bare.firstLine, "");
  deleteList(reply.files);
  deleteList(bare.files);
  deletePropList(request);
  expectAllOk(server, 2);
}

// Builds one upload entry from a zeroed struct. The name serves both as the end of the local path
// and as the file name sent; snprintf cuts what does not fit and still terminates it.
UploadFileEntry entry(const std::string &dir, const std::string &name, const char *type) {
  UploadFileEntry e{};
  e.serviceId = SERVICE_UPLOAD_DATA;
  snprintf(e.path, sizeof e.path, "%s/%s", dir.c_str(), name.c_str());
  snprintf(e.fileName, sizeof e.fileName, "%s", name.c_str());
  snprintf(e.contentType, sizeof e.contentType, "%s", type);
  snprintf(e.partName, sizeof e.partName, "HW Scan");
  return e;
}

TEST_P(ServiceExecTest, UploadBodyOfAHardwareResultIsTheGoldenOne) {
  const std::string golden = QOR_NET_GOLDEN;
  // The two golden files are both the upload's source and the expected parts, so the server
  // compares what arrived with the files on disk.
  ServerStandIn server(R"({"exchanges": [{"expect": {"head": )" +
                       head(25, "",
                                    "multipart/mixed; boundary=---------------------------"
                                    "7d732c1530bd4") +
                       R"(, "parts": [{"path": ")" + golden +
                       R"(/qor_hw_1718600000-1718600100.gz"}, {"path": ")" + golden +
                       R"(/qor_subcapacity_1718600000-1718600100.cfg"}]},
      "reply": {"control": "0,0,0:OK"}}]})", options());
  // The golden body holds the default identity: on the client-authentication port the server
  // then refuses it for its organisation, after the whole upload came in.
  ServiceLayer layer(port(server), "/zomv/servlet", protocol());
  List *files = createList(sizeof(UploadFileEntry));
  UploadFileEntry hw = entry(golden, "qor_hw_1718600000-1718600100.gz", "application/octet-stream");
  UploadFileEntry sub = entry(golden, "qor_subcapacity_1718600000-1718600100.cfg", "text/xml");
  // The order of the appends is the order of the parts in the body, which the byte comparison
  // below depends on.
  ASSERT_EQ(append(files, &hw), 0);
  ASSERT_EQ(append(files, &sub), 0);
  // The list goes in twice: in the place where other services pass their parameters, and in the
  // one they leave null.
  ASSERT_EQ(executeService(nullptr, nullptr, SERVICE_UPLOAD_DATA, files, files, nullptr, &result,
                           5),
            XVT_OK);
  deleteList(files);
  ASSERT_TRUE(server.waitForRequests(1));
  std::string raw = server.request(0).raw;
  // The body starts four bytes after the start of the blank-line mark "\r\n\r\n".
  std::string body = raw.substr(raw.find("\r\n\r\n") + 4);
  EXPECT_EQ(body, qor::test::readFile(golden + "/upload_hw_subcapacity.body"));
  // The expected head accepts any digits, so the real length is compared here.
  EXPECT_EQ(server.request(0).header("Content-Length"), std::to_string(body.size()));
  EXPECT_EQ(result.code, transport == qor::test::Transport::ClientAuth ? -602 : 0);
  expectAllOk(server, 1);
}

TEST_P(ServiceExecTest, DownloadFileWritesTheReplyLinesIntoItsFile) {
  // The request list is split on the wire: FileVersion and FileHash travel as headers, fileType
  // and osName as lines, and fileDestinationPath is not among the expected lines.
  ServerStandIn server(R"({"exchanges": [{"expect": {"head": )" +
                       head(26, R"("FileVersion: 3.0", "FileHash: 77", )") + R"(,
        "lines": [)" + commonLines() + R"(, "fileType=0", "osName=Solaris", "<request:ok>"]},
      "reply": {"headers": [["FileVersion", "3.1"], ["FileHash", "78"]],
                "lines": ["<config>", "  <a b=\"1\"/>", "", "</config>"]}}]})", options());
  auto layer = layerFor(server);
  std::string dir = qor::test::root() + "/scanner";
  qor::test::makeDirs(dir);
  PropList *request = props({{"FileVersion", "3.0"}, {"FileHash", "77"}, {"fileType", "0"},
                             {"fileDestinationPath", dir.c_str()}, {"osName", "Solaris"}});
  PropList *reply = createList(sizeof(PropEntry));
  ASSERT_EQ(executeService(nullptr, nullptr, SERVICE_DOWNLOAD_FILE, request, nullptr, reply,
                           &result, 5),
            XVT_OK);
  // The file is named after the version in the reply, 3.1, not the 3.0 that was sent. The
  // request's fileDestinationPath is a directory, while the reply's is the full path of the
  // written file.
  std::string path = dir + "/qor_hw_config_3.1.xml";
  EXPECT_EQ(value(reply, "FileVersion"), "3.1");
  EXPECT_EQ(value(reply, "FileHash"), "78");
  EXPECT_EQ(value(reply, "fileDestinationPath"), path);
  // Each reply line gets a line feed, the last one too, and the empty third line is kept.
  EXPECT_EQ(qor::test::readFile(path), "<config>\n  <a b=\"1\"/>\n\n</config>\n");
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // The mask drops the file type bits, leaving the permissions to compare.
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  deletePropList(request);
  deletePropList(reply);
  expectAllOk(server, 1);
}

TEST_P(ServiceExecTest, DownloadFileRefusesAVersionThatIsNoNumberAndAReplyWithoutHash) {
  // The version becomes part of a file name, so "../../x" would lead out of the destination
  // directory; it is refused as a format error. The second reply has a usable version but no
  // FileHash.
  ServerStandIn server(R"({"exchanges": [
    {"reply": {"headers": [["FileVersion", "../../x"], ["FileHash", "1"]]}},
    {"reply": {"headers": [["FileVersion", "3"]]}}]})", options());
  auto layer = layerFor(server);
  // The expected codes stand in the order of the scripted exchanges, one call for each. Both lists
  // are made anew in each pass, so nothing carries over.
  for (int want : {XVT_DATA_FORMAT_ERROR, XVT_PROTOCOL_NOT_SUPPORTED}) {
    PropList *request = props({{"FileVersion", "3.0"}, {"FileHash", "77"}, {"fileType", "0"},
                               {"fileDestinationPath", qor::test::root().c_str()}});
    PropList *reply = createList(sizeof(PropEntry));
    EXPECT_EQ(executeService(nullptr, nullptr, SERVICE_DOWNLOAD_FILE, request, nullptr, reply,
                             &result, 5),
              want);
    deletePropList(request);
    deletePropList(reply);
  }
  EXPECT_TRUE(capture.saw("HTTP response does not contain %s header. Wrong response from server!"));
}

// A plain TEST rather than a parameterised one: no request leaves the agent, so the transport
// makes no difference.
TEST(ServiceIdTest, RefusedServiceIdsSendNothing) {
  qor::test::TraceCapture capture;
  ServerStandIn server(R"({"exchanges": []})");
  ServiceLayer layer(server.port());
  ServiceResult result{};
  // Besides the ids at the ends, 9 and 10 lie between ids that are in use (8 and 12), so a range
  // check alone would let them through.
  for (int id : {0, 9, 10, 27, -1})
    EXPECT_EQ(executeService(nullptr, nullptr, id, nullptr, nullptr, nullptr, &result, 5),
              XVT_INTERNAL_ERROR)
        << id;
  EXPECT_EQ(server.stop(), 0);
  EXPECT_EQ(server.requestCount(), 0u);
}

// Without this the TEST_P cases would have no parameters to run with. Each runs once per
// transport, with the transport's name in the test name.
INSTANTIATE_TEST_SUITE_P(Transports, ServiceExecTest, qor::test::allTransports(),
                         qor::test::transportParamName);

}  // namespace
