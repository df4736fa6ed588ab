// The archive reader over every variant of the test package, with zipinfo and unzip as oracles
// for the member lists and contents, and the member streams in odd steps.
#include "scanner/installer/zip_file.h"

#include <gtest/gtest.h>
#include <stdio.h>

#include <map>
#include <string>
#include <vector>

#include "scanner/installer/testing/test_package.h"
#include "testing/test_root.h"

namespace oxa {
namespace {

namespace qt = qor::test;

using test::PackageMember;
using test::TestPackage;
using test::Variant;

// Checks the archive reader on archives built from test packages and on ones made by real zip
// writers. A test writes an archive under the test root, opens it as a ZipFile, picks entries by
// position or name, and pulls their streams through readAll to compare the bytes with the
// package's content or with what unzip prints. Refusals are checked at two levels: result codes
// for a whole archive, and null or failing streams for a single member.
std::string runCommand(const std::string &command, int *status = nullptr) {
  std::string out;
  FILE *pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  // This is the raw wait status, not an exit code; callers only compare it with 0, which means a
  // normal exit with code 0.
  int rc = pclose(pipe);
  if (status != nullptr) *status = rc;
  return out;
}

// Inside single quotes the shell takes everything literally except the quote itself, which is
// written by closing, escaping and reopening: a'b becomes 'a'\''b'.
std::string shellQuote(const std::string &text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Calls with the same name under one root overwrite the same file. A failed write is recorded as a
// test failure, but the path is returned all the same.
std::string writeArchive(const std::string &bytes, const std::string &name = "pkg.qbk") {
  std::string path = qt::root() + "/" + name;
  EXPECT_TRUE(test::writeBytes(path, bytes));
  return path;
}

// Reads a stream to its end in chunks of the given sizes (cycled); -1 on an error.
long readAll(InputStream &stream, std::string *out, const std::vector<long> &chunks) {
  out->clear();
  // No chunk size may exceed this buffer, as the size is passed to read() unchecked; the largest
  // in use is 65537.
  std::vector<char> buffer(70000);
  for (size_t i = 0;; ++i) {
    long n = stream.read(buffer.data(), chunks[i % chunks.size()]);
    // The bytes read before the error stay in out, so a caller must look at the result before the
    // content.
    if (n < 0) return -1;
    if (n == 0) return static_cast<long>(out->size());
    out->append(buffer.data(), static_cast<size_t>(n));
  }
}

// One row of the variant table. When result is not 0 the test returns early, and the two flags are
// not looked at.
struct VariantCase {
  Variant variant;
  int result;        // of readArchive
  bool oracleLists;  // zipinfo lists it, and the listing must agree
  bool allReadable;  // every file member's stream reads back its content
};

class ZipVariantTest : public ::testing::TestWithParam<VariantCase> {};

TEST_P(ZipVariantTest, TableAndContentsMatchTheOracles) {
  const VariantCase &c = GetParam();
  std::string path = writeArchive(test::variantBytes(c.variant));
  std::vector<ZipEntry> entries;
  ASSERT_EQ(ZipFile::readArchive(path, &entries), c.result);
  EXPECT_EQ(ZipFile::isValid(path), c.result);
  ZipFile zip(path);
  // A refused archive must leave no partial member table, neither in the caller's vector nor in
  // the object.
  if (c.result != 0) {
    EXPECT_TRUE(entries.empty());
    EXPECT_TRUE(zip.entries().empty());
    return;
  }
  TestPackage package = test::variantPackage(c.variant);
  // This has to stop the test on a mismatch, because the loop below uses one index for both lists.
  ASSERT_EQ(zip.entries().size(), package.members.size());
  if (c.oracleLists) {
    std::string listing;
    for (const ZipEntry &e : zip.entries()) listing += e.name + "\n";
    // zipinfo -1 prints one name per line in directory order, so the comparison covers the order
    // of the entries as well as their names.
    EXPECT_EQ(listing, runCommand("zipinfo -1 " + shellQuote(path) + " 2>/dev/null"));
  }
  for (size_t i = 0; i < package.members.size(); ++i) {
    const PackageMember &m = package.members[i];
    const ZipEntry &e = zip.entries()[i];
    SCOPED_TRACE(e.name);
    EXPECT_EQ(e.name, m.name);
    EXPECT_EQ(e.uncompressedSize, m.content.size());
    // A trailing slash marks a directory, which has no content to stream.
    if (m.name.back() == '/') continue;
    std::unique_ptr<InputStream> stream = zip.getEntryStream(&e);
    // A member with an explicit method is still listed with its name and size, but asking for its
    // stream must give null.
    if (m.method >= 0) {
      EXPECT_EQ(stream, nullptr);
      continue;
    }
    ASSERT_NE(stream, nullptr);
    std::string content;
    long n = readAll(*stream, &content, {8192});
    // A wrong checksum does not prevent the listing or the opening of the stream; it shows only as
    // -1 while reading.
    if (m.badCrc || !c.allReadable) {
      EXPECT_EQ(n, m.badCrc ? -1 : static_cast<long>(m.content.size()));
      continue;
    }
    EXPECT_EQ(n, static_cast<long>(m.content.size()));
    EXPECT_EQ(content, m.content);
    if (c.oracleLists) {
      EXPECT_EQ(content, runCommand("unzip -p " + shellQuote(path) + " " + shellQuote(e.name)));
    }
  }
}

// A result of 0 speaks for the archive's structure only: UnsupportedMethod and BadCrc pass here
// and fail at the member. The other codes differ from each other, so a change that merges two
// kinds of refusal is noticed.
INSTANTIATE_TEST_SUITE_P(Variants, ZipVariantTest,
                         ::testing::Values(VariantCase{Variant::Valid, 0, true, true},
                                           VariantCase{Variant::NotAZip, 3, false, false},
                                           VariantCase{Variant::ArchiveComment, 0, true, true},
                                           VariantCase{Variant::MemberComment, 0, true, true},
                                           VariantCase{Variant::DataDescriptorNoCentral, 8, false,
                                                       false},
                                           VariantCase{Variant::Empty, 2, false, false},
                                           VariantCase{Variant::DotDotMember, 0, true, true},
                                           VariantCase{Variant::ZeroSizeMember, 0, true, true},
                                           VariantCase{Variant::UnsupportedMethod, 0, true, true},
                                           VariantCase{Variant::Truncated, 7, false, false},
                                           VariantCase{Variant::BadCrc, 0, true, true}),
                         [](const ::testing::TestParamInfo<VariantCase> &info) {
                           // The returned text becomes part of the test's name, so it must be
                           // unique among the rows and hold only letters, digits and underscores.
                           return std::string(test::variantName(info.param.variant));
                         });

// Archives of real writers, which the test package's writer does not imitate: Info-ZIP's zip
// puts extra fields of different lengths into the local and the central headers, and Python's
// zipfile writing to a pipe sets the data-descriptor flag with zero sizes in the local headers
// (the central directory holds the real ones) and keeps the leading "/" of the names.
TEST(ZipFileTest, ArchivesOfRealWritersReadAsUnzipReadsThem) {
  std::string work = qt::root() + "/writers";
  std::string tree = work + "/kesta";
  qt::writeFile(tree + "/bin/tool", test::sampleBytes(70000, 21, false));
  qt::writeFile(tree + "/config/Oxa.properties", test::sampleBytes(9000, 22, true));
  qt::writeFile(tree + "/config/empty", "");
  std::string zipped = work + "/zip.qbk";
  // runCommand leaves the status alone when the pipe cannot be opened, so starting from -1 keeps
  // that from looking like success.
  int status = -1;
  // Changing into the work directory first makes the stored names relative, such as
  // kesta/bin/tool. With -r zip also stores entries for the directories, which the member loop
  // below skips.
  runCommand("cd " + shellQuote(work) + " && zip -q -r " + shellQuote(zipped) + " kesta", &status);
  ASSERT_EQ(status, 0);
  std::string python = work + "/python.qbk";
  const char script[] =
      "import sys, zipfile\n"
      "z = zipfile.ZipFile(sys.stdout.buffer, 'w')\n"
      "z.writestr(zipfile.ZipInfo('/kesta/bin/'), b'')\n"
      "i = zipfile.ZipInfo('/kesta/bin/tool'); i.compress_type = zipfile.ZIP_DEFLATED\n"
      "z.writestr(i, bytes(range(256)) * 300)\n"
      "z.writestr(zipfile.ZipInfo('/kesta/bin/stored'), b'stored bytes')\n"
      "with z.open('/kesta/bin/streamed', 'w') as f: f.write(b'streamed ' * 5000)\n"
      "z.close()\n";
  qt::writeFile(work + "/write.py", script);
  // Going through cat makes standard output a real pipe. With a plain redirection the output would
  // be seekable, and zipfile could go back and fill in the local headers.
  runCommand("python3 " + shellQuote(work + "/write.py") + " | cat > " + shellQuote(python),
             &status);
  ASSERT_EQ(status, 0);
  for (const std::string &path : {zipped, python}) {
    SCOPED_TRACE(path);
    ZipFile zip(path);
    ASSERT_FALSE(zip.entries().empty());
    std::string listing;
    for (const ZipEntry &e : zip.entries()) listing += e.name + "\n";
    EXPECT_EQ(listing, runCommand("zipinfo -1 " + shellQuote(path) + " 2>/dev/null"));
    for (const ZipEntry &e : zip.entries()) {
      if (e.name.back() == '/') continue;
      SCOPED_TRACE(e.name);
      std::unique_ptr<InputStream> stream = zip.getEntryStream(&e);
      ASSERT_NE(stream, nullptr);
      std::string content;
      // 4093 is no divisor or multiple of a power of two, so the read boundaries drift against any
      // buffer of such a size.
      EXPECT_EQ(readAll(*stream, &content, {4093}), static_cast<long>(e.uncompressedSize));
      // Comparing inside EXPECT_TRUE keeps a failure from printing tens of kilobytes of binary
      // data.
      EXPECT_TRUE(content ==
                  runCommand("unzip -p " + shellQuote(path) + " " + shellQuote(e.name)));
    }
  }
}

TEST(ZipFileTest, MissingFileAndFirstOfTwoEqualNames) {
  std::vector<ZipEntry> entries;
  EXPECT_EQ(ZipFile::readArchive(qt::root() + "/none.qbk", &entries), 1);
  TestPackage p;
  p.members = {{"same", "first"}, {"same", "second"}, {"other", "x"}};
  ZipFile zip(writeArchive(test::zipBytes(p)));
  const ZipEntry *entry = zip.getEntry("same");
  ASSERT_NE(entry, nullptr);
  // The pointer leads into the object's own table, not to a copy, so it must not be used once the
  // ZipFile is gone.
  EXPECT_EQ(entry, &zip.entries()[0]);
  std::string content;
  EXPECT_EQ(readAll(*zip.getEntryStream(entry), &content, {100}), 5);
  EXPECT_EQ(content, "first");
  EXPECT_EQ(zip.getEntry("absent"), nullptr);
  // Accepting null lets the result of getEntry go straight into getEntryStream: an absent name
  // then simply gives no stream.
  EXPECT_EQ(zip.getEntryStream(nullptr), nullptr);
}

TEST(ZipFileTest, StoredMemberInStepsOfFourCountsDown) {
  TestPackage p;
  p.members = {{"ten", "0123456789", false}};
  ZipFile zip(writeArchive(test::zipBytes(p)));
  std::unique_ptr<InputStream> s = zip.getEntryStream(zip.getEntry("ten"));
  ASSERT_NE(s, nullptr);
  char buffer[4];
  std::vector<long> counts;
  // Holds the value before the first read too, and so has one element more than counts.
  std::vector<uint32_t> available{s->available()};
  for (int i = 0; i < 4; ++i) {
    counts.push_back(s->read(buffer, 4));
    available.push_back(s->available());
  }
  // A short count is not yet the end: the third read gives the 2 bytes that are left of 10, and
  // only the fourth returns 0. Meanwhile available goes 10, 6, 2, 0 and stays at 0.
  EXPECT_EQ(counts, (std::vector<long>{4, 4, 2, 0}));
  EXPECT_EQ(available, (std::vector<uint32_t>{10, 6, 2, 0, 0}));
}

// Chunk sizes around the reader's buffers, and one byte at a time, for both methods; the bytes
// 0 to 255 must all come through the one-byte read, 255 included.
TEST(ZipFileTest, OddChunksAndEveryByteValue) {
  std::string allBytes;
  // 10240 bytes in which each of the 256 values occurs 40 times.
  for (int i = 0; i < 256 * 40; ++i) allBytes += static_cast<char>(i % 256);
  std::string large = test::sampleBytes(300000, 5, false) + test::sampleBytes(300000, 6, true);
  TestPackage p;
  p.members = {{"bytes.stored", allBytes, false},
               {"bytes.deflated", allBytes, true},
               {"large.stored", large, false},
               {"large.deflated", large, true},
               // Megabytes from a few hundred bytes: output keeps coming after the input is used.
               {"zeros.deflated", std::string(3 << 20, '\0'), true}};
  ZipFile zip(writeArchive(test::zipBytes(p)));
  for (const PackageMember &m : p.members) {
    SCOPED_TRACE(m.name);
    // The first list mixes tiny reads with one just over 4096, and the second steps around 65536
    // from both sides.
    for (const std::vector<long> &chunks :
         {std::vector<long>{1, 3, 7, 4097}, std::vector<long>{65535, 65537}, {8192}}) {
      std::string content;
      EXPECT_EQ(readAll(*zip.getEntryStream(zip.getEntry(m.name)), &content, chunks),
                static_cast<long>(m.content.size()));
      EXPECT_TRUE(content == m.content);
    }
    // Only the two 10240-byte members are read byte by byte; the others would need hundreds of
    // thousands of calls or more.
    if (m.content != allBytes) continue;
    std::unique_ptr<InputStream> s = zip.getEntryStream(zip.getEntry(m.name));
    std::string bytes;
    // An int is needed to tell byte 255 from the end marker -1. If the reader returned a signed
    // char, this loop would stop after the first 255 bytes.
    int c;
    while ((c = s->read()) >= 0) bytes += static_cast<char>(c);
    EXPECT_TRUE(bytes == allBytes);
    EXPECT_EQ(s->read(), -1);
  }
}

// A member that does not deliver what its headers declare is an error, not a short file.
TEST(ZipFileTest, DamagedMembersFailTheirStream) {
  std::string text = test::sampleBytes(50000, 9, true);
  // Each case below damages the member in one way and passes -1, 0 or false for the rest, so a
  // failure points to a single check in the reader.
  auto damaged = [&](bool deflate, int64_t declaredSize, size_t cutData, bool badCrc) {
    PackageMember m("m", text, deflate);
    m.declaredSize = declaredSize;
    m.cutData = cutData;
    m.badCrc = badCrc;
    return m;
  };
  struct Case {
    const char *name;
    PackageMember member;
  } cases[] = {
      {"declared smaller, deflated", damaged(true, 40000, 0, false)},
      {"declared larger, deflated", damaged(true, 60000, 0, false)},
      {"declared smaller, stored", damaged(false, 40000, 0, false)},
      {"deflate data cut short", damaged(true, -1, 20, false)},
      {"bad crc, stored", damaged(false, -1, 0, true)},
      {"bad crc, deflated", damaged(true, -1, 0, true)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TestPackage p;
    // The second member puts other data right behind the damaged one, and the table must still
    // list both: the damage concerns the stream, not the archive.
    p.members = {c.member, {"after", "next member"}};
    ZipFile zip(writeArchive(test::zipBytes(p)));
    ASSERT_EQ(zip.entries().size(), 2u);
    std::unique_ptr<InputStream> s = zip.getEntryStream(zip.getEntry("m"));
    ASSERT_NE(s, nullptr);
    std::string content;
    // The 50000 bytes of text take many reads of 4096, so early ones may succeed; what counts is
    // that the stream never reports a normal end.
    EXPECT_EQ(readAll(*s, &content, {4096}), -1);
    char byte;
    EXPECT_EQ(s->read(&byte, 1), -1);  // and it stays failed
    EXPECT_EQ(s->read(), -1);
  }
}

TEST(ZipFileTest, EmptyMembersGiveEmptyStreams) {
  TestPackage p;
  p.members = {{"stored", "", false}, {"deflated", "", true}};
  ZipFile zip(writeArchive(test::zipBytes(p)));
  for (const ZipEntry &e : zip.entries()) {
    SCOPED_TRACE(e.name);
    std::unique_ptr<InputStream> s = zip.getEntryStream(&e);
    ASSERT_NE(s, nullptr);
    char buffer[16];
    // An empty member has a stream that ends at once, unlike a member that cannot be read, which
    // has no stream at all.
    EXPECT_EQ(s->read(buffer, sizeof buffer), 0);
    EXPECT_EQ(s->available(), 0u);
  }
}

TEST(ZipFileTest, StreamsOutliveTheirArchiveObject) {
  TestPackage p;
  p.members = {{"a", "alpha"}, {"b", "beta", false}};
  std::unique_ptr<InputStream> a, b;
  {
    // Both the archive object and the entries the streams were made from are destroyed at the end
    // of this block, so a stream must not refer back to either.
    ZipFile zip(writeArchive(test::zipBytes(p)));
    a = zip.getEntryStream(zip.getEntry("a"));
    b = zip.getEntryStream(zip.getEntry("b"));
  }
  std::string ta, tb;
  // The later member is read first and to its end, so the streams cannot depend on one shared,
  // advancing file position.
  EXPECT_EQ(readAll(*b, &tb, {2}), 4);
  EXPECT_EQ(readAll(*a, &ta, {3}), 5);
  EXPECT_EQ(ta + tb, "alphabeta");
}

}  // namespace
}  // namespace oxa
