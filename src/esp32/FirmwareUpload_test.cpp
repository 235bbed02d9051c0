// The ESP32 application and PIC firmware uploaders: against the fake ESP32
// over UDP (statuses, retries, what the device ends up holding), and over a
// scripted interface on a clock whose pauses pass at once (page counting,
// completion, abort).
#include "esp32/FirmwareUpload.h"

#include "esp32/FirmwareFile.h"
#include "esp32/FirmwareFixtures_test.h"
#include "esp32/KelvarFake_test.h"
#include "runtime/JobFixtures_test.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <sstream>
#include <string>

namespace {

using fwtest::RecordingOtaParent;
using fwtest::ScriptedOtaIntf;

/// The firmware commands the fake logged, as "id" or "id:page" lines.
std::vector<std::string> FirmwareCommands(const std::string &log) {
  std::vector<std::string> out;
  for (const std::string &line : FakeLog(log)) {
    // The offset 6 is the length of the quoted key, its colon and one space, so atoi starts at the
    // first digit of the number and stops at whatever follows it.
    const size_t at = line.find("\"id\": ") + 6;
    const int id = std::atoi(line.c_str() + at);
    // The range runs from 2048 to 2307, which takes in both the application commands (2048 to 2050
    // in these tests) and the PIC ones (2304 to 2307). Other traffic on the connection would
    // otherwise upset the exact lists the tests compare.
    if (id < 0x800 || id > 0x903)
      continue;
    std::string entry = std::to_string(id);
    const size_t page = line.find("\"page\": ");
    // Only a line that carries a page key gets the suffix: a PIC page write becomes "2305:3",
    // while the application's frame writes stay a bare "2049" and can only be counted.
    if (page != std::string::npos)
      entry += ":" + std::to_string(std::atoi(line.c_str() + page + 8));
    out.push_back(entry);
  }
  return out;
}

/// The pages the fake kept, from its store.
std::map<int32_t, std::string> StoredPages(const std::string &path) {
  std::map<int32_t, std::string> pages;
  std::ifstream in(path);
  int32_t page;
  std::string hex;
  // The store is read as pairs of a page number and its bytes in hex, split at white space. A page
  // listed twice keeps its last bytes, and a file that cannot be opened gives an empty map.
  while (in >> page >> hex)
    pages[page] = FromHex(hex);
  return pages;
}

// Each test starts its own fake through Start, because the script of failures has to be known when
// the process is launched. The script maps a command id to the answers for its successive calls;
// calls past the end of the list are answered normally.
class FirmwareFakeTest : public ::testing::Test {
protected:
  void SetUp() override { SKIP_WITHOUT_PEER(HaveFakeEsp32Peer(), "python3 with the cryptography module"); }

  /// Starts the fake with the script (JSON) and connects.
  void Start(const std::string &script = "{}") {
    // The script stands in single quotes on a command line, so its JSON may hold double quotes but
    // no single ones. Log and store both land in the temporary folder, where the tests read them
    // back.
    fake_ = std::make_unique<FakeEsp32>("--log '" + folder_ / "log.jsonl" + "' --store '" + folder_.Path() +
                                        "' --script '" + script + "'");
    ASSERT_NE(fake_->Port(), 0);
    intf_.reset(ConnectToFake(fake_->Port(), ""));
    ASSERT_TRUE(intf_);
  }
  std::string LogPath() { return folder_ / "log.jsonl"; }

