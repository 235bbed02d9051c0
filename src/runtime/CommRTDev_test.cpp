/*
 * Drives a comm run time over a fake line on a manual clock and checks which requests reach the
 * devices, in which order, and what callers then read back. A test fills comm with device
 * definitions, sets the fake's replies and a hook if it needs one, and calls Start, which returns
 * once the scanner thread is in its first wait. Pass then moves the clock on and returns when the
 * scanner waits again, so the test can look at the recorded requests between passes without racing
 * it. The recorder fixture adds a second waiter to that scheme.
 */
#include "runtime/CommRTDev.h"

#include "blocks/RVFncBlkDef.h"
#include "project/CommDef.h"
#include "runtime/CommRTFixtures_test.h"
#include "runtime/DevCommands.h"
#include "runtime/DevRTFixtures_test.h"
#include "runtime/HistRecorder.h"
#include "runtime/ModbusMgrFixtures_test.h"
#include "net/SerialTestPeers.h"
#include "project/RTResultCodes.h"
#include "runtime/qnCommNet.h"

#include <gtest/gtest.h>

#include <cmath>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>

namespace {

using devrttest::BlockSpec;
using devrttest::IdentReply;
using devrttest::MakeDevice;
using devrttest::ScanReply;

constexpr int64_t kCommRTStart = 133000000000000000;

std::vector<BlockSpec> CommBlocks() {
  return {{"Temp", false, 40, FncBlkDef::kValueFloat32}, {"Pump", true, 42}};
}

// Only function 70 with sub-function 6 gets through to the blocked address 5. The function 3 read
// for 5 is answered busy by qnCommNet itself, which is why the fake sees two of the three
// requests.
TEST(qnCommNet, BlockedDeviceIsBusyExceptForProgramPages) {
  auto *fake = new qntest::FakeQnNet;
  fake->device.Always(qntest::kFunctionKey + 3, qntest::Reply({3, 2, 0, 7}));
  fake->device.Always(kSubProgramPage, qntest::Ack());
  qnCommNet net{RefHolder<qnNet>(fake)};
  net.SetBlockedAddress(5);
  struct Case {
    int address;
    qntest::Bytes pdu;
    int status;
  };
  const Case cases[] = {{5, {3, 0, 10, 0, 1}, 2}, {6, {3, 0, 10, 0, 1}, 1}, {5, {70, 6, 0, 1}, 1}};
  for (const Case &c : cases) {
    RefHolder<MBResult> result(net.MBTransaction(c.address, c.pdu.data(), static_cast<int>(c.pdu.size()), 1, 0));
    EXPECT_EQ(result->GetStatus(), c.status) << c.address << " " << int{c.pdu[0]};
    if (c.status == 2) {
      EXPECT_STREQ(result->GetErrorText(), "Busy uploading program or flashing firmware");
    }
  }
  EXPECT_EQ(fake->device.Requests().size(), 2u);
  RefHolder<MBResult> raw(net.RawTransaction(nullptr, 0, 1, 0));
  EXPECT_EQ(raw->GetStatus(), 3);
}

// A comm run time on a fake transport and a recording manual clock.
class CommRTDevTest : public ::testing::Test {
protected:
  CommRTDevTest() : clock(kCommRTStart) {
    qnNet::SetTransactPause(0);
    SetNoReplyPause(0);
    comm = CreateCommDef(kPortSerial, false, "COM1");
    controller.SetController("Ctl");
  }
  ~CommRTDevTest() override {
    // The run time goes first: its scanner uses the net, the hook and the pauses set here until it
    // has stopped.
    rt.reset();
    qnNet::SetTransactPause(qnNet::kTransactPauseMs);
    SetNoReplyPause(40);
  }

