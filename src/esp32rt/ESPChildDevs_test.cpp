// ESPChildDevsImpl on a scripted function-70 device behind an in-process
// transport: the single commands, and the upload and flash jobs with what
// they report.
#include "esp32rt/ESPChildDevs.h"

#include "base/RecordBytes_test.h"
#include "compiler/HwProgBuf.h"
#include "net/MBResult.h"
#include "project/DevIdentInfo.h"
#include "project/QNPointDef.h"
#include "runtime/DevCommands.h"
#include "runtime/HexFileReader.h"
#include "esp32rt/EspRtRunTime_test.h"
#include "runtime/JobFixtures_test.h"
#include "runtime/QNDeviceFixtures_test.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Plain Modbus requests are keyed by kFunctionKey plus the function code: 16 for the flash's page
// writes, 6 for its register writes.
constexpr int kChildPageWriteKey = qntest::kFunctionKey + 16;
constexpr int kChildRegisterWriteKey = qntest::kFunctionKey + 6;

// Fills the image with 1, 4, 7 and so on, wrapping at 256, so neighbouring bytes differ.
std::unique_ptr<HwProgBuf> ChildProgram(int32_t size) {
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  for (size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<uint8_t>(i * 3 + 1);
  return std::unique_ptr<HwProgBuf>(CreateHwProgBufFromBytes(bytes.data(), size));
}

// Runs the real worker thread against a fake transport, so the tests wait for the job's end before
// they read events or requests.
class ChildDevsTest : public ::testing::Test {
protected:
  // The pause is a static setting shared by all transports, so it is zeroed for speed and put back
  // by the destructor.
  ChildDevsTest() { qnNet::SetTransactPause(0); }
  ~ChildDevsTest() override {
    // The worker has to end first. Members are destroyed in reverse order, so without this the
    // recorder would go before child while a job might still report to it.
    child.reset();
    qnNet::SetTransactPause(qnNet::kTransactPauseMs);
  }

  // Declared before child, which is built with its address and must not outlive it.
  qntest::FakeQnNet net;
  std::unique_ptr<ESPChildDevs> child{CreateESPChildDevs(&net)};
  jobtest::ProgressRecorder progress;
  // Points into child's own text, so it is to be read before child is reset.
  const char *error = nullptr;
};

// 130 bytes are 64 + 64 + 2, so the third page is only partly filled by the image.
TEST_F(ChildDevsTest, ImageOf130BytesGoesOutAsThreePages) {
  net.device.Always(kSubProgramPage, qntest::Ack());
  std::unique_ptr<HwProgBuf> image = ChildProgram(130);
  ASSERT_TRUE(child->StartUpload(9, &progress, *image, &error)) << error;
  // The wait is only an upper bound; it returns once Done or Error has been recorded.
  ASSERT_TRUE(progress.WaitEnded(30000));
  EXPECT_EQ((std::vector<std::string>{"Status(Uploading Page 1 of 3 1/3)", "Progress(1/3)",
                                      "Status(Uploading Page 2 of 3 2/3)", "Progress(2/3)",
                                      "Status(Uploading Page 3 of 3 3/3)", "Progress(3/3)", "Done"}),
            progress.Events());
  const std::vector<qntest::SeenRequest> seen = net.device.Requests();
  ASSERT_EQ(3u, seen.size());
  for (const qntest::SeenRequest &request : seen)
    EXPECT_EQ(9, request.address);
}

// With a step count of 0 the first pass goes straight to Done, with no Status or Progress before
// it.
TEST_F(ChildDevsTest, ImageOfNoPageIsDoneOnTheFirstPassWithoutTraffic) {
  std::unique_ptr<HwProgBuf> image(CreateHwProgBufFromBytes(nullptr, 0));
  ASSERT_TRUE(child->StartUpload(9, &progress, *image, &error)) << error;
  ASSERT_TRUE(progress.WaitEnded(30000));
  EXPECT_EQ(std::vector<std::string>{"Done"}, progress.Events());
  EXPECT_TRUE(net.device.Requests().empty());
}

TEST_F(ChildDevsTest, RefusedPageEndsTheUploadWithOneError) {
  // Queued answers are used once, in order: page 1 is acknowledged and page 2 times out.
  net.device.Queue(kSubProgramPage, qntest::Ack());
  net.device.Queue(kSubProgramPage, qntest::Timeout());
  std::unique_ptr<HwProgBuf> image = ChildProgram(130);
  ASSERT_TRUE(child->StartUpload(9, &progress, *image, &error)) << error;
  ASSERT_TRUE(progress.WaitEnded(30000));
  child.reset(); // joins the worker: nothing more comes
  const std::vector<std::string> ends = progress.Ends();
  ASSERT_EQ(1u, ends.size());
  EXPECT_EQ(0u, ends[0].rfind("Error(Send Program error: ", 0)) << ends[0];
  // One page had been sent when the second failed, hence 1 of 3.
  EXPECT_NE(std::string::npos, ends[0].find(" 1/3)")) << ends[0];
  // Two requests show that the failed page is not sent again and the third is never tried.
  EXPECT_EQ(2u, net.device.Requests().size());
}

// Three steps mean four calls of Step, the last of which reports Done instead of Progress.
TEST_F(ChildDevsTest, FlashOfThreeStepsRunsStepsZeroToThree) {
  net.device.Always(kSubSetIspMode, qntest::Ack());
  net.device.Always(kChildRegisterWriteKey, qntest::Reply({6, 0, 16, 0, 0}));
  net.device.Always(kChildPageWriteKey, qntest::Reply({16, 0, 0, 0, 128}));
  const std::vector<uint8_t> firmware = esprttest::EspChildFirmware(3);
  ASSERT_TRUE(child->StartFlash(5, &progress, firmware.data(), static_cast<int32_t>(firmware.size()), &error))
      << error;
  ASSERT_TRUE(progress.WaitEnded(60000));
  EXPECT_EQ((std::vector<std::string>{"Progress(1/3)", "Progress(2/3)", "Progress(3/3)", "Done"}),
            progress.Events());
  // ISP mode and the erase first, then the three pages; the last step ends
  // ISP mode.
  const std::vector<qntest::SeenRequest> seen = net.device.Requests();
  // Six requests: ISP mode, the erase, three pages and the write that ends ISP mode.
  ASSERT_EQ(6u, seen.size());
  EXPECT_EQ((qntest::Bytes{70, 12}), seen[0].pdu);
  EXPECT_EQ((qntest::Bytes{6, 0, 16, 0, 1}), seen[5].pdu);
}

// The job last started runs: an upload after a flash uploads.
TEST_F(ChildDevsTest, UploadAfterAFlashRunsTheUpload) {
  // The flash needs its answers as well, since it may get any distance before the upload replaces
  // it.
  net.device.Always(kSubSetIspMode, qntest::Ack());
  net.device.Always(kChildRegisterWriteKey, qntest::Reply({6, 0, 16, 0, 0}));
  net.device.Always(kChildPageWriteKey, qntest::Reply({16, 0, 0, 0, 128}));
  net.device.Always(kSubProgramPage, qntest::Ack());
  const std::vector<uint8_t> firmware = esprttest::EspChildFirmware(3);
  // A recorder of its own keeps the flash's events out of the upload's list. It is a local,
  // destroyed before the fixture's child, which is fine because StartUpload has ended the flash by
  // then.
  jobtest::ProgressRecorder flashProgress;
  ASSERT_TRUE(child->StartFlash(5, &flashProgress, firmware.data(), static_cast<int32_t>(firmware.size()), &error));
  // Exactly 64 bytes fill one page, with no empty second page after it.
  std::unique_ptr<HwProgBuf> image = ChildProgram(64);
  ASSERT_TRUE(child->StartUpload(5, &progress, *image, &error)) << error;
  ASSERT_TRUE(progress.WaitEnded(60000));
  EXPECT_EQ((std::vector<std::string>{"Status(Uploading Page 1 of 1 1/1)", "Progress(1/1)", "Done"}),
            progress.Events());
  // Only the last key is checked, because the number of flash requests before it depends on
  // timing.
  EXPECT_EQ(kSubProgramPage, net.device.Keys().back());
}

// The refusal comes from StartFlash itself: no thread starts, so there is no end to wait for and
// nothing is sent.
TEST_F(ChildDevsTest, FlashOfABadRecordIsRefused) {
  const uint8_t junk[] = {1, 2, 3};
  EXPECT_FALSE(child->StartFlash(5, &progress, junk, sizeof junk, &error));
  ASSERT_NE(nullptr, error);
  EXPECT_STRNE("", error);
  EXPECT_TRUE(net.device.Requests().empty());
}

TEST_F(ChildDevsTest, SingleCommandsReachTheDevice) {
  net.device.Always(kSubReset, qntest::Ack());
  net.device.Always(kSubClearNV, qntest::Ack());
  net.device.Always(kSubAddressChange, qntest::Ack());
  net.device.Always(kSubSetValue, qntest::Ack());
  QNPointDef path;
  // The device part "7" is where ChangeAddress finds the current address; Reset is given its
  // address separately.
  path.Set("Ctrl", "COM2", "7", "");
  EXPECT_TRUE(child->Reset(path, 7, &error)) << error;
  EXPECT_TRUE(child->ClearNV(7, &error)) << error;
  EXPECT_TRUE(child->ChangeAddress(path, 9, &error)) << error;
  EXPECT_TRUE(child->SetValue(7, 3, 1.5f, &error)) << error;
  const std::vector<qntest::SeenRequest> seen = net.device.Requests();
  ASSERT_EQ(4u, seen.size());
  EXPECT_EQ(kSubReset, qntest::RequestKey(seen[0].pdu));
  EXPECT_EQ(kSubClearNV, qntest::RequestKey(seen[1].pdu));
  EXPECT_EQ(kSubAddressChange, qntest::RequestKey(seen[2].pdu));
  // The request must go to the old address, 7, since the device does not yet answer to 9.
  EXPECT_EQ(7, seen[2].address) << "from the path's device part";
  EXPECT_EQ(kSubSetValue, qntest::RequestKey(seen[3].pdu));
  // A refusal gives the command's text.
  DevPreConfigInfo info;
  // No answer was set up for this command, so it has to fail and leave a text.
  EXPECT_FALSE(child->GetPreConfig(7, info, &error));
  EXPECT_STRNE("", error);
}

// The bool says only that a result was delivered; the time-out shows as status 2 in that result.
TEST_F(ChildDevsTest, RawTransactionAnswersTrueEvenWhenTheDeviceIsSilent) {
  net.device.Queue(qntest::kFunctionKey + 3, qntest::Timeout());
  QNPointDef path;
  const uint8_t read[] = {3, 0, 1, 0, 1};
  MBResult *raw = nullptr;
  EXPECT_TRUE(child->Transaction(path, 7, read, sizeof read, &raw, 1, 500, &error));
  // The caller owns the result, so it is wrapped at once and freed even if an assertion ends the
  // test.
  std::unique_ptr<MBResult> result(raw);
  ASSERT_TRUE(result);
  EXPECT_EQ(2, result->GetStatus());
}

} // namespace
