// The non-volatile capture and restore as a user runs them from the main
// form, against scripted function-70 devices on the far end of a pty pair;
// and the program's resource set, whose dialog ids meet the prompts'.
#include "ferrantwin/FerrantNvJobs.h"

#include "base/FileServices.h"
#include "base/TestPeer.h"
#include "ferrantwin/FerrantJobFixtures_test.h"
#include "blocks/FncBlkDef.h"
#include "ferrant/NvCapture.h"
#include "ferrantwin/FerrantDeviceJobs.h"
#include "ferrantwin/FerrantMainForm.h"
#include "forms/CommonDialogs.h"
#include "forms/OpenDialogList.h"
#include "forms/testkit/FormHarness.h"
#include "net/SerialPorts.h"
#include "net/SerialTestPeers.h"
#include "platform/ResourceSet.h"
#include "runtime/DevCommands.h"
#include "runtime/QNDevicePty_test.h"
#include "runtime/qnNet.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using qntest::Ack;
using qntest::Bytes;
using qntest::CmdReply;

/// The identity answer of a device running the program with that id.
qntest::DevAnswer NvIdentReply(uint64_t programId) {
  // The answer carries 58 data bytes with the program id in bytes 8 to 15, lowest byte first. For
  // 0x1122334455667788 that puts 0x88 in data[8] and 0x11 in data[15]. The other bytes stay zero.
  Bytes data(58, 0);
  for (int i = 0; i < 8; ++i)
    data[8 + i] = static_cast<uint8_t>(programId >> (8 * i));
  return CmdReply('C', data);
}

/// Block type codes with and without the digital flag.
int32_t NvTypeCode(bool digital) {
  // The first matching code from 0 to 255 is taken, so the tests hold no fixed type code and
  // follow IsDigitalType if its table changes. With no match the result is -1.
  for (int32_t code = 0; code < 256; ++code)
    if (IsDigitalType(code) == digital)
      return code;
  return -1;
}

class FerrantNvTest : public FerrantJobFixture {
protected:
  /// A program text: 3 digital and 2 analog blocks, the second digital and
  /// the first analog non-volatile; its program id is 0x1122334455667788.
  std::string ProgramText() {
    // The image is 120 bytes followed by five rows of ten, hence 170. The values 100, 120, 10 and
    // 5 stored below match the id's offset, the first row's offset, the row size and the row count
    // used in the rest of this method, so they have to change together.
    std::vector<uint8_t> image(170, 0);
    image[2] = 100;
    image[4] = 120;
    image[6] = 10;
    image[77] = 5;
    image[78] = 1;
    for (int i = 0; i < 8; ++i)
      image[100 + i] = static_cast<uint8_t>(0x1122334455667788ull >> (8 * i));
    const int32_t d = NvTypeCode(true), a = NvTypeCode(false);
    // Each row pairs a type code with a 16-bit number, and 0xFFFF marks a block that is not
    // non-volatile. Rows 1 and 2 are thus the two blocks a restore has to set.
    const std::pair<int32_t, uint16_t> rows[] = {{d, 0xFFFF}, {d, 0}, {a, 1}, {d, 0xFFFF}, {a, 0xFFFF}};
    for (size_t r = 0; r < 5; ++r) {
      image[120 + r * 10 + 1] = static_cast<uint8_t>(rows[r].first);
      image[120 + r * 10 + 7] = static_cast<uint8_t>(rows[r].second);
      image[120 + r * 10 + 8] = static_cast<uint8_t>(rows[r].second >> 8);
    }
    std::string text;
    char hex[3];
    // The bytes become hex digits, 32 bytes to a line with a blank line after each. The last 10 of
    // the 170 bytes end the text without a line break, so the reader has to cope with both.
    for (size_t i = 0; i < image.size(); ++i) {
      std::snprintf(hex, sizeof hex, "%02X", image[i]);
      text += hex;
      if (i % 32 == 31)
        text += "\r\n\r\n";
    }
    const std::string path = folder / "program.TXT";
    EXPECT_TRUE(WriteWholeFile(path.c_str(), text.data(), text.size(), nullptr));
    return path;
  }
};

