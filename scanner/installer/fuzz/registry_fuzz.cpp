// Fuzz target: any bytes as the registry file, as a version text and as a key=value file that is
// edited and written back.
#include <stddef.h>
#include <stdint.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "scanner/installer/oxa_ini.h"
#include "scanner/installer/text_file.h"

// Sends the input down two routes: through a temporary file that the registry loader and the text
// loader both open, and straight from memory into the version and build-date parsers. The editing
// calls run only after a load that returned 0, and their results are dropped because the target
// looks only for crashes. The process id in the file name keeps parallel fuzzing processes apart.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const std::string path =
      (std::filesystem::temp_directory_path() / ("oxa_registry_fuzz." + std::to_string(getpid())))
          .string();
  std::string bytes(reinterpret_cast<const char *>(data), size);
  {
    // The inner block closes the stream, which flushes the bytes before the loaders open the path.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
  }
  oxa::OxaIni ini;
  if (oxa::loadOxaIniFromFile(path, &ini) == 0) {
    (void)oxa::getVersionString(ini.version);
    (void)oxa::removeExploiterFromOxaIni(ini, "9901-Q58");
    (void)oxa::addExploiterToOxaIni(ini, "A1");
    (void)oxa::oxaIniText(ini);
  }
  oxa::OxaVersion version;
  (void)oxa::parseVersionString(bytes.c_str(), &version);
  (void)oxa::convertBuildDate(bytes);
  oxa::TextLines lines;
  if (oxa::loadTextFile(lines, path) == 0) {
    (void)oxa::getValueForKey(lines, "trace_level");
    (void)oxa::setValueForKey(lines, "version", "2.7.0.2013");
    (void)oxa::searchStringInKeyAndReplaceValue(lines, ".loggers.trcLogger.level", "DEBUG_MIN");
    (void)oxa::searchAndReplaceString(lines, "$(OXA_DestinationDir)", "/opt/$(OXA_DestinationDir)");
    (void)oxa::saveTextFile(lines, path);
  }
  unlink(path.c_str());
  return 0;
}
