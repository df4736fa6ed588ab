// The crypto context, signature checks, MD5 digests and base64 over the build's toolkit, with the
// openssl command as the reference.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <fcntl.h>
#include <unistd.h>

#include <thread>

#include "agent/common/utility/unix/testing/fault_system.h"
#include "agent/common/utility/zyl_digest.h"
#include "agent/security/kpz_loader.h"
#include "agent/security/tests/toolkit_fixture.h"
#include "agent/security/zyl_crypto.h"
#include "platform/kpzkit/testing/kpz_test_support.h"

namespace qor::test {
namespace {

using kpz::test::run;

// Compares the crypto context, MD5, signature and base64 functions with what the openssl command
// makes of the same bytes. CryptoTest opens a non-FIPS context before each of its tests and
// disposes of it afterwards, and SignatureTest adds signing with the test key. The CryptoContext
// tests stay outside that fixture because they examine set-up, failure and disposal themselves.
// Digests are compared as lower-case hexadecimal text, and the input data is computed, so a
// failing run can be repeated exactly.
std::string hex(const unsigned char *bytes, size_t length) {
  std::string out;
  char b[3];
  for (size_t i = 0; i < length; ++i) {
    snprintf(b, sizeof b, "%02x", bytes[i]);
    out += b;
  }
  return out;
}

// The -r option prints the digest before the file name, so the first 32 characters are the MD5.
// EXPECT is used because ASSERT cannot be used in a function that returns a value.
std::string opensslMd5(const std::string &file) {
  std::string output;
  EXPECT_EQ(run({"openssl", "dgst", "-md5", "-r", file}, &output), 0) << output;
  return output.substr(0, 32);
}

// The same n and seed give the same bytes: with seed 7 they start 119, 250, 125, the third being
// (262 + 119) & 0xFF. The i / 7 term keeps the data from repeating every 256 bytes.
std::string someBytes(size_t n, unsigned seed = 7) {
  std::string data(n, '\0');
  for (size_t i = 0; i < n; ++i) data[i] = static_cast<char>((i * 131 + seed * 17 + i / 7) & 0xFF);
  return data;
}

class CryptoTest : public ::testing::Test {
 protected:
  CryptoTest() : toolkit_(toolkitDir()), scoped_(toolkit_) {}
  void SetUp() override { ASSERT_EQ(initZylRSAContext(toolkitDir().c_str(), 0), 0); }
  void TearDown() override { EXPECT_EQ(disposeZylRSAContext(), 0); }

  // A file of the bytes in the test root.
  std::string file(const std::string &name, const std::string &bytes) {
    std::string path = root() + "/" + name;
    writeFile(path, bytes);
    return path;
  }

