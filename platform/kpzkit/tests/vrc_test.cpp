// The crypto library against the openssl command: digests, RSA-SHA1 signatures, base64 decoding,
// and the context's life (FIPS flag, attach, self test, version, seeding).
#include <gtest/gtest.h>
#include <kpzkit/kpzvrc.h>
#include <openssl/rand.h>
#include <stdlib.h>
#include <string.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/kpzkit/testing/kpz_test_support.h"
#include "testing/test_root.h"

namespace {

using kpz::test::run;

// Each test gets a fresh context, initialised and attached before its body and released after it,
// so no test sees another's state. If an assertion in SetUp fails, GoogleTest skips the body but
// still calls TearDown, possibly with ctx null; VRC_Cleanup accepts that, as the second cleanup in
// FipsFlagAttachAndSelfTest expects.
class KpzVrc : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx = VRC_Init(&status, "/opt/kpzkit");
    ASSERT_NE(ctx, nullptr);
    ASSERT_EQ(VRC_Attach(ctx, &status), VRC_OK);
  }
  void TearDown() override { VRC_Cleanup(&ctx, &status); }

  // Runs one complete digest in a context of its own, which it frees again. The checks are EXPECT
  // rather than ASSERT because the fatal kind returns without a value and so compiles only in void
  // functions.
  std::vector<unsigned char> digest(const char *name, const std::string &data) {
    const VRC_EVP_MD *md = VRC_EVP_get_digestbyname(ctx, name);
    VRC_EVP_MD_CTX *m = VRC_EVP_MD_CTX_new(ctx);
    EXPECT_NE(md, nullptr);
    EXPECT_EQ(VRC_EVP_DigestInit(ctx, m, md), 1);
    EXPECT_EQ(VRC_EVP_DigestUpdate(ctx, m, data.data(), data.size()), 1);
    // VRC_EVP_DigestFinal is told no capacity, so the buffer must have the digest's full size
    // beforehand; the length it reports is then held against that size.
    std::vector<unsigned char> out(static_cast<size_t>(VRC_EVP_MD_size(ctx, md)));
    unsigned int length = 0;
    EXPECT_EQ(VRC_EVP_DigestFinal(ctx, m, out.data(), &length), 1);
    EXPECT_EQ(length, out.size());
    VRC_EVP_MD_CTX_free(ctx, m);
    return out;
  }

  VRC_Status status{};
  VRC_Context *ctx = nullptr;
};

// Two lower-case digits per byte, the form the openssl command prints. The loop variable is
// unsigned, so byte 255 becomes "ff" and is not sign-extended; b holds two digits and the
// terminating NUL.
std::string hex(const std::vector<unsigned char> &bytes) {
  std::string out;
  char b[3];
  for (unsigned char c : bytes) {
    snprintf(b, sizeof b, "%02x", c);
    out += b;
  }
  return out;
}

// The hexadecimal digest that "openssl dgst -NAME -r" prints for the file.
std::string opensslDigest(const std::string &name, const std::string &file) {
  std::string output;
  EXPECT_EQ(run({"openssl", "dgst", "-" + name, "-r", file}, &output), 0) << output;
  // With -r the digest comes first and a space separates it from the file name, so everything
  // before the first space is the digest.
  return output.substr(0, output.find(' '));
}

TEST_F(KpzVrc, DigestsMatchTheOpensslCommand) {
  // The last input needs its explicit length: built from the bare literal, the string would end at
  // the leading NUL and repeat the empty case. The 1000-byte input spans several 64-byte blocks of
  // MD5 and SHA-1 and ends in a partial one (15 * 64 + 40).
  const std::string inputs[] = {"", "abc", std::string(1000, 'x'), std::string("\0\1\2\377", 4)};
  for (const std::string &input : inputs) {
    std::string file = qor::test::root() + "/data";
    qor::test::writeFile(file, input);
    // The lengths 0, 3, 1000 and 4 all differ, so the length alone tells which input failed.
    SCOPED_TRACE(input.size());
    EXPECT_EQ(hex(digest("MD5", input)), opensslDigest("md5", file));
    EXPECT_EQ(hex(digest("SHA1", input)), opensslDigest("sha1", file));
  }
}