  // Members are destroyed from the last to the first, so the connection goes before the fake it
  // talks to, and the folder with the log and the store goes last.
  TempFolder folder_;
  std::unique_ptr<FakeEsp32> fake_;
  std::unique_ptr<KelvarIntf> intf_;
};

TEST_F(FirmwareFakeTest, ApplicationUploadLeavesTheFileAndErasedPaddingOnTheDevice) {
  // OTA Begin fails once; the second frame fails three times, then passes.
  Start(R"({"2048": [{"kind": "error", "text": "busy"}],)"
        R"( "2049": ["normal", {"kind": "error", "text": "crc"}, {"kind": "error", "text": "crc"},)"
        R"( {"kind": "error", "text": "crc"}]})");
  const std::string path = folder_ / "kelvar_app.bin";
  // 10000 bytes need three frames of 4080: two full ones, and a third with the remaining 1840
  // bytes and 2240 bytes of padding.
  const std::vector<uint8_t> image = fwtest::AppImage(10000, "kelvar", "4.0.2");
  ASSERT_TRUE(fwtest::WriteBytes(path, image));
  std::unique_ptr<ESPFirmwareUploadUtill> upload(CreateESPFirmwareUpload(path.c_str(), intf_.get()));
  RecordingOtaParent monitor;
  const char *error = nullptr;
  ASSERT_TRUE(upload->Upload(&monitor, &error)) << error;

  // The numbers in the status are the frame and the frame count, so a failure of the second frame
  // of three shows as 2, 3. All three retries give the same line.
  const std::string retry = "Status(OTA FRAME WRITE:RspErr(crc), Retrying ..., 2, 3)";
  // The failed OTA Begin leaves no line here: its retry is silent. Once the second frame passes
  // after its retries, the monitor gets the uploading status with 2, 3 where an untroubled frame
  // gets a Progress line, which is why Progress(2, 3) is absent.
  const std::vector<std::string> expected = {
      "Status(Initializing firmware file..., 0, 0)",
      "Status(Initializing firmware upload..., 0, 0)",
      "Status(Uploading..., 0, 0)",
      "Progress(1, 3)",
      retry,
      retry,
      retry,
      "Status(Uploading..., 2, 3)",
      "Progress(3, 3)",
      "Status(Completing Upload..., 0, 0)",
  };
  EXPECT_EQ(monitor.Lines(), expected);
  // Two begins, then six frame writes: one for the first frame, four for the second with its three
  // failures, one for the third. The single 2050 completes the upload.
  const std::vector<std::string> commands = {"2048", "2048", "2049", "2049", "2049", "2049", "2049", "2049", "2050"};
  EXPECT_EQ(FirmwareCommands(LogPath()), commands);
  // OTA Begin carried the padded size, 3 x 4080.
  const std::vector<std::string> log = FakeLog(LogPath());
  ASSERT_FALSE(log.empty());
  // 3 x 4080 is 12240, or 0x2FD0, which reads d02f0000 as a 32-bit number with its low byte first.
  // The begin is the first line of the log, so nothing may be sent on the connection before it.
  EXPECT_NE(log.front().find("\"raw\": \"d02f0000\""), std::string::npos) << log.front();

  const std::vector<uint8_t> held = fwtest::ReadBytes(folder_ / "esp_image.bin");
  // The device holds the padded size, not the file's 10000 bytes. The size is asserted first
  // because the comparisons below walk iterators into this buffer.
  ASSERT_EQ(held.size(), 12240u);
  EXPECT_TRUE(std::equal(image.begin(), image.end(), held.begin()));
  EXPECT_TRUE(std::all_of(held.begin() + 10000, held.end(), [](uint8_t b) { return b == 0xFF; }));
}

TEST_F(FirmwareFakeTest, FourthFailureOfAFrameEndsTheUpload) {
  // The two normal answers go to frames 1 and 2, so e1 to e4 all hit frame 3: its first try and
  // its three retries.
  Start(R"({"2049": ["normal", "normal", {"kind": "error", "text": "e1"}, {"kind": "error", "text": "e2"},)"
        R"( {"kind": "error", "text": "e3"}, {"kind": "error", "text": "e4"}]})");
  const std::string path = folder_ / "app.bin";
  // A size that is an exact multiple of 4080 gives exactly four frames, with no extra frame of
  // padding; the "of 4" in the error below depends on it.
  ASSERT_TRUE(fwtest::WriteBytes(path, fwtest::AppImage(4 * 4080, "kelvar", "1")));
  std::unique_ptr<ESPFirmwareUploadUtill> upload(CreateESPFirmwareUpload(path.c_str(), intf_.get()));
  RecordingOtaParent monitor;
  const char *error = nullptr;
  EXPECT_FALSE(upload->Upload(&monitor, &error));
  ASSERT_NE(error, nullptr);
  // The answer carries the text of the last failure, e4, and counts frames from 1. The three
  // earlier failures were shown as statuses, so the monitor has three lines for four failed tries.
  EXPECT_EQ(std::string(error), "OTA FRAME WRITE:RspErr(e4) @ page 3 of 4");
  EXPECT_EQ(monitor.Lines("Status(OTA FRAME WRITE").size(), 3u);
  const std::vector<std::string> commands = FirmwareCommands(LogPath());
  // Six writes are two good frames and four tries of the third. Frame 4 is never tried and OTA
  // Complete is not sent, so the controller is not asked to accept a partial image.
  EXPECT_EQ(std::count(commands.begin(), commands.end(), "2049"), 6);
  EXPECT_EQ(std::count(commands.begin(), commands.end(), "2050"), 0);
}

TEST_F(FirmwareFakeTest, PicUploadSendsEveryPageThatIsNotBlankAndBootsThePic) {
  SKIP_WITHOUT_PEER(fwtest::HaveSrecCat(), "srec_cat");
  // OTA PIC Begin fails once; the third page written fails once.
  Start(R"({"2304": [{"kind": "error", "text": "not ready"}],)"
        R"( "2305": ["normal", "normal", {"kind": "error", "text": "nak"}]})");
  // Data from 0 to 0x7FF, page 5 erased.
  std::vector<uint8_t> bytes = fwtest::PicBytes(0x800, 3);
  std::fill(bytes.begin() + 5 * 128, bytes.begin() + 6 * 128, uint8_t{0xFF});
  const std::string path = folder_ / "pic.hex";
  ASSERT_TRUE(fwtest::WriteHexFile(path, bytes, 0));
  std::unique_ptr<PICFirmwareUploadUtill> upload(CreatePICFirmwareUpload(path.c_str(), intf_.get()));
  RecordingOtaParent monitor;
  const char *error = nullptr;
  ASSERT_TRUE(upload->Upload(&monitor, &error)) << error;

  std::vector<std::string> commands = {"2304", "2304"};
  // The pages go out in rising order with their own numbers, so skipping page 5 does not shift
  // those after it. Page 3 is the third page written and meets the scripted failure, hence its
  // second entry.
  for (int page = 1; page <= 15; ++page) {
    if (page == 5)
      continue;
    commands.push_back("2305:" + std::to_string(page));
    if (page == 3)
      commands.push_back("2305:3");
  }
  commands.push_back("2306");
  commands.push_back("2307");
  EXPECT_EQ(FirmwareCommands(LogPath()), commands);

  std::vector<std::string> progress;
  // Progress counts position in the image rather than pages sent: page 1 reports 2 of 16 and page
  // 15 reports 16 of 16. A skipped page reports nothing, so the count jumps from 5 to 7. The retry
  // of page 3 adds no line either.
  for (int page = 1; page <= 15; ++page)
    if (page != 5)
      progress.push_back("Progress(" + std::to_string(page + 1) + ", 16)");
  EXPECT_EQ(monitor.Lines("Progress"), progress);
  // A failed page shows its error without page numbers, and the uploading status comes back before
  // the upload goes on. The failed OTA PIC Begin is retried without a status.
  const std::vector<std::string> statuses = {
      "Status(Initializing firmware file..., 0, 0)", "Status(Initializing firmware upload..., 0, 0)",
      "Status(Uploading..., 0, 0)", "Status(OTA PIC Page WRITE:RspErr(nak), 0, 0)", "Status(Uploading..., 0, 0)",
      "Status(Completing Upload..., 0, 0)"};
  EXPECT_EQ(monitor.Lines("Status"), statuses);

  const std::map<int32_t, std::string> held = StoredPages(folder_ / "pic_pages.txt");
  ASSERT_EQ(held.size(), 14u);
  // A page number is its address divided by 128, so page 6 must hold the bytes from 768 to 895.
  // This would catch pages that were renumbered or shifted after the blank one.
  for (const auto &[page, data] : held)
    EXPECT_EQ(data, std::string(bytes.begin() + page * 128, bytes.begin() + page * 128 + 128)) << "page " << page;
}

// ---- over the scripted interface ----

class FirmwareScriptedTest : public ::testing::Test {
protected:
  // The tests keep their uploaders as locals, so these are destroyed before the clock, the
  // interface and the monitor of the fixture that they point to.
  fwtest::JumpingClock clock_;
  TempFolder folder_;
  ScriptedOtaIntf intf_;
  RecordingOtaParent monitor_;
};

TEST_F(FirmwareScriptedTest, EmptyApplicationFileIsRefusedBeforeOtaBegin) {
  const std::string path = folder_ / "empty.bin";
  ASSERT_TRUE(fwtest::WriteBytes(path, {}));
  std::unique_ptr<ESPFirmwareUploadUtill> upload(CreateESPFirmwareUpload(path.c_str(), &intf_));
  const char *error = nullptr;
  EXPECT_FALSE(upload->Upload(&monitor_, &error));
  EXPECT_EQ(std::string(error), "Firmware file " + path + " is empty");
  // An empty log shows that the size is checked before the controller hears anything, so a bad
  // file cannot leave it waiting in the middle of an update.
  EXPECT_TRUE(intf_.Log().empty());
}

// Page 0 stays the boot loader's and blank pages are not sent: a hex file
// with nothing else is refused before the PIC is told anything.
TEST_F(FirmwareScriptedTest, PicFileWithNoPageToSendIsRefusedBeforeOtaBegin) {
  // Address 0x10 lies on page 0, which covers 0 to 0x7F, and 0x200 is the start of page 4. The
  // third case is therefore refused for its place and the fourth for its content, with the same
  // error.
  const struct {
    const char *what;
    std::string text;
  } cases[] = {
      {"an empty file", ""},
      {"only its end record", ":00000001FF\n"},
      {"data on page 0 only", jobtest::HexRecordLine(0, 0x10, {1, 2, 3}) + "\n:00000001FF\n"},
      {"only blank bytes", jobtest::HexRecordLine(0, 0x200, {0xFF, 0xFF}) + "\n:00000001FF\n"},
  };
  for (const auto &c : cases) {
    const std::string path = folder_ / "pic.hex";
    folder_.Write("pic.hex", c.text);
    // An uploader serves one upload, so every case builds a new one over the rewritten file. The
    // interface is shared, which works because no case may add to its log.
    std::unique_ptr<PICFirmwareUploadUtill> upload(CreatePICFirmwareUpload(path.c_str(), &intf_));
    const char *error = nullptr;
    EXPECT_FALSE(upload->Upload(&monitor_, &error)) << c.what;
    // A std::string must not be built from a null pointer, so a missing error text is turned into
    // an empty one and fails the comparison instead of crashing the test.
    EXPECT_EQ(std::string(error ? error : ""), "Firmware file " + path + " holds no page to send") << c.what;
    EXPECT_TRUE(intf_.Log().empty()) << c.what;
  }
  // Data past the image is no page either: the reader refuses the file.
  folder_.Write("far.hex", jobtest::HexRecordLine(4, 0, {0x00, 0x30}) + "\n" + jobtest::HexRecordLine(0, 0, {1, 2}) + "\n");
  std::unique_ptr<PICFirmwareUploadUtill> upload(CreatePICFirmwareUpload((folder_ / "far.hex").c_str(), &intf_));
  const char *error = nullptr;
  EXPECT_FALSE(upload->Upload(&monitor_, &error));
  EXPECT_EQ(std::string(error ? error : ""), "Hex file is corrupt, can't interpret line 2");
  EXPECT_TRUE(intf_.Log().empty());
}

TEST_F(FirmwareScriptedTest, MissingApplicationFileFailsWithTheOpenError) {
  const std::string path = folder_ / "none.bin";
  std::unique_ptr<ESPFirmwareUploadUtill> upload(CreateESPFirmwareUpload(path.c_str(), &intf_));
  const char *error = nullptr;
  EXPECT_FALSE(upload->Upload(&monitor_, &error));
  // The text in brackets is the system's own for a file that does not exist, so the comparison
  // depends on the platform's wording.
  EXPECT_EQ(std::string(error), "Error(No such file or directory) opening " + path);
  EXPECT_TRUE(intf_.Log().empty());
}

TEST_F(FirmwareScriptedTest, OtaBeginFailingTwiceEndsTheUpload) {
  const std::string path = folder_ / "app.bin";
  ASSERT_TRUE(fwtest::WriteBytes(path, fwtest::AppImage(100, "p", "v")));
  // Begin gets one retry, against three for a frame: the second failure is final and its text is
  // answered as it is, with no page numbers.
  intf_.Script("OtaBegin", {"first", "second"});
  std::unique_ptr<ESPFirmwareUploadUtill> upload(CreateESPFirmwareUpload(path.c_str(), &intf_));
  const char *error = nullptr;
  EXPECT_FALSE(upload->Upload(&monitor_, &error));
  EXPECT_EQ(std::string(error), "second");
  // The 100-byte image is announced as 4080, one full frame, and the retry repeats the same size.
  EXPECT_EQ(intf_.Log(), (std::vector<std::string>{"OtaBegin(4080)", "OtaBegin(4080)"}));
}

TEST_F(FirmwareScriptedTest, AbortStopsTheApplicationUploadAtTheNextFrame) {
  const std::string path = folder_ / "app.bin";
  ASSERT_TRUE(fwtest::WriteBytes(path, fwtest::AppImage(5 * 4080, "p", "v")));
  std::unique_ptr<ESPFirmwareUploadUtill> upload(CreateESPFirmwareUpload(path.c_str(), &intf_));
  // The abort arrives while frame 2 is being written, on the thread that runs Upload. That frame
  // is still finished; the flag takes effect before frame 3, so two writes are logged and the
  // error names page 2 of 5.
  intf_.onFrame = [&](int32_t frame) {
    if (frame == 2)
      upload->Abort();
  };
  const char *error = nullptr;
  EXPECT_FALSE(upload->Upload(&monitor_, &error));
  EXPECT_EQ(std::string(error), "Firmware Upload Aborted @ page 2 of 5");
  EXPECT_EQ(intf_.Count("OtaFrameWrite"), 2);
  EXPECT_EQ(intf_.Count("OtaComplete"), 0);
}

TEST_F(FirmwareScriptedTest, OtaCompleteDecidesTheAnswer) {
  const std::string path = folder_ / "app.bin";
  ASSERT_TRUE(fwtest::WriteBytes(path, fwtest::AppImage(100, "p", "v")));
  // The only frame of this image is taken, so the failure of the last command alone turns the
  // answer to false. Its text is passed on unchanged.
  intf_.Script("OtaComplete", {"OTA COMPLETE:Timeout"});
  std::unique_ptr<ESPFirmwareUploadUtill> upload(CreateESPFirmwareUpload(path.c_str(), &intf_));
  const char *error = nullptr;
  EXPECT_FALSE(upload->Upload(&monitor_, &error));
  EXPECT_EQ(std::string(error), "OTA COMPLETE:Timeout");
}

/// A hex file with 128 bytes at each of the addresses.
std::string PicHexWithPages(TempFolder &folder, const std::string &name, std::vector<uint32_t> addresses) {
  std::string text;
  const std::string path = folder / name;
  std::string parts;
  for (uint32_t address : addresses) {
    // Each address gets a hex file of its own, named after the target and the decimal address:
    // 0x80 gives "pic.hex.128.hex". The names must differ, as all the parts are merged at the end.
    const std::string part = path + "." + std::to_string(address) + ".hex";
    // Shifting by 7 divides by the page size of 128, so pages get different arguments for their
    // bytes: 0x100 gives 2, and 0x1FF80 gives 1023, which the cast cuts to 255.
    if (!fwtest::WriteHexFile(part, fwtest::PicBytes(128, static_cast<uint8_t>(address >> 7)), address))
      return "";
    parts += " '" + part + "' -intel";
  }
  // The parts are joined into one hex file whose gaps hold no data at all, unlike a file with 0xFF
  // written into them. Failure is answered with an empty path, which the callers assert against.
  if (!RunPeer("srec_cat" + parts + " -o '" + path + "' -intel 2>&1"))
    return "";
  return path;
}

// One ending of a PIC upload: the failures scripted for the complete and boot commands (an empty
// list lets the command pass), what Upload must answer, and the calls the interface's log must end
// with.
struct PicEndCase {
  const char *name;
  std::vector<std::string> completeScript;
  std::vector<std::string> bootScript;
  bool answer;
  std::vector<std::string> tail;
};

TEST_F(FirmwareScriptedTest, PicCompletesAndBootsOnlyWhenBothPass) {
  SKIP_WITHOUT_PEER(fwtest::HaveSrecCat(), "srec_cat");
  const std::string path = PicHexWithPages(folder_, "pic.hex", {0x80});
  ASSERT_FALSE(path.empty());
  const std::vector<PicEndCase> cases = {
      {"both", {}, {}, true, {"OtaPicComplete", "OtaBootPicApp"}},
      {"complete_fails", {"no complete"}, {}, false, {"OtaPicComplete"}},
      {"boot_fails", {}, {"no boot"}, false, {"OtaPicComplete", "OtaBootPicApp"}},
  };
  for (const PicEndCase &c : cases) {
    SCOPED_TRACE(c.name);
    // This interface hides the fixture's, so each case starts with an empty log and no pages. It
    // is declared before the uploader and so outlives it.
    ScriptedOtaIntf intf;
    intf.Script("OtaPicComplete", c.completeScript);
    intf.Script("OtaBootPicApp", c.bootScript);
    std::unique_ptr<PICFirmwareUploadUtill> upload(CreatePICFirmwareUpload(path.c_str(), &intf));
    const char *error = nullptr;
    EXPECT_EQ(upload->Upload(&monitor_, &error), c.answer);
    std::vector<std::string> log = intf.Log();
    // Without this check a short log would make the subtraction below step in front of its first
    // entry.
    ASSERT_GE(log.size(), c.tail.size());
    // Comparing the end of the log proves what was not sent too: when completing fails,
    // OtaPicComplete must be the very last call, so the boot command cannot have followed it.
    EXPECT_EQ(std::vector<std::string>(log.end() - static_cast<long>(c.tail.size()), log.end()), c.tail);
    // Page 1 holds the data; page 0 is never sent.
    EXPECT_EQ(intf.Pages().count(0), 0u);
    EXPECT_EQ(intf.Pages().count(1), 1u);
  }
}

TEST_F(FirmwareScriptedTest, PicPagesPastTheImageAreBlankAndNeverRead) {
  SKIP_WITHOUT_PEER(fwtest::HaveSrecCat(), "srec_cat");
  // Data at page 2 and in the image's last page, which ends at 0x1FFFF.
  const std::string path = PicHexWithPages(folder_, "pic.hex", {0x100, 0x1FF80});
  ASSERT_FALSE(path.empty());
  std::unique_ptr<PICFirmwareUploadUtill> upload(CreatePICFirmwareUpload(path.c_str(), &intf_));
  const char *error = nullptr;
  ASSERT_TRUE(upload->Upload(&monitor_, &error)) << error;
  const std::map<int32_t, std::vector<uint8_t>> pages = intf_.Pages();
  // The 1020 pages between the two hold no data in the file; they count as blank and are skipped
  // just like pages of written 0xFF bytes.
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages.begin()->first, 2);
  EXPECT_EQ(pages.rbegin()->first, 1023);
  EXPECT_EQ(monitor_.Lines("Progress").back(), "Progress(1024, 1024)");
  EXPECT_EQ(intf_.Count("OtaBootPicApp"), 1);
}