  RefHolder<DeviceDef> AddDevice(int32_t address, int32_t mode = kScanOn) {
    RefHolder<DeviceDef> device = MakeDevice(address, CommBlocks(), mode);
    comm->InsertDevice(device, -1);
    return device;
  }
  // The fake gives these replies to every address. One layout fits them because AddDevice builds
  // each device from CommBlocks. After net.device.Reset() the replies must be set again.
  void AnswerGood() {
    RefHolder<DeviceDef> layout = MakeDevice(1, CommBlocks());
    net.device.Always(kSubIdentScan, IdentReply());
    net.device.Always(kSubScan, ScanReply(*layout, {{"Temp", 21.5f}, {"Pump", 1}}));
    net.device.Always(kSubSetValue, qntest::Ack());
  }
  void Start(bool withTransport = true) {
    // The maker runs again when the run time rebuilds its transport. Each ForwardNet is new but
    // passes to the same net, so the recorded requests survive a rebuild.
    CommTransportMaker maker = [this, withTransport](CommDef &) -> qnNet * {
      ++transportsMade;
      if (!withTransport)
        return nullptr;
      return new commrttest::ForwardNet(net, [this](const qntest::SeenRequest &r) {
        if (hook)
          hook(r);
      });
    };
    // The count is taken before the scanner exists; WaitForWaitsBegun returns once it is exceeded,
    // that is, when the scanner sits in its first wait.
    const int64_t waits = clock.manual.WaitsBegun();
    rt.reset(CreateCommRTDev(*comm, controller, data, 1.0, maker));
    ASSERT_TRUE(clock.manual.WaitForWaitsBegun(waits));
  }
  /// Runs the next pass (after its wait of waitMs) and waits until the
  /// scanner waits again.
  void Pass(int64_t waitMs = 1000) { ASSERT_TRUE(clock.manual.Step(waitMs)); }
  Cord DeviceCord(int32_t address, const char *block = "Temp") {
    Cord cord;
    cord.Set("Ctl", "COM1", address, block);
    cord.DeviceStamps().SetSecond(kAnyDeviceStamp);
    return cord;
  }
  /// The addresses of the scan requests seen, in order.
  std::vector<int> Scanned() {
    std::vector<int> addresses;
    for (const qntest::SeenRequest &r : net.device.Requests())
      if (qntest::RequestKey(r.pdu) == kSubScan)
        addresses.push_back(r.address);
    return addresses;
  }
  int RequestsTo(int address) {
    int n = 0;
    for (const qntest::SeenRequest &r : net.device.Requests())
      n += r.address == address;
    return n;
  }