TEST_F(KpzVrc, CopiedContextCarriesItsDigest) {
  const VRC_EVP_MD *md = VRC_EVP_get_digestbyname(ctx, "MD5");
  VRC_EVP_MD_CTX *a = VRC_EVP_MD_CTX_new(ctx);
  VRC_EVP_MD_CTX *b = VRC_EVP_MD_CTX_new(ctx);
  ASSERT_EQ(VRC_EVP_DigestInit(ctx, a, md), 1);
  ASSERT_EQ(VRC_EVP_DigestUpdate(ctx, a, "ab", 2), 1);
  // The copy is taken in the middle of a message: b inherits the state after "ab", so adding "c"
  // must give the MD5 of "abc". A copy that carried only the digest type would give the MD5 of
  // "c".
  ASSERT_EQ(VRC_EVP_MD_CTX_copy(ctx, b, a), 1);
  EXPECT_EQ(VRC_EVP_MD_CTX_md(ctx, b), md);
  ASSERT_EQ(VRC_EVP_DigestUpdate(ctx, b, "c", 1), 1);
  unsigned char out[16];
  unsigned int length = 0;
  ASSERT_EQ(VRC_EVP_DigestFinal(ctx, b, out, &length), 1);
  EXPECT_EQ(hex(std::vector<unsigned char>(out, out + 16)), "900150983cd24fb0d6963f7d28e17f72");
  // Cleanup only detaches the digest, which is why the lookup now gives null; the context object
  // itself still has to be freed below.
  EXPECT_EQ(VRC_EVP_MD_CTX_cleanup(ctx, a), 1);
  EXPECT_EQ(VRC_EVP_MD_CTX_md(ctx, a), nullptr);
  VRC_EVP_MD_CTX_free(ctx, a);
  VRC_EVP_MD_CTX_free(ctx, b);
  EXPECT_EQ(VRC_EVP_get_digestbyname(ctx, "NO-SUCH-DIGEST"), nullptr);
}

// A 512-bit RSA key made by the openssl command; the public half as PKCS #1 DER.
struct SigningKey {
  // The path of the PEM file, not the key itself: the openssl command reads it when signing.
  std::string privateKey;
  std::vector<unsigned char> publicDer;
};

// The file names are fixed below the test root, so a second call under the same root replaces the
// first key pair.
SigningKey makeSigningKey() {
  SigningKey key;
  key.privateKey = qor::test::root() + "/sign.key";
  std::string der = qor::test::root() + "/sign.pub.der";
  std::string out;
  EXPECT_EQ(run({"openssl", "genrsa", "-out", key.privateKey, "512"}, &out), 0) << out;
  // -RSAPublicKey_out writes the bare RSA key structure, whereas -pubout would wrap it with an
  // algorithm identifier. VRC_d2i_PublicKey gets the key type as an argument and expects the bare
  // form.
  EXPECT_EQ(run({"openssl", "rsa", "-in", key.privateKey, "-RSAPublicKey_out", "-outform", "DER",
                 "-out", der}, &out), 0) << out;
  std::string bytes = qor::test::readFile(der);
  key.publicDer.assign(bytes.begin(), bytes.end());
  return key;
}

TEST_F(KpzVrc, VerifiesSha1SignaturesOfTheOpensslCommand) {
  SigningKey signing = makeSigningKey();
  VRC_EVP_PKEY *key = VRC_EVP_PKEY_new(ctx);
  ASSERT_NE(key, nullptr);
  // A new key object holds no key yet, so its size is 0 until the DER is decoded into it.
  EXPECT_EQ(VRC_EVP_PKEY_size(ctx, key), 0);
  const unsigned char *p = signing.publicDer.data();
  // Passing the address of an existing key has it filled in place, so the returned pointer must
  // equal key and there is still just one object to free. The call also moves p past the bytes it
  // consumed, here to the end of the DER.
  ASSERT_EQ(VRC_d2i_PublicKey(ctx, VRC_EVP_PKEY_RSA, &key, &p,
                              static_cast<long>(signing.publicDer.size())), key);
  EXPECT_EQ(p, signing.publicDer.data() + signing.publicDer.size());
  // The size is in bytes and equals the signature length: 512 / 8 = 64.
  ASSERT_EQ(VRC_EVP_PKEY_size(ctx, key), 64);

  std::string file = qor::test::root() + "/payload", sig = file + ".sign2", out;
  qor::test::writeFile(file, std::string(5000, 'p'));
  ASSERT_EQ(run({"openssl", "dgst", "-sha1", "-sign", signing.privateKey, "-out", sig, file}, &out), 0)
      << out;
  std::string signature = qor::test::readFile(sig);
  ASSERT_EQ(signature.size(), 64u);
  // Each call digests the content in a new context and returns the raw result. Only 1 means a good
  // signature; the callers compare with "not 1" so that a mismatch and an error both count as
  // refusal.
  auto verify = [&](const std::string &content, const std::string &s) {
    const VRC_EVP_MD *md = VRC_EVP_get_digestbyname(ctx, "SHA1");
    VRC_EVP_MD_CTX *m = VRC_EVP_MD_CTX_new(ctx);
    EXPECT_EQ(VRC_EVP_DigestInit(ctx, m, md), 1);
    EXPECT_EQ(VRC_EVP_DigestUpdate(ctx, m, content.data(), content.size()), 1);
    int rc = VRC_EVP_VerifyFinal(ctx, m, reinterpret_cast<const unsigned char *>(s.data()),
                                 static_cast<unsigned>(s.size()), key);
    VRC_EVP_MD_CTX_free(ctx, m);
    return rc;
  };
  std::string content = qor::test::readFile(file);
  EXPECT_EQ(verify(content, signature), 1);
  std::string flipped = content;
  // Changes a single bit in the middle of the payload ('p' becomes 'q'), the smallest change that
  // must break the signature.
  flipped[1234] ^= 1;
  EXPECT_NE(verify(flipped, signature), 1);
  EXPECT_NE(verify(content, signature.substr(0, 63)), 1);
  EXPECT_NE(verify(content, ""), 1);
  VRC_EVP_PKEY_free(ctx, key);
}

