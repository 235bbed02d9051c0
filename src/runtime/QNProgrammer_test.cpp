// The device program uploader: program files, the device check and the
// pages, against the scripted device behind the fake transport.
#include "runtime/QNProgrammer.h"

#include "base/RefHolder.h"
#include "base/TestPeer.h"
#include "compiler/HwProgBuf.h"
#include "runtime/DevCommands.h"
#include "runtime/QNDeviceFixtures_test.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using qntest::Bytes;
using qntest::CmdReply;
using qntest::FakeQnNet;

// Writes the high digit first, as the decoder expects: 0x4F becomes "4F".
std::string HexLine(const Bytes &bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string text;
  for (uint8_t b : bytes) {
    text += digits[b >> 4];
    text += digits[b & 15];
  }
  return text;
}

/// An image of size bytes with a header: info section at 30, program
/// version at byte 23, device version at byte 24, the password after the
/// info section.
Bytes Image(int size, int programVersion, int deviceVersion, const std::string &password) {
  Bytes image(static_cast<size_t>(size));
  // Filler that wraps at 256 (index 86 gives 258, stored as 2). The header fields must be written
  // after it, or it would overwrite them.
  for (int i = 0; i < size; ++i)
    image[i] = static_cast<uint8_t>(i * 3);
  image[2] = 30;
  image[3] = 0;
  image[23] = static_cast<uint8_t>(programVersion);
  image[24] = static_cast<uint8_t>(deviceVersion);
  // The password starts at byte 82 up to version 16 and at 83 from 17 on, so with the later
  // versions size must be at least 91.
  int at = 30 + (programVersion <= 16 ? 52 : 53);
  // Shorter passwords are filled up with 0xFF: "secret" takes six bytes and two of filler, and an
  // empty password is eight times 0xFF.
  for (int i = 0; i < 8; ++i)
    image[at + i] = i < static_cast<int>(password.size()) ? static_cast<uint8_t>(password[i]) : 0xFF;
  return image;
}

// net_ is declared before programmer_, so it is built first and destroyed last. The programmer
// keeps a pointer to it and does not own it.
class Programmer : public ::testing::Test {
protected:
  Programmer() : programmer_(CreateQNProgrammer(&net_, 7)) {}
  /// Reads the text as a program file.
  bool Read(const std::string &text, const char **error) {
    folder_.Write("program.txt", text);
    return programmer_->ReadProgramFile((folder_ / "program.txt").c_str(), error);
  }
  /// The bytes the programmer sends, page by page.
  Bytes SentImage() {
    // The standing acknowledgement answers every page. Requests of earlier calls are collected
    // too, so a test that sends more than once has to reset the device in between.
    net_.device.Always(kSubProgramPage, qntest::Ack());
    Bytes sent;
    for (int p = 0; p < programmer_->PageCount(); ++p) {
      const char *error = nullptr;
      EXPECT_TRUE(programmer_->SendPage(p, &error)) << error;
    }
    // Five bytes come before the data in a page request: function 70, the sub-command, the page,
    // the page count and the data length.
    for (const qntest::SeenRequest &r : net_.device.Requests())
      if (qntest::RequestKey(r.pdu) == kSubProgramPage)
        sent.insert(sent.end(), r.pdu.begin() + 5, r.pdu.end());
    return sent;
  }

  FakeQnNet net_;
  TempFolder folder_;
  std::unique_ptr<QNProgrammer> programmer_;
};

TEST_F(Programmer, FileLinesBecomePages) {
  // 130 bytes are two full pages and one of 2 bytes.
  Bytes image(130);
  for (size_t i = 0; i < image.size(); ++i)
    image[i] = static_cast<uint8_t>(i + 1);
  // Lines of 50, 50 and 30 bytes do not match the 64-byte pages, which shows that line breaks
  // leave no trace in the image. The empty line and the one of white space must add no byte.
  std::string text = HexLine(Bytes(image.begin(), image.begin() + 50)) + "\n\n" +
                     HexLine(Bytes(image.begin() + 50, image.begin() + 100)) + "\n   \t\n" +
                     HexLine(Bytes(image.begin() + 100, image.end())) + "\n";
  const char *error = nullptr;
  ASSERT_TRUE(Read(text, &error)) << error;
  ASSERT_EQ(programmer_->PageCount(), 3);
  EXPECT_EQ(SentImage(), image);
  auto requests = net_.device.Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].timeoutMs, 1500);
  EXPECT_EQ(requests[1].timeoutMs, 1500);
  // Only the last page gets the longer time-out.
  EXPECT_EQ(requests[2].timeoutMs, 3500);
  // Page 2 (counted from 0) of 3, with 2 data bytes, 129 and 130.
  EXPECT_EQ(requests[2].pdu, (Bytes{70, 6, 2, 3, 2, 129, 130}));
  EXPECT_EQ(requests[2].address, 7);
}