  // Declared first, so it is installed as the run-time clock before the other members are made and
  // taken away after rt is gone.
  commrttest::RecordingClock clock;
  commrttest::NullRTdata data;
  qntest::FakeQnNet net;
  commrttest::ForwardNet::Hook hook;
  int transportsMade = 0;
  RefHolder<CommDef> comm;
  Cord controller;
  std::unique_ptr<CommRTDev> rt;
};

// Gives the reader a remote-value block reading "Temp" of the device at
// address on the comm (its program stamp stays the test devices').
void ReadsFrom(DeviceDef &reader, const char *comm, int32_t address) {
  auto *source = new RAVFncBlkDef("Remote");
  std::strcpy(source->Source.Comm, comm);
  source->Source.DevAddr = address;
  source->Source.Name = "Temp";
  reader.AddBlock(RefHolder<FncBlkDef>(source));
  reader.SetStamps(DefStamps(0x11, devrttest::kProgramStamp));
}

// Counts the steps of one scanner phase; answers true `more` times per pass.
class CountingStep final : public CommScanStep {
public:
  explicit CountingStep(int more = 0) : more_(more) {}
  // With more at 2 the answers run true, true, false, which makes three steps, and the false one
  // refills left_ for the next pass.
  bool Step(qnNet &) override {
    ++steps;
    if (left_ > 0) {
      --left_;
      return true;
    }
    left_ = more_;
    return false;
  }
  // Atomic because the scanner thread counts while the test thread reads.
  std::atomic<int> steps{0};

private:
  int more_;
  int left_ = more_;
};

TEST_F(CommRTDevTest, PassesScanDevicesAndServeValues) {
  AddDevice(3);
  AddDevice(7);
  AnswerGood();
  Start();
  EXPECT_EQ(rt->GetKind(), kCommRTTransport);
  EXPECT_STREQ(rt->GetName(), "COM1");
  Pass();
  EXPECT_EQ(Scanned(), (std::vector<int>{3, 7}));
  float v = 0;
  FILETIME time = 0;
  ASSERT_EQ(rt->DevGetV(DeviceCord(7), v, time).code, kRTOK);
  EXPECT_EQ(v, 21.5f);
  // The value carries the clock's time at the pass: 1000 ms after the start, or 10,000,000 units
  // of 100 ns.
  EXPECT_EQ(static_cast<int64_t>(time), kCommRTStart + 1000 * 10000);
  uint16_t reg = 0;
  ASSERT_EQ(rt->DevGetRegV(3, 42, reg).code, kRTOK);
  EXPECT_EQ(reg, 1);
  ASSERT_EQ(rt->DevSetV(DeviceCord(3), 5.0f).code, kRTOK);
  // The last scan went to 7, so a last request to 3 is the write itself, sent at once without
  // waiting for a pass.
  EXPECT_EQ(net.device.Requests().back().address, 3);
  bool scanning = false;
  ASSERT_EQ(rt->DevGetStatus(DeviceCord(3), scanning).code, kRTOK);
  EXPECT_TRUE(scanning);
  // The clock stands still during the pass, so these times are reckoned and not measured: 74 for
  // one device and 148 for the two.
  EXPECT_EQ(rt->GetScanTimes().longest, 2 * 12 + 50);
  EXPECT_EQ(rt->GetScanTimes().total, 2 * (2 * 12 + 50));
  int32_t mode = -1;
  EXPECT_EQ(rt->DevGetScanMode(9, mode).code, kRTNoDevice);
  EXPECT_EQ(mode, 0);
  EXPECT_EQ(rt->DevFindBlock(7, "Pump"), 1);
  EXPECT_EQ(rt->DevFindBlock(9, "Pump"), -1);
  StatusResult none = rt->DevGetRegV(9, 40, reg);
  EXPECT_STREQ(none.text, "Device(9) not found");
}

TEST_F(CommRTDevTest, LookUpsByCord) {
  RefHolder<DeviceDef> device = AddDevice(3);
  Start();
  Cord level2;
  level2.Set("Ctl", "COM1", 0, nullptr);
  Cord stale = DeviceCord(3);
  stale.DeviceStamps().SetSecond(devrttest::kProgramStamp + 1);
  Cord matching = DeviceCord(3);
  matching.DeviceStamps().SetSecond(devrttest::kProgramStamp);
  struct Case {
    Cord cord;
    int32_t code;
    const char *text;
  };
  const Case cases[] = {
      {level2, kRTAddressError, "Cord(Ctl.COM1) doesn't specifiy a Device node"},
      {DeviceCord(4), kRTDeviceNotInSync, "Device node(Ctl.COM1.DevAddr(4)) not found"},
      {stale, kRTDeviceNotInSync, "Device node(Ctl.COM1.DevAddr(3)) not synced"},
      {DeviceCord(3), kRTOK, ""},
      {matching, kRTOK, ""},
  };
  for (const Case &c : cases) {
    StatusResult result = rt->DevRequestScan(c.cord);
    EXPECT_EQ(result.code, c.code) << c.text;
    EXPECT_STREQ(result.text, c.text);
    float v;
    FILETIME t;
    // No pass has run, so a good cord has no value to read yet; only the failing look-ups are
    // compared.
    if (c.code != kRTOK) {
      EXPECT_STREQ(rt->DevGetV(c.cord, v, t).text, c.text);
    }
  }
}

// The wait fills the pass up to 1000 ms but is never below 100: a pass of 300 leaves 700, 950
// would leave 50 and gets 100, and 899 leaves 101.
TEST_F(CommRTDevTest, PassWaitFollowsThePreviousPass) {
  AddDevice(3);
  AnswerGood();
  int64_t passMs = 0;
  // Moving the clock inside the scan request makes the pass seem to last passMs.
  hook = [this, &passMs](const qntest::SeenRequest &r) {
    if (qntest::RequestKey(r.pdu) == kSubScan)
      clock.manual.Advance(passMs);
  };
  Start();
  struct Case {
    int64_t pass;
    int32_t wait;
  };
  int64_t wait = 1000;
  for (const Case &c : {Case{300, 700}, Case{1500, 100}, Case{950, 100}, Case{0, 1000}, Case{899, 101}}) {
    passMs = c.pass;
    Pass(wait);
    EXPECT_EQ(clock.Waits().back(), c.wait) << c.pass;
    wait = c.wait;
  }
  EXPECT_EQ(rt->GetLastPassTime(), 899);
}

TEST_F(CommRTDevTest, CommWithoutDevicesRunsTheOtherPhasesEverySecond) {
  Start();
  // One step per phase, found by its distance from kPhaseModbusScan, so the five phases must have
  // consecutive numbers.
  CountingStep steps[5] = {CountingStep(), CountingStep(2), CountingStep(), CountingStep(), CountingStep()};
  for (int32_t phase = kPhaseModbusScan; phase <= kPhaseFlash; ++phase)
    rt->SetScanStep(phase, &steps[phase - kPhaseModbusScan]);
  for (int pass = 1; pass <= 3; ++pass) {
    Pass();
    EXPECT_EQ(steps[0].steps, pass);
    EXPECT_EQ(steps[1].steps, 3 * pass) << "a step with more work runs again in the same pass";
    for (int i = 2; i < 5; ++i)
      EXPECT_EQ(steps[i].steps, pass);
  }
  // The run time keeps bare pointers to these local steps and outlives the test body, so they are
  // withdrawn here.
  for (int32_t phase = kPhaseModbusScan; phase <= kPhaseFlash; ++phase)
    rt->SetScanStep(phase, nullptr);
}

TEST_F(CommRTDevTest, DeviceAfterARemovedOne) {
  // Devices 3 and 7; while 3 is being scanned, a synchronisation removes one
  // of them: the scan of the pass goes on after 3, or from the first device.
  struct Case {
    int32_t removed;
    std::vector<int> scanned;
  };
  for (const Case &c : {Case{7, {3}}, Case{3, {3, 7}}}) {
    comm = CreateCommDef(kPortSerial, false, "COM1");
    AddDevice(3);
    AddDevice(7);
    RefHolder<CommDef> after = CommDefClone(*comm);
    after->RemoveDevice(after->FindDeviceIndex(c.removed));
    after->SyncStamps(comm.get()); // same port stamps: the transport stays
    net.device.Reset();
    AnswerGood();
    bool synced = false;
    // The hook runs on the scanner's own thread, so SyncComm is called in the middle of device 3's
    // request. In the second case that removes the very device being scanned, which has to stay
    // alive until its request returns.
    hook = [&](const qntest::SeenRequest &r) {
      if (qntest::RequestKey(r.pdu) == kSubScan && r.address == 3 && !synced) {
        synced = true;
        rt->SyncComm(*after);
      }
    };
    CountingStep modbus;
    Start();
    rt->SetScanStep(kPhaseModbusScan, &modbus);
    Pass();
    EXPECT_EQ(Scanned(), c.scanned) << c.removed;
    EXPECT_EQ(modbus.steps, 1);
    EXPECT_FALSE(rt->HasDevice(c.removed));
    EXPECT_EQ(transportsMade, 1);
    rt->SetScanStep(kPhaseModbusScan, nullptr);
    // The scanner must be gone before hook is cleared and the locals it captured by reference go
    // out of scope.
    rt.reset();
    hook = nullptr;
    transportsMade = 0;
  }
}

TEST_F(CommRTDevTest, StopDuringAScanLetsItFinish) {
  AddDevice(3);
  AnswerGood();
  std::mutex m;
  std::condition_variable cv;
  bool inScan = false, stopping = false;
  hook = [&](const qntest::SeenRequest &r) {
    if (qntest::RequestKey(r.pdu) != kSubScan)
      return;
    std::unique_lock<std::mutex> lock(m);
    inScan = true;
    cv.notify_all();
    // Holds the scanner inside its request until the test lets it go; the 30 seconds keep a
    // failing test from hanging.
    cv.wait_for(lock, std::chrono::seconds(30), [&] { return stopping; });
  };
  Start();
  // Advance and not Pass, because Pass would wait for a scanner that the hook is holding.
  clock.manual.Advance(1000);
  {
    // The lock is freed at the end of this block: the hook needs the mutex back before it can
    // return, so holding it through StopScanning would stall the scan.
    std::unique_lock<std::mutex> lock(m);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(30), [&] { return inScan; }));
    stopping = true;
    cv.notify_all();
  }
  EXPECT_TRUE(rt->StopScanning());
  EXPECT_EQ(Scanned(), std::vector<int>{3}) << "the scan was answered";
  int32_t mode = -1;
  ASSERT_EQ(rt->DevGetScanMode(3, mode).code, kRTOK);
  EXPECT_EQ(mode, kScanOff);
  rt->DevSetScanMode(DeviceCord(3), kScanOn);
  EXPECT_TRUE(rt->StopScanning()) << "the second stop returns at once";
  ASSERT_EQ(rt->DevGetScanMode(3, mode).code, kRTOK);
  EXPECT_EQ(mode, kScanOff);
  const size_t sent = net.device.Requests().size();
  clock.manual.Advance(5000);
  EXPECT_EQ(net.device.Requests().size(), sent);
}