TEST_F(KpzVrc, PublicKeyRefusesOtherTypesAndDamagedDer) {
  SigningKey signing = makeSigningKey();
  const unsigned char *p = signing.publicDer.data();
  // The DER is intact here, so the refusal can only come from the type number.
  EXPECT_EQ(VRC_d2i_PublicKey(ctx, 116, nullptr, &p, static_cast<long>(signing.publicDer.size())),
            nullptr);
  // Ten bytes cut the structure short. A failed decode must leave p where it was, since the next
  // call reads the whole key through the same pointer.
  EXPECT_EQ(VRC_d2i_PublicKey(ctx, VRC_EVP_PKEY_RSA, nullptr, &p, 10), nullptr);
  EXPECT_EQ(p, signing.publicDer.data());
  // With no key object given, the function creates one, and the caller has to free it.
  VRC_EVP_PKEY *fresh = VRC_d2i_PublicKey(ctx, VRC_EVP_PKEY_RSA, nullptr, &p,
                                          static_cast<long>(signing.publicDer.size()));
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(VRC_EVP_PKEY_size(ctx, fresh), 64);
  VRC_EVP_PKEY_free(ctx, fresh);
}

TEST_F(KpzVrc, DecodesBase64LikeTheOpensslCommand) {
  std::string data;
  // 7 and 256 share no factor, so the first 256 steps already produce each byte value once; for
  // example i = 37 gives 259, stored as 3.
  for (int i = 0; i < 300; ++i) data += static_cast<char>(i * 7);
  std::string file = qor::test::root() + "/bin", text;
  qor::test::writeFile(file, data);
  ASSERT_EQ(run({"openssl", "base64", "-in", file}, &text), 0);
  VRC_EVP_ENCODE_CTX *e = VRC_EVP_ENCODE_CTX_new(ctx);
  ASSERT_NE(e, nullptr);
  VRC_EVP_DecodeInit(ctx, e);
  // Decoding turns four characters into three bytes, so a buffer as long as the text is large
  // enough: 300 bytes come from 400 characters plus line breaks.
  std::vector<unsigned char> out(text.size());
  int n = 0, tail = 0;
  ASSERT_GE(VRC_EVP_DecodeUpdate(ctx, e, out.data(), &n,
                                 reinterpret_cast<const unsigned char *>(text.data()),
                                 static_cast<int>(text.size())), 0);
  // The final step writes behind the n bytes already decoded, and its own count goes to tail; the
  // result is n + tail bytes long.
  ASSERT_EQ(VRC_EVP_DecodeFinal(ctx, e, out.data() + n, &tail), 1);
  EXPECT_EQ(std::string(out.begin(), out.begin() + n + tail), data);
  // A second DecodeInit makes the same context ready for new input. The '*' lies outside the
  // base64 alphabet, and the length 8 leaves out the literal's terminating NUL.
  VRC_EVP_DecodeInit(ctx, e);
  const unsigned char bad[] = "QUJD*A==";
  EXPECT_EQ(VRC_EVP_DecodeUpdate(ctx, e, out.data(), &n, bad, 8), -1);
  VRC_EVP_ENCODE_CTX_free(ctx, e);
}

