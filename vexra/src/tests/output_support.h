// Shared pieces of the output-class tests: an open toolkit in UTC, events built by hand, and a
// well-formedness check of XML text with a real XML parser.
#pragma once

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <utility>

#include "testing/test_root.h"
#include "vexra/src/tests/plain_formatter.h"
#include "vexra/src/util/nysmemory.h"
#include "vexra/src/vxr_event.h"
#include "vexra/src/vxr_toolkit.h"

namespace vxrtest {

inline std::string take(char *text) {
  std::string s = text != nullptr ? text : "<null>";
  NysMemoryFree(text);
  return s;
}

// An event of the level with the message (catalogue, set, number, default text) and its typed
// parameters ended by 0.
inline VxrEvent *makeEvent(std::int32_t level, const char *catalog, std::int32_t set,
                           std::int32_t number, const char *text, ...) {
  va_list args;
  va_start(args, text);
  VxrEvent *event = VxrVaAllocEvent(level, catalog, set, number, text, args);
  va_end(args);
  return event;
}

struct EventHolder {
  VxrEvent *event;
  ~EventHolder() { VxrFreeEvent(event); }
};

class OpenToolkit : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC0", 1);
    tzset();
    ASSERT_EQ(VxrOpenToolkit(nullptr), 1);
  }
  void TearDown() override { VxrCloseToolkit(); }
};

// A handler of a class under test, writing through the plain formatter.
class HandlerTest : public OpenToolkit {
 protected:
  void SetUp() override {
    OpenToolkit::SetUp();
    formatter_ = plainFormatter(framed_);
  }
  void TearDown() override {
    VxrReleaseObject(handler_);
    VxrReleaseObject(formatter_);
    OpenToolkit::TearDown();
  }
  // The handler "fh" of the class with the given properties, set in order.
  void make(const char *cls, std::initializer_list<std::pair<const char *, std::string>> props) {
    handler_ = VxrGetObject("fh", cls);
    ASSERT_NE(handler_, nullptr);
    VxrSetObjProp(handler_, "formatterName", "plainFormatter");
    for (const auto &p : props) VxrSetObjProp(handler_, p.first, p.second.c_str());
  }
  void log(const char *text) {
    VxrEvent *event = makeEvent(VXR_LEVEL_INFO, nullptr, 0, 0, text, 0);
    handler_->cls->FProcess(handler_, event);
    VxrFreeEvent(event);
  }

  bool framed_ = true;
  VxrObject *formatter_ = nullptr;  // held: an object only the registry holds is destroyed
  VxrObject *handler_ = nullptr;
};

// xmllint's verdict on the text wrapped in one root element: "" when well formed.
inline std::string xmlProblems(const std::string &xml) {
  const std::string path = qor::test::root() + "/record.xml";
  {
    std::ofstream out(path, std::ios::binary);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<records>\n" << xml << "</records>\n";
  }
  const std::string log = qor::test::root() + "/xmllint.out";
  std::string command = "xmllint --noout '" + path + "' > '" + log + "' 2>&1";
  int rc = std::system(command.c_str());
  return rc == 0 ? std::string() : "xmllint: " + qor::test::readFile(log);
}

// The text value of an XPath expression over the text wrapped in one root element, as xmllint
// reads it (attribute values normalised the way every XML reader does).
inline std::string xmlString(const std::string &xml, const std::string &xpath) {
  const std::string path = qor::test::root() + "/value.xml";
  {
    std::ofstream out(path, std::ios::binary);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<records>\n" << xml << "</records>\n";
  }
  const std::string result = qor::test::root() + "/value.out";
  const std::string command = "xmllint --xpath 'string(" + xpath + ")' '" + path + "' > '" + result + "' 2>&1";
  if (std::system(command.c_str()) != 0) return "<xmllint failed: " + qor::test::readFile(result) + ">";
  std::string value = qor::test::readFile(result);
  if (!value.empty() && value.back() == '\n') value.pop_back();  // xmllint ends the value with one
  return value;
}

}  // namespace vxrtest