  // Declared before scoped_, which is built from it, so it is constructed first and destroyed
  // last.
  ToolkitAt toolkit_;
  sys::ScopedSystem scoped_;
};

TEST(CryptoContext, SetUpInEitherModeAndDisposal) {
  ToolkitAt toolkit(toolkitDir());
  sys::ScopedSystem scoped(toolkit);
  for (int fips : {0, 1}) {
    SCOPED_TRACE(fips);
    // Capturing starts before the set-up so that its first line is recorded too.
    TraceCapture capture;
    ASSERT_EQ(initZylRSAContext(toolkitDir().c_str(), fips), 0);
    std::vector<std::string> expected{
        fips ? "Initializing VRC environment in fips mode ..."
             : "Initializing VRC environment NOT in fips mode ...",
        "Loading VRC libraries ...",
        fips ? "Initializing VRC in fips mode ..." : "Initializing VRC NOT in fips mode ...",
        "VRC installation directory is " + toolkitDir() + " ...",
        std::string("Setting vrc fips mode to (") + (fips ? "on" : "off") + ") ...",
        "Attaching to vrc context...",
        fips ? "Vrc is operating in fips mode..." : "Vrc is NOT operating in fips mode...",
        "Getting vrc version...",
        "Vrc version is Kpzkit VRC " KPZKIT_VERSION " over OpenSSL 3",
        "Inizialinzing random seed..."};
    // Index 7 is just after the "operating in fips mode" line and before the version is read, so
    // the self test is expected between the two.
    if (fips) expected.insert(expected.begin() + 7, {"Performing FIPS 140-2 self test...", "Self test passed!"});
    size_t at = 0;
    // Matches the expected texts as prefixes and in order, and lets other records stand between
    // them. at ends as the number found: 10 without FIPS, 12 with it.
    for (const TraceRecord &r : capture.records())
      if (at < expected.size() && r.text.rfind(expected[at], 0) == 0) ++at;
    EXPECT_EQ(at, expected.size()) << "missing or out of order: " << expected[std::min(at, expected.size() - 1)];
    ASSERT_NE(security::ctx, nullptr);
    ASSERT_NE(security::pubKey, nullptr);
    // An existing context and key stay in place.
    VRC_Context *context = security::ctx;
    EXPECT_EQ(initZylRSAContext(toolkitDir().c_str(), fips), 0);
    EXPECT_EQ(security::ctx, context);
    // The foundation's digest helpers now use the toolkit.
    DigestServices current = setDigestServices(nullptr);
    EXPECT_EQ(current.hashMd5FromBuffer, &hashMd5FromBuffer);
    // The table that was read is installed again, so the disposal below starts from the state that
    // set-up left.
    setDigestServices(&current);
    EXPECT_EQ(disposeZylRSAContext(), 0);
    EXPECT_EQ(security::ctx, nullptr);
    EXPECT_EQ(security::pubKey, nullptr);
    EXPECT_EQ(hVrcsLibInst, nullptr);
    // Disposal has to put the plain MD5 back, or digest callers would go on using an unloaded
    // library.
    current = setDigestServices(nullptr);
    EXPECT_EQ(current.hashMd5FromBuffer, &zylPlainMd5);
  }
}

TEST(CryptoContext, FailuresKeepNothing) {
  // Each row names a toolkit variant, the mode to start it in and the message its failure must
  // trace. The self-test row needs FIPS mode; the other two fail while loading, before any mode
  // matters.
  struct Case {
    const char *variant;
    int fips;
    const char *message;
  } cases[] = {
      {"vrcs-selftest-fails", 1,
       "Self Test Function Failed  - VRC Status=majRC:(2)-minRC:(7) description=(A known-answer "
       "test failed)"},
      {"missing-vrcs", 0, "Error during loading of VRC libraries..."},
      {"vrcs-no-rand-seed", 0, "Error during loading of VRC libraries..."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.variant);
    ToolkitAt toolkit(variantDir(c.variant));
    sys::ScopedSystem scoped(toolkit);
    TraceCapture capture;
    EXPECT_EQ(initZylRSAContext(variantDir(c.variant).c_str(), c.fips), -1);
    EXPECT_TRUE(capture.traced(c.message));
    EXPECT_EQ(security::ctx, nullptr);
    EXPECT_EQ(security::pubKey, nullptr);
    EXPECT_EQ(hVrcsLibInst, nullptr);
    // Beyond the cleared handle, the library must really have left the process.
    EXPECT_FALSE(isMapped(kKpzVrcsLibrary));
  }
  // The failing self test runs only in FIPS mode.
  ToolkitAt toolkit(variantDir("vrcs-selftest-fails"));
  sys::ScopedSystem scoped(toolkit);
  EXPECT_EQ(initZylRSAContext(variantDir("vrcs-selftest-fails").c_str(), 0), 0);
  EXPECT_EQ(disposeZylRSAContext(), 0);
}

TEST(CryptoContext, NothingWorksWithoutIt) {
  unsigned char out[16] = {};
  EXPECT_EQ(hashMd5FromBuffer("abc", 3, out), -1);
  // Descriptor 0, and stdin below, just fill the parameter: the calls must fail for want of a
  // context.
  EXPECT_EQ(hashMd5LL(64, 0, out), -1);
  unsigned char signature[64] = {};
  EXPECT_EQ(verifySignature(stdin, signature), -1);
  unsigned char *decoded = nullptr;
  EXPECT_EQ(zomv_do_b64decode_string(nullptr, "QUJD", 4, &decoded), -1);
  // Disposing when nothing was set up counts as success.
  EXPECT_EQ(disposeZylRSAContext(), 0);
}

TEST_F(CryptoTest, Md5OfBuffersAndFilesMatchesTheOpensslCommand) {
  // The sizes sit around MD5's edges: 55 bytes is the most that fits one 64-byte block with its
  // padding (55 + 1 + 8), and 56 needs a second. 511 to 513 surround the largest chunk allowed.
  for (size_t size : {0, 1, 55, 56, 63, 64, 65, 511, 512, 513, 10000}) {
    SCOPED_TRACE(size);
    std::string data = someBytes(size, static_cast<unsigned>(size));
    std::string path = file("data", data);
    std::string expected = opensslMd5(path);
    unsigned char out[16];
    ASSERT_EQ(hashMd5FromBuffer(data.data(), static_cast<int32_t>(data.size()), out), 0);
    EXPECT_EQ(hex(out, 16), expected);
    // Chunks of 1, 7 and 333 do not line up with the 64-byte blocks, so data has to carry over
    // between updates.
    for (int chunk : {1, 7, 64, 333, 512}) {
      FILE *f = fopen(path.c_str(), "rb");
      ASSERT_NE(f, nullptr);
      // Clears the previous digest, so a call that writes nothing cannot pass.
      memset(out, 0, sizeof out);
      EXPECT_EQ(hashMd5(chunk, f, out), 0) << chunk;
      EXPECT_EQ(hex(out, 16), expected) << chunk;
      fclose(f);
    }
    int fd = ::open(path.c_str(), O_RDONLY);
    EXPECT_EQ(hashMd5LL(64, fd, out), 0);
    EXPECT_EQ(hex(out, 16), expected);
    ::close(fd);
  }
  // The marker byte shows that refused calls leave the output alone. Chunk sizes 0 and 513 lie
  // just outside the accepted range of 1 to 512.
  unsigned char out[16] = {1};
  FILE *f = fopen(file("x", "x").c_str(), "rb");
  EXPECT_EQ(hashMd5(0, f, out), -1);
  EXPECT_EQ(hashMd5(513, f, out), -1);
  EXPECT_EQ(hashMd5LL(513, 0, out), -1);
  EXPECT_EQ(hashMd5FromBuffer(nullptr, 3, out), -1);
  EXPECT_EQ(out[0], 1);  // untouched
  fclose(f);
}

// Reads from a pipe come back with what the writer has sent so far.
TEST_F(CryptoTest, Md5LLReadsAPipeToItsEnd) {
  const std::string data = someBytes(5000);
  std::string expected = opensslMd5(file("data", data));
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::thread writer([&] {
    size_t at = 0;
    // Piece sizes run 1, 4, 13, 40, 24 and so on, staying between 1 and 97, so reads of 64 often
    // find less than they ask for.
    for (size_t piece = 1; at < data.size(); piece = piece * 3 % 97 + 1) {
      size_t n = std::min(piece, data.size() - at);
      if (write(fds[1], data.data() + at, n) != static_cast<ssize_t>(n)) break;
      at += n;
      // The pause gives the reader time to empty the pipe between pieces.
      usleep(200);
    }
    ::close(fds[1]);
  });
  unsigned char out[16];
  EXPECT_EQ(hashMd5LL(64, fds[0], out), 0);
  // The writer is joined before the read end closes, since writing to a pipe without a reader
  // raises SIGPIPE.
  writer.join();
  ::close(fds[0]);
  EXPECT_EQ(hex(out, 16), expected);
}

TEST_F(CryptoTest, Md5LLOverShortReadsAndAFailingOne) {
  const std::string data = someBytes(3000);
  std::string path = file("data", data);
  std::string expected = opensslMd5(path);
  sys::FaultSystem faults(toolkit_);
  sys::ScopedSystem scoped(faults);
  faults.limitTransfers(7);
  int fd = ::open(path.c_str(), O_RDONLY);
  unsigned char out[16];
  ASSERT_EQ(hashMd5LL(64, fd, out), 0);
  EXPECT_EQ(hex(out, 16), expected);
  // 3000 bytes at no more than 7 a read take at least 429 reads, so a count above 400 shows that
  // the limit was in force.
  EXPECT_GT(faults.count(sys::Call::Read), 400);
  // The first pass left the descriptor at the end of the file.
  lseek(fd, 0, SEEK_SET);
  faults.failNth(sys::Call::Read, 3, EIO);
  // A read error part of the way through must give -1 and no partial digest, so the fill pattern
  // has to survive.
  memset(out, 0xAB, sizeof out);
  EXPECT_EQ(hashMd5LL(64, fd, out), -1);
  for (unsigned char b : out) EXPECT_EQ(b, 0xAB);
  ::close(fd);
}

class SignatureTest : public CryptoTest {
 protected:
  // The test key's signature of the file, made by the openssl command.
  std::string sign(const std::string &path) {
    std::string output;
    EXPECT_EQ(run({"openssl", "dgst", "-sha1", "-sign", QOR_TEST_SIGNING_KEY, "-out",
                   path + ".sign2", path}, &output), 0) << output;
    return readFile(path + ".sign2");
  }
  int verify(const std::string &path, const std::string &signatureBytes) {
    // The buffer starts as zeros and at most 64 bytes are copied, so a short signature is padded
    // rather than read past its end.
    unsigned char signature[64] = {};
    memcpy(signature, signatureBytes.data(), std::min<size_t>(64, signatureBytes.size()));
    FILE *f = fopen(path.c_str(), "rb");
    EXPECT_NE(f, nullptr);
    int rc = verifySignature(f, signature);
    fclose(f);
    return rc;
  }
};

TEST_F(SignatureTest, FilesSignedWithTheTestKey) {
  // With another key built in, signatures by the test key would rightly be refused.
  if (!QOR_TEST_SIGNING_KEY_BUILT_IN) GTEST_SKIP() << "this build has a key of its own";
  // 3077 bytes make three full pieces of 1024 and a rest of 5, so the check has to handle a short
  // last read.
  const std::string data = someBytes(3 * 1024 + 5);
  std::string path = file("update.tar", data);
  std::string signature = sign(path);
  ASSERT_EQ(signature.size(), 64u);
  EXPECT_EQ(verify(path, signature), 0);
  // The check reads from the start, wherever the stream stood.
  FILE *f = fopen(path.c_str(), "rb");
  fseek(f, 1000, SEEK_SET);
  EXPECT_EQ(verifySignature(f, reinterpret_cast<const unsigned char *>(signature.data())), 0);
  fclose(f);

  std::string flipped = data;
  // Byte 2048 is the first of the third piece, so the change is noticed only if the check reads
  // that far.
  flipped[2048] ^= 0x01;
  EXPECT_EQ(verify(file("flipped.tar", flipped), signature), -1);
  EXPECT_EQ(verify(path, signature.substr(0, 63)), -1);  // a 63-byte signature file
  EXPECT_EQ(verify(path, ""), -1);                        // an empty one
  std::string other = signature;
  other[0] ^= 0x80;
  EXPECT_EQ(verify(path, other), -1);
  // An empty file is refused even with a genuine signature of its own.
  std::string empty = file("empty", "");
  EXPECT_EQ(verify(empty, sign(empty)), -1);
  // A good signature of the same form, by another key.
  std::string otherKey = root() + "/other.pem", output;
  // This key is also 512 bits long, so its signature has the right size and differs only in who
  // signed.
  ASSERT_EQ(run({"openssl", "genrsa", "-out", otherKey, "512"}, &output), 0) << output;
  ASSERT_EQ(run({"openssl", "dgst", "-sha1", "-sign", otherKey, "-out", path + ".other", path},
                &output),
            0)
      << output;
  ASSERT_EQ(readFile(path + ".other").size(), 64u);
  EXPECT_EQ(verify(path, readFile(path + ".other")), -1);
}

TEST_F(CryptoTest, EncodesBase64LikeTheOpensslCommand) {
  // The sizes cover every remainder modulo 3, and so no padding, one "=" and two. 57 bytes give 76
  // characters, and -A keeps openssl's output on one line.
  for (size_t n : {0, 1, 2, 3, 4, 5, 57, 100}) {
    SCOPED_TRACE(n);
    std::string data = someBytes(n), expected;
    ASSERT_EQ(run({"openssl", "base64", "-A", "-in", file("raw", data)}, &expected), 0);
    std::vector<char> out(expected.size() + 1, '#');
    int32_t length = -1;
    ASSERT_EQ(encodeBase64(data.data(), static_cast<unsigned>(n), static_cast<unsigned>(out.size()),
                           out.data(), &length), 0);
    EXPECT_EQ(length, static_cast<int32_t>(expected.size()));
    EXPECT_EQ(std::string(out.data()), expected);
    int decodedLength = -1;
    std::vector<unsigned char> decoded(expected.size() + 1);
    // Empty text is skipped because decodeBase64 answers it with 1, as the decoding table below
    // expects.
    if (n > 0) {
      ASSERT_EQ(decodeBase64(expected.data(), static_cast<int>(expected.size()), decoded.data(),
                             &decodedLength), 0);
      EXPECT_EQ(std::string(decoded.begin(), decoded.begin() + decodedLength), data);
      EXPECT_EQ(decoded[decodedLength], 0);
    }
  }
  // Five bytes need 8 characters.
  char out[10];
  memset(out, '#', sizeof out);
  int32_t length = 0;
  // Too small a buffer returns 2, reports the 8 characters needed and writes nothing.
  EXPECT_EQ(encodeBase64("hello", 5, 4, out, &length), 2);
  EXPECT_EQ(length, 8);
  EXPECT_EQ(out[0], '#');
  // A size of exactly 8 is accepted but leaves no room for a NUL, so the "#" after the text
  // survives. With 9 the NUL is written.
  EXPECT_EQ(encodeBase64("hello", 5, 8, out, nullptr), 0);
  EXPECT_EQ(std::string(out, 9), "aGVsbG8=#");
  EXPECT_EQ(encodeBase64("hello", 5, 9, out, nullptr), 0);
  EXPECT_STREQ(out, "aGVsbG8=");
}

TEST_F(CryptoTest, DecodesBase64AndRefusesWhatIsNot) {
  // An incomplete last group is dropped, so "QUJDRA" gives "ABC". A leading "+ " is skipped, but a
  // "+" without the space is data: "+QUJ" decodes to F9 05 09 and the left-over "D" is dropped.
  struct Case {
    const char *text;
    int rc;
    const char *decoded;
  } cases[] = {
      {"QUJD", 0, "ABC"},     {"QUI=", 0, "AB"},       {"QQ==", 0, "A"},
      {"+ QUJD", 0, "ABC"},   {"QUJDRA", 0, "ABC"},    {"", 1, ""},
      {"QQ=", 1, ""},         {"QU*D", 1, ""},         {"QQ==QUJD", 1, ""},
      {"Q=JD", 1, ""},        {"QU=D", 1, ""},         {"+QUJD", 0, "\xF9\x05\x09"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    unsigned char out[16];
    int length = -1;
    EXPECT_EQ(decodeBase64(c.text, static_cast<int>(strlen(c.text)), out, &length), c.rc);
    // Refused text must still set the length to 0 and put a zero byte at the start of the output.
    EXPECT_EQ(std::string(reinterpret_cast<char *>(out), static_cast<size_t>(length)), c.decoded);
    EXPECT_EQ(out[length], 0);
  }
}

TEST_F(CryptoTest, DecodesThroughTheToolkit) {
  // A null pointer makes the function allocate the result, which the caller then frees.
  unsigned char *out = nullptr;
  EXPECT_EQ(zomv_do_b64decode_string(security::ctx, "QUJDRA==", 8, &out), 4);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(out), 4), "ABCD");
  free(out);
  unsigned char buffer[16];
  // A pointer that is already set is used as the destination and left unchanged. The line feeds in
  // the 10 characters are skipped, leaving two groups that give 4 bytes.
  unsigned char *given = buffer;
  EXPECT_EQ(zomv_do_b64decode_string(security::ctx, "QUJD\nRA==\n", 10, &given), 4);
  EXPECT_EQ(given, buffer);
  EXPECT_EQ(zomv_do_b64decode_string(security::ctx, "QUJD", 4, nullptr), 0);
  out = nullptr;
  // On bad text the pointer stays null, so there is nothing to free.
  EXPECT_EQ(zomv_do_b64decode_string(security::ctx, "QU*D", 4, &out), -1);
  EXPECT_EQ(out, nullptr);
}

}  // namespace
}  // namespace qor::test
