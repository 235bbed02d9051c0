/*
 * Checks the digests against fixed values, against each other when the input is split or a context
 * copied, and against command-line tools run through RunPeer. The random inputs come from
 * generators with fixed seeds, so a failing case repeats on the next run, and the traces name the
 * input, step or length at fault.
 */
#include "base/NumberText.h"
#include "base/Sha256.h"
#include "base/TestPeer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <unistd.h>

namespace {

std::string Hex(const std::string &bytes) {
  // Room for 64 digits and the terminator.
  char out[65];
  return Sha256Hex(out, sizeof out, bytes.data(), bytes.size());
}

TEST(Sha256, KnownDigests) {
  struct Case {
    std::string input;
    const char *digest;
  };
  const Case cases[] = {
      {"", "E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855"},
      {"abc", "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248D6A61D20638B8E5C026930C3E6039A33CE45964FF2167F6ECEDD419DB06C1"},
      {std::string(1000000, 'a'), "CDC76E5C9914FB9281A1C7E284D73E67F1809A48A497200E046D39CCC7112CD0"},
  };
  for (const Case &c : cases) {
    // Cut to 20 characters so that the million-byte input does not flood a failure message.
    SCOPED_TRACE(c.input.substr(0, 20));
    EXPECT_EQ(Hex(c.input), c.digest);
  }
}

TEST(Sha256, ShortOutKeepsWholeDigitPairs) {
  // 33 bytes hold 16 digit pairs and the terminator, so the first half of the digest is expected.
  char out[33];
  Sha256Hex(out, sizeof out, "abc", 3);
  EXPECT_STREQ(out, "BA7816BF8F01CFEA414140DE5DAE2223");
  // Two bytes cannot hold a pair and the terminator, so the text must be empty; the 'x' filling
  // proves that the terminator is really written.
  char tiny[2] = {'x', 'x'};
  Sha256Hex(tiny, sizeof tiny, "abc", 3);
  EXPECT_STREQ(tiny, "");
}

TEST(Sha256, IncrementalInAnyChunksEqualsOneCall) {
  std::mt19937 random(7);
  std::string data(1000, 0);
  for (char &c : data)
    c = static_cast<char>(random());
  uint8_t whole[kSha256Size];
  Sha256(whole, data.data(), data.size());
  // SHA-256 works in 64-byte blocks, so these steps leave partly filled, just filled and overrun
  // blocks between calls. Step 999 leaves a last piece of one byte.
  for (size_t step : {1u, 3u, 55u, 56u, 63u, 64u, 65u, 999u}) {
    SCOPED_TRACE(step);
    Sha256Context context;
    Sha256Init(context);
    for (size_t at = 0; at < data.size(); at += step)
      Sha256Update(context, data.data() + at, std::min(step, data.size() - at));
    uint8_t digest[kSha256Size];
    Sha256Final(context, digest);
    EXPECT_EQ(std::string(digest, digest + 32), std::string(whole, whole + 32));
    // Final starts the context over: hashing again gives the same digest.
    Sha256Update(context, data.data(), data.size());
    Sha256Final(context, digest);
    EXPECT_EQ(std::string(digest, digest + 32), std::string(whole, whole + 32));
  }
}

TEST(Sha256, ACopiedContextContinuesFromTheSameBytes) {
  // The head is 32 bytes, less than a block, so a copy must carry over the bytes still waiting in
  // the context. With the 24 of the tail it makes the 56-byte message of KnownDigests.
  const std::string head = "abcdbcdecdefdefgefghfghighijhijk", tail = "ijkljklmklmnlmnomnopnopq";
  Sha256Context context;
  Sha256Update(context, head.data(), head.size());
  Sha256Context copy(context), assigned;
  assigned = context;
  // The contexts are finished one after another; if they shared state, the first Final would spoil
  // the digests of the others.
  for (Sha256Context *c : {&context, &copy, &assigned}) {
    Sha256Update(*c, tail.data(), tail.size());
    uint8_t digest[kSha256Size];
    Sha256Final(*c, digest);
    char hex[65];
    EXPECT_STREQ(HexText(hex, sizeof hex, digest, kSha256Size),
                 "248D6A61D20638B8E5C026930C3E6039A33CE45964FF2167F6ECEDD419DB06C1");
  }
}

// sha256sum and openssl as independent peers, at the lengths around the
// padding boundaries.
TEST(Sha256, AgreesWithSha256sumAndOpenssl) {
  char path[] = "/tmp/sha256_peer_XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  // Only the unique name is needed; the file is rewritten for each length below.
  close(fd);
  std::mt19937 random(11);
  for (size_t length : {0u, 1u, 55u, 56u, 57u, 63u, 64u, 65u, 119u, 120u, 128u, 4097u}) {
    SCOPED_TRACE(length);
    std::string data(length, 0);
    for (char &c : data)
      c = static_cast<char>(random());
    FILE *f = std::fopen(path, "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(data.data(), 1, data.size(), f);
    // Closing flushes the buffered bytes, which the tools must find in the file.
    std::fclose(f);
    std::string ours = Hex(data);
    // The tools print lower-case digits, Sha256Hex upper-case ones.
    for (char &c : ours)
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    auto sum = RunPeer(std::string("sha256sum ") + path);
    ASSERT_TRUE(sum.has_value());
    EXPECT_EQ(sum->substr(0, 64), ours);
    // With -r the digest comes first, as in sha256sum's output, so the first 64 characters can be
    // compared in both cases.
    auto dgst = RunPeer(std::string("openssl dgst -sha256 -r ") + path);
    ASSERT_TRUE(dgst.has_value());
    EXPECT_EQ(dgst->substr(0, 64), ours);
  }
  std::remove(path);
}

} // namespace