TEST_F(FerrantNvTest, ReadCapturesTheDeviceAndCaptionsTheWriteButton) {
  SKIP_WITHOUT_PEER(Open("4,6", {4, 6}), "socat");
  const std::string before = harness.text(*window, kIdWriteNV);
  EXPECT_EQ(before.find('\n'), std::string::npos) << "no capture, no time";
  // The bytes 0x0D, 0x0A and 0x1A are ones that a text-mode file on Windows would change or stop
  // at, so the capture has to be written as binary. The last four bytes are 21.5 as a
  // little-endian float.
  const Bytes scan = {0x02, 0x0D, 0x0A, 0x1A, 0x00, 0x00, 0xAC, 0x41};
  responder->At(6).Always(kSubIdentScan, NvIdentReply(0x1122334455667788ull));
  responder->At(6).Always(kSubScan, CmdReply('D', scan));
  // The dialog's script is registered before the button is pressed, because the dialog opens and
  // closes within that press. Row 1 is the second address of "4,6", which is device 6.
  harness.answer(kFerrantReadNVDialog, [&](Form &dialog) {
    ASSERT_TRUE(harness.choose(dialog, 1004, 1));
    ASSERT_TRUE(harness.press(dialog, 1112));
    RunUntilClosed(dialog);
  });
  ASSERT_TRUE(harness.press(*window, kIdReadNV));
  EXPECT_NE(LogBox().find("Successfully Read NV on dev(6)"), std::string::npos) << LogBox();
  std::FILE *file = OpenFile(NvCaptureFilePath().c_str(), "rb");
  ASSERT_NE(file, nullptr);
  int64_t size = 0;
  std::unique_ptr<uint8_t[]> bytes = ReadWholeFile(file, size);
  std::fclose(file);
  // The file has this size although the device returned just 8 bytes; the length field, checked
  // below, tells how many of them count.
  ASSERT_EQ(size, 5024);
  NvCapture capture;
  ASSERT_TRUE(ReadNvCapture(bytes.get(), 5024, capture));
  EXPECT_EQ(capture.programId[0], 0x88);
  EXPECT_EQ(capture.programId[7], 0x11);
  EXPECT_EQ(capture.length, static_cast<int32_t>(scan.size()));
  EXPECT_EQ(Bytes(capture.data.begin(), capture.data.begin() + 8), scan);
  const std::string after = harness.text(*window, kIdWriteNV);
  EXPECT_EQ(after.rfind("Write Non-Volatiles\n", 0), 0u) << after;
  EXPECT_GT(after.size(), std::strlen("Write Non-Volatiles\n"));
  // Device 4 is in the address list but was not chosen, so it must not even be asked for its
  // identity.
  EXPECT_TRUE(responder->At(4).Requests().empty());
}