TEST_F(FirmwareScriptedTest, AbortedPicUploadNeitherCompletesNorBoots) {
  SKIP_WITHOUT_PEER(fwtest::HaveSrecCat(), "srec_cat");
  const std::string path = folder_ / "pic.hex";
  ASSERT_TRUE(fwtest::WriteHexFile(path, fwtest::PicBytes(0x800, 1), 0));
  std::unique_ptr<PICFirmwareUploadUtill> upload(CreatePICFirmwareUpload(path.c_str(), &intf_));
  // The monitor aborts when page 4 has been written.
  struct AbortingMonitor : RecordingOtaParent {
    PICFirmwareUploadUtill *upload = nullptr;
    void Progress(int32_t done, int32_t total) override {
      RecordingOtaParent::Progress(done, total);
      // Page 4 reports 5, so the abort comes after the fourth write. It is called from inside
      // Upload on the same thread, which means Abort may only ask for the stop and must not wait
      // for the upload to end.
      if (done == 5)
        upload->Abort();
    }
  } monitor;
  monitor.upload = upload.get();
  const char *error = nullptr;
  EXPECT_FALSE(upload->Upload(&monitor, &error));
  EXPECT_EQ(std::string(error), "Firmware Upload Aborted @ page 4 of 16");
  // Pages 1 to 4 were written. The error names page 4 of 16, the last page finished and not the
  // one that would have come next.
  EXPECT_EQ(intf_.Count("OtaPicPageWrite"), 4);
  EXPECT_EQ(intf_.Count("OtaPicComplete"), 0);
  EXPECT_EQ(intf_.Count("OtaBootPicApp"), 0);
}

