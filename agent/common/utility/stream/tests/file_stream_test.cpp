// File and line Streams against real files in the test root.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "agent/common/utility/stream/stream.h"
#include "testing/test_root.h"

namespace {

using qor::test::readFile;
using qor::test::rootFile;
using qor::test::writeFile;

// Drives the file and line Streams through their function slots against real files, comparing each
// result code, byte count and file on disk with the expected one. The two wrappers own their
// Stream and close and free it at scope end, so tests that inspect a written file often put the
// wrapper in an inner block first. Opening stays an explicit call because its result is what
// several tests check. The copy test adds a BufferedStream on each side, and its writer has to be
// flushed before the output is compared.
struct FileStream {
  FileStream(const std::string &path, int32_t mode)
      : s(newFileStream(path.c_str(), static_cast<int32_t>(path.size()), mode)) {}
  // Close works on impl, so it runs before destroy takes the Stream away. It also runs after a
  // failed open and after a test has already closed the stream.
  ~FileStream() {
    s->close(s->impl);
    s->destroy(s);
  }
  int32_t open() { return s->open(s->impl); }
  Stream *s;
};

TEST(FileStreamOpen, MissingFileInModeZeroIsMinus15) {
  FileStream f(rootFile("/data/missing"), ZYL_FILE_OPEN_EXISTING);
  EXPECT_EQ(f.open(), ZYL_STREAM_NO_FILE);
  // A missing directory on the way gives the same code as a missing file.
  FileStream dir(rootFile("/data/nodir/x"), ZYL_FILE_OPEN_EXISTING);
  EXPECT_EQ(dir.open(), ZYL_STREAM_NO_FILE);
  FileStream bad(rootFile("/data/x"), 1);
  EXPECT_EQ(bad.open(), ZYL_STREAM_IO_ERROR);
}

TEST(FileStreamOpen, OtherModeZeroFailureGivesTheErrorNumber) {
  std::string path = rootFile("/data/plain");
  writeFile(path, "x");
  // A regular file stands where a directory is needed. The errno comes back unchanged, so a
  // positive result from open is a failure too.
  FileStream f(path + "/below", ZYL_FILE_OPEN_EXISTING);
  EXPECT_EQ(f.open(), ENOTDIR);
}

TEST(FileStreamOpen, ReplaceModeCreatesAPrivateEmptyFile) {
  std::string path = rootFile("/data/out.bin");
  writeFile(path, "old content");
  // Starts wider than 0600, so the mode check below shows that the old permissions did not
  // survive.
  chmod(path.c_str(), 0644);
  {
    FileStream f(path, ZYL_FILE_REPLACE);
    ASSERT_EQ(f.open(), 0);
    EXPECT_EQ(f.s->write(f.s->impl, "new", 3, 0), 3);
    EXPECT_EQ(f.s->write(f.s->impl, "er", 2, 0), 2);
    // The counter adds up over calls: 3 + 2 = 5.
    EXPECT_EQ(static_cast<FileStreamImpl *>(f.s->impl)->written, 5);
  }
  EXPECT_EQ(readFile(path), "newer");
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);

  FileStream created(rootFile("/data/fresh"), ZYL_FILE_REPLACE);
  EXPECT_EQ(created.open(), 0);
  EXPECT_EQ(readFile(rootFile("/data/fresh")), "");
}

TEST(FileStreamOpen, ReplaceModeRemovesALinkInsteadOfWritingThroughIt) {
  std::string target = rootFile("/data/target");
  std::string link = rootFile("/data/link");
  writeFile(target, "keep");
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  {
    // Opening and truncating through the link would empty the target, so the link itself has to go
    // first.
    FileStream f(link, ZYL_FILE_REPLACE);
    ASSERT_EQ(f.open(), 0);
    f.s->write(f.s->impl, "x", 1, 0);
  }
  EXPECT_EQ(readFile(target), "keep");
  struct stat st;
  // lstat looks at the name itself; stat would follow a link and report a regular file either way.
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
}

TEST(FileStreamRead, ReadsThenEndsAndKeepsTheMode) {
  std::string path = rootFile("/data/in");
  writeFile(path, "hello");
  chmod(path.c_str(), 0640);
  FileStream f(path, ZYL_FILE_OPEN_EXISTING);
  ASSERT_EQ(f.open(), 0);
  char buf[16];
  EXPECT_EQ(f.s->read(f.s->impl, buf, 3, 0), 3);
  // Only 2 of the 5 bytes are left, so the read comes back short. The end is reported by the next
  // read, not together with the last bytes.
  EXPECT_EQ(f.s->read(f.s->impl, buf, 16, 0), 2);
  EXPECT_EQ(f.s->read(f.s->impl, buf, 16, 0), ZYL_STREAM_END);
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  int fd = static_cast<FileStreamImpl *>(f.s->impl)->descriptor;
  EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);
  EXPECT_EQ(f.s->close(f.s->impl), 0);
  EXPECT_EQ(static_cast<FileStreamImpl *>(f.s->impl)->descriptor, -1);
}

