/*
 * Checks the MD5 hash in three ways: against fixed digests, against the md5sum program fed the
 * same bytes, and with a negative length that has to fail. Each hash is held in a unique_ptr
 * because the factories leave deletion to the caller.
 */
#include "net/MD5Hash.h"

#include "base/TestPeer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

std::string Md5sum(const std::string &bytes) {
  TempFolder temp;
  temp.Write("in", bytes);
  auto out = RunPeer("md5sum < '" + temp / "in" + "'");
  // md5sum prints the 32 hex digits before the file name. Without output the result is empty and
  // can't equal a digest.
  return out ? out->substr(0, 32) : "";
}

TEST(MD5Hash, KnownDigests) {
  struct Case {
    const char *text, *hex;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
  };
  for (const Case &c : cases) {
    std::unique_ptr<Hash> hash(CreateMD5Hash(c.text));
    EXPECT_STREQ(hash->HexDigest(), c.hex) << c.text;
    EXPECT_EQ(hash->Size(), 16);
    // The first two hex digits are the first byte: "d4" is 212.
    EXPECT_EQ(hash->Digest()[0], std::stoi(std::string(c.hex, 2), nullptr, 16));
  }
}

TEST(MD5Hash, EqualsMd5sum) {
  SKIP_WITHOUT_PEER(RunPeer("md5sum --version >/dev/null 2>&1"), "md5sum");
  std::string high;
  for (int c = 0x80; c <= 0xFF; ++c)
    high += static_cast<char>(c);
  std::string megabyte(1 << 20, 0);
  for (size_t i = 0; i < megabyte.size(); ++i)
    megabyte[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
  for (const std::string &text : {std::string(""), std::string("abc"), high, megabyte}) {
    // None of these texts holds a zero byte, so strlen finds their full length.
    std::unique_ptr<Hash> hash(CreateMD5Hash(text.c_str()));
    EXPECT_EQ(hash->HexDigest(), Md5sum(text)) << text.size() << " bytes";
  }
}

TEST(MD5Hash, FailedHashReadsErrorWithZeroDigest) {
  std::unique_ptr<Hash> hash(CreateMD5HashOf("abc", -1));
  EXPECT_STREQ(hash->HexDigest(), " *** Error *** ");
  for (int i = 0; i < 16; ++i)
    EXPECT_EQ(hash->Digest()[i], 0);
}

} // namespace