TEST_F(FerrantNvTest, WriteSetsTheValuesOnlyWhereTheProgramMatches) {
  SKIP_WITHOUT_PEER(Open("1,2", {1, 2}), "socat");
  NvCapture capture;
  for (int i = 0; i < 8; ++i)
    capture.programId[i] = static_cast<uint8_t>(0x1122334455667788ull >> (8 * i));
  // Nine bytes fit three digital blocks as bits in one byte and two analog blocks as four-byte
  // floats. The value 0x02 has bit 1 set, for the second digital block, and the first analog value
  // starts at byte 1.
  capture.length = 9;
  capture.data[0] = 0x02;
  const float analog = 21.5f;
  std::memcpy(capture.data.data() + 1, &analog, 4);
  const std::vector<uint8_t> bytes = NvCaptureBytes(capture);
  ASSERT_TRUE(WriteWholeFile(NvCaptureFilePath().c_str(), bytes.data(), bytes.size(), nullptr));
  const std::string program = ProgramText();
  responder->At(1).Always(kSubIdentScan, NvIdentReply(0x1122334455667788ull));
  // Device 2 runs a program whose id differs only in its last byte.
  responder->At(2).Always(kSubIdentScan, NvIdentReply(0x9922334455667788ull));
  // Device 2 would acknowledge a set as well, so a wrongly sent value shows up in its request list
  // below and not as a communication error.
  for (int address : {1, 2})
    responder->At(address).Always(kSubSetValue, Ack());
  harness.answer(kFerrantWriteNVDialog, [&](Form &dialog) {
    dialog.settext(1407, "");
    ASSERT_TRUE(harness.type(dialog, 1407, program + "\t"));
    ASSERT_TRUE(harness.press(dialog, 1112));
    RunUntilClosed(dialog);
  });
  // The expected message is announced before the press, since it appears while the press is still
  // running. Device 2's mismatch is what makes the job end with errors.
  ExpectError("WriteNV Device Completed With Error(s).");
  ASSERT_TRUE(harness.press(*window, kIdWriteNV));
  Bytes valueBytes(4);
  std::memcpy(valueBytes.data(), &analog, 4);
  std::vector<Bytes> sets;
  for (const qntest::SeenRequest &request : responder->At(1).Requests())
    if (request.pdu.size() > 1 && request.pdu[1] == kSubSetValue)
      sets.push_back(request.pdu);
  const float one = 1.0f;
  Bytes oneBytes(4);
  std::memcpy(oneBytes.data(), &one, 4);
  // Of the five blocks in the program just the two non-volatile ones may be set.
  ASSERT_EQ(sets.size(), 2u);
  // A set request names the block by its row in the program and carries the value as a raw float,
  // so the digital block's set bit arrives as 1.0.
  EXPECT_EQ(sets[0], (Bytes{70, 5, 1, oneBytes[0], oneBytes[1], oneBytes[2], oneBytes[3]}));
  EXPECT_EQ(sets[1], (Bytes{70, 5, 2, valueBytes[0], valueBytes[1], valueBytes[2], valueBytes[3]}));
  const std::string log = LogBox();
  EXPECT_NE(log.find("Successfully Wrote NV on dev(1)"), std::string::npos) << log;
  EXPECT_NE(log.find(" Captured NV's do not match device's program"), std::string::npos) << log;
  EXPECT_EQ(log.find("Successfully Wrote NV on dev(2)"), std::string::npos) << log;
  for (const qntest::SeenRequest &request : responder->At(2).Requests())
    EXPECT_NE(request.pdu[1], kSubSetValue);
  EXPECT_STREQ(window->settings().programPath, program.c_str()) << "the path goes back to the main form";
}

TEST_F(FerrantNvTest, WithoutACaptureTheWriteStopsAtTheFirstDevice) {
  SKIP_WITHOUT_PEER(Open("1,2", {1, 2}), "socat");
  // The program path is valid and already in the settings, so the absent capture file is what
  // stops the job and the dialog needs no typing.
  std::snprintf(window->settings().programPath, sizeof window->settings().programPath, "%s",
                ProgramText().c_str());
  harness.answer(kFerrantWriteNVDialog, [&](Form &dialog) {
    ASSERT_TRUE(harness.press(dialog, 1112));
    RunUntilClosed(dialog);
  });
  ExpectError("WriteNV Device Completed With Error(s).");
  ASSERT_TRUE(harness.press(*window, kIdWriteNV));
  EXPECT_NE(LogBox().find("rawNVbuf File Error"), std::string::npos);
  // The missing capture has to be noticed before anything is sent, and it ends the job for the
  // second device too.
  EXPECT_TRUE(responder->At(1).Requests().empty());
  EXPECT_TRUE(responder->At(2).Requests().empty());
}

TEST(FerrantResources, TheProgramsResourcesLoadWithoutError) {
  ResourceSet &resources = ProgramResources();
  EXPECT_STREQ(resources.ErrorText(), "");
  for (int32_t id : {104, 572, 174, 575, 574, 551, 571, 573, 619, 109, 576, 577, 522, 606})
    EXPECT_NE(resources.FindDialog(id), nullptr) << id;
  // 577 is the uploader's own dialog, not the prompt of that id.
  ASSERT_NE(resources.FindDialog(kOkIgnoreDialogId), nullptr);
  EXPECT_EQ(resources.FindDialog(kOkIgnoreDialogId)->caption, "Write Non-Volatiles");
}

} // namespace
