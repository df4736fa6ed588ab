// Golden XML and trace-line records, their flag variants, message ids, and the XML parser's
// verdict on every record, whatever the text.
#include <gtest/gtest.h>

#include <string>

#include "vexra/src/tests/output_support.h"
#include "vexra/src/vxr_formatter.h"
#include "vexra/src/vxr_limits.h"
#include "vexra/src/vxr_xmlformatter.h"

namespace {

using vxrtest::EventHolder;
using vxrtest::makeEvent;
using vxrtest::take;
using vxrtest::xmlProblems;

constexpr std::int64_t kMillis = 1185199387250;  // 2007-07-23 14:03:07.250 UTC

class Formatters : public vxrtest::OpenToolkit {
 protected:
  // A failed ASSERT here keeps the test body from running, so the tests can use both formatters
  // without checking them again.
  void SetUp() override {
    OpenToolkit::SetUp();
    xml_ = VxrGetObject("t.xml", "vxr_xmlformatter");
    trace_ = VxrGetObject("t.trace", "vxr_perntraceformatter");
    ASSERT_NE(xml_, nullptr);
    ASSERT_NE(trace_, nullptr);
  }
  void TearDown() override {
    VxrReleaseObject(xml_);
    VxrReleaseObject(trace_);
    OpenToolkit::TearDown();
  }
  std::string xml(VxrEvent *event) { return take(VxrPDXMLFormatterFFormat(xml_, event)); }
  std::string line(VxrEvent *event) { return take(VxrPernTraceFormatterFFormat(trace_, event)); }

  // A catalogue message at ERROR with two parameters and every property a record can show.
  static VxrEvent *fullMessage() {
    // The parameters are pairs of type and value, closed by a 0. The positional marks %1$s and
    // %2$d refer to them in order, giving "/opt" and 5.
    VxrEvent *event = makeEvent(VXR_LEVEL_ERROR, "qoragt", 2, 17, "XEBOL017E Scan of %1$s failed: %2$d",
                                VXR_PARM_STRING, "/opt", VXR_PARM_INT, 5, 0);
    // This flag makes the XML formatter write a Message element. Without it, and with no force
    // flag set, the same event becomes a Trace.
    VxrSetEventIsMessage(event, 1);
    // A fixed time replaces the one from creation, so the expected record can be compared as a
    // whole.
    event->time = kMillis;
    stampAll(event);
    return event;
  }
  // All of these keys but scanGroup have a place of their own in the records. scanGroup stands for
  // a user's own property and ends up under LogAttribs.
  static void stampAll(VxrEvent *event) {
    VxrSetEventProp(event, "server", "host1.example.com");
    VxrSetEventProp(event, "serverFormat", "IP");
    VxrSetEventProp(event, "product", "QOR");
    VxrSetEventProp(event, "component", "agent");
    VxrSetEventProp(event, "productInstance", "inst-1");
    VxrSetEventProp(event, "processId", "4242");
    // Negative on purpose: the formatters print the thread id as an unsigned 64-bit number, so -2
    // becomes 2^64 - 2, which is 18446744073709551614.
    VxrSetEventProp(event, "threadId", "-2");
    VxrSetEventProp(event, "client", "user1");
    VxrSetEventProp(event, "correlationId", "corr-9");
    VxrSetEventProp(event, "scanGroup", "daily");
  }
  static VxrEvent *fullTrace() {
    // Has no catalogue and is not flagged as a message, so it takes the trace layout, with the
    // source properties below filling the Source element.
    VxrEvent *event = makeEvent(VXR_LEVEL_DEBUG_MAX, nullptr, 0, 0, "opened %s", VXR_PARM_STRING,
                                "cache.dat", 0);
    event->time = kMillis;
    stampAll(event);
    VxrSetEventProp(event, "vxr_prop_srcfile", "scan.cpp");
    VxrSetEventProp(event, "vxr_prop_srcfunction", "openCache");
    VxrSetEventProp(event, "vxr_prop_srcline", "88");
    return event;
  }