TEST_F(CommRTDevTest, SendFailureSuspendsEveryDevice) {
  AddDevice(1);
  AddDevice(2);
  AnswerGood();
  // Queued for one request only: device 1's identity check takes it, and the later checks get the
  // good reply.
  net.device.Queue(kSubIdentScan, qntest::Failure(4, "COMM Send failed"));
  Start();
  Pass();
  EXPECT_EQ(RequestsTo(1), 1);
  EXPECT_EQ(RequestsTo(2), 0) << "suspended with the whole comm";
  rt->ClearSuspensions();
  Pass();
  EXPECT_EQ(RequestsTo(2), 2);
}

TEST_F(CommRTDevTest, SyncCommDropsChangesAndKeeps) {
  // Device 4 reads a block of device 2 on this comm, so device 2 is scanned
  // for it; device 3 is not scanned at first.
  AddDevice(1);
  AddDevice(2, kScanAuto);
  RefHolder<DeviceDef> three = AddDevice(3, kScanAuto);
  RefHolder<DeviceDef> four = AddDevice(4);
  // Changes the definition that comm already holds, so it has to come before Start builds the run
  // times from it.
  ReadsFrom(*four, "COM1", 2);
  AnswerGood();
  Start();
  Pass();
  EXPECT_EQ(Scanned(), (std::vector<int>{1, 2, 4}));

  RefHolder<CommDef> after = CommDefClone(*comm);
  after->RemoveDevice(after->FindDeviceIndex(1));
  // A new first stamp marks device 2 as changed, so it is rebuilt and moves to the end of the scan
  // order.
  after->GetDevice(after->FindDeviceIndex(2))->SetStamps(DefStamps(0x22, devrttest::kProgramStamp));
  // Device 3 keeps its place ahead of 4 in the scan order, so its new mode is taken over without a
  // rebuild.
  after->GetDevice(after->FindDeviceIndex(3))->InitScanMode(kScanOn);
  ASSERT_EQ(rt->SyncComm(*after).code, kRTOK);
  EXPECT_FALSE(rt->HasDevice(1));
  EXPECT_EQ(rt->GetDefVersion(), after->GetStamps());
  net.device.Reset();
  AnswerGood();
  Pass();
  EXPECT_EQ(Scanned(), (std::vector<int>{3, 4, 2})) << "2 rebuilt (appended) keeps device 4's request";
  int32_t mode = -1;
  rt->DevGetScanMode(3, mode);
  EXPECT_EQ(mode, kScanOn);
}

