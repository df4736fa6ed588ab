// The hand-built scanner home of the configurator's step tests.
#include "scanner/config/tests/home_fixture.h"

#include <unistd.h>

namespace oxatest {

using qor::test::makeDirs;
using qor::test::readFile;
using qor::test::writeFile;

// Builds a scanner home below the test root, with the registry file, package files and a shell
// script in place of the control program. SetUp creates the directories first, then empty files,
// and last the files whose content the steps read. The script and the tests talk through files
// next to it: the tests write the exit code or signal it should use, and it appends the arguments
// it received.
const std::vector<std::string> kPackageDirs = {
    "", "cache_data", "cache_data/sub", "bin", "config", "bin/etc", "bin/etc/zprobfs",
    "bin/etc/zprobhw", "bin/etc/zprobvpd", "bin/etc/zprobsw", "bin/etc/zprobcfg", "bin/plugins",
    "install", "config/xss", "logs",
};

const std::vector<std::string> kPackageFiles = {
    "config/Oxa.properties", "config/OxaTrace.properties", "config/OxaHWConfig.xml",
    "install/oxa_install.properties", "install/zprobcfg.sh",
};

void HomeFixture::SetUp() {
  // The old mask is kept so that TearDown can restore it for later tests in the same process.
  oldMask_ = umask(022);
  home_ = qor::test::root() + "/opt/pernith/oxa";
  registry_ = qor::test::root() + "/etc/oxa/oxa.ini";
  // Only the path is set here. The file is not created, so a test starts with no common file on
  // the system, just the template in the home's config directory.
  commonFile_ = qor::test::root() + "/etc/kelvad/pernith/common/cfg/log.properties";
  common_ = qor::test::root() + "/var/common";
  for (const std::string &dir : kPackageDirs) {
    makeDirs(inHome(dir));
    chmod(inHome(dir).c_str(), 0700);
  }
  for (const std::string &file : kPackageFiles) {
    writeFile(inHome(file), "");
    chmod(inHome(file).c_str(), 0600);
  }
  writeFile(inHome("config/Oxa.properties"), "version = 7.1.0.0\n");
  writeFile(inHome("install/rmdirs.sh"), "#!/bin/sh\nrm -rf $(PernithCommonDir)/OXA\n");
  writeFile(inHome("config/log.properties"), "pernith_common_dir=" + common_ + "\n");
  writeFile(inHome("cache_data/old.cache"), "x");
  writeFile(inHome("cache_data/sub/keep.cache"), "y");
  // Arguments are recorded before the script ends, so a call that is killed still shows up.
  // Without the ".signal" and ".exit" files it exits with 0.
  writeFile(inHome("bin/zprobcfg"),
            "#!/bin/sh\n"
            "for a in \"$@\"; do printf '%s\\n' \"$a\"; done >> \"$0.calls\"\n"
            "echo --- >> \"$0.calls\"\n"
            "[ -f \"$0.signal\" ] && kill -s \"$(cat \"$0.signal\")\" $$\n"
            "exit \"$(cat \"$0.exit\" 2>/dev/null || echo 0)\"\n");
  chmod(inHome("bin/zprobcfg").c_str(), 0755);
  makeDirs(qor::test::root() + "/etc/oxa");
  writeFile(registry_, "OXA_Version = 7.2.0.0\nOXA_HomeDirectory = " + home_ + "\n");
}

oxaconfig::Settings HomeFixture::settings() const {
  oxaconfig::Settings s;
  s.oxaRegistryFileName = registry_;
  s.oxaDestinationDirectory = home_;
  s.logPropertiesFileName = commonFile_;
  s.oxaVersionStr = "7.3.0.0";
  s.oxaHomeDirectory = home_;
  return s;
}

void HomeFixture::controlProgramExits(int code) const {
  writeFile(inHome("bin/zprobcfg.exit"), std::to_string(code) + "\n");
}

void HomeFixture::controlProgramKilledBy(const char *signal) const {
  // The text goes to the shell's kill -s, which takes a name such as TERM, without the SIG prefix.
  writeFile(inHome("bin/zprobcfg.signal"), std::string(signal) + "\n");
}

std::string HomeFixture::controlProgramCalls() const { return readFile(inHome("bin/zprobcfg.calls")); }

}  // namespace oxatest
