/*
 * Builds frames with one CmdFrame and parses them with another, checking header fields at their
 * byte offsets, the payload and the exact error texts. Several tests alter a copy of a built frame
 * before parsing it, to reach the checksum and length checks. The last one compares the cipher
 * text with that of the openssl command and is skipped where that is not installed.
 */
#include "net/CmdFrame.h"

#include "base/TestPeer.h"
#include "net/ModbusCRC.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Copies exactly Size() bytes, so a test can alter the frame without touching the object and the
// unused rest of its buffer stays out.
std::vector<uint8_t> Bytes(const CmdFrame &f) { return {f.Data(), f.Data() + f.Size()}; }

uint32_t Field(const std::vector<uint8_t> &b, size_t at) {
  // The top byte is cast before the shift because as a plain int it could run into the sign bit.
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

const uint8_t kPayload[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17};

TEST(CmdFrame, PlainFrameLayout) {
  // 0x4B37 is the published check value of CRC-16/MODBUS for these nine digits. It ties the
  // checksum to the standard, which a round trip alone could not do.
  EXPECT_EQ(0x4B37, ModbusCRC16(reinterpret_cast<const uint8_t *>("123456789"), 9));
  CmdFrame f;
  f.Build(0x1234, nullptr, kPayload, sizeof kPayload);
  auto b = Bytes(f);
  ASSERT_EQ(32u + sizeof kPayload, b.size());
  EXPECT_EQ(1u, Field(b, 0));
  EXPECT_EQ(0u, Field(b, 4));
  EXPECT_EQ(sizeof kPayload, Field(b, 8));
  // The checksum starts at byte 16 and takes in the second half of the header and the payload, 16
  // + 17 = 33 bytes.
  EXPECT_EQ(ModbusCRC16(b.data() + 16, 16 + sizeof kPayload), Field(b, 12));
  EXPECT_EQ(0x1234u, Field(b, 16));
  // The stamp is a FILETIME of now: after 2020 (132223104000000000).
  const uint64_t stamp = Field(b, 20) | static_cast<uint64_t>(Field(b, 24)) << 32;
  EXPECT_GT(stamp, 132223104000000000ull);
  EXPECT_EQ(0, std::memcmp(b.data() + 32, kPayload, sizeof kPayload));

  CmdFrame r;
  const char *error = nullptr;
  ASSERT_TRUE(r.Parse(b.data(), static_cast<int32_t>(b.size()), "", &error)) << error;
  EXPECT_EQ(0x1234u, r.Command());
  ASSERT_EQ(static_cast<int32_t>(sizeof kPayload), r.PayloadLength());
  EXPECT_EQ(0, std::memcmp(r.Payload(), kPayload, sizeof kPayload));
}

TEST(CmdFrame, EmptyFramesAndTheLengthLimit) {
  CmdFrame f, r;
  const char *error = nullptr;
  f.Build(7, nullptr, nullptr, 0);
  auto b = Bytes(f);
  ASSERT_EQ(32u, b.size());
  EXPECT_TRUE(r.Parse(b.data(), 32, nullptr, &error)) << error;
  // The header alone is 32 bytes, so 31 is the longest input that must fail by its length.
  EXPECT_FALSE(r.Parse(b.data(), 31, nullptr, &error));
  EXPECT_STREQ("Frame len=31", error);
  // Compares pointers, not text: the error handed out is the object's own string and is valid only
  // as long as r keeps it.
  EXPECT_EQ(error, r.ErrorText());

  f.Build(7, "pw", nullptr, 0);
  EXPECT_EQ(48, f.Size()); // 16 clear + 32 enciphered
  b = Bytes(f);
  EXPECT_EQ(32u, Field(b, 4));
  ASSERT_TRUE(r.Parse(b.data(), 48, "pw", &error)) << error;
  EXPECT_EQ(7u, r.Command());
  EXPECT_EQ(0, r.PayloadLength());
}

// Each row builds with one password and parses with another, null meaning none, and names the
// expected error. The rows cover clear frames sent to a device with a password, the two exempt
// commands, a blank password, and right, wrong and missing passwords for enciphered frames.
TEST(CmdFrame, PasswordRules) {
  struct Case {
    uint32_t command;
    const char *built;
    const char *parsed;
    const char *text; // null: parses
  };
  const Case cases[] = {
      {0x100, nullptr, "secret", "Wrong Password"},
      {0x400, nullptr, "secret", nullptr}, // identity request comes in clear
      {0x1020, nullptr, "secret", nullptr}, // Modbus pass-through too
      {0x100, nullptr, " ,\t", nullptr},   // a blank password is none
      {0x100, "secret", "secret", nullptr},
      {0x100, "secret", "other", "Password Error"},
      {0x100, "secret", nullptr, "Device has no password"},
      {0x100, "a-password-longer-than-16", "a-password-longer-than-16", nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.command) + (c.built ? c.built : "-") + "/" + (c.parsed ? c.parsed : "-"));
    CmdFrame f, r;
    f.Build(c.command, c.built, kPayload, sizeof kPayload);
    // Set anew for each row, so a text left by an earlier row cannot satisfy the comparison.
    const char *error = nullptr;
    const bool ok = r.Parse(f.Data(), f.Size(), c.parsed, &error);
    if (!c.text) {
      ASSERT_TRUE(ok) << error;
      EXPECT_EQ(c.command, r.Command());
      ASSERT_EQ(static_cast<int32_t>(sizeof kPayload), r.PayloadLength());
      EXPECT_EQ(0, std::memcmp(r.Payload(), kPayload, sizeof kPayload));
    } else {
      EXPECT_FALSE(ok);
      EXPECT_STREQ(c.text, error);
    }
  }
}