/// The comm with the process's history recorder: each device run time
/// registers its history file, which asks for the device to be scanned.
class CommRTDevRecordedTest : public CommRTDevTest {
protected:
  CommRTDevRecordedTest() {
    // The recorder is installed before Start, as the device run times register with it when they
    // are made. Waiting for its first wait here keeps Start from taking that wait for the
    // scanner's.
    SetHistRecorder(recorder);
    EXPECT_TRUE(clock.manual.WaitForWaitsBegun(0)); // the recorder waits
  }
  ~CommRTDevRecordedTest() override {
    // rt belongs to the base class and would outlive recorder, so it is dropped here while the
    // recorder is still installed.
    rt.reset();
    SetHistRecorder({});
  }
  /// One pass: the scanner and the recorder each wait a second and are
  /// back in their waits afterwards.
  void PassAndRecorderTick() {
    const int64_t waits = clock.manual.WaitsBegun();
    clock.manual.Advance(1000);
    // One more than a plain pass needs: with 2 waits begun before, the count has to reach 4, one
    // new wait each for the scanner and the recorder.
    ASSERT_TRUE(clock.manual.WaitForWaitsBegun(waits + 1));
  }
  void Restamp(int32_t address) {
    RefHolder<DeviceDef> device = comm->GetDeviceHolder(comm->FindDeviceIndex(address));
    // Only the first stamp moves, which is enough for SyncDev to rebuild the device; the program
    // stamp that cords are matched against stays.
    device->SetStamps(DefStamps(device->GetStamps().First() + 1, devrttest::kProgramStamp));
    ASSERT_EQ(rt->SyncDev(*device).code, kRTOK);
  }

  RefHolder<HistRecorderRT> recorder{CreateHistRecorderRT()};
};

