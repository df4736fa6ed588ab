// A zip writer for tests and the table of the test package.
#include "scanner/installer/testing/test_package.h"

#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace oxa::test {

// Builds zip archives in memory, with chosen defects where a test wants them. standardPackage
// fills a member table whose contents depend on a version number, variantPackage alters that
// table, and zipBytes turns it into bytes; variantBytes runs this chain and handles the variants
// that are not made through the table. Variants pick members by position, so the order in
// standardPackage matters. Times are fixed and sample data is seeded, so equal input gives equal
// archives with the same zlib.
const char kPackagePrefix[] = "/kesta/builds/12/OXA/oxa_pkgs/images/solaris2-ix86/";

namespace {

// Low byte first, as zip requires; bits above the lowest 16 are dropped.
void put16(std::string &out, uint32_t v) {
  out += static_cast<char>(v & 0xff);
  out += static_cast<char>((v >> 8) & 0xff);
}
// Low half first: 0x04034b50 becomes the bytes 50 4b 03 04, which is "PK" followed by 3 and 4.
void put32(std::string &out, uint32_t v) {
  put16(out, v & 0xffff);
  put16(out, v >> 16);
}

std::string rawDeflate(const std::string &data) {
  z_stream zs{};
  // Negative window bits make zlib leave out its own header and checksum trailer, since a zip
  // member holds the bare deflate stream.
  if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) !=
      Z_OK) {
    throw std::runtime_error("deflateInit2");
  }
  // deflateBound gives room for the worst case, so the single Z_FINISH call below can complete;
  // anything but Z_STREAM_END is an error.
  std::string out(deflateBound(&zs, data.size()) + 16, '\0');
  zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef *>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  int status = deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  // Freed before the status is tested, so the throw does not leak the stream's state.
  deflateEnd(&zs);
  if (status != Z_STREAM_END) throw std::runtime_error("deflate");
  return out;
}

// A stand-in for one scanner program: it appends its name, its arguments and LD_LIBRARY_PATH to
// $OXA_STANDIN_DIR/calls.log and exits with the code in $OXA_STANDIN_DIR/exit.<name>.<first
// argument> (0 when there is none). Without OXA_STANDIN_DIR it only exits 0. When the file
// $OXA_STANDIN_DIR/versions exists it also appends "<name> <first argument> version <version>"
// to versions.log, which tells which package's program ran.
std::string standinScript(const std::string &program, int version) {
  // Brackets keep arguments apart in the log, so "-enable all" is written as " [-enable] [all]"
  // and one argument with a blank stays in one pair. The "-" without a colon in the
  // LD_LIBRARY_PATH expansion prints <unset> only for an unset variable, not for an empty one. A
  // test makes "zprobcfg -disable all" fail by writing a code to exit.zprobcfg.-disable.
  return "#!/bin/sh\n"
         "# test stand-in for " +
         program + ", package version " + std::to_string(version) +
         "\n"
         "d=\"${OXA_STANDIN_DIR:-}\"\n"
         "[ -n \"$d\" ] || exit 0\n"
         "{ printf '%s' '" +
         program +
         "'; for a in \"$@\"; do printf ' [%s]' \"$a\"; done\n"
         "  printf ' LD_LIBRARY_PATH=%s\\n' \"${LD_LIBRARY_PATH-<unset>}\"; } >>\"$d/calls.log\"\n"
         "[ -f \"$d/versions\" ] && printf '%s %s version %s\\n' '" +
         program + "' \"$1\" '" + std::to_string(version) + "' >>\"$d/versions.log\"\n"
         "f=\"$d/exit." +
         program +
         ".$1\"\n"
         "[ -f \"$f\" ] && exit \"$(cat \"$f\")\"\n"
         "exit 0\n";
}

