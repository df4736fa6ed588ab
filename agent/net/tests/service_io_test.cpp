// Tests of the service tables, the request writers and the reply readers over a corpus of
// replies (tests/replies, also the fuzz target's seeds), each read whole and one byte per read.
#include <gtest/gtest.h>

#include <string.h>
#include <sys/stat.h>

#include <string>

#include "agent/common/trace/testing/trace_capture.h"
#include "agent/net/service_io.h"
#include "agent/net/services.h"
#include "agent/net/tests/net_test_support.h"
#include "agent/net/xvt_text.h"
#include "testing/test_root.h"

namespace {

using qor::test::BufferPtr;
using qor::test::FakeStream;
using qor::test::feed;
using qor::test::newBuffer;

// Replays stored replies through the reader that the service table returns, renders the record it
// filled as plain text, and compares that text, the result code and the line buffer with a table
// of expectations. Rendering lets one parameterised test serve services whose records differ in
// type. The later tests need no corpus: they build replies just over the list ceiling, check the
// lookup tables id by id, and catch each writer's output in a memory buffer to compare it byte for
// byte. Any change to the wire format shows up here as a changed string.
std::string corpus(const std::string &name) {
  return qor::test::readFile(std::string(QOR_NET_REPLIES) + "/" + name);
}

// Goes by the buffer's size and not by a terminator, so a NUL inside the line would show up in a
// comparison.
std::string text(const StringBuffer *b) { return std::string(b->data, static_cast<size_t>(b->size)); }

template <class T, class F>
void each(List *list, F f) {
  // The element is used again to find its successor after f has run, so f must not remove it from
  // the list. T has to match the element size the list was created with.
  for (T *e = static_cast<T *>(getNext(list, nullptr)); e; e = static_cast<T *>(getNext(list, e)))
    f(*e);
}

struct ReaderRun {
  int rc;
  std::string data;  // the reply record, rendered
  std::string line;  // what the line buffer holds afterwards
};

// Runs the service's reader as service execution does: the first line fetched beforehand
// except for services 8 and 26.
ReaderRun runReader(int service, const std::string &reply, size_t chunk) {
  FakeStream s;
  feed(s, reply, chunk);
  BufferPtr line = newBuffer(kLineBufferChunk);
  // The result is dropped on purpose: a last line without CR LF gives ZYL_STREAM_END but still
  // fills the buffer, and the reader works from the buffer. Services 8 and 26 start with an empty
  // buffer and fetch their first line themselves.
  if (service != SERVICE_DOWNLOAD_PARAMETERS && service != SERVICE_DOWNLOAD_FILE)
    (void)fetchLine(s.stream(), line.get());
  ServiceReader reader;
  // Taking the reader from the table, and not calling it by name, also proves that the service
  // number is wired to the right function.
  getReceiveFunction(service, &reader);
  ReaderRun run{};
  std::string &out = run.data;
  if (service == SERVICE_DOWNLOAD_PARAMETERS) {
    PropList *list = createList(sizeof(PropEntry));
    run.rc = reader(s.stream(), list, line.get());
    each<PropEntry>(list, [&](PropEntry &e) { out += std::string(e.name) + "=" + e.value + "\n"; });
    deletePropList(list);
  } else if (service == SERVICE_SELF_UPDATE) {
    // Zeroed, so fields that a refused reply never reached render as empty text. The cut reply,
    // for example, shows its one file but no name.
    SelfUpdateReply r{};
    r.files = createList(kSelfUpdateFileNameSize);
    run.rc = reader(s.stream(), &r, line.get());
    out = std::string("first=") + r.firstLine + "\n";
    // Each list element is a fixed slot of kSelfUpdateFileNameSize bytes; the reference is to its
    // first character, and its address is the C string.
    each<char>(r.files, [&](char &name) { out += std::string("file=") + &name + "\n"; });
    out += std::string("name=") + r.responseFileName + "\ntext=" + r.responseFileText +
           "\ncontrol=" + r.controlLine + "\n";
    deleteList(r.files);
  } else if (service == SERVICE_DOWNLOAD_CATALOG) {
    DownloadCatalogReply r{};
    // The timestamp goes in as well as out. A catalog that is not newer leaves the 5000 in place,
    // which is why that case expects "7 5000"; an accepted one overwrites it with 1718600000000.
    r.timestamp = 5000;
    r.components = createList(sizeof(CatalogComponent));
    r.signatures = createList(sizeof(CatalogSignature));
    run.rc = reader(s.stream(), &r, line.get());
    out = std::to_string(r.first) + " " + std::to_string(r.timestamp) + "\n";
    // The weights 1, 10 and 100 fold three one-digit fields into one number that also shows their
    // order: fields 1, 2, 3 give 1 + 20 + 300 = 321.
    each<CatalogComponent>(r.components, [&](CatalogComponent &c) {
      out += "c " + std::to_string(c.id) + " " + std::to_string(c.fields[0] + c.fields[1] * 10 +
                                                                c.fields[2] * 100) + "\n";
    });
    // hasText keeps an absent text apart from an empty one. "(nil)/" in the expectations means
    // that the first is absent and the second is present but empty.
    each<CatalogSignature>(r.signatures, [&](CatalogSignature &g) {
      out += "s " + std::to_string(g.id) + " " + g.name + " " + std::to_string(g.size) + " " +
             (g.hasText[0] ? g.texts[0] : "(nil)") + "/" + (g.hasText[1] ? g.texts[1] : "(nil)");
      for (int i = 0; i < g.componentIdCount; ++i) out += " " + std::to_string(g.componentIds[i]);
      out += "\n";
    });
    out += "last " + std::to_string(r.last) + "\n";
    freeDownloadCatalogReply(&r);
  } else if (service == SERVICE_DOWNLOAD_REMOTE_INVENTORY) {
    List *files = createList(sizeof(RemoteInventoryFile));
    run.rc = reader(s.stream(), files, line.get());
    each<RemoteInventoryFile>(files, [&](RemoteInventoryFile &f) {
      out += std::string(f.name) + "," + f.first + "," + f.second + "," + std::to_string(f.number);
    });
    deleteList(files);
  } else if (service == SERVICE_DOWNLOAD_FILE) {
    std::string path = qor::test::rootFile("/dl/qor_hw_config_3.xml");
    PropList *list = createList(sizeof(PropEntry));
    // The reader learns where to save the file from this property, so it must be in the list
    // before the call.
    EXPECT_EQ(addPropToList(&list, "fileDestinationPath", path.c_str()), 0);
    run.rc = reader(s.stream(), list, line.get());
    deletePropList(list);
    struct stat st;
    // No file at the destination leaves the rendering empty, which is what the cut download
    // expects.
    if (stat(path.c_str(), &st) == 0) {
      char mode[8];
      // The permission bits are part of the expectation: the text starts with "644:" before the
      // file's contents.
      snprintf(mode, sizeof mode, "%o", st.st_mode & 0777);
      out = std::string(mode) + ":" + qor::test::readFile(path);
      // Removed so that the second, one-byte run cannot pass on the file left by the first.
      unlink(path.c_str());
    }
    // No expectation contains this text, so a leftover .part file fails the case whether or not
    // the download succeeded.
    if (stat((path + ".part").c_str(), &st) == 0) out += "(temporary file left)";
  }
  run.line = text(line.get());
  return run;
}

// One corpus file with what its reader must return, render and leave in the line buffer.
struct ReplyCase {
  const char *file;
  int rc;
  const char *data;
  const char *line;  // nullptr: not checked
};

class ReplyReaderTest : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(ReplyReaderTest, SameResultWholeAndInOneByteReads) {
  const ReplyCase &c = GetParam();
  // The service number is the file name's leading digits: atoi reads "08-params.reply" as 8 and
  // stops at the dash. A new corpus file has to be named the same way.
  int service = atoi(c.file);
  std::string reply = corpus(c.file);
  // Stops here on an empty reply, so that a corpus problem is not mistaken for a reader's result.
  ASSERT_FALSE(reply.empty()) << c.file;
  ReaderRun whole = runReader(service, reply, 0);
  EXPECT_EQ(whole.rc, c.rc);
  EXPECT_EQ(whole.data, c.data);
  if (c.line != nullptr) {
    EXPECT_EQ(whole.line, c.line);
  }
  // The second run is held against the first and not against the table, so the line buffer is
  // compared even in cases whose expected line is nullptr.
  ReaderRun bytes = runReader(service, reply, 1);
  EXPECT_EQ(bytes.rc, whole.rc);
  EXPECT_EQ(bytes.data, whole.data);
  EXPECT_EQ(bytes.line, whole.line);
}

// The response text holds a newline of its own, so FORCE=1 belongs to text= and is not another
// field. The bar in agent|1.tar is the decoded form.
const char kSelfUpdateFull[] =
    "first=-r resp.txt\nfile=installagent\nfile=agent|1.tar\nname=resp.txt\n"
    "text=INSTALL_DIR=/opt/qor\nFORCE=1\ncontrol=\n";

// The good replies stand beside damaged ones: cut short, without a control line, with a bad entity
// or a bad row. Partial results are part of the contract: the cut parameter reply is a format
// error but still delivers a=1 and b=2. The cut file download returns XVT_OK, yet no file appears
// and the unfinished line stays in the buffer.
INSTANTIATE_TEST_SUITE_P(
    Corpus, ReplyReaderTest,
    ::testing::Values(
        ReplyCase{"08-params.reply", XVT_OK,
                  "swInvStartDate=1718600000000\nswInvRateType=1\nserverGUID=ab|cd&lt;\n"
                  "pingPeriod=600\n",
                  "<response:0,0,0:OK>"},
        ReplyCase{"08-params-eq-in-control.reply", XVT_OK, "a=1\n", "<response:0,-8,0:rc=dup>"},
        ReplyCase{"08-params-no-control.reply", XVT_DATA_FORMAT_ERROR, "a=1\n", nullptr},
        ReplyCase{"08-params-cut.reply", XVT_DATA_FORMAT_ERROR, "a=1\nb=2\n", nullptr},
        ReplyCase{"08-params-empty.reply", XVT_OK, "", "<response:0,0,0:OK>"},
        ReplyCase{"12-selfupdate-bare.reply", XVT_OK,
                  "first=\nname=\ntext=\ncontrol=<response:0,-5,0:no new agent>\n", nullptr},
        ReplyCase{"12-selfupdate.reply", XVT_OK, kSelfUpdateFull, "-r resp.txt"},
        ReplyCase{"12-selfupdate-empty-text.reply", XVT_OK,
                  "first=-r r.txt\nname=r.txt\ntext=\ncontrol=\n", nullptr},
        ReplyCase{"12-selfupdate-empty-line-text.reply", XVT_OK,
                  "first=-r r.txt\nfile=installagent\nname=r.txt\ntext=\ncontrol=\n", nullptr},
        ReplyCase{"12-selfupdate-no-files.reply", XVT_DATA_FORMAT_ERROR,
                  "first=-r r.txt\nname=\ntext=\ncontrol=\n", nullptr},
        ReplyCase{"12-selfupdate-cut.reply", XVT_DATA_FORMAT_ERROR,
                  "first=-r r.txt\nfile=installagent\nname=\ntext=\ncontrol=\n", nullptr},
        ReplyCase{"12-selfupdate-bad-entity.reply", XVT_DATA_FORMAT_ERROR,
                  "first=-r r.txt\nname=\ntext=\ncontrol=\n", nullptr},
        ReplyCase{"03-catalog.reply", XVT_OK,
                  "7 1718600000000\nc 11 321\nc 12 654\ns 900 lib|x.so 4096 (nil)/ 11 12\n"
                  "s 901 b 1 t1/t2\nlast 42\n",
                  "42"},
        ReplyCase{"03-catalog-old.reply", XVT_CATALOG_NOT_NEWER, "7 5000\nlast 0\n", nullptr},
        ReplyCase{"03-catalog-bad-row.reply", XVT_DATA_FORMAT_ERROR, "7 1718600000000\nlast 0\n",
                  nullptr},
        ReplyCase{"23-remote.reply", XVT_OK, "host1,/a|b,,5", "</inventoryFiles>"},
        ReplyCase{"23-remote-bad.reply", XVT_DATA_FORMAT_ERROR, "", nullptr},
        ReplyCase{"26-file.reply", XVT_OK, "644:<config>\n  <scan a=\"1\"/>\n\n</config>\n",
                  "<response:0,0,0:OK>"},
        ReplyCase{"26-file-cut.reply", XVT_OK, "", "  <scan a="}),
    [](const auto &info) {
      // Test names may hold only letters, digits and underscores, so "08-params-cut.reply" becomes
      // "s08_params_cut". Everything from the first dot on is dropped, so two files must differ
      // before it.
      std::string n = info.param.file;
      n = n.substr(0, n.find('.'));
      for (char &ch : n)
        if (ch == '-') ch = '_';
      return "s" + n;
    });

TEST(ReplyReaderLimitTest, ListCeilingIsAFormatError) {
  std::string reply;
  // The bound is inclusive, which makes kNetListEntriesMax + 1 entries, one more than the reader
  // accepts. The control line that follows is well formed, so only the count can cause the error.
  for (int i = 0; i <= kNetListEntriesMax; ++i) reply += "k" + std::to_string(i) + "=v\r\n";
  reply += "<response:0,0,0:OK>\r\n";
  EXPECT_EQ(runReader(SERVICE_DOWNLOAD_PARAMETERS, reply, 0).rc, XVT_DATA_FORMAT_ERROR);
  std::string su = "args\r\n<files>\r\n";
  for (int i = 0; i <= kNetListEntriesMax; ++i) su += "f\r\n";
  // The file list is closed and followed by a name and a text, again leaving the number of entries
  // as the only reason to refuse.
  EXPECT_EQ(runReader(SERVICE_SELF_UPDATE, su + "</files>\r\nn\r\nt\r\n", 0).rc,
            XVT_DATA_FORMAT_ERROR);
}

TEST(ReplyReaderLimitTest, DownloadWithoutDestinationIsAnInternalError) {
  // Has to exist before the calls, since it is asked afterwards for the messages they traced.
  qor::test::TraceCapture capture;
  FakeStream s;
  BufferPtr line = newBuffer(kLineBufferChunk);
  PropList *list = createList(sizeof(PropEntry));
  EXPECT_EQ(receiveDownloadFileData(s.stream(), list, line.get()), XVT_INTERNAL_ERROR);
  EXPECT_TRUE(capture.saw("Cannot get FILE_DESTINATION_PATH for downloaded file. Internal error!"));
  // Now the property is there but its directory does not exist. The result code is the same as
  // before, so only the trace message tells the two failures apart.
  ASSERT_EQ(addPropToList(&list, "fileDestinationPath", "/nonexistent-dir/x.xml"), 0);
  EXPECT_EQ(receiveDownloadFileData(s.stream(), list, line.get()), XVT_INTERNAL_ERROR);
  EXPECT_TRUE(capture.saw("Cannot save downloaded file to disk."));
  deletePropList(list);
}

TEST(ServiceTableTest, WritersReadersNamesAndMessages) {
  // The ids that have a writer or a reader. Each other id up to SERVICE_ID_LAST must give nullptr,
  // so adding a service function means extending these lists.
  const int writers[] = {2, 3, 12, 18, 19, 20, 23, 26};
  const int readers[] = {3, 8, 12, 23, 26};
  for (int id = 0; id <= SERVICE_ID_LAST; ++id) {
    SCOPED_TRACE(id);
    // Both pointers start uninitialised: the lookups must store a value for each id, nullptr
    // included, or the checks below would read garbage.
    ServiceWriter w;
    ServiceReader r;
    getSendFunction(id, &w);
    getReceiveFunction(id, &r);
    EXPECT_EQ(w != nullptr, std::find(std::begin(writers), std::end(writers), id) != std::end(writers));
    EXPECT_EQ(r != nullptr, std::find(std::begin(readers), std::end(readers), id) != std::end(readers));
  }
  EXPECT_STREQ(servicesNames[1], "Ping");
  EXPECT_STREQ(servicesNames[12], "SelfUpdate");
  EXPECT_STREQ(servicesNames[26], "Download File");
  EXPECT_STREQ(servicesNames[18], "");
  EXPECT_STREQ(getXvtMessage(0), "Xvt: Service OK");
  EXPECT_STREQ(getXvtMessage(8), "Xvt: Processing error");
  // Code 12 is inside the table with an empty text, while 13 and the negative code fall outside it
  // and get the unknown-error text.
  EXPECT_STREQ(getXvtMessage(12), "");
  EXPECT_STREQ(getXvtMessage(13), "Xvt: Unknown error");
  EXPECT_STREQ(getXvtMessage(-2), "Xvt: Unknown error");
  EXPECT_STREQ(getHttpMessage(5), "Http: Data format Error");
  EXPECT_STREQ(getHttpMessage(7), "Http: Unknown error");
  EXPECT_STREQ(getHttpMessage(-1), "Http: Unknown error");
  // Indexed by HTTP code: 1 becomes 5, 3 becomes 1, and so on. Code 7 and the negative one, which
  // have no HTTP message of their own, both map to 6.
  const int mapped[] = {0, 5, 6, 1, 3, 4, 6, 6};
  for (int code = 0; code < 8; ++code) EXPECT_EQ(getXvtCodeByHttpCode(code), mapped[code]) << code;
  EXPECT_EQ(getXvtCodeByHttpCode(-1), 6);
}

// The request lines of a writer, collected in memory.
template <class F>
std::string written(F write) {
  BufferPtr body = newBuffer(kBodyBufferChunk);
  // appendString fills the write slot with the buffer as its target. The remaining slots are null,
  // so a writer run through here can do nothing but write.
  Stream out{body.get(), nullptr, nullptr, appendString, nullptr, nullptr};
  EXPECT_EQ(write(&out), XVT_OK);
  return text(body.get());
}

TEST(RequestWriterTest, GenericLinesAreEscapedAndCut) {
  PropList *list = createList(sizeof(PropEntry));
  ASSERT_EQ(addPropToList(&list, "agentVersion", "7.2.2.24"), 0);
  ASSERT_EQ(addPropToList(&list, "userdata1", "a\nb|c"), 0);
  ASSERT_EQ(addPropToList(&list, "long", std::string(2000, 'v').c_str()), 0);
  std::string lines = written([&](Stream *o) { return sendGenericData(o, list); });
  // A generic line is cut at 1023 characters before CR LF is added. "long=" takes 5 of them, so
  // 1018 of the 2000 v's are left.
  EXPECT_EQ(lines, "agentVersion=7.2.2.24\r\nuserdata1=a&lf;b&vbar;c\r\nlong=" +
                       std::string(1023 - 5, 'v') + "\r\n");
  // The self-update writer takes the address of the list pointer, yet it must produce exactly the
  // same lines.
  EXPECT_EQ(written([&](Stream *o) { return sendSelfUpdateData(o, &list); }), lines);
  FakeStream failing;
  // The first write already fails, and the writer has to report that as XVT_IO_ERROR.
  failing.writesBeforeFailure = 0;
  EXPECT_EQ(sendGenericData(failing.stream(), list), XVT_IO_ERROR);
  deletePropList(list);
}

TEST(RequestWriterTest, OtherServicesLineLayouts) {
  DownloadCatalogRequest dc{"Solaris", 3, -9};
  EXPECT_EQ(written([&](Stream *o) { return sendDownloadCatalogData(o, &dc); }),
            "Solaris\r\n3\r\n-9\r\n");
  OfflineLicenseRequest ol{5, createList(sizeof(OfflineLicenseEntry))};
  // The two times are sent in milliseconds: 1700000000 goes out as 1700000000000 and 7 as 7000,
  // while 0 stays 0. The last member tells whether the one before it is set: with 0 the column is
  // &nil;, with 1 it is the value 4.
  OfflineLicenseEntry e1{"a|b", 1, 1700000000, 0, 2, 0, 0};
  OfflineLicenseEntry e2{"", 18446744073709551615ull, 0, 7, 3, 4, 1};
  ASSERT_EQ(append(ol.entries, &e1), 0);
  ASSERT_EQ(append(ol.entries, &e2), 0);
  EXPECT_EQ(written([&](Stream *o) { return sendRequestOfflineLicenseData(o, &ol); }),
            "5\r\n<offline_request>\r\na&vbar;b|1|1700000000000|0|2|&nil;\r\n"
            "&es;|18446744073709551615|0|7000|3|4\r\n</offline_request>\r\n");
  deleteList(ol.entries);
  UploadInventoryRequest ui{{1, 2, 3}, createList(sizeof(InventoryRecord))};
  // The bracket in the name is escaped, the column before 12 goes out as &nil;, and -1 keeps its
  // sign.
  InventoryRecord r1{9, "x<y", 1, 0, 0, 12, -1};
  ASSERT_EQ(append(ui.records, &r1), 0);
  EXPECT_EQ(written([&](Stream *o) { return sendUploadInventoryData(o, &ui); }),
            "1\r\n2\r\n3\r\n<inventory_records>\r\n9|x&lt;y|&nil;|12|-1\r\n</inventory_records>\r\n");
  deleteList(ui.records);
  // This time is written as it stands, without the scaling that the licence entries get.
  UploadHwScanRequest hw{1718600000000};
  EXPECT_EQ(written([&](Stream *o) { return sendUploadHwScanData(o, &hw); }), "1718600000000\r\n");
  List *queries = createList(sizeof(RemoteInventoryQuery));
  // The empty string travels as &es;, so the column is never empty; tokenizeBuffer refuses a row
  // with an empty field.
  RemoteInventoryQuery q{"h|1", "", 4};
  ASSERT_EQ(append(queries, &q), 0);
  EXPECT_EQ(written([&](Stream *o) { return sendDownloadRemoteInventoryData(o, queries); }),
            "<remoteInventories>\r\nh&vbar;1|&es;|4\r\n</remoteInventories>\r\n");
  deleteList(queries);
}

TEST(TokenizeBufferTest, ExactlyTheFieldsAndNoEmptyOne) {
  struct Row {
    const char *line;
    // count is the exact number of fields wanted: for 3, both "a|b" and "a|b|c|d" are refused. An
    // empty field fails wherever it stands, and so does an empty line when one field is asked for.
    int count, rc;
  } rows[] = {{"a|b|c", 3, 1}, {"a|b", 3, 0},  {"a|b|c|d", 3, 0}, {"|a|b", 3, 0},
              {"a|b|", 3, 0},  {"a||b", 3, 0}, {"abc", 1, 1},     {"", 1, 0}};
  for (const Row &r : rows) {
    SCOPED_TRACE(r.line);
    // The tokenizer takes a writable buffer, so it gets a copy and not the literal.
    std::string copy = r.line;
    char *f[4];
    EXPECT_EQ(tokenizeBuffer(&copy[0], '|', f, r.count), r.rc);
  }
}

}  // namespace