// A device rebuilt while recording takes over only the requests that still
// stand: its old history file's went with the file, another device's stays.
// Stopping the recorder then leaves no request of it behind.
TEST_F(CommRTDevRecordedTest, ARebuiltDeviceKeepsOnlyTheRequestsThatStillStand) {
  AddDevice(2, kScanAuto); // scanned for its history file alone
  AddDevice(3, kScanAuto); // and for device 4, which reads it
  RefHolder<DeviceDef> four = AddDevice(4);
  ReadsFrom(*four, "COM1", 3);
  AnswerGood();
  Start();
  recorder->Start(10, 0);
  PassAndRecorderTick();
  EXPECT_EQ(Scanned(), (std::vector<int>{2, 3, 4}));

  // Each rebuild appends the device, so the order 2, 3, 4 becomes 3, 4, 2 and then 4, 2, 3.
  Restamp(2);
  Restamp(3);
  net.device.Reset();
  AnswerGood();
  PassAndRecorderTick();
  EXPECT_EQ(Scanned(), (std::vector<int>{4, 2, 3})) << "the rebuilt devices are recorded";

  recorder->Stop();
  net.device.Reset();
  AnswerGood();
  PassAndRecorderTick();
  EXPECT_EQ(Scanned(), (std::vector<int>{4, 3})) << "2 had only the recorder's request";
}

TEST_F(CommRTDevTest, SourceMadeAfterItsReaderIsScanned) {
  RefHolder<DeviceDef> two = AddDevice(2);
  AddDevice(4, kScanAuto);
  // Device 2 is made first, when 4 has no run time yet, so its request has to take effect once 4
  // is made.
  ReadsFrom(*two, "COM1", 4);
  AnswerGood();
  Start();
  Pass();
  EXPECT_EQ(Scanned(), (std::vector<int>{2, 4}));
}

TEST_F(CommRTDevTest, SourcesOnAnotherCommMarkNothingHere) {
  AddDevice(2, kScanAuto);
  RefHolder<DeviceDef> four = AddDevice(4);
  ReadsFrom(*four, "COM2", 2);
  AnswerGood();
  Start();
  Pass();
  EXPECT_EQ(Scanned(), std::vector<int>{4});
}

TEST_F(CommRTDevTest, StampsAndTheirSum) {
  RefHolder<DeviceDef> device = AddDevice(3);
  Start();
  const DefStamps stamps = comm->GetStamps();
  const int64_t sum = rt->GetDefStamp();
  // Added as unsigned so that a sum past the 64-bit range wraps and is not undefined behaviour.
  EXPECT_EQ(static_cast<uint64_t>(sum), static_cast<uint64_t>(stamps.First()) +
                                             static_cast<uint64_t>(stamps.Second()) +
                                             static_cast<uint64_t>(devrttest::kProgramStamp));
  // The first argument must equal the current second stamp, otherwise nothing changes. With it
  // right, the second stamp rises by 5 and the sum with it.
  EXPECT_FALSE(rt->UpdateDefStamp(stamps.Second() + 1, 77));
  EXPECT_EQ(rt->GetDefStamp(), sum);
  EXPECT_EQ(rt->GetDefVersion(), stamps);
  EXPECT_TRUE(rt->UpdateDefStamp(stamps.Second(), stamps.Second() + 5));
  EXPECT_EQ(rt->GetDefStamp(), sum + 5);
}

TEST_F(CommRTDevTest, CommWithoutTransportAnswersTransportFailure) {
  AddDevice(3);
  Start(false);
  StatusResult set = rt->DevSetV(DeviceCord(3), 1.0f);
  EXPECT_EQ(set.code, kRTSendError);
  EXPECT_STREQ(set.text, "Comm(COM1) has no transport");
  EXPECT_EQ(rt->DevSetRegV(3, 40, 1).code, kRTSendError);
  EXPECT_EQ(rt->DevReset(3).code, kRTSendError);
  DevIdentInfo info;
  EXPECT_EQ(rt->CommScanIdent(3, info).code, kRTSendError);
  // The zero bytes would end a C string, so the length 5 is passed by hand: function 3, address 1,
  // one register.
  RefHolder<MBResult> result(rt->MBTransaction(3, reinterpret_cast<const uint8_t *>("\x03\x00\x01\x00\x01"), 5, 1, 0));
  EXPECT_NE(result->GetStatus(), 1);
  Pass();
  float v;
  FILETIME t;
  EXPECT_EQ(rt->DevGetV(DeviceCord(3), v, t).code, kRTBusy) << "reads need no transport";
}