TEST(CmdFrame, OneChangedByteFailsTheChecksum) {
  CmdFrame f, r;
  f.Build(0x100, nullptr, kPayload, sizeof kPayload);
  auto b = Bytes(f);
  const uint32_t stored = Field(b, 12);
  // Byte 40 is the ninth payload byte. The header stays intact, so only the checksum can reject
  // the frame.
  b[40] ^= 0x01;
  const char *error = nullptr;
  ASSERT_FALSE(r.Parse(b.data(), static_cast<int32_t>(b.size()), nullptr, &error));
  char expected[80];
  // The first number is computed over the altered bytes, the second is the one stored in the
  // header.
  std::snprintf(expected, sizeof expected, "Cmd Frame CRC(%d) missmatch, expected(%d)",
                ModbusCRC16(b.data() + 16, 16 + sizeof kPayload), static_cast<int>(stored));
  EXPECT_STREQ(expected, error);
}

// The stamp lies within the checksummed bytes, so the checksum has to be renewed after overwriting
// it: 16 header bytes and 3 of payload make 19. Parse must then accept even stamps of all zeros or
// all ones.
TEST(CmdFrame, AnyTimeStampIsAccepted) {
  for (uint8_t fill : {0x00, 0x7F, 0xFF}) {
    CmdFrame f, r;
    f.Build(0x100, nullptr, kPayload, 3);
    auto b = Bytes(f);
    std::memset(b.data() + 20, fill, 8);
    const uint32_t crc = ModbusCRC16(b.data() + 16, 19);
    std::memcpy(b.data() + 12, &crc, 4);
    const char *error = nullptr;
    EXPECT_TRUE(r.Parse(b.data(), static_cast<int32_t>(b.size()), nullptr, &error)) << error;
  }
}

