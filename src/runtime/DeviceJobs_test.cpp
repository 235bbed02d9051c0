/*
 * Runs upload and flash jobs through a whole comm run time against a fake device, and compares
 * what the device was sent, what the progress monitor heard and what was logged. The fixture puts
 * the scanner on a manual clock: Pass() moves the time on by one scanner pass and returns the
 * request keys of that pass, so the expectations are written pass by pass. A test starts the run
 * time, scripts the device's answers, queues a job and then steps it. Between passes the scanner
 * stands in a clock wait, and the tests inspect the fake device and the recorder then.
 */
#include "runtime/DeviceJobs.h"

#include "base/RecordBytes_test.h"
#include "base/TestPeer.h"
#include "base/pStreamRecord.h"
#include "compiler/HwProgBuf.h"
#include "net/NetTestLog.h"
#include "project/CommDef.h"
#include "project/RTResultCodes.h"
#include "runtime/CommRTDev.h"
#include "runtime/CommRTFixtures_test.h"
#include "runtime/DevCommands.h"
#include "runtime/DevRTFixtures_test.h"
#include "runtime/HexFileReader.h"
#include "runtime/JobFixtures_test.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using qntest::FakeQNDevice;

constexpr int64_t kJobsStart = 133000000000000000;
constexpr int32_t kJobDevice = 5;
// Keys of requests known by their Modbus function code. The offset keeps them apart from the
// subcommand keys: an upload page has the key 6, which is also the function code of a register
// write.
constexpr int kPageWriteKey = qntest::kFunctionKey + 16;
constexpr int kRegisterWriteKey = qntest::kFunctionKey + 6;

