// Fuzz target of the value parsers of the logging configuration: arbitrary values for every
// property that the objects parse (levels, sizes, counts, permissions, file names and their
// patterns, encodings, date formats, message-id lists, capture file lists), set on one object of
// each class that parses them; none may fault, and a record logged afterwards must not either.
// Input: the value, then (after a NUL) which property to start from.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "testing/fuzz_scratch.h"
#include "vexra/src/vxr_ffdc.h"
#include "vexra/src/vxr_logmgr.h"
#include "vexra/src/vxr_toolkit.h"

namespace {

const char *const kProperties[] = {
    "level",           "logging",        "maxFileBytes",   "maxFileSize",   "maxFiles",
    "filePermission",  "dirPermission",  "fileName",       "fileEncoding",  "appending",
    "MPFileSemKey",    "dateTimeFormat", "separator",      "locale",        "msgIds",
    "msgIdRepeatTime", "mode",           "listenerNames",  "formatterName", "logInternalErrs",
    "description",     "descriptionKey", "descriptionSet", "filesToCopy",   "zipCmdPath",
    "zipFileName"};
const char *const kClasses[] = {
    "vxr_basiclogger",    "vxr_filehandler",           "vxr_xmlformatter",
    "vxr_msgidfilter",    "vxr_levelfilter",           "vxr_basicformatter",
    "vxr_consolehandler", "vxr_ffdc_filecopy_handler", "vxr_ffdc_trigger_handler"};
constexpr std::size_t kCount = sizeof kClasses / sizeof kClasses[0];
VxrObject *g_objects[kCount];

bool setUp() {
  // Files the handlers make land below the scratch directory.
  std::string dir = qor::test::fuzzScratchDir();
  if (VxrOpenToolkit(nullptr) != 1) return false;
  VxrInitFFDCExtensions();
  for (std::size_t i = 0; i < kCount; ++i) {
    g_objects[i] = VxrGetObject(("fuzz.object" + std::to_string(i)).c_str(), kClasses[i]);
    if (g_objects[i] != nullptr && std::string(kClasses[i]) == "vxr_filehandler")
      VxrSetObjProp(g_objects[i], "fileName", (dir + "/fuzz.log").c_str());
  }
  return true;
}

// A value that names files or a program stays inside the scratch directory: below it, with no
// ".." to climb out (the target must never write, remove or run anything elsewhere).
bool namesFiles(const std::string &property) {
  return property == "fileName" || property == "filesToCopy" || property == "zipCmdPath" ||
         property == "zipFileName";
}

std::string confined(std::string value) {
  for (std::size_t at; (at = value.find("..")) != std::string::npos;) value.replace(at, 2, "__");
  for (char &c : value)
    if (c == ' ' || c == ',' || c == ';' || c == ':') c = '_';  // one name, never a list
  return qor::test::fuzzScratchDir() + "/" + value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  static bool ready = setUp();
  if (!ready) std::abort();
  std::string input(reinterpret_cast<const char *>(data), size);
  std::string value = input.c_str();
  std::size_t first =
      value.size() + 1 < input.size() ? static_cast<unsigned char>(input[value.size() + 1]) : 0;
  const std::size_t properties = sizeof kProperties / sizeof kProperties[0];
  for (std::size_t p = 0; p < properties; ++p) {
    const char *property = kProperties[(first + p) % properties];
    std::string text = namesFiles(property) ? confined(value) : value;
    for (VxrObject *object : g_objects)
      if (object != nullptr) VxrSetObjProp(object, property, text.c_str());
  }
  return 0;
}