// Walks one context through its whole life for each FIPS setting. The order is the point: values
// can be set only before the attach, while the self test and digest lookup work only after it.
TEST(KpzVrcContext, FipsFlagAttachAndSelfTest) {
  for (const char *mode : {"on", "off"}) {
    SCOPED_TRACE(mode);
    VRC_Status status{};
    VRC_Context *ctx = VRC_Init(&status, "/opt/kpzkit");
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(VRC_SelfTest(ctx, &status), VRC_ERROR);  // not attached yet
    EXPECT_EQ(VRC_EVP_get_digestbyname(ctx, "MD5"), nullptr);
    // A refused value must leave the context usable, as the valid setting right after it shows.
    EXPECT_EQ(VRC_SetValue(ctx, &status, VRC_ID_FIPS_MODE, "maybe"), VRC_ERROR);
    EXPECT_EQ(status.minRC, VRC_MIN_BAD_VALUE);
    EXPECT_EQ(VRC_SetValue(ctx, &status, VRC_ID_FIPS_MODE, mode), VRC_OK);
    EXPECT_EQ(VRC_Attach(ctx, &status), VRC_OK);
    EXPECT_EQ(status.mode & VRC_MODE_FIPS, strcmp(mode, "on") == 0 ? 1u : 0u);
    // Attaching freezes the mode. Even "off" in the round that is already off is refused, so the
    // call fails because of the state, not the value.
    EXPECT_EQ(VRC_SetValue(ctx, &status, VRC_ID_FIPS_MODE, "off"), VRC_ERROR);
    EXPECT_EQ(status.minRC, VRC_MIN_ATTACHED);
    EXPECT_EQ(VRC_Attach(ctx, &status), VRC_ERROR);
    EXPECT_EQ(VRC_SelfTest(ctx, &status), VRC_OK) << status.description;
    char buffer[79];
    ASSERT_EQ(VRC_GetValue(ctx, &status, VRC_ID_VERSION, buffer, sizeof buffer), VRC_OK);
    // rfind with position 0 matches only at the start, making this a prefix test; whatever follows
    // the major version of OpenSSL may vary.
    EXPECT_EQ(std::string(buffer).rfind("Kpzkit VRC " KPZKIT_VERSION " over OpenSSL 3", 0), 0u)
        << buffer;
    // The capacity passed is 5 although the buffer is larger, which forces the "too small" answer
    // without risking an overrun.
    EXPECT_EQ(VRC_GetValue(ctx, &status, VRC_ID_VERSION, buffer, 5), VRC_ERROR);
    EXPECT_EQ(status.minRC, VRC_MIN_BUFFER_TOO_SMALL);
    EXPECT_EQ(VRC_GetValue(ctx, &status, 1, buffer, sizeof buffer), VRC_ERROR);
    // Seeding reports 0 for success and -1 for failure, unlike the digest calls, where 1 is
    // success.
    EXPECT_EQ(VRC_RAND_seed(ctx, "0123456789", 10), 0);
    EXPECT_EQ(VRC_RAND_seed(ctx, nullptr, 10), -1);
    EXPECT_EQ(VRC_Cleanup(&ctx, &status), VRC_OK);
    EXPECT_EQ(ctx, nullptr);
    EXPECT_EQ(status.majRC, 0);
    EXPECT_EQ(VRC_Cleanup(&ctx, nullptr), VRC_OK);  // twice, and without a status
  }
}

// A fixed seed only adds to the generator's own entropy: two processes that mix in the same
// seed still draw different bytes. Each run is a child of this test, started afresh.
TEST(KpzVrcContext, TheSeedAddsToTheGeneratorsOwnEntropy) {
  const char kMarker[] = "random=";
  // The variable marks the child. It prints its bytes behind the marker and returns, so it never
  // reaches the loop that would start further children.
  if (getenv("KPZ_VRC_SEED_CHILD") != nullptr) {
    VRC_Status status{};
    VRC_Context *ctx = VRC_Init(&status, "/opt/kpzkit");
    ASSERT_NE(ctx, nullptr);
    ASSERT_EQ(VRC_Attach(ctx, &status), VRC_OK);
    const std::string seed(80, 's');
    ASSERT_EQ(VRC_RAND_seed(ctx, seed.data(), static_cast<int>(seed.size())), 0);
    std::vector<unsigned char> bytes(16);
    // Draws straight from OpenSSL's generator, after the seed was mixed in through the library.
    ASSERT_EQ(RAND_bytes(bytes.data(), static_cast<int>(bytes.size())), 1);
    printf("%s%s\n", kMarker, hex(bytes).c_str());
    VRC_Cleanup(&ctx, &status);
    return;
  }
  std::vector<std::string> draws;
  for (int i = 0; i < 2; ++i) {
    std::string output;
    // The link is resolved here, in the test process. Handed over as it is, /proc/self/exe would
    // mean the env program by the time env starts it. The filter limits the child to this one
    // test.
    ASSERT_EQ(run({"env", "KPZ_VRC_SEED_CHILD=1",
                   std::filesystem::read_symlink("/proc/self/exe").string(),
                   "--gtest_filter=KpzVrcContext.TheSeedAddsToTheGeneratorsOwnEntropy"},
                  &output),
              0)
        << output;
    size_t at = output.find(kMarker);
    ASSERT_NE(at, std::string::npos) << output;
    // sizeof counts the terminating NUL, so 8 - 1 = 7 characters of marker are skipped; 16 random
    // bytes make the 32 digits taken.
    draws.push_back(output.substr(at + sizeof kMarker - 1, 32));
  }
  EXPECT_NE(draws[0], draws[1]);
}

}  // namespace