// The $(...) tokens are left for the installer to replace. Only the first line depends on the
// version argument; the version and build_date entries are fixed.
std::string propertiesText(int version) {
  return "# scanner properties, package version " + std::to_string(version) +
         "\n"
         "oxa_home=$(OXA_DestinationDir)\n"
         "config_root=$(OXA_ConfigRootDirectory)$(FileSeparator)config\n"
         "fscanner.mode=$(fscanner_mode)\n"
         "trace_level=MIN\n"
         "trace_file_path=$(OXA_DestinationDir)$(FileSeparator)logs\n"
         "trace_file=oxa_trace.log\n"
         "version=2.7.0.2013\n"
         "build_date=12/07/02\n";
}

std::string tracePropertiesText(int version) {
  return "# trace properties, package version " + std::to_string(version) +
         "\n"
         "handlers.traceFile.fileName=$(OXA_DestinationDir)/logs/trace.log\n"
         "oxa.loggers.trcLogger.level=DEBUG_MIN\n"
         "fs.loggers.trcLogger.level=DEBUG_MIN\n"
         "config.dir=$(OXA_ConfigRootDirectory)\n";
}

std::string scriptText(const std::string &name, int version) {
  return "#!/bin/sh\n# " + name + ", package version " + std::to_string(version) +
         "\n"
         "OXA_HOME=\"$(OXA_DestinationDir)\"\n"
         "OXA_CFG=\"$(OXA_ConfigRootDirectory)\"\n"
         "COMMON=\"$(PernithCommonDir)\"\n";
}

// rest must be empty or end with "/", because zipBytes recognises a directory by the last
// character of its name. dir("") is the platform directory itself, since the prefix already ends
// with a slash.
PackageMember dir(const std::string &rest, uint32_t mode = 0755) {
  PackageMember m;
  m.name = kPackagePrefix + rest;
  m.deflate = false;
  m.mode = mode;
  return m;
}

PackageMember file(const std::string &rest, std::string content, bool deflate = true,
                   uint32_t mode = 0644) {
  PackageMember m;
  m.name = kPackagePrefix + rest;
  m.content = std::move(content);
  m.deflate = deflate;
  m.mode = mode;
  return m;
}

}  // namespace

// The same size, seed and kind give the same bytes; unsigned overflow wraps and is part of the
// generator.
std::string sampleBytes(size_t size, uint32_t seed, bool text) {
  static const char words[][8] = {"scan ", "file ", "oxa ", "cache ", "trace ", "node\n"};
  std::string out;
  out.reserve(size);
  uint32_t state = seed * 2654435761u + 1;
  while (out.size() < size) {
    state = state * 1103515245u + 12345u;
    if (text) {
      // Uses the high bits of the state, as the low bits of such a generator repeat after short
      // periods.
      out += words[(state >> 16) % 6];
    } else {
      out += static_cast<char>(state >> 24);
    }
  }
  // Text grows by whole words and can overshoot: for size 7, two five-character words make 10 and
  // the last 3 are cut.
  out.resize(size);
  return out;
}

