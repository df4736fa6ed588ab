// Fuzz target of the text that reaches the output classes from configuration and log calls: XML
// escaping and CDATA sections must stay well formed, message-id patterns must answer without
// fault, and a log file name must split into parts that build its set's names.
// Input: pattern, id and name separated by NUL bytes; the whole input is also the record text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "vexra/src/util/cxstringbuff.h"
#include "vexra/src/util/nysmemory.h"
#include "vexra/src/vxr_filehandler.h"
#include "vexra/src/vxr_filters.h"
#include "vexra/src/vxr_xmlformatter.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

// Well-formed UTF-8 without the control characters that XML refuses.
void requireXmlChars(const std::string &text) {
  for (std::size_t i = 0; i < text.size();) {
    auto c = static_cast<unsigned char>(text[i]);
    std::size_t length = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : 4;
    require(c >= 0x20 || c == '\t' || c == '\n' || c == '\r' || c >= 0x80);
    require((c & 0xC0) != 0x80 && c < 0xF8 && i + length <= text.size());
    for (std::size_t k = 1; k < length; ++k)
      require((static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80);
    i += length;
  }
}

std::string take(CxStringBuff *buffer) {
  char *data = CxStringBuffTakeStr(buffer);
  std::string text = data != nullptr ? data : "";
  NysMemoryFree(data);
  return text;
}

void checkXml(const std::string &text) {
  CxStringBuff escaped{};
  vxrXMLAppendEscaped(&escaped, text.c_str());
  const std::string e = take(&escaped);
  requireXmlChars(e);
  require(e.find_first_of("<>\"") == std::string::npos);
  for (std::size_t at = e.find('&'); at != std::string::npos; at = e.find('&', at + 1)) {
    const std::string rest = e.substr(at);
    require(rest.rfind("&amp;", 0) == 0 || rest.rfind("&lt;", 0) == 0 ||
            rest.rfind("&gt;", 0) == 0 || rest.rfind("&quot;", 0) == 0);
  }
  CxStringBuff cdata{};
  vxrXMLAppendCData(&cdata, text.c_str());
  const std::string section = "<![CDATA[" + take(&cdata) + "]]>";
  requireXmlChars(section);
  // Every "]]>" ends a section: the last one, or one that a new section follows at once.
  for (std::size_t at = section.find("]]>"); at != std::string::npos;
       at = section.find("]]>", at + 1)) {
    require(at + 3 == section.size() || section.compare(at + 3, 9, "<![CDATA[") == 0);
  }
}

void checkName(const char *name) {
  VxrFileHandlerVars vars{};
  if (vxrFHGetFileNameParts(name, &vars) == 1) {
    char *active = vxrFHMemberName(&vars, 0);
    char *backup = vxrFHMemberName(&vars, 2);
    require(active != nullptr && backup != nullptr);
    NysMemoryFree(active);
    NysMemoryFree(backup);
  }
  NysMemoryFree(vars.directory);
  NysMemoryFree(vars.base);
  NysMemoryFree(vars.extension);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::string input(reinterpret_cast<const char *>(data), size);
  std::string parts[3];
  std::size_t start = 0;
  for (std::string &part : parts) {
    std::size_t end = input.find('\0', start);
    part = input.substr(start, end == std::string::npos ? std::string::npos : end - start);
    start = end == std::string::npos ? input.size() : end + 1;
  }
  const int matched = VxrPatternMatch(parts[0].c_str(), parts[1].c_str());
  require(matched == 0 || matched == 1);
  // A pattern without a star matches exactly itself.
  if (parts[0].find('*') == std::string::npos && !parts[0].empty())
    require(matched == (parts[0] == parts[1] ? 1 : 0));
  checkName(parts[2].c_str());
  checkXml(input.c_str());  // up to the first NUL, as the formatters see it
  return 0;
}
