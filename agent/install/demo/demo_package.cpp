// Writes the scanner package of the main job: the test package with the scanner-program stand-in
// as each of the five scanner programs.
//   qorsetup_demo_package OUT.qbk SCANNER_STANDIN
#include <stdio.h>

#include <fstream>
#include <iterator>
#include <string>

#include "scanner/installer/testing/test_package.h"

int main(int argc, char **argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: %s OUT.qbk SCANNER_STANDIN\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[2], std::ios::binary);
  std::string program((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.good() && !in.eof()) return 1;
  if (program.empty()) {
    fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[2]);
    return 1;
  }
  oxa::test::TestPackage package = oxa::test::standardPackage(1);
  const std::string bin = std::string(oxa::test::kPackagePrefix) + "bin/";
  for (const char *name : {"zprobcfg", "zprobfs", "zprobhw", "zprobsw", "zprobuse"}) {
    bool replaced = false;
    for (oxa::test::PackageMember &member : package.members)
      if (member.name == bin + name) {
        member.content = program;
        replaced = true;
      }
    // A member already in the package keeps its mode and other fields, with only its content
    // changed; an absent one is appended as 0755, so that it can be executed.
    if (!replaced) {
      oxa::test::PackageMember member(bin + name, program);
      member.mode = 0755;
      package.members.push_back(member);
    }
  }
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out << oxa::test::zipBytes(package);
  // Closing flushes the last buffered bytes, so the stream is tested only afterwards.
  out.close();
  if (!out) {
    fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
    return 1;
  }
  return 0;
}