TEST_F(FirmwareScriptedTest, PicPageFailingFourTimesEndsTheUpload) {
  SKIP_WITHOUT_PEER(fwtest::HaveSrecCat(), "srec_cat");
  const std::string path = folder_ / "pic.hex";
  ASSERT_TRUE(fwtest::WriteHexFile(path, fwtest::PicBytes(0x400, 1), 0));
  // The first entry is used up by page 1, so the four failures all fall on page 2: its first try
  // and three retries.
  intf_.Script("OtaPicPageWrite", {"", "f1", "f2", "f3", "f4"});
  std::unique_ptr<PICFirmwareUploadUtill> upload(CreatePICFirmwareUpload(path.c_str(), &intf_));
  const char *error = nullptr;
  EXPECT_FALSE(upload->Upload(&monitor_, &error));
  // Unlike a failed application frame, a failed PIC page is answered with the bare text and no
  // page numbers.
  EXPECT_EQ(std::string(error), "f4");
  EXPECT_EQ(monitor_.Lines("Status(f"), (std::vector<std::string>{"Status(f1, 0, 0)", "Status(f2, 0, 0)",
                                                                     "Status(f3, 0, 0)"}));
  // The open-ended prefix would also match pages 20 to 29, but 0x400 bytes make only pages 0 to 7,
  // so it counts page 2 alone.
  EXPECT_EQ(intf_.Count("OtaPicPageWrite(2"), 4);
  EXPECT_EQ(intf_.Count("OtaPicComplete"), 0);
}

