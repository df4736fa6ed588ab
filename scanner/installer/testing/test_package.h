// The scanner package for tests, built at test time from a table of members by a small zip
// writer of its own over zlib (it shares nothing with the reader under test), and the damaged
// variants the reader and the installer must survive.
#pragma once

#include <stdint.h>

#include <string>
#include <utility>
#include <vector>

namespace oxa::test {

// The entry-name prefix of the package's members.
extern const char kPackagePrefix[];  // "/kesta/builds/12/OXA/oxa_pkgs/images/solaris2-ix86/"

struct PackageMember {
  PackageMember(std::string memberName = {}, std::string memberContent = {}, bool deflated = true)
      : name(std::move(memberName)), content(std::move(memberContent)), deflate(deflated) {}
  std::string name;      // the whole member name; a name ending in "/" is a directory entry
  std::string content;   // the member's bytes
  bool deflate = true;   // deflated, else stored
  uint32_t mode = 0644;  // unix permission bits in the central header
  std::string comment;   // member comment in the central header
  // Damage on purpose.
  int method = -1;              // another method number in both headers (e.g. 12)
  bool dataDescriptor = false;  // flag bit 3, zero sizes and CRC in the local header
  bool badCrc = false;          // a CRC-32 one off in both headers
  int64_t declaredSize = -1;    // another uncompressed size in both headers
  size_t cutData = 0;           // bytes cut off the end of the (compressed) data
};

struct TestPackage {
  std::vector<PackageMember> members;
  std::string archiveComment;
  bool centralDirectory = true;  // false: local headers only, no directory and no end record
};

// The package's members under kPackagePrefix (bin with the stand-ins of zprobcfg and zprobfs,
// properties, config with config/xss, install with the scripts), their directory entries, a
// zero-size member, and one member outside the prefix. version changes the files' contents (an
// update package).
TestPackage standardPackage(int version = 1);

// The zip bytes of a package.
std::string zipBytes(const TestPackage &package);

enum class Variant {
  Valid,
  NotAZip,
  ArchiveComment,
  MemberComment,
  DataDescriptorNoCentral,
  Empty,
  DotDotMember,
  ZeroSizeMember,
  UnsupportedMethod,
  Truncated,
  BadCrc,
};
const char *variantName(Variant variant);
// The package of a variant (NotAZip, Empty and Truncated are made from bytes: see variantBytes).
TestPackage variantPackage(Variant variant);
std::string variantBytes(Variant variant);

// Writes bytes to path (parents created); false on failure.
bool writeBytes(const std::string &path, const std::string &bytes);

// A deterministic byte string: compressible text when text, else pseudo-random bytes.
std::string sampleBytes(size_t size, uint32_t seed, bool text);

}  // namespace oxa::test
