// The uploader's program upload as a user runs it: the program file and the
// device choice, the compile for the device's firmware, and the pages that
// reach a scripted function-70 device on the far end of a pty pair.
#include "ferrantwin/FerrantUpload.h"

#include "base/FileServices.h"
#include "base/TestPeer.h"
#include "ferrantwin/FerrantJobFixtures_test.h"
#include "compiler/HwProgBuf.h"
#include "ferrant/FerrantProgramFile.h"
#include "ferrantwin/FerrantDeviceJobs.h"
#include "ferrantwin/FerrantMainForm.h"
#include "forms/CommonDialogs.h"
#include "forms/ControlWidgets.h"
#include "forms/OpenDialogList.h"
#include "forms/testkit/FormHarness.h"
#include "net/SerialPorts.h"
#include "net/SerialTestPeers.h"
#include "project/CommDef.h"
#include "project/ControllerDef.h"
#include "project/DeviceDef.h"
#include "project/DeviceModels.h"
#include "project/ProjectMgr.h"
#include "runtime/DevCommands.h"
#include "runtime/QNDevicePty_test.h"
#include "runtime/QNProgrammer.h"
#include "runtime/qnNet.h"

#include <gtest/gtest.h>

#include <QDialog>

#include <memory>
#include <string>
#include <vector>