  VxrObject *xml_ = nullptr;
  VxrObject *trace_ = nullptr;
};

TEST_F(Formatters, GoldenMessageRecord) {
  EventHolder e{fullMessage()};
  // The process and thread ids are set on the event but do not show in a message record. There is
  // no Source element either, because the event carries no source properties.
  const std::string record = xml(e.event);
  EXPECT_EQ(record,
            "<Message Id=\"XEBOL017E\" Severity=\"ERROR\">\n"
            " <Time Millis=\"1185199387250\">2007-07-23 14:03:07.250+00:00</Time>\n"
            " <Server Format=\"IP\">host1.example.com</Server>\n"
            " <ProductId>QOR</ProductId>\n"
            " <Component>agent</Component>\n"
            " <ProductInstance>inst-1</ProductInstance>\n"
            " <LogText><![CDATA[XEBOL017E Scan of /opt failed: 5]]></LogText>\n"
            " <LogAttribs><Key>scanGroup</Key><Value>daily</Value></LogAttribs>\n"
            " <TranslationInfo Type=\"XPG4\" Catalog=\"qoragt\" MsgKey=\"17\" SetId=\"2\">"
            "<Param><![CDATA[/opt]]></Param><Param><![CDATA[5]]></Param></TranslationInfo>\n"
            " <CorrelationId>corr-9</CorrelationId>\n"
            " <Principal>user1</Principal>\n"
            "</Message>\n");
  EXPECT_EQ(xmlProblems(record), "");
}

TEST_F(Formatters, GoldenTraceRecord) {
  EventHolder e{fullTrace()};
  // Compared with the message record, Source, Thread and Process appear, while TranslationInfo is
  // absent and Level takes the place of Id and Severity.
  const std::string record = xml(e.event);
  EXPECT_EQ(record,
            "<Trace Level=\"MAX\">\n"
            " <Time Millis=\"1185199387250\">2007-07-23 14:03:07.250+00:00</Time>\n"
            " <Server Format=\"IP\">host1.example.com</Server>\n"
            " <ProductId>QOR</ProductId>\n"
            " <Component>agent</Component>\n"
            " <ProductInstance>inst-1</ProductInstance>\n"
            " <LogText><![CDATA[opened cache.dat]]></LogText>\n"
            " <LogAttribs><Key>scanGroup</Key><Value>daily</Value></LogAttribs>\n"
            " <Source FileName=\"scan.cpp\" Method=\"openCache\" Line=\"88\"/>\n"
            " <Thread>18446744073709551614</Thread>\n"
            " <Process>4242</Process>\n"
            " <CorrelationId>corr-9</CorrelationId>\n"
            " <Principal>user1</Principal>\n"
            "</Trace>\n");
  EXPECT_EQ(xmlProblems(record), "");
}

TEST_F(Formatters, GoldenTraceLines) {
  EventHolder full{fullTrace()};
  // The server name is cut at its first dot, so host1.example.com is shown as host1. The trace
  // text has no message id, which leaves that field empty between its separators.
  EXPECT_EQ(line(full.event),
            "\x1E[2007-07-23 14:03:07.250+00:00] -  MAX  - host1 - p4242:t18446744073709551614"
            " - scan.cpp:openCache(88) -  - opened cache.dat\n");
  // A FATAL message with its id, nothing else known.
  EventHolder bare{makeEvent(VXR_LEVEL_FATAL, "qoragt", 1, 3, "XEBOL003E Disk full", 0)};
  bare.event->time = kMillis;
  // FATAL is shown with the word ERROR. Unknown server, process and source fields stay empty but
  // keep their separators, so the later fields do not move up.
  EXPECT_EQ(line(bare.event),
            "\x1E[2007-07-23 14:03:07.250+00:00] - ERROR -  -  -  - XEBOL003E - XEBOL003E Disk full\n");
  // A cached id wins over the text's; the function without a file stands alone.
  VxrSetEventMessageId(bare.event, "XEBOL999W");
  VxrSetEventProp(bare.event, "vxr_prop_srcfunction", "fn");
  // With a thread id but no process id the field is just t7, with neither the p part nor the
  // colon.
  VxrSetEventProp(bare.event, "threadId", "7");
  EXPECT_EQ(line(bare.event), "\x1E[2007-07-23 14:03:07.250+00:00] - ERROR -  - t7 - fn - XEBOL999W"
                              " - XEBOL003E Disk full\n");
}

// Levels are matched by exact value, not by range: 4500 lies between INFO and WARN and gives
// OTHER. In the trace line the words are padded to five characters, so that the columns line up.
TEST_F(Formatters, LevelWordsOfBothLayouts) {
  struct Row {
    std::int32_t level;
    const char *xmlName;
    const char *word;
  } rows[] = {{1000, "MAX", " MAX "},  {2000, "MID", " MID "},     {3000, "MIN", " MIN "},
              {4000, "INFO", "INFO "}, {5000, "WARN", "WARN "},    {6000, "ERROR", "ERROR"},
              {7000, "ERROR", "ERROR"}, {4500, "OTHER", "OTHER"}, {9999, "OTHER", "OTHER"}};
  for (const Row &row : rows) {
    SCOPED_TRACE(row.level);
    EventHolder e{makeEvent(row.level, nullptr, 0, 0, "t", 0)};
    const std::string open = std::string("<Trace Level=\"") + row.xmlName + "\">\n";
    EXPECT_EQ(xml(e.event).substr(0, open.size()), open);
    // The closing bracket of the date anchors the search, so the word has to stand in the level
    // field and cannot be found in the text.
    EXPECT_NE(line(e.event).find(std::string("] - ") + row.word + " - "), std::string::npos);
  }
}

TEST_F(Formatters, MessageWithoutIdOrLevelAndTraceWithoutSource) {
  EventHolder msg{makeEvent(VXR_LEVEL_UNSET, nullptr, 0, 0, "plain words", 0)};
  VxrSetEventIsMessage(msg.event, 1);
  msg.event->time = kMillis;
  std::string record = xml(msg.event);
  // A message without a level has no Severity attribute at all, but a missing id is written out as
  // None.
  EXPECT_EQ(record.substr(0, record.find('\n')), "<Message Id=\"None\">");
  EXPECT_EQ(record.find("<Source"), std::string::npos);
  // TranslationInfo is written even without a catalogue, with an empty name, zero numbers and no
  // Param elements.
  EXPECT_NE(record.find(" <TranslationInfo Type=\"XPG4\" Catalog=\"\" MsgKey=\"0\" SetId=\"0\">"
                        "</TranslationInfo>\n"),
            std::string::npos);
  EXPECT_EQ(line(msg.event).find(" -  - plain words\n") != std::string::npos, true);

  EventHolder tr{makeEvent(VXR_LEVEL_UNSET, nullptr, 0, 0, "t", 0)};
  // The format alone is not enough for a Server element; it appears once the server property is
  // set below.
  VxrSetEventProp(tr.event, "serverFormat", "IP");  // without server: no Server element
  record = xml(tr.event);
  EXPECT_EQ(record.substr(0, 8), "<Trace>\n");
  // A trace names its source even when unknown, with None for file and method and no Line
  // attribute. A message leaves the element out.
  EXPECT_NE(record.find(" <Source FileName=\"None\" Method=\"None\"/>\n"), std::string::npos);
  EXPECT_EQ(record.find("<Server"), std::string::npos);
  VxrSetEventProp(tr.event, "server", "h");
  EXPECT_NE(xml(tr.event).find(" <Server Format=\"IP\">h</Server>\n"), std::string::npos);
  EventHolder bare{makeEvent(VXR_LEVEL_INFO, nullptr, 0, 0, "t", 0)};
  VxrSetEventProp(bare.event, "server", "h");
  // The reverse case: a server without a format still gets its element, with an empty Format
  // attribute.
  EXPECT_NE(xml(bare.event).find(" <Server Format=\"\">h</Server>\n"), std::string::npos);
}

TEST_F(Formatters, ForceFlagsChooseTheRecordKind) {
  EventHolder msg{fullMessage()};
  EventHolder tr{fullTrace()};
  // Six characters are enough to tell the two kinds apart: "<Messa" or "<Trace".
  auto kinds = [&] { return xml(msg.event).substr(0, 6) + "/" + xml(tr.event).substr(0, 6); };
  EXPECT_EQ(kinds(), "<Messa/<Trace");
  VxrSetObjProp(xml_, "forceAsMessage", "TRUE");
  EXPECT_EQ(kinds(), "<Messa/<Messa");
  VxrSetObjProp(xml_, "forceAsTrace", "true");  // both set: each keeps its own kind
  EXPECT_EQ(kinds(), "<Messa/<Trace");
  // Only the flag's own value changes: "yes" does not count as true, so forceAsMessage is off and
  // forceAsTrace, still on, decides alone.
  VxrSetObjProp(xml_, "forceAsMessage", "yes");
  EXPECT_EQ(kinds(), "<Trace/<Trace");
  // A trace forced into a message: its text has no id, and its level is a real one.
  VxrSetObjProp(xml_, "forceAsTrace", "false");
  VxrSetObjProp(xml_, "forceAsMessage", "true");
  EXPECT_EQ(xml(tr.event).substr(0, 35), "<Message Id=\"None\" Severity=\"MAX\">\n");
}

TEST_F(Formatters, SingleFlagsWriteTheProductBlockOnceBeforeTheFirstRecord) {
  VxrSetObjProp(xml_, "singleServer", "true");
  VxrSetObjProp(xml_, "singleProduct", "true");
  EventHolder e{fullTrace()};
  // The first record after the flags are set carries the block in front of its opening tag, so
  // everything before "<Trace" is the block.
  const std::string first = xml(e.event);
  EXPECT_EQ(first.substr(0, first.find("<Trace")),
            " <Server Format=\"IP\">host1.example.com</Server>\n <ProductId>QOR</ProductId>\n");
  // Inside the record only the elements without a single flag remain.
  const std::string body = first.substr(first.find("<Trace"));
  EXPECT_EQ(body.find("<Server"), std::string::npos);
  EXPECT_EQ(body.find("<ProductId>"), std::string::npos);
  EXPECT_NE(body.find(" <Component>agent</Component>\n"), std::string::npos);
  const std::string second = xml(e.event);
  EXPECT_EQ(second.substr(0, 6), "<Trace");
  EXPECT_EQ(second.find("<Server"), std::string::npos);
  // Asking for the header (as a file handler does on open) brings the block back once.
  EXPECT_EQ(VxrPDXMLFormatterFGetHeader(xml_), nullptr);
  EXPECT_EQ(xml(e.event).substr(0, 8), " <Server");
  EXPECT_EQ(xmlProblems(first + second), "");
}

TEST_F(Formatters, AnyTextStaysWellFormed) {
  const char *texts[] = {
      "a]]>b", "]]>", "]]]]>>", "<b>&amp;\"quoted\"</b>", "tab\tand\r\nline", "bell\x07here",
      "bad utf8 \xC3\x28 and \xFF end", "overlong \xC0\xAF", "surrogate \xED\xA0\x80",
      "ok \xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
  };
  // Gathers the records of all texts, so that the exact spellings can be searched for once after
  // the loop.
  std::string all;
  for (const char *text : texts) {
    SCOPED_TRACE(text);
    // Each text serves as the message text and as its parameter. None contains a percent sign, so
    // formatting leaves it as it is.
    EventHolder e{makeEvent(VXR_LEVEL_INFO, "c&<>\"", 1, 1, text, VXR_PARM_STRING, text, 0)};
    VxrSetEventIsMessage(e.event, 1);
    // Puts the same text in element content and in attribute values, which need different
    // escaping. The last entry is a key of its own, so a property name has to be escaped too.
    for (const char *key : {"vxr_prop_srcfile", "vxr_prop_srcfunction", "server", "serverFormat",
                            "product", "component", "productInstance", "client", "correlationId",
                            "k<&>\""})
      VxrSetEventProp(e.event, key, text);
    VxrSetEventMessageId(e.event, "X\"<&>");
    std::string record = xml(e.event);
    EXPECT_EQ(xmlProblems(record), "") << record;
    // The same event is formatted again as a trace, so each text goes through both layouts.
    VxrSetEventIsMessage(e.event, 0);
    std::string trace = xml(e.event);
    EXPECT_EQ(xmlProblems(trace), "") << trace;
    all += record + trace;
  }
  // Ordinary text (UTF-8 included) is carried byte for byte; "]]>" is split across sections.
  EXPECT_NE(all.find("<![CDATA[ok \xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80]]>"), std::string::npos);
  // Traced for "a]]>b": the first section holds "a]]" and is closed by "]]>", then a new one opens
  // and holds ">b". The terminator therefore never stands whole inside a section, and a reader
  // joins the two back together.
  EXPECT_NE(all.find("<![CDATA[a]]]]><![CDATA[>b]]>"), std::string::npos);
  EXPECT_NE(all.find("<Principal>&lt;b&gt;&amp;amp;&quot;quoted&quot;&lt;/b&gt;</Principal>"),
            std::string::npos);
  EXPECT_NE(all.find("Catalog=\"c&amp;&lt;&gt;&quot;\""), std::string::npos);
  // XML 1.0 does not allow the bell character even as a reference, so it is replaced by a question
  // mark and is lost.
  EXPECT_NE(all.find("<![CDATA[bell?here]]>"), std::string::npos);
}

// A reader replaces a tab, line feed or carriage return in an attribute value by a blank: the
// record writes them as character references, so what is read back is what was logged.
TEST_F(Formatters, AttributeValuesReadBackAsTheyWereLogged) {
  // Holds a lone line feed, a lone carriage return and the pair of both, since a reader would
  // otherwise turn the pair into one character.
  const std::string text = "a\tb\nc\rd\r\ne";
  EventHolder e{makeEvent(VXR_LEVEL_INFO, text.c_str(), 1, 1, "text", 0)};
  VxrSetEventIsMessage(e.event, 1);
  VxrSetEventMessageId(e.event, text.c_str());
  for (const char *key : {"vxr_prop_srcfile", "vxr_prop_srcfunction", "server", "serverFormat"})
    VxrSetEventProp(e.event, key, text.c_str());
  const std::string record = xml(e.event);
  ASSERT_EQ(vxrtest::xmlProblems(record), "") << record;
  for (const char *xpath : {"//Message/@Id", "//Source/@FileName", "//Source/@Method",
                            "//Server/@Format", "//TranslationInfo/@Catalog"}) {
    SCOPED_TRACE(xpath);
    // Compares what the parser hands back, not the written form, so the check covers the whole way
    // out and in.
    EXPECT_EQ(vxrtest::xmlString(record, xpath), text);
  }
  // The pair becomes two references, &#13; and &#10;, so neither half is dropped.
  EXPECT_NE(record.find("FileName=\"a&#9;b&#10;c&#13;d&#13;&#10;e\""), std::string::npos) << record;
}

// Escaping gives the same text wherever in a run of plain text the character to escape stands
// (the plain runs are passed over in blocks).
TEST(XmlText, EscapesAtEveryPositionOfARun) {
  // Each row gives the input and its expected form in an attribute and in a CDATA section. Markup
  // characters are escaped only in the attribute, a control character or an invalid byte becomes a
  // question mark in both, and 0x7F and valid UTF-8 are left alone.
  const struct {
    std::string in;
    std::string attribute;
    std::string cdata;
  } specials[] = {{"&", "&amp;", "&"},          {"<", "&lt;", "<"},       {"\"", "&quot;", "\""},
                  {"\t", "&#9;", "\t"},         {"\x01", "?", "?"},      {"\x7F", "\x7F", "\x7F"},
                  {"\xC3\xA9", "\xC3\xA9", "\xC3\xA9"}, {"\xFF", "?", "?"}, {"]", "]", "]"}};
  for (const auto &special : specials) {
    // Tries each position in each length up to 40, which is 820 texts per row, so the character
    // falls at the start, inside and at the end of a block. The length counts the special as one,
    // so the two-byte row gives texts one byte longer.
    for (std::size_t length = 1; length <= 40; ++length) {
      for (std::size_t at = 0; at < length; ++at) {
        SCOPED_TRACE(::testing::PrintToString(special.in) + " at " + std::to_string(at) + " of " +
                     std::to_string(length));
        // Different letters before and after make a shifted, lost or repeated stretch show up in
        // the comparison.
        const std::string before(at, 'a'), after(length - at - 1, 'b');
        const std::string text = before + special.in + after;
        // New empty buffers for each text, so that nothing is appended to the result of the
        // previous round.
        CxStringBuff attribute{}, cdata{};
        vxrXMLAppendAttribute(&attribute, text.c_str());
        vxrXMLAppendCData(&cdata, text.c_str());
        EXPECT_EQ(take(CxStringBuffTakeStr(&attribute)), before + special.attribute + after);
        EXPECT_EQ(take(CxStringBuffTakeStr(&cdata)), before + special.cdata + after);
      }
    }
  }
}

TEST_F(Formatters, MessageIdsAreParsedAndCached) {
  EXPECT_EQ(take(vxrPDXMLGetMessageID("XEBOL001I Started")), "XEBOL001I");
  // The parser reports a text without an id as null, but the caching function below stores an
  // empty string for it. That lets later callers tell "looked for and not found" from "not looked
  // for yet".
  EXPECT_EQ(vxrPDXMLGetMessageID("no id here"), nullptr);
  EXPECT_EQ(vxrPDXMLGetMessageID(nullptr), nullptr);
  EventHolder with{makeEvent(VXR_LEVEL_INFO, nullptr, 0, 0, "XEBOL002W careful", 0)};
  vxrPDXMLFormatterCacheMessageID(nullptr, with.event);
  EXPECT_EQ(take(VxrGetEventMessageId(with.event)), "XEBOL002W");
  EventHolder without{makeEvent(VXR_LEVEL_INFO, nullptr, 0, 0, "careful", 0)};
  vxrPDXMLFormatterCacheMessageID(nullptr, without.event);
  EXPECT_EQ(take(VxrGetEventMessageId(without.event)), "");
  // A cached id stays, whatever the text says.
  VxrSetEventMessageId(with.event, "XEBOL777E");
  vxrPDXMLFormatterCacheMessageID(nullptr, with.event);
  EXPECT_EQ(take(VxrGetEventMessageId(with.event)), "XEBOL777E");
  // Returns 1 for a key that the record handles itself and 0 for one that belongs under
  // LogAttribs, as scanGroup does in the golden records.
  EXPECT_EQ(vxrPDXMLCheckKey("processId"), 1);
  EXPECT_EQ(vxrPDXMLCheckKey("scanGroup"), 0);
}

TEST_F(Formatters, TheXMLDateFollowsTheBasicProperties) {
  VxrSetObjProp(xml_, "dateTimeFormat", "%Y/%m/%d");
  EventHolder e{fullTrace()};
  EXPECT_NE(xml(e.event).find(" <Time Millis=\"1185199387250\">2007/07/23</Time>\n"),
            std::string::npos);
  // The trace line always has the built-in layout.
  EXPECT_EQ(line(e.event).substr(0, 32), "\x1E[2007-07-23 14:03:07.250+00:00]");
}

// Before 1970 the seconds are rounded down, not towards zero: -1 becomes second -1 with 999
// milliseconds, and -1000 is exactly second -1 with none. The value ending in 005 shows that
// leading zeros are kept.
TEST_F(Formatters, DateTextsPadTheMillisecondsAndFloorBefore1970) {
  struct {
    std::int64_t millis;
    const char *text;
  } cases[] = {
      {kMillis, "2007-07-23 14:03:07.250+00:00"},
      {1185199387005, "2007-07-23 14:03:07.005+00:00"},
      {0, "1970-01-01 00:00:00.000+00:00"},
      {-1, "1969-12-31 23:59:59.999+00:00"},
      {-1000, "1969-12-31 23:59:59.000+00:00"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(take(VxrBasicFormatterFormatDate(xml_, c.millis)), c.text);
    // The variant that fills a caller's buffer has to give the same text as the one that returns a
    // string.
    char text[VXR_DATE_TEXT_SIZE];
    ASSERT_TRUE(vxrFormatDateText(xml_, c.millis, text));
    EXPECT_STREQ(text, c.text);
  }
  VxrSetObjProp(xml_, "dateTimeFormat", "%H:%M");
  // A configured layout is used just as it stands, with no milliseconds or offset added.
  EXPECT_EQ(take(VxrBasicFormatterFormatDate(xml_, kMillis)), "14:03");
  VxrSetObjProp(xml_, "dateTimeFormat", "");
  // An empty layout gives an empty text and does not bring back the built-in one.
  EXPECT_EQ(take(VxrBasicFormatterFormatDate(xml_, kMillis)), "");
}

TEST_F(Formatters, MissingPiecesGiveNoText) {
  EventHolder e{makeEvent(VXR_LEVEL_INFO, nullptr, 0, 0, "t", 0)};
  EXPECT_EQ(VxrPDXMLFormatterFFormat(nullptr, e.event), nullptr);
  EXPECT_EQ(VxrPDXMLFormatterFFormat(xml_, nullptr), nullptr);
  EXPECT_EQ(VxrPernTraceFormatterFFormat(nullptr, e.event), nullptr);
  VxrObject *basic = VxrGetObject("t.basic", "vxr_basicformatter");  // no XML variables
  // An existing formatter of the wrong class is refused with null, just like a missing formatter
  // or event.
  EXPECT_EQ(VxrPDXMLFormatterFFormat(basic, e.event), nullptr);
  VxrReleaseObject(basic);
}

}  // namespace