/// A program image of size bytes whose header carries the program stamp
/// (images of fewer than 90 bytes have no header).
RefHolder<HwProgBuf> JobProgram(int32_t size, uint64_t stamp = devrttest::kProgramStamp) {
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  // The pattern gives the bytes differing values; from index 37 on, i * 7 passes 255 and wraps in
  // the cast.
  for (size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<uint8_t>(i * 7);
  // The header writes below reach index 89, so a shorter image has no room for them.
  if (size >= 90) {
    // Bytes 2 and 3 hold 29, the index at which the loop below writes the stamp, lowest byte
    // first. A stamp of 0x999 puts 0x99 at 29 and 0x09 at 30.
    bytes[2] = 29;
    bytes[3] = 0;
    bytes[23] = 17;
    for (int i = 0; i < 8; ++i)
      bytes[static_cast<size_t>(29 + i)] = static_cast<uint8_t>(stamp >> (8 * i));
    std::fill(bytes.begin() + 82, bytes.begin() + 90, 0xFF);
  }
  return RefHolder<HwProgBuf>(CreateHwProgBufFromBytes(bytes.data(), size));
}

/// The stream record of a hex image of pages pages, none of them blank.
std::vector<uint8_t> JobFirmware(int pages) {
  std::string text;
  // One data byte per page is enough. It sits on the page's last address and holds the page
  // number: page 2 has the value 2 at 2 * 128 + 127 = 383. A test can thus tell from the final
  // byte of a write which page it carried.
  for (int p = 0; p < pages; ++p)
    text += jobtest::HexRecordLine(0, p * 128 + 127, {static_cast<uint8_t>(p)}) + "\n";
  std::unique_ptr<HexFileReader> reader(CreateHexFileReaderFromText(text.data(), text.size(), "fw.hex"));
  EXPECT_TRUE(reader->IsValid(nullptr));
  // DevInitFlash takes this record form, not the hex text.
  return RecordBytes([&](pStreamWriter &w) { reader->Write(w); });
}

/// A comm run time with one device (address 5) on a fake transport, stepped
/// pass by pass on a manual clock.
class DeviceJobsTest : public ::testing::Test {
protected:
  DeviceJobsTest() : clock(kJobsStart) {
    // Both pauses are global settings; at 0, the scripted timeouts and refusals cost the tests no
    // real time.
    qnNet::SetTransactPause(0);
    SetNoReplyPause(0);
    comm = CreateCommDef(kPortSerial, false, "COM1");
    controller.SetController("Ctl");
  }
  ~DeviceJobsTest() override {
    // The run time goes first, while all it uses still exists. The recorder and the log are
    // declared after rt, so the normal order of destruction would remove them before it.
    rt.reset();
    // The pauses outlive the fixture, so they are put back for the tests that follow.
    qnNet::SetTransactPause(qnNet::kTransactPauseMs);
    SetNoReplyPause(40);
  }

  void Start(int32_t scanMode = kScanOff) {
    comm->InsertDevice(devrttest::MakeDevice(kJobDevice, {{"Temp", false, 40, FncBlkDef::kValueFloat32}}, scanMode),
                       -1);
    // The comm is defined on a serial port, but this maker gives it a forwarder to the fake net.
    // The fake belongs to the fixture, so its record of requests is still there when the run time
    // is gone.
    CommTransportMaker maker = [this](CommDef &) -> qnNet * { return new commrttest::ForwardNet(net, nullptr); };
    // The count is read before the run time exists, so the scanner's first wait cannot slip by
    // unnoticed. Once that wait has begun, the first pass can be stepped.
    const int64_t waits = clock.manual.WaitsBegun();
    rt.reset(CreateCommRTDev(*comm, controller, data, 1.0, maker));
    ASSERT_TRUE(clock.manual.WaitForWaitsBegun(waits));
  }
  /// Runs one pass, through the erase wait of a flash, and answers the
  /// request keys the device saw in it.
  std::vector<int> Pass() {
    // The device's list of requests keeps growing over the passes; this mark lets Pass return only
    // the new ones.
    const size_t before = net.device.Requests().size();
    EXPECT_TRUE(clock.manual.Step(1000));
    // If the latest wait is the erase wait, the scanner is still in the middle of the flash step.
    // The clock is moved on until another wait shows that the pass is over.
    while (clock.Waits().back() == DeviceFlashMgr::kEraseWaitMs)
      EXPECT_TRUE(clock.manual.Step(DeviceFlashMgr::kEraseWaitMs));
    const std::vector<int> keys = net.device.Keys();
    return std::vector<int>(keys.begin() + static_cast<long>(before), keys.end());
  }
  Cord JobCord() {
    Cord cord;
    cord.Set("Ctl", "COM1", kJobDevice, "Temp");
    cord.DeviceStamps().SetSecond(kAnyDeviceStamp);
    return cord;
  }
  /// A plain read of the job's device through the comm: status 2 when the
  /// device is blocked.
  int ReadStatus() {
    // Modbus function 3, reading one register from address 40, which is where the fixture's device
    // has its Temp value.
    const uint8_t read[] = {3, 0, 40, 0, 1};
    RefHolder<MBResult> result(rt->MBTransaction(kJobDevice, read, sizeof read, 1, 0));
    return result->GetStatus();
  }

  commrttest::RecordingClock clock;
  commrttest::NullRTdata data;
  qntest::FakeQnNet net;
  RefHolder<CommDef> comm;
  Cord controller;
  std::unique_ptr<CommRTDev> rt;
  jobtest::ProgressRecorder progress;
  RecordingMsgMgr log;
};

/// Counts of each key per pass: program pages (upload) or page writes (flash).
int PagesIn(const std::vector<int> &keys, int key) { return static_cast<int>(std::count(keys.begin(), keys.end(), key)); }

// Each case lists the exact requests of each pass. An empty list at the end matters as much as the
// others: it shows that a job which ended or was cancelled sends nothing more.
TEST_F(DeviceJobsTest, JobScenarios) {
  const int identKey = kSubIdentScan;
  const int programKey = kSubProgramPage;
  struct Case {
    const char *what;
    bool flash;
    int32_t size;                                  ///< upload: image bytes; flash: pages
    std::function<void(FakeQNDevice &)> script;    ///< answers beyond acks and echoes
    // Counted from 1, so that 0 can mean no cancel; the loop compares it with pass + 1.
    int cancelAfterPass;                           ///< 0: none
    std::vector<std::vector<int>> passes;          ///< the requests of each pass
    std::vector<std::string> ends;                 ///< the monitor's ends
    int progress;                                  ///< progress reports
    std::vector<std::string> logs;
  };
  auto pages = [](int n, int key) { return std::vector<int>(static_cast<size_t>(n), key); };
  auto join = [](std::vector<int> a, const std::vector<int> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // What the device sees before the first page: the command for ISP mode, then the register write
  // that erases.
  const std::vector<int> ispStart = {kSubSetIspMode, kRegisterWriteKey};
  // The end of ISP mode is a register write too and has the same key as the erase. The test after
  // this one tells them apart by their last byte, 63 against 1.
  const std::vector<int> ispEnd = {kRegisterWriteKey};
  const std::vector<std::string> uploadLogs = {"START UPLOAD", "DONE UPLOAD"};
  const std::vector<std::string> flashLogs = {"START Flash dev(5)", "DONE Flash"};
  const Case cases[] = {
      {"130 bytes: 3 pages, then the check", false, 130, nullptr, 0,
       {join(pages(3, programKey), {identKey}), {}}, {"Done"}, 3, uploadLogs},
      {"an empty image: the check at once", false, 0, nullptr, 0, {{identKey}, {}}, {"Done"}, 0, uploadLogs},
      {"50 pages: 20, 20 and 10 a pass", false, 50 * 64, nullptr, 0,
       {pages(20, programKey), pages(20, programKey), join(pages(10, programKey), {identKey}), {}}, {"Done"}, 50,
       uploadLogs},
      {"40 pages: the check in the next pass", false, 40 * 64, nullptr, 0,
       {pages(20, programKey), pages(20, programKey), {identKey}}, {"Done"}, 40, uploadLogs},
      {"the check fails once", false, 64,
       [](FakeQNDevice &d) { d.Queue(kSubIdentScan, qntest::Timeout()); }, 0,
       {{programKey, identKey, identKey}}, {"Done"}, 1, uploadLogs},
      {"the check fails twice", false, 64,
       [](FakeQNDevice &d) {
         // Queued answers are used up first, one per request, and then the standing answer
         // applies. With two of them, both attempts of the check fail.
         d.Queue(kSubIdentScan, qntest::Timeout());
         // The letter B is 0x42, the code shown in the error text. The text comes from this second
         // failure, not from the timeout before it.
         d.Queue(kSubIdentScan, qntest::CmdReply('B'));
       },
       0, {{programKey, identKey, identKey}, {}}, {"Error(Unexpected rsp code(42) for Ident Scan 1/1)"}, 1,
       {"START UPLOAD"}},
      {"a page refused", false, 3 * 64,
       [](FakeQNDevice &d) {
         // The first page is accepted and the second refused, so the report says 1/3, and the
         // empty pass after it shows that the page is not repeated.
         d.Queue(kSubProgramPage, qntest::Ack());
         d.Queue(kSubProgramPage, qntest::CmdReply('B'));
       },
       0, {{programKey, programKey}, {}}, {"Error(Program Upload not accepted 1/3)"}, 1, {"START UPLOAD"}},
      {"cancelled during an upload", false, 50 * 64, nullptr, 1, {pages(20, programKey), {}, {}}, {}, 20,
       {"START UPLOAD"}},
      {"a flash of 3 pages", true, 3, nullptr, 0,
       {join(join(ispStart, pages(3, kPageWriteKey)), ispEnd), {}}, {"Done"}, 3, flashLogs},
      {"a flash of 45 pages", true, 45, nullptr, 0,
       {join(ispStart, pages(20, kPageWriteKey)), pages(20, kPageWriteKey), join(pages(5, kPageWriteKey), ispEnd)},
       {"Done"}, 45, flashLogs},
      {"a flash page fails twice, then passes", true, 3,
       [](FakeQNDevice &d) {
         d.Queue(kPageWriteKey, qntest::Reply({16, 0, 0, 0, 128}));
         d.Queue(kPageWriteKey, qntest::Reply({16, 0, 1, 0, 128}));
         // Page 2 first times out and then gets a reply with 64 where the accepted ones have 128.
         // The standing answer lets the third attempt through. Each failure ends its pass, so the
         // three attempts fall into three passes.
         d.Queue(kPageWriteKey, qntest::Timeout());
         d.Queue(kPageWriteKey, qntest::Reply({16, 0, 2, 0, 64}));
       },
       0, {join(ispStart, pages(3, kPageWriteKey)), {kPageWriteKey}, join({kPageWriteKey}, ispEnd), {}}, {"Done"}, 3,
       flashLogs},
      {"a flash page fails five times in a row", true, 3,
       [](FakeQNDevice &d) {
         // Page 0 has to succeed first, because a failure there ends the job without a retry.
         d.Queue(kPageWriteKey, qntest::Reply({16, 0, 0, 0, 128}));
         // 0x90 is function 16 with the exception bit 0x80 set, and 4 is the exception code found
         // in the error text. Page 1 is sent once in the first pass and once in each of the next
         // four, five failures in all.
         d.Always(kPageWriteKey, qntest::Reply({0x90, 4}));
       },
       0,
       {join(ispStart, pages(2, kPageWriteKey)), {kPageWriteKey}, {kPageWriteKey}, {kPageWriteKey}, {kPageWriteKey},
        {}},
       {"Error(SendProgPage Error: ExceptionCode:4 1/3)"}, 1, {"START Flash dev(5)"}},
      {"a flash whose ISP mode is refused", true, 3,
       [](FakeQNDevice &d) { d.Always(kSubSetIspMode, qntest::CmdReply('B')); }, 0, {{kSubSetIspMode}, {}},
       {"Error(SetIspMode Not acknowledged, rsp code=(42) 0/3)"}, 0, {"START Flash dev(5)"}},
      {"a flash whose first page fails", true, 3,
       [](FakeQNDevice &d) { d.Always(kPageWriteKey, qntest::Timeout()); }, 0,
       {join(ispStart, {kPageWriteKey}), {}}, {"Error(SendProgPage Error:COMM Receive timeout after(500ms). 0/3)"}, 0,
       {"START Flash dev(5)"}},
      {"cancelled during a flash", true, 45, nullptr, 1, {join(ispStart, pages(20, kPageWriteKey)), {}}, {}, 20,
       {"START Flash dev(5)"}},
  };
  const std::vector<std::string> jobLogs = {"START UPLOAD", "DONE UPLOAD", "START Flash dev(5)", "DONE Flash"};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Start adds the device to the comm definition, so each case needs a new definition, or device
    // 5 would be added again.
    comm = CreateCommDef(kPortSerial, false, "COM1");
    net.device.Reset();
    // The standing answers let every job succeed. They are set before the case's script, so that a
    // script can replace them as well as queue single answers ahead of them.
    net.device.Always(kSubIdentScan, devrttest::IdentReply());
    net.device.Always(kSubProgramPage, qntest::Ack());
    net.device.Always(kSubSetIspMode, qntest::Ack());
    net.device.Always(kRegisterWriteKey, qntest::Reply({6, 0, 16, 0, 0}));
    net.device.Always(kPageWriteKey, qntest::Reply({16, 0, 0, 0, 128}));
    if (c.script)
      c.script(net.device);
    progress.Clear();
    // The log is kept over all the cases. Only a text found more often after the case than before
    // it counts as logged by the case.
    std::vector<size_t> logsBefore;
    for (const std::string &text : jobLogs)
      logsBefore.push_back(log.Find(text).size());
    Start();
    const std::vector<uint8_t> firmware = c.flash ? JobFirmware(c.size) : std::vector<uint8_t>();
    // The program is a temporary that is gone after this statement, which works because the upload
    // job copies the bytes when it is queued.
    const StatusResult queued =
        c.flash ? rt->DevInitFlash(kJobDevice, &progress, firmware.data(), static_cast<int32_t>(firmware.size()))
                : rt->DevInitUpload(kJobDevice, &progress, *JobProgram(c.size));
    ASSERT_EQ(queued.code, kRTOK) << queued.text;
    for (size_t pass = 0; pass < c.passes.size(); ++pass) {
      EXPECT_EQ(Pass(), c.passes[pass]) << "pass " << pass + 1;
      if (static_cast<int>(pass) + 1 == c.cancelAfterPass) {
        // The first pass has sent 20 of 50 or 45 pages, so the job is still pending here. The
        // cancel then takes effect in the following pass, which sends nothing.
        EXPECT_EQ(ReadStatus(), 2) << "blocked while the job is pending";
        ASSERT_EQ(rt->CancelFlash().code, kRTOK);
      }
    }
    EXPECT_EQ(progress.Ends(), c.ends);
    EXPECT_EQ(progress.Count("Progress"), c.progress);
    for (const qntest::SeenRequest &r : net.device.Requests())
      EXPECT_EQ(r.address, kJobDevice);
    std::vector<std::string> logs;
    // The texts are gathered in the order of jobLogs, so the comparison shows which of them were
    // logged, not in what order or how often.
    for (size_t i = 0; i < jobLogs.size(); ++i)
      if (log.Find(jobLogs[i]).size() > logsBefore[i])
        logs.push_back(jobLogs[i]);
    EXPECT_EQ(logs, c.logs);
    // This holds for each way a job can end: done, failed or cancelled, the block on the address
    // must be lifted.
    EXPECT_EQ(ReadStatus(), 1) << "the device is free again";
    // The next round replaces the comm definition and resets the device, so the run time using
    // them has to be gone by then.
    rt.reset();
  }
}

TEST_F(DeviceJobsTest, TheFlashWaitsForTheEraseOnTheRunTimeClockAndWritesEveryPage) {
  Start();
  net.device.Always(kSubSetIspMode, qntest::Ack());
  net.device.Always(kRegisterWriteKey, qntest::Reply({6, 0, 16, 0, 0}));
  net.device.Always(kPageWriteKey, qntest::Reply({16, 0, 0, 0, 128}));
  const std::vector<uint8_t> firmware = JobFirmware(3);
  ASSERT_EQ(rt->DevInitFlash(kJobDevice, &progress, firmware.data(), static_cast<int32_t>(firmware.size())).code,
            kRTOK);
  Pass();
  const std::vector<int32_t> waits = clock.Waits();
  ASSERT_GE(waits.size(), 3u);
  // The last wait is the scanner's pause before its next pass, so the erase wait is the one before
  // it.
  EXPECT_EQ(waits[waits.size() - 2], 3000);
  EXPECT_EQ(waits.back(), 100) << "the pass took the erase wait";
  const std::vector<qntest::SeenRequest> seen = net.device.Requests();
  // ISP mode, erase, three pages and the end of ISP mode make six requests.
  ASSERT_EQ(seen.size(), 6u);
  EXPECT_EQ(seen[0].pdu, (qntest::Bytes{70, 12}));
  EXPECT_EQ(seen[1].pdu, (qntest::Bytes{6, 0, 16, 0, 63}));
  for (int p = 0; p < 3; ++p) {
    const qntest::Bytes &pdu = seen[static_cast<size_t>(2 + p)].pdu;
    ASSERT_EQ(pdu.size(), 6u + 128u);
    EXPECT_EQ(pdu[2], p) << "kind 2 numbers the pages";
    // The page's data follows six leading bytes, so this is the last data byte, where JobFirmware
    // put the page number.
    EXPECT_EQ(pdu[6 + 127], p);
  }
  EXPECT_EQ(seen[5].pdu, (qntest::Bytes{6, 0, 16, 0, 1}));
  // The step that ends ISP mode reports Done but no progress, so three pages give three reports.
  EXPECT_EQ(progress.Events(), (std::vector<std::string>{"Progress(1/3)", "Progress(2/3)", "Progress(3/3)", "Done"}));
}

TEST_F(DeviceJobsTest, QueueingRefusals) {
  Start();
  const std::vector<uint8_t> firmware = JobFirmware(2);
  const auto flash = [&] {
    return rt->DevInitFlash(kJobDevice, &progress, firmware.data(), static_cast<int32_t>(firmware.size()));
  };
  const auto upload = [&] { return rt->DevInitUpload(kJobDevice, &progress, *JobProgram(100)); };
  // Tries both kinds of job while one is pending. The text names the kind that was asked for, not
  // the one that is running.
  const auto bothRefused = [&] {
    for (const auto &[result, text] : {std::pair{upload(), "Device upload already in progress."},
                                       std::pair{flash(), "Device flashing already in progress."}}) {
      EXPECT_EQ(result.code, kRTJobRunning);
      EXPECT_STREQ(result.text, text);
    }
  };
  ASSERT_EQ(upload().code, kRTOK);
  bothRefused();
  ASSERT_EQ(rt->CancelFlash().code, kRTOK);
  // The cancel only marks the job; it takes this pass to drop it. Without the pass, the flash
  // queued next would still be refused.
  Pass();
  ASSERT_EQ(flash().code, kRTOK);
  bothRefused();
  ASSERT_EQ(rt->CancelFlash().code, kRTOK);
  Pass();
  EXPECT_TRUE(net.device.Requests().empty()) << "both jobs were dropped before their first step";
  EXPECT_TRUE(progress.Events().empty());

  // Images that cannot go out are refused before anything is queued.
  const StatusResult large = rt->DevInitUpload(kJobDevice, &progress, *JobProgram(255 * 64 + 1));
  EXPECT_EQ(large.code, kRTAddressError);
  EXPECT_STREQ(large.text, "Program Upload error:a program of 256 pages cannot be uploaded (at most 255)");
  // Without its last byte the record cannot be read in full, so it is refused like the null one.
  std::vector<uint8_t> shortRecord(firmware.begin(), firmware.end() - 1);
  // Here the record itself is whole, but it comes from a reader that failed on its text. The
  // refusal shows that the reader's error travels with the record.
  const std::vector<uint8_t> corrupt = [] {
    std::unique_ptr<HexFileReader> reader(CreateHexFileReaderFromText(":00\n", 4, "bad.hex"));
    return RecordBytes([&](pStreamWriter &w) { reader->Write(w); });
  }();
  // Entering ISP mode erases the device: an image without data, or a
  // folder chosen as the hex file, must not get that far.
  TempFolder folder;
  const std::string hexFolder = folder / "chosen.hex";
  std::filesystem::create_directories(hexFolder);
  // Takes over the reader it is given and deletes it once the record is written.
  const auto recordOf = [](HexFileReader *made) {
    std::unique_ptr<HexFileReader> reader(made);
    return RecordBytes([&](pStreamWriter &w) { reader->Write(w); });
  };
  const std::vector<uint8_t> empty = recordOf(CreateHexFileReaderFromText("", 0, "empty.hex"));
  const std::vector<uint8_t> fromFolder = recordOf(CreateHexFileReader(hexFolder.c_str()));
  // Kept in a variable of its own because the table below holds only a pointer to its characters.
  const std::string folderText = "Firmware image not usable: Error(Is a directory) opening " + hexFolder;
  struct Refused {
    const uint8_t *bytes;
    int32_t length;
    const char *text;
  };
  for (const Refused &r : {Refused{nullptr, 0, "Firmware image not usable: Hex file record is corrupt"},
                           Refused{shortRecord.data(), static_cast<int32_t>(shortRecord.size()),
                                   "Firmware image not usable: Hex file record is corrupt"},
                           Refused{corrupt.data(), static_cast<int32_t>(corrupt.size()),
                                   "Firmware image not usable: Hex file is corrupt, can't interpret line 1"},
                           Refused{empty.data(), static_cast<int32_t>(empty.size()), "No data in hex file empty.hex"},
                           Refused{fromFolder.data(), static_cast<int32_t>(fromFolder.size()), folderText.c_str()}}) {
    const StatusResult result = rt->DevInitFlash(kJobDevice, &progress, r.bytes, r.length);
    EXPECT_EQ(result.code, kRTAddressError);
    EXPECT_STREQ(result.text, r.text);
  }
  Pass();
  EXPECT_TRUE(net.device.Requests().empty()) << "no refused image entered ISP mode";
  // The refused flashes must not have set a pending flag, or this upload would be turned away as
  // already in progress.
  ASSERT_EQ(upload().code, kRTOK) << "nothing was left pending";
}

TEST_F(DeviceJobsTest, ACancelWithoutAJobIsNotKeptForTheNext) {
  Start();
  net.device.Always(kSubIdentScan, devrttest::IdentReply());
  net.device.Always(kSubProgramPage, qntest::Ack());
  ASSERT_EQ(rt->CancelFlash().code, kRTOK);
  // Gives the scanner a pass in which the stray cancel could be picked up before the upload is
  // queued.
  Pass();
  ASSERT_EQ(rt->DevInitUpload(kJobDevice, &progress, *JobProgram(64)).code, kRTOK);
  // 64 bytes are a single page, so the page and the identity check fall into one pass.
  EXPECT_EQ(Pass(), (std::vector<int>{kSubProgramPage, kSubIdentScan}));
  EXPECT_EQ(progress.Ends(), std::vector<std::string>{"Done"});
  // A cancel that comes after the job's end stays without effect too.
  ASSERT_EQ(rt->CancelFlash().code, kRTOK);
  progress.Clear();
  ASSERT_EQ(rt->DevInitUpload(kJobDevice, &progress, *JobProgram(64)).code, kRTOK);
  EXPECT_EQ(Pass(), (std::vector<int>{kSubProgramPage, kSubIdentScan}));
  EXPECT_EQ(progress.Ends(), std::vector<std::string>{"Done"});
}

// A device running an older program: after the upload of its definition's
// program it is taken as synced, and the next pass reads its values without
// another identity check; after an upload of another program it stays out
// of sync.
TEST_F(DeviceJobsTest, AnUploadOfTheDefinitionsProgramSyncsTheDevice) {
  // Must match the device that Start inserts, since the scan reply is built from this layout.
  RefHolder<DeviceDef> layout =
      devrttest::MakeDevice(kJobDevice, {{"Temp", false, 40, FncBlkDef::kValueFloat32}});
  struct Case {
    uint64_t stamp;
    std::vector<int> after;
    int32_t code;
  };
  for (const Case &c : {Case{devrttest::kProgramStamp, {kSubScan}, kRTOK},
                        Case{devrttest::kProgramStamp + 1, {}, kRTDeviceOutOfSync}}) {
    comm = CreateCommDef(kPortSerial, false, "COM1");
    net.device.Reset();
    // The device answers with the old stamp 0x999 even after the upload. It can therefore be taken
    // as synced only through the stamp that the upload job passes on, not through a new answer
    // from the device.
    net.device.Always(kSubIdentScan, devrttest::IdentReply(0x999));
    net.device.Always(kSubProgramPage, qntest::Ack());
    net.device.Always(kSubScan, devrttest::ScanReply(*layout, {{"Temp", 21.5f}}));
    progress.Clear();
    Start(kScanOn);
    EXPECT_EQ(Pass(), std::vector<int>{kSubIdentScan}) << "out of sync: not scanned";
    // At 3200 bytes the image is long enough to carry the stamp in its header, and its 50 pages
    // take three passes.
    ASSERT_EQ(rt->DevInitUpload(kJobDevice, &progress, *JobProgram(50 * 64, c.stamp)).code, kRTOK);
    EXPECT_EQ(PagesIn(Pass(), kSubProgramPage), 20);
    EXPECT_EQ(PagesIn(Pass(), kSubProgramPage), 20);
    // The last ten pages have the key 6, the value of kSubProgramPage; the check follows in the
    // same pass because 50 is not a multiple of 20.
    EXPECT_EQ(Pass(), (std::vector<int>{6, 6, 6, 6, 6, 6, 6, 6, 6, 6, kSubIdentScan}));
    EXPECT_EQ(progress.Ends(), std::vector<std::string>{"Done"});
    // A synced device is scanned at once, without another identity request; one left out of sync
    // is sent nothing at all.
    EXPECT_EQ(Pass(), c.after) << std::hex << c.stamp;
    float value = 0;
    FILETIME time = 0;
    const StatusResult read = rt->DevGetV(JobCord(), value, time);
    EXPECT_EQ(read.code, c.code) << read.text;
    // In the case left out of sync the read fails, so there is no value to compare.
    if (read.IsOK()) {
      EXPECT_EQ(value, 21.5f);
    }
    rt.reset();
  }
}

TEST_F(DeviceJobsTest, DuringAFlashTheDeviceIsServedFromItsBufferUntilItsScansSuspendIt) {
  RefHolder<DeviceDef> layout =
      devrttest::MakeDevice(kJobDevice, {{"Temp", false, 40, FncBlkDef::kValueFloat32}});
  net.device.Always(kSubIdentScan, devrttest::IdentReply());
  net.device.Always(kSubScan, devrttest::ScanReply(*layout, {{"Temp", 21.5f}}));
  net.device.Always(kSubSetIspMode, qntest::Ack());
  net.device.Always(kRegisterWriteKey, qntest::Reply({6, 0, 16, 0, 0}));
  net.device.Always(kPageWriteKey, qntest::Reply({16, 0, 0, 0, 128}));
  Start(kScanOn);
  // Fills the device's buffer before the flash begins; the reads further down are served from this
  // value and that of the next scan.
  EXPECT_EQ(Pass(), (std::vector<int>{kSubIdentScan, kSubScan}));
  // 70 pages take passes of 20, 20, 20 and 10, long enough for three scans to find the device
  // blocked.
  const std::vector<uint8_t> firmware = JobFirmware(70);
  ASSERT_EQ(rt->DevInitFlash(kJobDevice, &progress, firmware.data(), static_cast<int32_t>(firmware.size())).code,
            kRTOK);
  EXPECT_EQ(PagesIn(Pass(), kSubScan), 1) << "the device scan comes before the flash phase";
  float value = 0;
  FILETIME time = 0;
  // In these two passes the device is blocked when its scan comes due. No scan request goes out,
  // yet the last value is still returned.
  for (int pass = 2; pass <= 3; ++pass) {
    EXPECT_EQ(PagesIn(Pass(), kSubScan), 0) << pass;
    const StatusResult read = rt->DevGetV(JobCord(), value, time);
    EXPECT_EQ(read.code, kRTOK) << pass << ": " << read.text;
    EXPECT_EQ(value, 21.5f);
  }
  // The fourth pass sends the remaining ten pages and ends the job. Its scan came first and was
  // the third to find the device busy, so the read below fails although the flash is done.
  EXPECT_EQ(PagesIn(Pass(), kPageWriteKey), 10);
  EXPECT_EQ(progress.Ends(), std::vector<std::string>{"Done"});
  EXPECT_EQ(rt->DevGetV(JobCord(), value, time).code, kRTJobRunning) << "three busy scans suspend the device";
  EXPECT_EQ(log.Find("Busy uploading program or flashing firmware").size(), 3u);
}

} // namespace