TEST(FileStreamBuffered, CopyThroughBuffersKeepsEveryByte) {
  std::string text;
  // The step 7 is odd, so the values run through all 256 byte values, zero and newline included,
  // before they repeat.
  for (int i = 0; i < 10000; ++i) text += static_cast<char>(i * 7);
  std::string in = rootFile("/data/src"), out = rootFile("/data/dst");
  writeFile(in, text);
  FileStream src(in, ZYL_FILE_OPEN_EXISTING), dst(out, ZYL_FILE_REPLACE);
  // The copy moves up to 333 bytes at a time, a multiple of neither 100 nor 64, so the chunks keep
  // crossing buffer edges.
  BufferedStream *r = initBufferStream(100, 1, src.s);
  BufferedStream *w = initBufferStream(64, 1, dst.s);
  ASSERT_NE(r, nullptr);
  ASSERT_NE(w, nullptr);
  char buf[333];
  int32_t n;
  while ((n = readBufferStr(r, buf, sizeof buf)) > 0) ASSERT_EQ(writeBufferStr(w, buf, n, 0), n);
  EXPECT_EQ(n, ZYL_STREAM_END);
  // Bytes still held in the writer reach the file here, and a positive result shows that there
  // were some.
  EXPECT_GT(flushBufferedStream(w), 0);
  closeBufferedStream(r);
  closeBufferedStream(w);
  EXPECT_EQ(readFile(out), text);
}

struct LineStream {
  explicit LineStream(const std::string &path)
      : s(newKerConfFileStream(path.c_str(), static_cast<int32_t>(path.size()))) {}
  ~LineStream() {
    s->close(s->impl);
    closeKerConfFileStream(s);
  }
  Stream *s;
};

TEST(LineStream, DropsWhiteSpaceAndTerminates) {
  std::string path = rootFile("/data/kcf");
  writeFile(path, " k = v \n\n\ta\tb\r\nlast");
  LineStream l(path);
  ASSERT_EQ(l.s->open(l.s->impl), 0);
  char buf[1000];
  // The count includes the terminating zero: "k=v" is 3 + 1 = 4.
  EXPECT_EQ(l.s->read(l.s->impl, buf, sizeof buf, 0), 4);
  EXPECT_STREQ(buf, "k=v");
  // An empty line gives 1, the zero alone, which keeps it apart from the end of the file.
  EXPECT_EQ(l.s->read(l.s->impl, buf, sizeof buf, 0), 1);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(l.s->read(l.s->impl, buf, sizeof buf, 0), 3);
  EXPECT_STREQ(buf, "ab");
  // The last line has no newline and is still delivered whole.
  EXPECT_EQ(l.s->read(l.s->impl, buf, sizeof buf, 0), 5);
  EXPECT_STREQ(buf, "last");
  EXPECT_EQ(l.s->read(l.s->impl, buf, sizeof buf, 0), ZYL_STREAM_END);
  EXPECT_EQ(l.s->write(l.s->impl, "x", 1, 0), ZYL_STREAM_IO_ERROR);
}

TEST(LineStream, LongLinesComeInPiecesThatFitTheBuffer) {
  std::string path = rootFile("/data/long");
  writeFile(path, std::string(2500, 'x') + "\nyz\n");
  {
    LineStream l(path);
    ASSERT_EQ(l.s->open(l.s->impl), 0);
    char buf[1000];
    // Each full piece is 999 characters and a zero. Two of them take 1998 of the 2500, which
    // leaves 502 + 1 = 503 for the third.
    EXPECT_EQ(l.s->read(l.s->impl, buf, sizeof buf, 0), 1000);
    EXPECT_EQ(l.s->read(l.s->impl, buf, sizeof buf, 0), 1000);
    EXPECT_EQ(l.s->read(l.s->impl, buf, sizeof buf, 0), 503);
    EXPECT_EQ(l.s->read(l.s->impl, buf, sizeof buf, 0), 3);
  }
  LineStream small(path);
  ASSERT_EQ(small.s->open(small.s->impl), 0);
  char buf[8] = {0};
  char guard[8];
  memset(guard, 'G', sizeof guard);
  EXPECT_EQ(small.s->read(small.s->impl, buf, 8, 0), 8);
  EXPECT_EQ(std::string(buf), "xxxxxxx");
  // One byte has room for the zero but for no character, so the read fails instead of returning an
  // empty piece that would look like an empty line.
  EXPECT_EQ(small.s->read(small.s->impl, buf, 1, 0), ZYL_STREAM_IO_ERROR);
}

TEST(LineStream, MissingFileFailsToOpen) {
  LineStream l(rootFile("/data/none"));
  // Unlike the file Stream, the line Stream has no separate code for a missing file.
  EXPECT_EQ(l.s->open(l.s->impl), ZYL_STREAM_IO_ERROR);
}

}  // namespace