TEST(CmdFrame, AnnouncedPayloadBeyondTheReceivedBytesIsRejected) {
  // The header claims more than came; the checksum is never computed over
  // bytes that were not received (AddressSanitizer watches the copy).
  CmdFrame f;
  f.Build(0x100, nullptr, kPayload, sizeof kPayload);
  // 18 is one more than the 17 bytes present; the last value would be -1 if it were read as signed
  // and could slip past a signed comparison.
  for (uint32_t announced : {18u, 1000u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
    auto b = Bytes(f);
    std::memcpy(b.data() + 8, &announced, 4);
    std::vector<uint8_t> exact(b.begin(), b.end()); // no slack behind the frame
    CmdFrame r;
    const char *error = nullptr;
    EXPECT_FALSE(r.Parse(exact.data(), static_cast<int32_t>(exact.size()), nullptr, &error));
    EXPECT_NE(nullptr, std::strstr(error, "exceeds the 17 bytes received")) << error;
  }
  // Enciphered, with the length in clear.
  f.Build(0x100, "pw", kPayload, sizeof kPayload);
  auto b = Bytes(f);
  // The frame has 64 bytes, of which 32 follow the header, so 100 is too many. Bytes 8 to 11 are
  // not enciphered, so the change reaches the length check as written.
  const uint32_t announced = 100;
  std::memcpy(b.data() + 8, &announced, 4);
  CmdFrame r;
  const char *error = nullptr;
  EXPECT_FALSE(r.Parse(b.data(), static_cast<int32_t>(b.size()), "pw", &error));
  EXPECT_NE(nullptr, std::strstr(error, "exceeds")) << error;
}

// The frame is far larger than the initial buffer, so both Build and Parse have to grow theirs.
TEST(CmdFrame, BufferGrowsForLargeFrames) {
  std::vector<uint8_t> big(100000);
  for (size_t i = 0; i < big.size(); ++i)
    big[i] = static_cast<uint8_t>(i * 13);
  CmdFrame f, r;
  f.Build(0x103, "pw", big.data(), static_cast<int32_t>(big.size()));
  // 16 header bytes and 100000 of payload make 100016, which is 6251 whole blocks; the extra block
  // of zeros brings it to 100032.
  EXPECT_EQ(16 + 100032, f.Size()); // 100016 fills its blocks: one more
  const char *error = nullptr;
  ASSERT_TRUE(r.Parse(f.Data(), f.Size(), "pw", &error)) << error;
  ASSERT_EQ(100000, r.PayloadLength());
  EXPECT_EQ(0, std::memcmp(r.Payload(), big.data(), big.size()));
  // And a small frame after it still parses in the grown buffer.
  f.Build(1, nullptr, kPayload, 2);
  EXPECT_TRUE(r.Parse(f.Data(), f.Size(), nullptr, &error)) << error;
  // Bytes of the large frame are still in the buffer, but the length comes from the new header.
  EXPECT_EQ(2, r.PayloadLength());
}

std::string Hex(const uint8_t *p, size_t n) {
  std::string s;
  char two[3];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(two, sizeof two, "%02x", p[i]);
    s += two;
  }
  return s;
}

// An outside implementation gives the expected bytes, since building and parsing with the same
// code would agree even if both strayed from AES-128-CBC.
TEST(CmdFrame, CipherTextMatchesOpenssl) {
  const bool haveOpenssl = RunPeer("openssl version >/dev/null 2>&1").has_value();
  SKIP_WITHOUT_PEER(haveOpenssl, "openssl");
  TempFolder folder;
  // Shorter than, equal to and longer than the 16-byte key, so the password is repeated, used as
  // it is, or cut.
  for (const char *password : {"pw", "0123456789abcdef", "a-password-longer-than-16"}) {
    SCOPED_TRACE(password);
    CmdFrame f, r;
    f.Build(0x100, password, kPayload, sizeof kPayload);
    const std::vector<uint8_t> sent = Bytes(f);
    // The plain bytes the cipher text stands for, zero padding included.
    const char *error = nullptr;
    ASSERT_TRUE(r.Parse(sent.data(), static_cast<int32_t>(sent.size()), password, &error)) << error;
    const std::string plainPath = folder / "plain.bin";
    {
      std::ofstream out(plainPath, std::ios::binary);
      // Parse leaves the zero padding in the buffer behind the payload: 33 covered bytes are
      // written as 48. openssl needs whole blocks because -nopad turns its own padding off.
      out.write(reinterpret_cast<const char *>(r.Data() + 16), static_cast<std::streamsize>(sent.size() - 16));
    }
    uint8_t key[16];
    // "pw" becomes "pwpwpwpwpwpwpwpw", and the 25-character password is cut to "a-password-longe".
    for (int i = 0; i < 16; ++i)
      key[i] = static_cast<uint8_t>(password[static_cast<size_t>(i) % std::strlen(password)]);
    const std::string k = Hex(key, 16);
    // The same 16 bytes serve as key and as chaining value, as in the frame format.
    auto cipher = RunPeer("openssl enc -aes-128-cbc -nopad -K " + k + " -iv " + k + " -in " + plainPath);
    ASSERT_TRUE(cipher.has_value());
    EXPECT_EQ(std::string(sent.begin() + 16, sent.end()), *cipher);
  }
}

} // namespace