TEST_F(Programmer, LinesDecodeLikeTheDevicesToolWroteThem) {
  struct Case {
    const char *what;
    std::string text;
    Bytes bytes;
  };
  // Each text is paired off digit by digit. In "0a0" with a line end, the LF is the zero that
  // completes the second byte; without one, the odd digit is dropped.
  const Case cases[] = {
      {"either case", "0a0B\n", {0x0A, 0x0B}},
      {"other characters are zero", "0G\n", {0x00}},
      {"odd digit pairs with the line end", "0a0\n", {0x0A, 0x00}},
      {"odd digit at the end of the file", "0a0", {0x0A}},
      {"CR LF as LF", "0a0B\r\n0G\r\n\r\n", {0x0A, 0x0B, 0x00}},
      {"spaces inside a line", " 1 2\n", {0x01, 0x02}},
      {"no line end", "ABCD", {0xAB, 0xCD}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const char *error = nullptr;
    ASSERT_TRUE(Read(c.text, &error)) << error;
    // Removes the previous case's requests, which SentImage would otherwise return along with this
    // one's.
    net_.device.Reset();
    EXPECT_EQ(SentImage(), c.bytes);
  }
}

TEST_F(Programmer, UnreadableBlankAndOversizedFilesAreRefused) {
  const char *error = nullptr;
  EXPECT_FALSE(programmer_->ReadProgramFile((folder_ / "none.txt").c_str(), &error));
  EXPECT_EQ(std::string(error), "Can't read QN program file " + folder_ / "none.txt");

  // Spaces, a tab and a CR LF pair: none of these lines has a digit, so the image would hold no
  // byte.
  EXPECT_FALSE(Read("\n  \n\t\r\n", &error));
  EXPECT_EQ(std::string(error), "Blank QN program file " + folder_ / "program.txt");

  // 255 pages of 64 bytes are the most a device numbers.
  std::string line = HexLine(Bytes(64, 0x42)) + "\n";
  std::string full;
  for (int i = 0; i < 255; ++i)
    full += line;
  ASSERT_TRUE(Read(full, &error)) << error;
  EXPECT_EQ(programmer_->PageCount(), 255);
  // One byte more than the 16,320 that fit.
  EXPECT_FALSE(Read(full + "00\n", &error));
  EXPECT_EQ(std::string(error), "QN program file " + folder_ / "program.txt" +
                                    " is too large: a device takes at most 16320 bytes (255 pages of 64)");
  // The image read before stays.
  EXPECT_EQ(programmer_->PageCount(), 255);
  // Past 32,768 bytes as well: refused, never cut.
  std::string huge;
  // 600 lines of 64 bytes make 38,400.
  for (int i = 0; i < 600; ++i)
    huge += line;
  EXPECT_FALSE(Read(huge, &error));
  EXPECT_TRUE(net_.device.Requests().empty());
}

TEST_F(Programmer, OversizedImageSendsNoPage) {
  // 16,321 bytes: one too many, which rounds up to 256 pages.
  Bytes image(255 * 64 + 1, 1);
  RefHolder<HwProgBuf> big(CreateHwProgBufFromBytes(image.data(), static_cast<int32_t>(image.size())));
  EXPECT_FALSE(programmer_->SetProgram(*big));
  EXPECT_EQ(programmer_->PageCount(), 256);
  // The device would accept any page, so the failure below can only come from the programmer's own
  // check.
  net_.device.Always(kSubProgramPage, qntest::Ack());
  const char *error = nullptr;
  EXPECT_FALSE(programmer_->SendPage(0, &error));
  EXPECT_STREQ(error, "QN program of 16321 bytes is too large: a device takes at most 255 pages of 64 bytes");
  EXPECT_TRUE(net_.device.Requests().empty());

  RefHolder<HwProgBuf> fits(CreateHwProgBufFromBytes(image.data(), 255 * 64));
  EXPECT_TRUE(programmer_->SetProgram(*fits));
  // Page 254 is the last of 255, and byte 3 of its request carries the page count, still within
  // one byte.
  EXPECT_TRUE(programmer_->SendPage(254, &error)) << error;
  EXPECT_EQ(net_.device.Requests().back().pdu[3], 255);
}

TEST_F(Programmer, DeviceCheckComparesFirmwareAndPassword) {
  struct Case {
    const char *what;
    int programVersion, deviceVersion;
    std::string imagePassword;
    int firmware;
    std::string devicePassword;
    const char *error; // null: passes
  };
  // From program version 24 on, the device version has to match the firmware; below that, the
  // program version itself does. Hence 23/25 fails on firmware 25 and passes on 23.
  const Case cases[] = {
      {"device version names the firmware", 24, 25, "", 25, "", nullptr},
      {"older image names its own version", 23, 25, "", 25, "",
       "Program File(V23/DV25) not compatible with device firmware(V25)."},
      {"older image on its firmware", 23, 25, "", 23, "", nullptr},
      {"wrong password", 24, 25, "secret", 25, "other", "Device is password protected."},
      {"same password", 24, 25, "secret", 25, "secret", nullptr},
      {"device without password", 24, 25, "secret", 25, "", "Device is password protected."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Bytes image = Image(128, c.programVersion, c.deviceVersion, c.imagePassword);
    RefHolder<HwProgBuf> buffer(CreateHwProgBufFromBytes(image.data(), static_cast<int32_t>(image.size())));
    ASSERT_TRUE(programmer_->SetProgram(*buffer));
    // The reply carries this key in its second byte and the password characters XORed with it: 's'
    // (0x73) travels as 0x29. The 0xFF filler is sent as it is.
    const uint8_t key = 0x5A;
    Bytes data = {0, key, 0, 0, static_cast<uint8_t>(c.firmware)};
    for (int i = 0; i < 8; ++i)
      data.push_back(i < static_cast<int>(c.devicePassword.size()) ? static_cast<uint8_t>(c.devicePassword[i] ^ key)
                                                                   : 0xFF);
    // Queued, not standing, so each check uses up its own reply and none is left for the next
    // case.
    net_.device.Queue(kSubPreConfig, CmdReply('E', data));
    const char *error = nullptr;
    bool passed = programmer_->CheckDevice(&error);
    if (c.error) {
      EXPECT_FALSE(passed);
      EXPECT_STREQ(error, c.error);
    } else {
      EXPECT_TRUE(passed) << error;
    }
  }
  // The failed transaction must surface with the transport's own text inside the message, not as a
  // version or password mismatch.
  net_.device.Queue(kSubPreConfig, qntest::Timeout());
  const char *error = nullptr;
  EXPECT_FALSE(programmer_->CheckDevice(&error));
  EXPECT_STREQ(error, "PreConfig error:COMM Receive timeout after(500ms)., Getting Device Preconfig");
}

TEST_F(Programmer, FailuresNameThePageAndTheDevice) {
  const char *error = nullptr;
  ASSERT_TRUE(Read("0102\n", &error)) << error;
  // Any code but the acknowledgement is a refusal; 'Z' is 0x5A, which the message shows in
  // hexadecimal.
  net_.device.Queue(kSubProgramPage, CmdReply('Z'));
  EXPECT_FALSE(programmer_->SendPage(0, &error));
  EXPECT_STREQ(error, "Error:Program Upload not acknowledged  rsp code=(5A), Sending QN Program Page 0 of 1");
  // A two-byte program has page 0 only. No answer is scripted any more, so even a request that
  // went out would get Modbus exception 1.
  EXPECT_FALSE(programmer_->SendPage(1, &error));

  // The new address must reach both the error text and the request itself, which the last line
  // checks.
  programmer_->SetAddress(12);
  net_.device.Queue(kSubClearNV, CmdReply('B'));
  EXPECT_FALSE(programmer_->ResetNonVolatiles(&error));
  EXPECT_STREQ(error, "Error:Clear NV not accepted, Reseting Non-Volatile on Dev(12)");
  net_.device.Queue(kSubClearNV, qntest::Ack());
  EXPECT_TRUE(programmer_->ResetNonVolatiles(&error));
  EXPECT_EQ(net_.device.Requests().back().address, 12);
}

} // namespace