TEST_F(CommRTDevTest, PortStampsRebuildTheTransport) {
  AddDevice(3);
  Start();
  RefHolder<CommDef> same = CommDefClone(*comm);
  rt->SyncComm(*same);
  EXPECT_EQ(transportsMade, 1);
  RefHolder<CommDef> moved = CommDefClone(*comm);
  moved->GetPortSettings()->GetSerial()->SetBaudRate(9600);
  ASSERT_TRUE(DefStamps::Differs(moved->GetStamps(), comm->GetStamps()));
  rt->SyncComm(*moved);
  EXPECT_EQ(transportsMade, 2);
}

TEST_F(CommRTDevTest, BlockedDeviceDuringAJob) {
  AddDevice(5);
  AddDevice(6);
  AnswerGood();
  Start();
  rt->SetBlockedAddress(5);
  Pass();
  EXPECT_EQ(Scanned(), std::vector<int>{6});
  const uint8_t page[] = {70, 6, 0, 1};
  net.device.Always(kSubProgramPage, qntest::Ack());
  RefHolder<MBResult> result(rt->MBTransaction(5, page, 4, 1, 0));
  EXPECT_EQ(result->GetStatus(), 1);
  rt->SetBlockedAddress(qnCommNet::kNoBlockedAddress);
}

// Gives the reader a remote-value block reading register 10 of device 7 on
// this comm with function 3, and one pushing the internal value "Out".
void ReadsRegisterAndInternalValue(DeviceDef &reader) {
  auto *reg = new RAVFncBlkDef("Polled");
  reg->Source.Transport = RemoteSource::kModbusRS485;
  std::strcpy(reg->Source.Comm, "COM1");
  reg->Source.DevAddr = 7;
  reg->Source.Register = 10;
  reg->Source.FuncCode = 3;
  reader.AddBlock(RefHolder<FncBlkDef>(reg));
  auto *pushed = new RAVFncBlkDef("Pushed");
  std::strcpy(pushed->Source.Comm, kInternalCommName);
  pushed->Source.Name = "Out";
  pushed->Source.FuncCode = 3;
  reader.AddBlock(RefHolder<FncBlkDef>(pushed));
  reader.SetStamps(DefStamps(0x11, devrttest::kProgramStamp));
}

TEST_F(CommRTDevTest, ScanningOnRegistersModbusAndPushSourcesAndOffWithdrawsThem) {
  serialtest::LogCapture log;
  // The internal value shows only in the log, so its pushes are counted by their lines: a fixed
  // beginning and the name Out at the end.
  auto pushLines = [&log] {
    int n = 0;
    for (const std::string &line : log.Texts(kLogRW, "BCScanMgr"))
      n += line.rfind("BCScan-GetV Err(Not Implemented Yet)(", 0) == 0 && line.ends_with(",Out)");
    return n;
  };
  RefHolder<DeviceDef> two = AddDevice(2, kScanAuto);
  ReadsRegisterAndInternalValue(*two);
  AnswerGood();
  net.device.Always(qntest::kFunctionKey + 3, qntest::Reply({3, 2, 0, 42}));
  Start();
  Pass();
  // In kScanAuto with nobody asking for it, device 2 is not scanned and its blocks register
  // nothing, so reading the point answers 100, unknown request.
  EXPECT_EQ(RequestsTo(7), 0);
  EXPECT_EQ(pushLines(), 0);
  const ModbusPointSpec polled = mbtest::Point(7, 3, 10);
  float value = 0;
  FILETIME time = 0;
  EXPECT_EQ(rt->MBScanGetValue(value, time, polled).code, 100);

  rt->DevSetScanMode(DeviceCord(2), kScanOn);
  Pass();
  EXPECT_EQ(RequestsTo(7), 1);
  EXPECT_EQ(pushLines(), 1);
  const StatusResult read = rt->MBScanGetValue(value, time, polled);
  EXPECT_EQ(read.code, kRTOK) << read.text;
  // The reply holds two data bytes, 0 and 42, read as 0 * 256 + 42.
  EXPECT_EQ(value, 42.0f);
  EXPECT_EQ(time, static_cast<FILETIME>(clock.UtcNow()));

  rt->DevSetScanMode(DeviceCord(2), kScanOff);
  Pass();
  EXPECT_EQ(RequestsTo(7), 1);
  EXPECT_EQ(pushLines(), 1);
  const StatusResult gone = rt->MBScanGetValue(value, time, polled);
  EXPECT_EQ(gone.code, 100);
  EXPECT_STREQ(gone.text, "Unknown Request");
}