TestPackage standardPackage(int version) {
  const std::string v = std::to_string(version);
  TestPackage p;
  // variantPackage relies on index 2 being bin/zprobcfg, 4 bin/liboxa.so and 8 properties/sw.dat,
  // so new members belong after these. Stored and deflated members are mixed to exercise both
  // methods.
  p.members = {
      dir(""),
      dir("bin/"),
      file("bin/zprobcfg", standinScript("zprobcfg", version), true, 0755),
      file("bin/zprobfs", standinScript("zprobfs", version), false, 0755),
      file("bin/liboxa.so", sampleBytes(20000, 7 + version, false), true, 0755),
      dir("bin/plugins/"),
      file("bin/plugins/readme.txt", "plugins of version " + v + "\n", false),
      dir("properties/"),
      file("properties/sw.dat", sampleBytes(100000, 11 + version, true)),
      file("properties/empty.dat", "", false),
      dir("config/"),
      file("config/Oxa.properties", propertiesText(version)),
      file("config/OxaTrace.properties", tracePropertiesText(version)),
      file("config/OxaHWConfig.xml", "<hw version=\"" + v + "\"/>\n"),
      dir("config/xss/"),
      file("config/xss/xss.xml", "<xss version=\"" + v + "\"/>\n"),
      dir("install/"),
      file("install/zprobcfg.sh", scriptText("zprobcfg.sh", version), true, 0750),
      file("install/rmdirs.sh", scriptText("rmdirs.sh", version), true, 0750),
      file("install/createlib.sh", scriptText("createlib.sh", version), true, 0750),
      file("install/removelib.sh", scriptText("removelib.sh", version), true, 0750),
      file("install/rmdirs.bat", scriptText("rmdirs.bat", version), false),
  };
  // Its name does not start with kPackagePrefix, which gives a reader that selects by prefix
  // something to leave out.
  PackageMember outside;
  outside.name = "/kesta/builds/12/OXA/README.txt";
  outside.content = "outside the platform directory\n";
  p.members.push_back(outside);
  return p;
}

std::string zipBytes(const TestPackage &package) {
  std::string out;
  std::string central;
  for (const PackageMember &m : package.members) {
    std::string data = m.deflate ? rawDeflate(m.content) : m.content;
    // The cut is limited to the data's length, so a larger cutData empties it. The compressed size
    // written below is the shortened one, while the uncompressed size still describes the full
    // content.
    data.resize(data.size() - std::min(m.cutData, data.size()));
    uint32_t size = m.declaredSize >= 0 ? static_cast<uint32_t>(m.declaredSize)
                                        : static_cast<uint32_t>(m.content.size());
    // A negative override means the real value. Setting method changes only the header field; the
    // data stay encoded as m.deflate says.
    uint32_t method = m.method >= 0 ? static_cast<uint32_t>(m.method) : (m.deflate ? 8 : 0);
    uint32_t crc = static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef *>(m.content.data()), m.content.size()));
    // The flipped bit goes into every place the checksum is written, so the headers agree with
    // each other and only the content contradicts them.
    if (m.badCrc) crc ^= 1;
    uint32_t flags = m.dataDescriptor ? 0x0008 : 0;
    // Taken before the local header is written, because the central entry must point at that
    // header's first byte.
    uint32_t offset = static_cast<uint32_t>(out.size());
    bool zeroLocal = m.dataDescriptor;
    put32(out, 0x04034b50);
    put16(out, 20);
    put16(out, flags);
    put16(out, method);
    put16(out, 0);     // time
    put16(out, 0x21);  // date: 1980-01-01
    put32(out, zeroLocal ? 0 : crc);
    put32(out, zeroLocal ? 0 : static_cast<uint32_t>(data.size()));
    put32(out, zeroLocal ? 0 : size);
    put16(out, static_cast<uint32_t>(m.name.size()));
    put16(out, 0);
    out += m.name;
    out += data;
    // Flag bit 3 promises this record after the data; the local header then has zeros for checksum
    // and sizes, and the real values stand here and in the central entry.
    if (m.dataDescriptor) {
      put32(out, 0x08074b50);
      put32(out, crc);
      put32(out, static_cast<uint32_t>(data.size()));
      put32(out, size);
    }
    bool isDir = !m.name.empty() && m.name.back() == '/';
    uint32_t unixMode = (isDir ? 0040000u : 0100000u) | m.mode;
    put32(central, 0x02014b50);
    put16(central, (3u << 8) | 20);  // made on unix
    put16(central, 20);
    put16(central, flags);
    put16(central, method);
    put16(central, 0);
    put16(central, 0x21);
    put32(central, crc);
    put32(central, static_cast<uint32_t>(data.size()));
    put32(central, size);
    put16(central, static_cast<uint32_t>(m.name.size()));
    put16(central, 0);
    put16(central, static_cast<uint32_t>(m.comment.size()));
    put16(central, 0);
    put16(central, 0);
    // The upper half carries the unix mode and 0x10 is the DOS directory bit: a directory with
    // 0755 has mode 040755, or 0x41ED, and gives 0x41ED0010.
    put32(central, (unixMode << 16) | (isDir ? 0x10 : 0));
    put32(central, offset);
    central += m.name;
    central += m.comment;
  }
  if (!package.centralDirectory) return out;
  // Must be read before the central directory is appended, as it is the offset where that begins.
  // With no members, only the 22-byte end record and the archive comment are written.
  uint32_t centralOffset = static_cast<uint32_t>(out.size());
  out += central;
  uint32_t count = static_cast<uint32_t>(package.members.size());
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  put16(out, count);
  put16(out, count);
  put32(out, static_cast<uint32_t>(central.size()));
  put32(out, centralOffset);
  put16(out, static_cast<uint32_t>(package.archiveComment.size()));
  out += package.archiveComment;
  return out;
}

