// The scan tests' world: directories, caches, crypto context, child registry and scanners.
#include "agent/common/scan/testing/scan_world.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>

#include <algorithm>

#include "agent/cache/prop_cache.h"
#include "agent/common/os_utils/tests/signal_listener.h"
#include "agent/common/os_utils/zyl_process.h"
#include "agent/common/system_info/oxa_info.h"
#include "agent/common/utility/agent_globals.h"
#include "agent/security/zyl_crypto.h"
#include "testing/test_root.h"

namespace qor::test {

namespace {

// Copies the path into one of the agent's global char arrays, which the agent code then reads.
// Pass sizeof of the array itself: the size of a pointer would cut the path short.
void setDir(char *global, size_t size, const std::string &path, bool make = true) {
  snprintf(global, size, "%s", path.c_str());
  if (make) makeDirs(path);
}

// Turns the platform key into its directory name. The slash in "r9/XS" would otherwise split the
// path into two directories, so its zips go below ZQ700; other keys serve as they are.
std::string platformDir(const std::string &platform) {
  return platform == "r9/XS" ? "ZQ700" : platform;
}

// The toolkit's libraries found in the build's toolkit directory, for the whole test program: the
// SIGCHLD listener thread calls through the system table at any time, so the table in place is
// installed once and never goes.
void findToolkit() {
  // The first ScanWorld creates the object and later ones find the static already set. It is held
  // by a pointer that nothing deletes, so no destructor runs at program exit while the listener
  // thread can still call through the table.
  static qor::sys::ScopedSystem *const scope =
      new qor::sys::ScopedSystem(*new ToolkitAt(toolkitDir()));
  (void)scope;
}

}  // namespace

// The directory globals are set before the cache and the other set-up calls run, so that these
// work below the test root. A failing step is recorded by EXPECT and construction goes on, because
// the ASSERT macros cannot be used in a constructor.
ScanWorld::ScanWorld() {
  (void)sigchldRounds();  // the SIGCHLD listener of this test program
  findToolkit();
  std::string data = root() + "/var/qor";
  setDir(cacheDir, sizeof cacheDir, data + "/cache");
  setDir(scannerDir, sizeof scannerDir, data + "/scanner");
  setDir(scannerDefaultDir, sizeof scannerDefaultDir, data + "/scanner_default");
  setDir(uploadDir, sizeof uploadDir, data + "/upload");
  setDir(confDir, sizeof confDir, root() + "/etc");
  EXPECT_EQ(createCache(), 0);
  EXPECT_EQ(initZylRSAContext(toolkitDir().c_str(), 0), 0);
  EXPECT_EQ(zyl_system_init(), 0);
  EXPECT_EQ(initOXAinfo(), 0);
}

// A test may already have disposed of the crypto context, so the results here are not checked.
// Emptying OXAcfgDir keeps the next world in this process from starting with this one's directory.
ScanWorld::~ScanWorld() {
  zyl_system_shutdown();
  disposeZylRSAContext();
  OXAcfgDir[0] = '\0';
}

std::string ScanWorld::config(int scanType, zyl_int64 version, const std::string &text) {
  // Both tables are indexed by scanType and must keep the same order. They have five entries, so
  // scanType must be 0 to 4; the use snapshot and report kinds have no configuration file.
  static const char *const kPrefixes[] = {"qor_hw_config_", "qor_fullhw_config_",
                                          "qor_local_sw_config_", "qor_remote_sw_config_",
                                          "qor_use_config_"};
  static const int kVersionIds[] = {HW_SCAN_CONFIG_VERSION_ID, FULL_HW_SCAN_CONFIG_VERSION_ID,
                                    SW_SCAN_CONFIG_VERSION_ID, REMOTE_SW_SCAN_CONFIG_VERSION_ID,
                                    USE_SIGNATURES_VERSION_ID};
  // For SCAN_HW, version 0 gives qor_hw_config_default.xml in the default directory and version 12
  // gives qor_hw_config_12.0.xml in scannerDir.
  std::string path =
      version == 0 ? std::string(scannerDefaultDir) + "/" + kPrefixes[scanType] + "default.xml"
                   : std::string(scannerDir) + "/" + kPrefixes[scanType] + std::to_string(version) +
                         ".0.xml";
  writeFile(path, text);
  EXPECT_EQ(setAgentCacheIntValue(kVersionIds[scanType], version), 0);
  return path;
}

// Leaves the stored version alone, so that a test can make the files on disk and the cache
// disagree.
std::string ScanWorld::catalog(const std::string &platform, zyl_int64 major, zyl_int64 minor) {
  std::string path = std::string(scannerDir) + "/" + platformDir(platform) + "/catalog_" +
                     std::to_string(major) + "." + std::to_string(minor) + ".zip";
  // The end record of a zip without entries: the 4-byte signature and 18 zero bytes, 22 bytes in
  // all.
  writeFile(path, std::string("PK\x05\x06", 4) + std::string(18, '\0'));
  return path;
}

void ScanWorld::catalogVersion(const std::string &platform, zyl_int64 major, zyl_int64 minor) {
  EXPECT_EQ(setAgentCacheIntValue(getCatalogMajorVersionCacheID(platform.c_str()), major), 0);
  EXPECT_EQ(setAgentCacheIntValue(getCatalogMinorVersionCacheID(platform.c_str()), minor), 0);
}

// With minor version 0 one zip per platform is enough, as the catalogue list names each minor
// version from the stored one down to 0.
void ScanWorld::softwareReady(int scanType) {
  config(scanType, 3);
  std::vector<std::string> platforms = {"Solaris"};
  if (scanType == SCAN_REMOTE_SW) platforms = {"Solaris", "ULX", "HPUX", "Linux"};
  for (const std::string &p : platforms) {
    catalog(p, 7, 0);
    catalogVersion(p, 7, 0);
  }
}

std::vector<std::string> ScanWorld::uploadNames() const {
  std::vector<std::string> names;
  // A directory that cannot be opened gives an empty list. Names that begin with a dot are kept,
  // so a leftover temporary file would upset the tests' counts.
  if (DIR *dir = opendir(uploadDir)) {
    while (dirent *e = readdir(dir))
      if (e->d_type == DT_REG) names.push_back(e->d_name);
    closedir(dir);
  }
  // readdir() promises no order, while tests rely on positions such as names[0] and names.back().
  std::sort(names.begin(), names.end());
  return names;
}

std::string ScanWorld::upload(const std::string &name) const {
  return readFile(std::string(uploadDir) + "/" + name);
}

std::string ScanWorld::subcapacityPath() const {
  return std::string(confDir) + "/qorsubcapacity.cfg";
}

std::string cacheText(int id) {
  char text[64] = "";
  return getAgentCacheCharValue(id, text, sizeof text) == 0 ? text : "";
}

zyl_int64 cacheInt(int id) {
  // Stays -1 when the getter stores nothing, which tells a failed read from a stored 0.
  zyl_int64 value = -1;
  getAgentCacheIntValue(id, &value);
  return value;
}

}  // namespace qor::test