TEST_F(FirmwareScriptedTest, UnreadableHexFileFailsWithTheReadersText) {
  const std::string path = folder_ / "missing.hex";
  std::unique_ptr<PICFirmwareUploadUtill> upload(CreatePICFirmwareUpload(path.c_str(), &intf_));
  const char *error = nullptr;
  EXPECT_FALSE(upload->Upload(&monitor_, &error));
  ASSERT_NE(error, nullptr);
  // The wording belongs to the hex reader, so the test asks only that there is some text and that
  // nothing reached the interface.
  EXPECT_NE(std::string(error), "");
  EXPECT_TRUE(intf_.Log().empty());
}

// ---- the asynchronous wrappers ----

TEST_F(FirmwareScriptedTest, AsyncUploadReturnsAtOnceAndReportsDone) {
  const std::string path = folder_ / "app.bin";
  ASSERT_TRUE(fwtest::WriteBytes(path, fwtest::AppImage(3 * 4080, "p", "v")));
  std::mutex gateLock;
  std::condition_variable gateChanged;
  bool open = false;
  intf_.onFrame = [&](int32_t) {
    std::unique_lock<std::mutex> hold(gateLock);
    // Once the gate is open the condition holds at once, so the later frames pass without waiting.
    // The limit of 60 seconds keeps a wrapper that ran on the caller's thread from hanging the
    // test: it would end late and fail on the Progress check.
    gateChanged.wait_for(hold, std::chrono::seconds(60), [&] { return open; });
  };
  // Declared after the gate, so it is destroyed first. Its destructor waits for the thread, which
  // may still be using the lock and the flag through the callback.
  std::unique_ptr<ESPFirmwareUploadUtill> upload(CreateESPFirmwareUploadAsync(path.c_str(), &intf_));
  const char *error = nullptr;
  // The first frame waits at the gate, so this returns before any frame is done.
  EXPECT_TRUE(upload->Upload(&monitor_, &error));
  EXPECT_TRUE(monitor_.Lines("Progress").empty());
  {
    std::lock_guard<std::mutex> hold(gateLock);
    // The flag changes under the lock, so a frame that has just found the gate closed cannot miss
    // the wake-up.
    open = true;
    gateChanged.notify_all();
  }
  // Done comes from the upload's thread after its last frame, so only after this wait is the
  // number of Progress lines final.
  ASSERT_TRUE(monitor_.WaitFor("Done"));
  EXPECT_EQ(monitor_.Lines("Progress").size(), 3u);
  EXPECT_TRUE(monitor_.Lines("Error").empty());
}