const char *variantName(Variant variant) {
  switch (variant) {
    case Variant::Valid: return "Valid";
    case Variant::NotAZip: return "NotAZip";
    case Variant::ArchiveComment: return "ArchiveComment";
    case Variant::MemberComment: return "MemberComment";
    case Variant::DataDescriptorNoCentral: return "DataDescriptorNoCentral";
    case Variant::Empty: return "Empty";
    case Variant::DotDotMember: return "DotDotMember";
    case Variant::ZeroSizeMember: return "ZeroSizeMember";
    case Variant::UnsupportedMethod: return "UnsupportedMethod";
    case Variant::Truncated: return "Truncated";
    case Variant::BadCrc: return "BadCrc";
  }
  return "?";
}

TestPackage variantPackage(Variant variant) {
  TestPackage p = standardPackage();
  switch (variant) {
    case Variant::ArchiveComment: p.archiveComment = "built for the tests"; break;
    case Variant::MemberComment: p.members[2].comment = "the control program"; break;
    case Variant::DataDescriptorNoCentral:
      // With no central directory and zeros in the local headers, a reader learns sizes and
      // checksums only from the descriptors behind the data.
      for (PackageMember &m : p.members) m.dataDescriptor = true;
      p.centralDirectory = false;
      break;
    case Variant::Empty: p.members.clear(); break;
    case Variant::DotDotMember:
      // Below the prefix, this name climbs two levels from bin and so ends one level above the
      // home.
      p.members.push_back(file("bin/../../escaped", "outside the home\n"));
      break;
    case Variant::ZeroSizeMember: {
      // Deflating nothing still yields a short stream, so this member has compressed data but size
      // 0, unlike the stored properties/empty.dat.
      PackageMember empty = file("bin/empty-deflated", "", true);
      p.members.push_back(empty);
      break;
    }
    case Variant::UnsupportedMethod: p.members[4].method = 12; break;
    case Variant::BadCrc: p.members[8].badCrc = true; break;
    // Valid, NotAZip and Truncated leave the table as it is; variantBytes deals with the last two.
    default: break;
  }
  return p;
}

std::string variantBytes(Variant variant) {
  if (variant == Variant::NotAZip) return sampleBytes(4000, 3, true);
  std::string bytes = zipBytes(variantPackage(variant));
  // Keeps 60 percent, rounded down: 1000 bytes become 600. The central directory and end record
  // stand last, so they are lost.
  if (variant == Variant::Truncated) bytes.resize(bytes.size() * 6 / 10);
  return bytes;
}

bool writeBytes(const std::string &path, const std::string &bytes) {
  std::error_code ec;
  // An error here is ignored, also the one for a path without a parent; if the directory really is
  // missing, opening the file fails and the result is false.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  out.close();
  // Checked after close, so a failure while flushing the last bytes is reported too.
  return out.good();
}

}  // namespace oxa::test