namespace {

using qntest::Ack;
using qntest::Bytes;
using qntest::CmdReply;

// UploadPreConfig sends this key in the clear as byte 1 and XORs each password character with it,
// so 'p' (0x70) goes out as 0x2A.
constexpr uint8_t kUploadTestKey = 0x5A;

/// The device's PreConfig answer: its firmware and password.
qntest::DevAnswer UploadPreConfig(int firmware, const std::string &password) {
  // Byte 4 carries the firmware version, cut to eight bits. The eight password bytes follow it,
  // which makes 13 bytes in all.
  Bytes data = {0, kUploadTestKey, 0, 0, static_cast<uint8_t>(firmware)};
  // Eight bytes go out whatever the password's length: a longer one is cut, and unused places hold
  // a plain 0xFF that is not XORed. An empty password is thus eight 0xFF bytes.
  for (int i = 0; i < 8; ++i)
    data.push_back(i < static_cast<int>(password.size()) ? static_cast<uint8_t>(password[i] ^ kUploadTestKey)
                                                         : 0xFF);
  return CmdReply('E', data);
}

/// The pages a device received, in order.
std::vector<Bytes> UploadedPages(qntest::FakeQNDevice &device) {
  // Keeps what follows the five header bytes of each function-70 page request. The size check
  // comes first because it guards both the index reads and begin() + 5; a request of exactly five
  // bytes gives an empty page. A page sent twice would be listed twice.
  std::vector<Bytes> pages;
  for (const qntest::SeenRequest &request : device.Requests())
    if (request.pdu.size() >= 5 && request.pdu[0] == 70 && request.pdu[1] == kSubProgramPage)
      pages.emplace_back(request.pdu.begin() + 5, request.pdu.end());
  return pages;
}

// Adds program files on disk and a reader for the device list to the job fixture, which supplies
// the harness, window, responder and folder used below.
class FerrantUploadTest : public FerrantJobFixture {
protected:
  /// A program file with the named devices of "DefaultController".
  std::string ProgramFile(const char *name, const std::vector<std::pair<const char *, int>> &devices) {
    std::unique_ptr<ProjectMgr> project(CreateProjectMgr());
    RefHolder<CommDef> comm = CreateCommDef(0, false, "bus");
    project->GetDefaultController()->InsertComm(comm, -1);
    // Devices go in as given, and the tests expect the dialog to list them in that order. The
    // number beside the name shows in the label when names repeat, as in "Room(1)" and "Room(2)".
    for (const auto &device : devices)
      comm->InsertDevice(CreateDeviceDef(kModelRerov5A, device.first, device.second, 0), -1);
    uint8_t *data = nullptr;
    int32_t length = 0;
    project->SaveToMemory(&data, &length);
    // SaveToMemory hands over an array that the caller must free with delete[], so the bytes are
    // copied into a vector before that.
    const std::vector<uint8_t> bytes = ProgramFileBytes(std::vector<uint8_t>(data, data + length));
    delete[] data;
    const std::string path = folder / name;
    EXPECT_TRUE(WriteWholeFile(path.c_str(), bytes.data(), bytes.size(), nullptr));
    return path;
  }
  // 1008 is the device list of the upload dialog.
  std::vector<std::string> DeviceLabels(Form &form) { return harness.entries(form, 1008); }
};

TEST_F(FerrantUploadTest, A130ByteImageGoesOutAsThreePagesWithTheBar) {
  // This has to come first: Open's first argument fills the address box and its second names the
  // addresses that answer, and the responder used below depends on it. Without socat the test is
  // skipped.
  SKIP_WITHOUT_PEER(Open("5", {5}), "socat");
  // A version 10 image of 130 bytes with the password "pw".
  Bytes image(130);
  // Multiples of 7 modulo 256 do not repeat within 256 bytes, so the fill has no two equal bytes
  // and a shifted or swapped page would show in the final comparison.
  for (size_t i = 0; i < image.size(); ++i)
    image[i] = static_cast<uint8_t>(i * 7);
  image[2] = 30;
  image[3] = 0;
  image[23] = 10;
  image[24] = 10;
  // In the image the password stands unmasked at bytes 82 to 89, padded with 0xFF. That is inside
  // the second page, which covers bytes 64 to 127. It is the same "pw" that the PreConfig answer
  // below reports.
  for (int i = 0; i < 8; ++i)
    image[82 + i] = i < 2 ? static_cast<uint8_t>("pw"[i]) : 0xFF;
  responder->device.Always(kSubPreConfig, UploadPreConfig(10, "pw"));
  responder->device.Always(kSubProgramPage, Ack());
  std::unique_ptr<QNProgrammer> programmer(CreateQNProgrammer(window->current(), 5));
  RefHolder<HwProgBuf> buffer(CreateHwProgBufFromBytes(image.data(), static_cast<int32_t>(image.size())));
  // The programmer must hold its image before RunProgForm, which takes only the window and the
  // programmer and sends what is already set.
  ASSERT_TRUE(programmer->SetProgram(*buffer));
  // The answer is queued before RunProgForm is called, because the dialog opens and closes inside
  // that call.
  harness.answer(kFerrantProgFormDialog, [&](Form &dialog) {
    auto *bar = dynamic_cast<CustomProgressBar *>(harness.widget(dialog, 1439));
    ASSERT_NE(bar, nullptr);
    // The bar moves in whole percents, rounded down: two pages of three is 0.66. The tolerance of
    // 0.001 is tight enough to refuse both 0.667 and 0.67.
    const double fractions[] = {0.33, 0.66, 1.0};
    for (int page = 0; page < 3; ++page) {
      // One tick sends one page, and settling lets the dialog redraw before it is read. The page
      // just sent already counts, so the first tick shows page 1 and 0.33.
      harness.tick();
      harness.settle();
      EXPECT_EQ(harness.text(dialog, 1033), "Uploading Page " + std::to_string(page + 1) + " of 3");
      EXPECT_NEAR(bar->fraction(), fractions[page], 0.001);
    }
    RunUntilClosed(dialog);
  });
  EXPECT_TRUE(RunProgForm(*window, *programmer));
  const std::vector<Bytes> pages = UploadedPages(responder->device);
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_EQ(pages[0].size(), 64u);
  EXPECT_EQ(pages[1].size(), 64u);
  // 130 bytes are 64 + 64 + 2; the last page is sent short, without padding.
  EXPECT_EQ(pages[2].size(), 2u);
  Bytes held;
  for (const Bytes &page : pages)
    held.insert(held.end(), page.begin(), page.end());
  EXPECT_EQ(held, image);
}

TEST_F(FerrantUploadTest, TheJobCompilesForTheFirmwareAndUploadsEachDevice) {
  SKIP_WITHOUT_PEER(Open("1,2,3", {1, 2, 3}), "socat");
  // The numbers here belong to the devices in the file, not to the bus: "Pump" is device 2 in the
  // file, yet it goes to addresses 1 and 3.
  const std::string path = ProgramFile("boiler.BIN", {{"Boiler", 1}, {"Pump", 2}});
  std::snprintf(window->settings().programPath, sizeof window->settings().programPath, "%s", path.c_str());
  for (int address : {1, 3})
    responder->At(address).Always(kSubPreConfig, UploadPreConfig(14, ""));
  responder->At(2).Always(kSubPreConfig, UploadPreConfig(9, "")); // incompatible firmware
  for (int address : {1, 2, 3})
    responder->At(address).Always(kSubProgramPage, Ack());
  harness.answer(kFerrantUploadInfoDialog, [&](Form &dialog) {
    EXPECT_EQ(DeviceLabels(dialog), (std::vector<std::string>{"Boiler", "Pump"}));
    // The file name is shown without its folder and extension.
    EXPECT_EQ(harness.text(dialog, 1409), "boiler");
    // The second entry is taken rather than the first, so that the check for "Pump" below proves
    // the choice was used.
    ASSERT_TRUE(harness.choose(dialog, 1008, 1));
    ASSERT_TRUE(harness.press(dialog, 1112));
  });
  // Two progress dialogs are queued for three addresses, since address 2 is refused before its
  // dialog opens. The check that nothing is pending proves that both were used.
  for (int device = 0; device < 2; ++device)
    harness.answer(kFerrantProgFormDialog, [&](Form &dialog) { RunUntilClosed(dialog); });
  // One refused address is enough for this closing message, even though the other two succeed.
  ExpectError("Uploads Completed With Error(s).");
  ASSERT_TRUE(harness.press(*window, kIdUpload));
  EXPECT_EQ(harness.pending(), 0u);
  const std::string log = LogBox();
  EXPECT_NE(log.find("Uploading Device(2) with " + path), std::string::npos) << log;
  EXPECT_NE(log.find("not compatible with device firmware(V9)"), std::string::npos) << log;
  // "Upload Complete" only for the two devices that took the program.
  size_t completes = 0;
  for (size_t at = log.find("Upload Complete"); at != std::string::npos; at = log.find("Upload Complete", at + 1))
    ++completes;
  EXPECT_EQ(completes, 2u) << log;
  EXPECT_TRUE(UploadedPages(responder->At(2)).empty());

  // The device holds the image compiled for its firmware.
  DeviceDef *pump = theProjectMgr->GetDeviceByCord(window->settings().programDevice);
  ASSERT_NE(pump, nullptr);
  EXPECT_STREQ(pump->GetName(), "Pump");
  RefHolder<qnHwProg> image;
  std::string reason;
  // Compiled afresh for version 14, which address 3 reported. That device also reported an empty
  // password, so no password characters set the uploaded image apart from this one.
  ASSERT_TRUE(CompileForDevice(path, *pump, 14, image, reason)) << reason;
  Bytes expected, held;
  for (int page = 0; page < HwProgBuf::PageCount(*image); ++page)
    expected.insert(expected.end(), HwProgBuf::PageData(*image, page),
                    HwProgBuf::PageData(*image, page) + HwProgBuf::PageSize(*image, page));
  for (const Bytes &page : UploadedPages(responder->At(3)))
    held.insert(held.end(), page.begin(), page.end());
  // Two empty images would compare equal, so this guards the next check.
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(held, expected);
  EXPECT_EQ(UploadedPages(responder->At(1)).size(), UploadedPages(responder->At(3)).size());
}

// "Abort" midway stops the device being uploaded, says so, and the job goes
// on with the next address; only that one is reported complete.
TEST_F(FerrantUploadTest, AbortMidwayStopsThatDeviceAndTheNextFollows) {
  SKIP_WITHOUT_PEER(Open("1,2", {1, 2}), "socat");
  const std::string path = ProgramFile("boiler.BIN", {{"Boiler", 1}});
  std::snprintf(window->settings().programPath, sizeof window->settings().programPath, "%s", path.c_str());
  for (int address : {1, 2}) {
    responder->At(address).Always(kSubPreConfig, UploadPreConfig(14, ""));
    responder->At(address).Always(kSubProgramPage, Ack());
  }
  // The dialog is accepted as it opens, with the stored path loaded and its only device already
  // chosen.
  harness.answer(kFerrantUploadInfoDialog, [&](Form &dialog) { ASSERT_TRUE(harness.press(dialog, 1112)); });
  // Queued answers are used in order: this one aborts address 1, and the next lets address 2 run
  // to its end.
  harness.answer(kFerrantProgFormDialog, [&](Form &dialog) {
    harness.tick();
    harness.settle();
    // rfind from position 0 tests for a prefix. The page total is left open because it depends on
    // the compiled size.
    EXPECT_EQ(harness.text(dialog, 1033).rfind("Uploading Page 1 of ", 0), 0u);
    ASSERT_TRUE(harness.press(dialog, 1025));
  });
  harness.answer(kFerrantProgFormDialog, [&](Form &dialog) { RunUntilClosed(dialog); });
  ExpectError("Uploads Completed With Error(s).");
  ASSERT_TRUE(harness.press(*window, kIdUpload));
  EXPECT_EQ(harness.pending(), 0u);
  const std::string log = LogBox();
  const size_t aborted = log.find("Upload Aborted");
  ASSERT_NE(aborted, std::string::npos) << log;
  EXPECT_LT(aborted, log.find("Uploading Device(2)")) << log;
  EXPECT_EQ(log.find("Upload Complete"), log.rfind("Upload Complete")) << "only device 2 is complete: " << log;
  EXPECT_GT(log.find("Upload Complete"), log.find("Uploading Device(2)")) << log;
  EXPECT_EQ(UploadedPages(responder->At(1)).size(), 1u);
  // The same image needs more than one page here, which shows that the single page at address 1
  // was a real stop midway.
  EXPECT_GT(UploadedPages(responder->At(2)).size(), 1u);
}

// Four failures follow one another on the same window, and the check at the end covers them all:
// no page may have reached the device.
TEST_F(FerrantUploadTest, FailuresBeforeTheFirstPageTouchNoDevice) {
  SKIP_WITHOUT_PEER(Open("", {1}), "socat");
  // With an empty address box the job ends before its dialog opens, so no answer is queued.
  ASSERT_TRUE(harness.press(*window, kIdUpload));
  EXPECT_NE(LogBox().find("No valid device address specified."), std::string::npos);

  std::snprintf(window->settings().addresses, sizeof window->settings().addresses, "%s", "1,2");
  const std::string path = ProgramFile("plant.BIN", {{"Room", 1}});
  std::snprintf(window->settings().programPath, sizeof window->settings().programPath, "%s", path.c_str());
  harness.answer(kFerrantUploadInfoDialog, [&](Form &dialog) {
    // Both addresses start out selected in list 1004, and a Ctrl click takes each one out again,
    // leaving none.
    ASSERT_TRUE(harness.choose(dialog, 1004, 0, Qt::ControlModifier));
    ASSERT_TRUE(harness.choose(dialog, 1004, 1, Qt::ControlModifier));
    ASSERT_TRUE(harness.press(dialog, 1112));
  });
  ExpectError("No valid device address selected.");
  ASSERT_TRUE(harness.press(*window, kIdUpload));
  EXPECT_NE(LogBox().find("No valid device address selected."), std::string::npos);

  // The device does not answer PreConfig.
  responder->device.Always(kSubPreConfig, qntest::Timeout());
  harness.answer(kFerrantUploadInfoDialog, [&](Form &dialog) { ASSERT_TRUE(harness.press(dialog, 1112)); });
  // The message is a chain that starts with the innermost cause and then names the steps around
  // it.
  ExpectError("Error:PreConfig error:COMM Receive timeout after(500ms)., Getting Device Preconfig, Starting program "
              "upload");
  ASSERT_TRUE(harness.press(*window, kIdUpload));

  // A blank path (the dialog's button is disabled without a file).
  window->settings().programPath[0] = 0;
  harness.answer(kFerrantUploadInfoDialog, [&](Form &dialog) {
    EXPECT_FALSE(harness.enabled(dialog, 1112));
    // Calling the action directly gets past the disabled button and reaches the job's own check
    // for a blank path.
    dialog.Action(1112);
  });
  ExpectError("No valid hex file selected.");
  ASSERT_TRUE(harness.press(*window, kIdUpload));
  EXPECT_TRUE(UploadedPages(responder->device).empty());
}

TEST_F(FerrantUploadTest, LoadingAnotherFileReplacesTheListAndCancellingEmptiesIt) {
  SKIP_WITHOUT_PEER(Open("1", {1}), "socat");
  const std::string first = ProgramFile("first.BIN", {{"Room", 1}, {"Room", 2}, {"AHU", 3}});
  const std::string second = ProgramFile("second.BIN", {{"Pump", 4}, {"Fan", 5}});
  const std::string wrong = folder / "wrong.BIN";
  const std::vector<uint8_t> notProgram = {0xD0, 0x0B, 0, 0, 100, 0, 0, 0, 0, 0, 0, 0};
  ASSERT_TRUE(WriteWholeFile(wrong.c_str(), notProgram.data(), notProgram.size(), nullptr));
  std::snprintf(window->settings().programPath, sizeof window->settings().programPath, "%s", first.c_str());
  harness.answer(kFerrantUploadInfoDialog, [&](Form &dialog) {
    EXPECT_EQ(DeviceLabels(dialog), (std::vector<std::string>{"Room(1)", "Room(2)", "AHU"}));
    // The third entry is chosen so that the old index cannot fit the next list of two; the
    // selection must then fall back to "Pump".
    ASSERT_TRUE(harness.choose(dialog, 1008, 2));
    // Browse to a file that is no program file, then to the second one.
    harness.answer(kFerrantProgramFileDialog, [&](Form &chooser) {
      // Dialogs nest here, so each answer must be queued before the press that opens its dialog.
      // Button 1406 opens the chooser from the upload dialog, and the file browser from the
      // chooser.
      harness.answerdialog([&](QDialog &files) { EXPECT_TRUE(FormHarness::choosefiles(files, {wrong})); });
      ExpectError("Cannot open file, Invalid file def");
      ASSERT_TRUE(harness.press(chooser, 1406));
      EXPECT_FALSE(harness.enabled(chooser, 1112));
      harness.answerdialog([&](QDialog &files) { EXPECT_TRUE(FormHarness::choosefiles(files, {second})); });
      ASSERT_TRUE(harness.press(chooser, 1406));
      ASSERT_TRUE(harness.press(chooser, 1112));
    });
    ASSERT_TRUE(harness.press(dialog, 1406));
    EXPECT_EQ(DeviceLabels(dialog), (std::vector<std::string>{"Pump", "Fan"}));
    EXPECT_EQ(harness.text(dialog, 1008), "Pump");
    EXPECT_EQ(harness.text(dialog, 1409), "second");
    // Cancelling the chooser empties the list.
    harness.answer(kFerrantProgramFileDialog, [&](Form &chooser) { chooser.Action(2); });
    ASSERT_TRUE(harness.press(dialog, 1406));
    EXPECT_TRUE(DeviceLabels(dialog).empty());
    EXPECT_FALSE(harness.enabled(dialog, 1112));
    dialog.Action(2);
  });
  ASSERT_TRUE(harness.press(*window, kIdUpload));
  // The second file was loaded in the dialog, but the stored path changes only when the job is
  // accepted.
  EXPECT_STREQ(window->settings().programPath, first.c_str()) << "a cancelled job keeps the stored path";
}

// "Load File" is enabled at the start for a stored path and after a browse
// whose check passed; typing after a failed check does not enable it again.
TEST_F(FerrantUploadTest, LoadFileFollowsTheBrowseCheck) {
  SKIP_WITHOUT_PEER(Open("1", {1}), "socat");
  const std::string good = ProgramFile("good.BIN", {{"Room", 1}});
  const std::string wrong = folder / "wrong.BIN";
  const std::vector<uint8_t> notProgram = {0xD0, 0x0B, 0, 0, 100, 0, 0, 0, 0, 0, 0, 0};
  ASSERT_TRUE(WriteWholeFile(wrong.c_str(), notProgram.data(), notProgram.size(), nullptr));
  std::snprintf(window->settings().programPath, sizeof window->settings().programPath, "%s", good.c_str());
  harness.answer(kFerrantUploadInfoDialog, [&](Form &dialog) {
    harness.answer(kFerrantProgramFileDialog, [&](Form &chooser) {
      // The edit reports its text when the focus leaves it.
      const auto typePath = [&](const std::string &text) {
        // Ctrl+A and Backspace clear the old path so that the new text replaces it. Moving the
        // focus to the browse button then makes the edit report its text.
        ASSERT_TRUE(harness.focus(chooser, 1407));
        ASSERT_TRUE(harness.key(chooser, Qt::Key_A, Qt::ControlModifier));
        ASSERT_TRUE(harness.key(chooser, Qt::Key_Backspace));
        ASSERT_TRUE(harness.type(chooser, 1407, text));
        ASSERT_TRUE(harness.focus(chooser, 1406));
        EXPECT_EQ(harness.text(chooser, 1407), text);
      };
      EXPECT_TRUE(harness.enabled(chooser, 1112)) << "a stored path is loadable at the start";
      harness.answerdialog([&](QDialog &files) { EXPECT_TRUE(FormHarness::choosefiles(files, {wrong})); });
      ExpectError("Cannot open file, Invalid file def");
      ASSERT_TRUE(harness.press(chooser, 1406));
      EXPECT_FALSE(harness.enabled(chooser, 1112));
      // The button needs both a path that is not blank and a last browse that passed. A good path
      // typed now meets only the first condition.
      typePath(good);
      EXPECT_FALSE(harness.enabled(chooser, 1112)) << "typing does not undo the failed check";
      harness.answerdialog([&](QDialog &files) { EXPECT_TRUE(FormHarness::choosefiles(files, {good})); });
      ASSERT_TRUE(harness.press(chooser, 1406));
      EXPECT_TRUE(harness.enabled(chooser, 1112)) << "the check passed";
      typePath("");
      EXPECT_FALSE(harness.enabled(chooser, 1112)) << "a blank path";
      // The earlier browse still counts as passed after the path was blanked, so typing alone
      // enables the button again.
      typePath(good);
      EXPECT_TRUE(harness.enabled(chooser, 1112));
      ASSERT_TRUE(harness.press(chooser, 1112));
    });
    ASSERT_TRUE(harness.press(dialog, 1406));
    EXPECT_EQ(DeviceLabels(dialog), std::vector<std::string>{"Room"});
    // Leaving by Cancel keeps the job from uploading, so no progress dialog or error is queued.
    dialog.Action(2);
  });
  ASSERT_TRUE(harness.press(*window, kIdUpload));
}

} // namespace