TEST_F(CommRTDevTest, ModbusPointsOfOtherOwnersArePolledAndWritten) {
  const ModbusItemOwner block = reinterpret_cast<ModbusItemOwner>(0x40);
  // Registers count from 1 here and from 0 on the wire, so register 2 is sent as address 1 and
  // register 4 as address 3.
  const ModbusPointSpec reading = mbtest::Point(7, 4, 2);
  const ModbusPointSpec writing = mbtest::Point(7, 6, 4);
  net.device.Always(qntest::kFunctionKey + 4, qntest::Reply({4, 2, 0xFF, 0xFF}));
  net.device.Always(qntest::kFunctionKey + 6, qntest::Reply({6, 0, 3, 0, 12}));
  Start();
  uint8_t written = 9;
  FILETIME time = 0;
  // Code 100 because the point has not been added yet; neither a write nor its status works before
  // MBWriteAddItem.
  EXPECT_EQ(rt->MBWriteSetValue(12.0f, writing).code, 100);
  EXPECT_EQ(rt->MBWriteGetStatus(written, time, writing).code, 100);
  rt->MBScanAddItem(block, reading);
  rt->MBWriteAddItem(block, writing);
  EXPECT_EQ(rt->MBWriteSetValue(12.0f, writing).code, kRTOK);
  EXPECT_EQ(rt->MBWriteGetStatus(written, time, writing).code, kRTOK);
  // Accepted but not yet sent; starting from 9 shows that the call sets it.
  EXPECT_EQ(written, 0);
  Pass();
  float value = 0;
  EXPECT_EQ(rt->MBScanGetValue(value, time, reading).code, kRTOK);
  // The reply's 0xFFFF is read as a signed 16-bit number.
  EXPECT_EQ(value, -1.0f);
  EXPECT_EQ(rt->MBWriteGetStatus(written, time, writing).code, kRTOK);
  EXPECT_EQ(written, 1);
  std::vector<qntest::Bytes> sent;
  for (const qntest::SeenRequest &r : net.device.Requests())
    sent.push_back(r.pdu);
  // One pass does both, the poll before the write.
  EXPECT_EQ(sent, (std::vector<qntest::Bytes>{{4, 0, 1, 0, 1}, {6, 0, 3, 0, 12}}));
  rt->MBScanRemoveOwner(block);
  rt->MBWriteRemoveOwner(block);
  EXPECT_EQ(rt->MBScanGetValue(value, time, reading).code, 100);
  EXPECT_EQ(rt->MBWriteGetStatus(written, time, writing).code, 100);
}

// Written values are truncated towards zero; NaN and values beyond the 32-bit
// range are held to defined integers (UBSan checks the conversion).
TEST_F(CommRTDevTest, ModbusWriteValuesConvertWithoutUndefinedCasts) {
  const ModbusItemOwner block = reinterpret_cast<ModbusItemOwner>(0x44);
  const ModbusPointSpec writing = mbtest::Point(7, 6, 4);
  net.device.Always(qntest::kFunctionKey + 6, qntest::Reply({6, 0, 3, 0, 12}));
  Start();
  rt->MBWriteAddItem(block, writing);
  // The value becomes a 32-bit integer whose low 16 bits are sent: 12.9 gives 12, -1.5 gives -1 or
  // 0xFFFF, 1e20 is held at 0x7FFFFFFF and sends 0xFFFF, and -1e20 is held at 0x80000000 and sends
  // 0.
  const struct {
    float value;
    qntest::Bytes pdu;
  } cases[] = {
      {12.9f, {6, 0, 3, 0, 12}},
      {-1.5f, {6, 0, 3, 0xFF, 0xFF}},
      {std::nanf(""), {6, 0, 3, 0, 0}},
      {1e20f, {6, 0, 3, 0xFF, 0xFF}},
      {-1e20f, {6, 0, 3, 0, 0}},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(rt->MBWriteSetValue(c.value, writing).code, kRTOK);
    Pass();
    ASSERT_FALSE(net.device.Requests().empty());
    EXPECT_EQ(net.device.Requests().back().pdu, c.pdu) << c.value;
  }
  rt->MBWriteRemoveOwner(block);
}

} // namespace