TEST_F(FirmwareScriptedTest, AsyncUploadsReportTheirErrorWithoutPages) {
  const std::string esp = folder_ / "none.bin";
  std::unique_ptr<ESPFirmwareUploadUtill> upload(CreateESPFirmwareUploadAsync(esp.c_str(), &intf_));
  // Even with a missing file the wrapper answers true, since the file's failure is met on the
  // thread. The monitor is then the only place the error shows, so no error pointer is needed.
  EXPECT_TRUE(upload->Upload(&monitor_, nullptr));
  ASSERT_TRUE(monitor_.WaitFor("Error"));
  EXPECT_EQ(monitor_.Lines("Error"),
            (std::vector<std::string>{"Error(Error(No such file or directory) opening " + esp + ", 0, 0)"}));

  // A second monitor keeps the lines of the two uploads apart, as the first one already holds an
  // Error line that WaitFor would find.
  RecordingOtaParent picMonitor;
  // The path's text is a temporary that dies with this statement, while the upload runs later, so
  // the uploader cannot rely on this pointer staying valid.
  std::unique_ptr<PICFirmwareUploadUtill> pic(CreatePICFirmwareUploadAsync((folder_ / "none.hex").c_str(), &intf_));
  EXPECT_TRUE(pic->Upload(&picMonitor, nullptr));
  ASSERT_TRUE(picMonitor.WaitFor("Error"));
  EXPECT_TRUE(picMonitor.Lines("Done").empty());
  EXPECT_NE(picMonitor.Lines("Error").front().find(", 0, 0)"), std::string::npos);
}

} // namespace
