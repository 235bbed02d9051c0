/*
 * Tests the scan buffer on its own first, then a whole device run time that talks to a scripted
 * fake device while a hand-driven clock stands in for real time. In the fixture tests, Make builds
 * the definition and the run time, the fake is told how to answer, and passes of Scan move replies
 * into the values that reads return. What is checked is the returned code and text, the requests
 * the fake saw, and the calls recorded by the parent or the history recorder. Make has to come
 * before AnswerGood, because the scan reply is laid out from the current device definition.
 */
#include "runtime/DevRT.h"

#include "base/SmpLock.h"
#include "runtime/DevCommands.h"
#include "runtime/DevRTFixtures_test.h"
#include "runtime/DevScanBuffer.h"
#include "runtime/HistRecorder.h"
#include "runtime/HostedFixtures_test.h"
#include "project/QNPointDefList.h"
#include "runtime/RTClock.h"
#include "project/RTResultCodes.h"
#include "history/HistDeviceCord.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace {

using devrttest::BlockSpec;
using devrttest::IdentReply;
using devrttest::MakeDevice;
using devrttest::ScanReply;
using qntest::Timeout;

constexpr int64_t kDevRTStart = 133000000000000000; // a UTC FILETIME in 2022

// Gives the exact bit pattern, so that the failed value can be compared bit for bit and a Float32
// can be split into its two 16-bit register halves. Copying the bytes avoids reading a float
// through an integer pointer.
uint32_t FloatBits(float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  return bits;
}

TEST(RtDeviceScanBuffer, LayoutOfDigitalAnalogAndOverrideBlocks) {
  // Digital, analog, digital with override, analog with override, analog.
  RtDeviceScanBuffer buffer({{true, false}, {false, false}, {true, true}, {false, true}, {false, false}}, 7);
  // Digital and analog blocks are numbered separately: blocks 0 and 2 are digital 0 and 1, blocks
  // 1, 3 and 4 are analog 0, 1 and 2. Two digital bits and two override bits each take one whole
  // 32-bit word, hence 24 bytes in all with the override word at 20.
  EXPECT_EQ(buffer.DigitalCount(), 2);
  EXPECT_EQ(buffer.AnalogCount(), 3);
  EXPECT_EQ(buffer.DigitalBytes(), 4);
  EXPECT_EQ(buffer.OverrideCount(), 2);
  EXPECT_EQ(buffer.OverrideBytes(), 4);
  EXPECT_EQ(buffer.Size(), 4 + 4 + 12 + 4);
  EXPECT_EQ(buffer.OverrideOffset(), 20);
  EXPECT_EQ(buffer.Time(), 7);

  uint8_t *data = buffer.Data();
  // The bytes are written straight into the buffer, as a scan reply would be, so this part checks
  // reading against the documented layout and not merely against SetValue.
  data[4] = 0x02; // digital index 1: block 2
  const float a0 = 1.5f, a1 = -2.0f, a2 = 300.25f;
  std::memcpy(data + 8, &a0, 4);
  std::memcpy(data + 12, &a1, 4);
  std::memcpy(data + 16, &a2, 4);
  data[20] = 0x02; // override bit 1: block 3
  ASSERT_TRUE(buffer.IsValid());
  const float expected[] = {0.0f, 1.5f, 1.0f, -2.0f, 300.25f};
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(buffer.GetValue(i), expected[i]) << i;
  for (int position : {-1, 5})
    EXPECT_EQ(FloatBits(buffer.GetValue(position)), 0xFCF0BDC2u) << position;

  // The 0xEE filler shows which entries GetOverrides touches: blocks 2 and 3 get 0 and 1, the
  // blocks without override keep the filler.
  uint8_t flags[8];
  std::memset(flags, 0xEE, sizeof flags);
  buffer.GetOverrides(flags);
  const uint8_t expectedFlags[] = {0xEE, 0xEE, 0, 1, 0xEE};
  EXPECT_EQ(0, std::memcmp(flags, expectedFlags, sizeof expectedFlags));

  buffer.SetValue(0, 7.0f); // digital: any non-zero is on
  buffer.SetValue(4, 9.5f);
  // Block 2 is the first override block, so it owns bit 0; together with bit 1 set earlier the
  // byte becomes 0x03.
  buffer.SetOverride(2, true);
  buffer.SetOverride(1, true); // no override: nothing
  EXPECT_EQ(data[4], 0x03);
  EXPECT_EQ(buffer.GetValue(4), 9.5f);
  EXPECT_EQ(data[20], 0x03);

  buffer.MarkFailed(99);
  EXPECT_EQ(buffer.Status(), 15u);
  EXPECT_EQ(data[4], 0);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(FloatBits(reinterpret_cast<const float *>(data + 8)[i]), 0xFCF0BDC2u);
  EXPECT_EQ(data[20], 0x03) << "manual flags stay";
  EXPECT_EQ(buffer.Time(), 99);
  buffer.SetValue(4, 1.0f); // not valid: nothing
  EXPECT_EQ(FloatBits(reinterpret_cast<const float *>(data + 8)[2]), 0xFCF0BDC2u);
}

// Digital and override bits grow by whole words: 32 bits fit in 4 bytes, 33 need 8. The last case
// offers 300 digital blocks, of which 256 are taken, so it has 256 / 8 = 32 digital bytes and a
// size of 36.
TEST(RtDeviceScanBuffer, WordCountsAndTableLimit) {
  struct Case {
    int digital, analog, manual;
    int digitalBytes, overrideBytes, size;
  };
  for (const Case &c : {Case{0, 0, 0, 0, 0, 4}, Case{32, 1, 0, 4, 0, 12}, Case{33, 0, 33, 8, 8, 20},
                        Case{0, 256, 0, 0, 0, 4 + 1024}, Case{300, 0, 0, 32, 0, 36}}) {
    std::vector<RtDeviceScanBuffer::Block> blocks;
    for (int i = 0; i < c.digital; ++i)
      blocks.push_back({true, i < c.manual});
    for (int i = 0; i < c.analog; ++i)
      blocks.push_back({false, false});
    RtDeviceScanBuffer buffer(blocks, 0);
    EXPECT_EQ(buffer.DigitalBytes(), c.digitalBytes) << c.digital;
    EXPECT_EQ(buffer.OverrideBytes(), c.overrideBytes) << c.digital;
    EXPECT_EQ(buffer.Size(), c.size) << c.digital;
    EXPECT_LE(buffer.BlockCount(), RtDeviceScanBuffer::kMaxBlocks);
  }
}

// One device run time on the fake device and the manual clock.
class DevRTTest : public ::testing::Test {
protected:
  // The pause between transactions is static state of qnNet, shared by every test in the program.
  // It is zeroed so that the tests do not wait, and the destructor has to put the normal value
  // back.
  DevRTTest() : clock(true, kDevRTStart) { qnNet::SetTransactPause(0); }
  ~DevRTTest() override {
    // The run time goes first, while the parent, lock and device it was created with still exist.
    rt.reset();
    qnNet::SetTransactPause(qnNet::kTransactPauseMs);
  }

  // May be called again within a test for a fresh run time. The new one is created before reset
  // destroys the old one, so the parent can record calls of both; a test that counts calls
  // afterwards clears the parent after Make.
  void Make(int32_t mode, const std::vector<BlockSpec> &blocks = StandardBlocks(), int32_t model = 0) {
    device = MakeDevice(5, blocks, mode, model);
    Cord comm;
    comm.Set("Ctl", "COM1", 0, nullptr);
    rt.reset(CreateDevRT(*device, parent, comm, lock.get()));
  }
  // Temp is a Float32 and takes registers 40 and 41, Level is an Int16 at 42 with decimals index
  // 2, and Pump is digital at 44. Level and Pump allow manual override, Temp does not.
  static std::vector<BlockSpec> StandardBlocks() {
    return {{"Temp", false, 40, FncBlkDef::kValueFloat32},
            {"Level", false, 42, FncBlkDef::kValueInt16, 2, true},
            {"Pump", true, 44, FncBlkDef::kValueInt16, 0, true}};
  }
  // A cord to a block of device 5; a null name leaves it at the device, as the calls for manual
  // flags need.
  Cord BlockCord(const char *name) {
    Cord cord;
    cord.Set("Ctl", "COM1", 5, name);
    return cord;
  }
  // Sets the standing answers of a healthy device. A reply given later with Queue is used once
  // ahead of them, which is how a test makes a single request fail. The override reply is one
  // 32-bit word with bit 0 set, so the first override block is manual.
  void AnswerGood(float temp = 21.5f) {
    net.device.Always(kSubIdentScan, IdentReply());
    net.device.Always(kSubScan, ScanReply(*device, {{"Temp", temp}, {"Level", 12.34f}, {"Pump", 1}}));
    net.device.Always(kSubScanManualOverride, qntest::CmdReply('S', {0x01, 0, 0, 0}));
    net.device.Always(kSubSetValue, qntest::Ack());
  }
  StatusResult Get(const char *name, float &value) {
    FILETIME time = 0;
    return rt->GetV(BlockCord(name), value, time);
  }
  std::vector<int> Keys() { return net.device.Keys(); }

  // Members are destroyed in reverse order, so rt has to stay last: it is built from the device,
  // the parent and the lock above it.
  ManualRTClock clock;
  RefHolder<SmpLock> lock{CreateSmpLock()};
  qntest::FakeQnNet net;
  devrttest::RecordingParent parent;
  RefHolder<DeviceDef> device;
  std::unique_ptr<DevRT> rt;
};

// Model 19 is chosen so that a pass also asks for the manual flags after the values. With the
// fixture's default model a pass ends with the value scan, as the program stamp test relies on.
TEST_F(DevRTTest, ScannedDeviceServesValuesAndManualFlags) {
  Make(kScanOn, StandardBlocks(), 19);
  AnswerGood();
  EXPECT_EQ(parent.Count("AddScanRequests"), 1) << "mode ON goes on at creation";
  rt->Scan(net);
  EXPECT_EQ(Keys(), (std::vector<int>{kSubIdentScan, kSubScan, kSubScanManualOverride}));
  float v = 0;
  ASSERT_EQ(Get("Temp", v).code, kRTOK);
  EXPECT_EQ(v, 21.5f);
  ASSERT_EQ(Get("Pump", v).code, kRTOK);
  EXPECT_EQ(v, 1.0f);
  bool ok = false;
  rt->GetStatus(ok);
  EXPECT_TRUE(ok);

  // Only the blocks that allow manual override are filled in.
  uint8_t flags[256];
  std::memset(flags, 0xEE, sizeof flags);
  int32_t count = 0;
  ASSERT_EQ(rt->GetBlkAutoManV(BlockCord(nullptr), count, flags).code, kRTOK);
  EXPECT_EQ(count, 3);
  const int level = device->FindBlockIndex("Level"), pump = device->FindBlockIndex("Pump"),
            temp = device->FindBlockIndex("Temp");
  EXPECT_EQ(flags[temp], 0xEE);
  EXPECT_EQ(flags[level] + flags[pump], 1) << "one override bit set, for the first override block";

  // The second scan needs no identity check; a position equal to the block
  // count reads as the failed value.
  rt->Scan(net);
  // Three requests from the first pass plus two from the second: values and manual flags, without
  // the identity.
  EXPECT_EQ(Keys().size(), 5u);
  Cord past = BlockCord(nullptr);
  // The three blocks have indexes 0 to 2, so index 3 is one past the end. The read still answers
  // kRTOK, and its time is the start time because the clock has not moved.
  past.SetLevel(4);
  past.SetBlockIndex(3);
  FILETIME time = 0;
  ASSERT_EQ(rt->GetV(past, v, time).code, kRTOK);
  EXPECT_EQ(FloatBits(v), 0xFCF0BDC2u);
  EXPECT_EQ(static_cast<int64_t>(time), kDevRTStart);
}

TEST_F(DevRTTest, AutoDeviceIsScannedForTenSecondsAfterARead) {
  Make(kScanAuto);
  AnswerGood();
  rt->Scan(net);
  EXPECT_TRUE(Keys().empty()) << "AUTO without requests sends nothing";

  float v = 0;
  // This read fails but is also what switches scanning on: it counts as a request, the parent is
  // told, and the next pass fetches the data.
  StatusResult first = Get("Temp", v);
  EXPECT_EQ(first.code, kRTBusy);
  EXPECT_STREQ(first.text, "Device-data not available");
  EXPECT_EQ(parent.Count("AddScanRequests"), 1);
  rt->Scan(net);
  ASSERT_EQ(Get("Temp", v).code, kRTOK);
  EXPECT_EQ(v, 21.5f);

  clock.Advance(10000);
  rt->Scan(net); // 10 s have not passed more than 10 s
  EXPECT_EQ(parent.Count("RemoveScanRequests"), 0);
  const size_t sent = Keys().size();
  // The limit is exclusive: at exactly 10000 ms the device is still scanned, at 10001 ms the pass
  // turns scanning off and sends nothing.
  clock.Advance(1);
  rt->Scan(net);
  EXPECT_EQ(Keys().size(), sent) << "off: nothing sent";
  EXPECT_EQ(parent.Count("RemoveScanRequests"), 1);
  EXPECT_EQ(parent.Count("RemoveModbusItems"), 1);

  // The buffer was marked failed when scanning went off: after the next
  // identity check a failing scan leaves it invalid, and its time is the
  // moment scanning went off.
  net.device.Queue(kSubScan, Timeout());
  FILETIME time = 0;
  rt->GetV(BlockCord("Temp"), v, time); // on again
  // The clock moves in milliseconds and a FILETIME counts 100 ns ticks, so 10001 ms is 10001 *
  // 10000 ticks after the start.
  EXPECT_EQ(static_cast<int64_t>(time), kDevRTStart + 10001 * 10000);
  rt->Scan(net);
  StatusResult failed = Get("Temp", v);
  EXPECT_EQ(failed.code, kRTBusy);
  EXPECT_STREQ(failed.text, "Device data not available");
}

// A checked identity alone must not make the zeros of a new buffer readable. The wording tells the
// two states apart: a value read says "Device-data" before the identity check and "Device data"
// once it has passed but no scan has succeeded.
TEST_F(DevRTTest, NothingIsServedBeforeTheFirstGoodScan) {
  Make(kScanOn);
  AnswerGood();
  net.device.Queue(kSubScan, Timeout());
  rt->Scan(net); // identity checked, the scan fails once
  float v = 0;
  StatusResult result = Get("Temp", v);
  EXPECT_EQ(result.code, kRTBusy);
  EXPECT_STREQ(result.text, "Device data not available");
  uint16_t reg = 0;
  EXPECT_EQ(rt->GetRegV(42, reg).code, kRTBusy);
}

TEST_F(DevRTTest, SecondRequestExtendsToTenSecondsFromIt) {
  Make(kScanAuto);
  rt->RequestScan();
  clock.Advance(7000);
  rt->RequestScan();
  clock.Advance(10000); // 17 s
  bool ok;
  // GetStatus is enough to let an expired request lapse; no Scan is called in this test. The
  // second request at 7 s moves the end to 17 s, which is still inside, and 1 ms later scanning
  // goes off. The parent hears of one start only, since the second request found scanning already
  // on.
  rt->GetStatus(ok);
  EXPECT_EQ(parent.Count("RemoveScanRequests"), 0);
  clock.Advance(1);
  rt->GetStatus(ok);
  EXPECT_EQ(parent.Count("RemoveScanRequests"), 1);
  EXPECT_EQ(parent.Count("AddScanRequests"), 1);
}

// Two failed scans in a row are tolerated and reads go on serving the old values; the third
// suspends the device. The failures fall at 1, 2 and 3 s, so the 60 s run from the third one: at
// 63 s nothing is sent, 1 ms later scanning resumes.
TEST_F(DevRTTest, ThreeFailuresSuspendForSixtySeconds) {
  Make(kScanOn);
  AnswerGood();
  rt->Scan(net);
  float v = 0;
  for (int failure = 1; failure <= 3; ++failure) {
    net.device.Queue(kSubScan, Timeout());
    clock.Advance(1000);
    rt->Scan(net);
    if (failure < 3) {
      ASSERT_EQ(Get("Temp", v).code, kRTOK) << "the last good values stay until the third failure";
      EXPECT_EQ(v, 21.5f);
    }
  }
  StatusResult suspended = Get("Temp", v);
  EXPECT_EQ(suspended.code, kRTJobRunning);
  EXPECT_STREQ(suspended.text, "Device encountered many errors, scanning is suspended for 60 seconds");
  bool ok = true;
  rt->GetStatus(ok);
  EXPECT_FALSE(ok);

  const size_t sent = Keys().size();
  clock.Advance(60000);
  rt->Scan(net);
  EXPECT_EQ(Keys().size(), sent) << "60 s after the last failure: still suspended";
  clock.Advance(1);
  rt->Scan(net);
  ASSERT_GT(Keys().size(), sent);
  EXPECT_EQ(Keys()[sent], kSubIdentScan) << "the identity is checked again";
  ASSERT_EQ(Get("Temp", v).code, kRTOK);
}

TEST_F(DevRTTest, OtherProgramStampIsOutOfSyncWithoutValueTraffic) {
  Make(kScanOn);
  AnswerGood();
  net.device.Always(kSubIdentScan, IdentReply(devrttest::kProgramStamp + 1));
  // One mismatch is final: the second and third pass send nothing at all, not even another
  // identity check.
  for (int pass = 0; pass < 3; ++pass)
    rt->Scan(net);
  EXPECT_EQ(Keys(), std::vector<int>{kSubIdentScan});
  float v = 0;
  StatusResult result = Get("Temp", v);
  EXPECT_EQ(result.code, kRTDeviceOutOfSync);
  EXPECT_STREQ(result.text, "Device out of sync");
  int32_t count;
  uint8_t flags[256];
  EXPECT_EQ(rt->GetBlkAutoManV(BlockCord(nullptr), count, flags).code, kRTDeviceOutOfSync);

  // The fake still answers with the foreign stamp, so a value scan as the last request shows that
  // ResetErrors lets the next pass go on without asking for the identity.
  rt->ResetErrors(); // an upload of the definition's program
  rt->Scan(net);
  EXPECT_EQ(Keys().back(), kSubScan);
}

// A failed send concerns the line and not one device, so the parent is asked to suspend everything
// at the first such failure. Both places are covered: the identity check and, after a good pass,
// the value scan.
TEST_F(DevRTTest, SendFailureSuspendsTheWholeComm) {
  Make(kScanOn);
  net.device.Always(kSubIdentScan, qntest::Failure(4, "COMM Send failed"));
  rt->Scan(net);
  EXPECT_EQ(parent.Count("SuspendAll"), 1);

  Make(kScanOn);
  // Cleared after Make, so that the count below starts from nothing for the new run time.
  parent.Clear();
  net.device.Reset();
  AnswerGood();
  rt->Scan(net);
  net.device.Queue(kSubScan, qntest::Failure(4, "COMM Send failed"));
  rt->Scan(net);
  EXPECT_EQ(parent.Count("SuspendAll"), 1);
}

TEST_F(DevRTTest, ReadFailuresComeInOrder) {
  float v = 0;
  int32_t count = 0;
  uint8_t flags[256];
  struct Case {
    const char *state;
    int32_t getCode;
    const char *getText;
    int32_t autoManCode;
    const char *autoManText;
  };
  // The same state gives different codes to the two calls, and partly different texts, so each
  // pair is spelled out. Callers may tell the states apart by them.
  const Case cases[] = {
      {"unchecked", kRTBusy, "Device-data not available", kRTBusy, "Device data not available"},
      {"off", kRTJobRunning, "Device scan mode is set to OFF, scanning is prohibited", kRTAddressError,
       "Device scan mode is set to OFF, scanning is prohibited"},
      {"suspended", kRTJobRunning, "Device encountered many errors, scanning is suspended for 60 seconds",
       kRTDeviceError, "Device comm error"},
  };
  for (const Case &c : cases) {
    Make(kScanOn);
    net.device.Reset();
    AnswerGood();
    const std::string state = c.state;
    // The other two states start from a good scan, so the failure comes from the state itself and
    // not from missing data.
    if (state != "unchecked")
      rt->Scan(net);
    if (state == "off")
      rt->SetScanMode(kScanOff);
    if (state == "suspended")
      rt->SuspendScans();
    StatusResult get = Get("Temp", v);
    EXPECT_EQ(get.code, c.getCode) << c.state;
    EXPECT_STREQ(get.text, c.getText) << c.state;
    StatusResult autoMan = rt->GetBlkAutoManV(BlockCord(nullptr), count, flags);
    EXPECT_EQ(autoMan.code, c.autoManCode) << c.state;
    EXPECT_STREQ(autoMan.text, c.autoManText) << c.state;
  }

  Make(kScanOn);
  // No scan has run here, yet the answer names the block instead of saying busy: the block lookup
  // comes before the check of the device's state.
  StatusResult unknown = Get("Nothing", v);
  EXPECT_EQ(unknown.code, kRTNoDevice);
  EXPECT_STREQ(unknown.text, "Blk(Nothing) Not Found");
}

TEST_F(DevRTTest, WritesCheckTheBlockFirst) {
  Make(kScanOn);
  AnswerGood();
  rt->Scan(net);
  struct Case {
    Cord cord;
    const char *text;
  };
  Cord comm;
  comm.Set("Ctl", "COM1", 0, nullptr);
  // The cord starts with a valid name, but the index set afterwards takes over: the expected text
  // names Blk(3), one past the last of the three blocks.
  Cord farIndex = BlockCord("Temp");
  farIndex.SetBlockIndex(3);
  const Case cases[] = {{comm, "Cord(Ctl.COM1) doesn't specifiy a Block node"},
                        {BlockCord("Nothing"), "Blk(Nothing) Not Found"},
                        {farIndex, "Cord(Ctl.COM1.DevAddr(5).Blk(3)) Block ix(3) not found"}};
  const size_t sent = Keys().size();
  for (const Case &c : cases) {
    StatusResult set = rt->SetV(net, c.cord, 1.0f);
    EXPECT_EQ(set.code, kRTAddressError) << c.text;
    EXPECT_STREQ(set.text, c.text);
    EXPECT_STREQ(rt->WriteManOverride(net, c.cord, true).text, c.text);
  }
  // Both kinds of write were turned away for all three cords before a request went out.
  EXPECT_EQ(Keys().size(), sent);

  // The accepted value is readable without another scan, because a successful write also updates
  // the buffer.
  ASSERT_EQ(rt->SetV(net, BlockCord("Temp"), 30.0f).code, kRTOK);
  float v = 0;
  ASSERT_EQ(Get("Temp", v).code, kRTOK);
  EXPECT_EQ(v, 30.0f);
  net.device.Queue(kSubSetValue, Timeout());
  StatusResult failed = rt->SetV(net, BlockCord("Temp"), 40.0f);
  EXPECT_EQ(failed.code, kRTDeviceError);
  EXPECT_NE(std::string(failed.text).find("timeout"), std::string::npos) << failed.text;
  ASSERT_EQ(Get("Temp", v).code, kRTOK);
  EXPECT_EQ(v, 30.0f) << "a failed write leaves the buffer";
}

TEST_F(DevRTTest, RegistersOfInt16AndFloat32Blocks) {
  std::vector<BlockSpec> blocks = StandardBlocks();
  blocks.push_back({"Other", false, 50, FncBlkDef::kValueFloat32});
  blocks.push_back({"Locked", false, 60, FncBlkDef::kValueInt16, 0, false, true});
  Make(kScanOn, blocks);
  AnswerGood(21.5f);
  rt->Scan(net);

  uint16_t reg = 0;
  ASSERT_EQ(rt->GetRegV(42, reg).code, kRTOK);
  EXPECT_EQ(reg, 1234) << "12.34 at decimals index 2 (scale 100)";
  // 21.5f is 0x41AC0000, so the first register holds the low half 0x0000 and the next one the high
  // half 0x41AC.
  const uint32_t bits = FloatBits(21.5f);
  ASSERT_EQ(rt->GetRegV(40, reg).code, kRTOK);
  EXPECT_EQ(reg, bits & 0xFFFF);
  ASSERT_EQ(rt->GetRegV(41, reg).code, kRTOK);
  EXPECT_EQ(reg, bits >> 16);
  StatusResult none = rt->GetRegV(43, reg);
  EXPECT_EQ(none.code, kRTAddressError);
  EXPECT_STREQ(none.text, "No block with Reg No.(43) found");

  // Halves of two Float32 blocks written interleaved: each value whole.
  const uint32_t a = FloatBits(123.25f), b = FloatBits(-7.5f);
  const size_t before = Keys().size();
  ASSERT_EQ(rt->SetRegV(net, 40, static_cast<uint16_t>(a)).code, kRTOK);
  ASSERT_EQ(rt->SetRegV(net, 50, static_cast<uint16_t>(b)).code, kRTOK);
  EXPECT_EQ(Keys().size(), before) << "a low half sends nothing";
  ASSERT_EQ(rt->SetRegV(net, 41, static_cast<uint16_t>(a >> 16)).code, kRTOK);
  ASSERT_EQ(rt->SetRegV(net, 51, static_cast<uint16_t>(b >> 16)).code, kRTOK);
  std::vector<qntest::SeenRequest> seen = net.device.Requests();
  ASSERT_EQ(seen.size(), before + 2);
  // Byte 2 of the request carries the block's position in the device.
  EXPECT_EQ(seen[before].pdu[2], device->FindBlockIndex("Temp"));
  EXPECT_EQ(devrttest::SetValueOf(seen[before]), 123.25f);
  EXPECT_EQ(seen[before + 1].pdu[2], device->FindBlockIndex("Other"));
  EXPECT_EQ(devrttest::SetValueOf(seen[before + 1]), -7.5f);

  // Int16: the signed register scaled back; read only on com1: accepted, not sent.
  ASSERT_EQ(rt->SetRegV(net, 42, static_cast<uint16_t>(-250)).code, kRTOK);
  // -250 travels as the unsigned register 65286; it has to be read as signed before dividing by
  // the scale of 100, which gives -2.5.
  EXPECT_FLOAT_EQ(devrttest::SetValueOf(net.device.Requests().back()), -2.5f);
  const size_t sent = Keys().size();
  EXPECT_EQ(rt->SetRegV(net, 60, 7).code, kRTOK);
  EXPECT_EQ(Keys().size(), sent);
}

// A device's reply is outside input: a NaN in an Int16 block reads as 0
// through its register, infinities as the ends of the register's range.
TEST_F(DevRTTest, Int16RegistersOfNaNAndInfiniteValues) {
  Make(kScanOn);
  AnswerGood();
  struct Case {
    float level;
    int16_t expected;
  };
  // Converting a NaN or an out-of-range float to an integer is undefined in C++, so these values
  // have to be handled before the conversion. The last case shows that ordinary negatives still
  // scale: -12.34 becomes -1234.
  const Case cases[] = {{std::numeric_limits<float>::quiet_NaN(), 0},
                        {std::numeric_limits<float>::infinity(), 32767},
                        {-std::numeric_limits<float>::infinity(), -32768},
                        {-12.34f, -1234}};
  for (const Case &c : cases) {
    net.device.Always(kSubScan, ScanReply(*device, {{"Temp", 21.5f}, {"Level", c.level}, {"Pump", 1}}));
    rt->Scan(net);
    // Starts at 1 so that the expected 0 for NaN must have been written by the call.
    uint16_t reg = 1;
    ASSERT_EQ(rt->GetRegV(42, reg).code, kRTOK) << c.level;
    EXPECT_EQ(static_cast<int16_t>(reg), c.expected) << c.level;
  }
}

// One block more than the buffer's tables hold. The device is refused as a whole: the pass sends
// nothing and reads give the reason, where the buffer alone would just drop the last block.
TEST_F(DevRTTest, DeviceBeyondTheTablesIsRefused) {
  std::vector<BlockSpec> blocks;
  for (int i = 0; i < RtDeviceScanBuffer::kMaxBlocks + 1; ++i)
    blocks.push_back({"B" + std::to_string(i), i % 2 == 0});
  Make(kScanOn, blocks);
  AnswerGood();
  rt->Scan(net);
  EXPECT_TRUE(Keys().empty());
  float v = 0;
  StatusResult result = Get("B1", v);
  EXPECT_EQ(result.code, kRTAddressError);
  EXPECT_STREQ(result.text, "Device(Dev(05)) has 257 function blocks; at most 256 can be scanned");
}

TEST_F(DevRTTest, HistoryFileFollowsTheDevice) {
  CreateHistRecorder();
  // The recorder has to run before Make, because creating the run time is what registers the
  // device's file and its three points. Destroying the run time removes the file, after which the
  // address reads 0.
  GetHistRecorder()->Start(10, 1);
  HistDeviceCord key;
  key.Set("Ctl", "COM1", 5);
  Make(kScanOn);
  EXPECT_EQ(GetHistRecorder()->GetDevFileAddress(key), 5);
  EXPECT_EQ(GetHistRecorder()->GetPointCount(), 3);
  rt.reset();
  EXPECT_EQ(GetHistRecorder()->GetDevFileAddress(key), 0);
  ReleaseHistRecorder();
}

TEST_F(DevRTTest, HistoryFileIsClosedWheneverRecordingStops) {
  hostedfixtures::RecorderScope scope;
  hostedfixtures::LoggingRecorder *recorder = scope.recorder;
  recorder->logFiles = true;
  Make(kScanOn);
  AnswerGood();
  // Kept in a map because the expected log line needs the value of whichever block the definition
  // puts at index 0. The log shows it cut to an integer, for example 21 for 21.5.
  const std::map<std::string, float> values = {{"Temp", 21.5f}, {"Level", 12.34f}, {"Pump", 1}};
  net.device.Always(kSubScan, ScanReply(*device, values));
  EXPECT_EQ(recorder->Take(), std::vector<std::string>{"AddDevFile(5, 3, 5)"});
  rt->Scan(net);
  // The recorder logs the value of block 0.
  const std::string data =
      "AddData(" + std::to_string(static_cast<int>(values.at(device->GetBlock(0)->GetName()))) + ")";
  EXPECT_EQ(recorder->Take(), std::vector<std::string>{data});

  struct Step {
    const char *what;
    std::function<void()> act;
    std::vector<std::string> log;
  };
  // The steps run in order on one run time, and each starts from the state the one before left.
  // CloseFile is expected once per stop of recording: repeated scans while out of step or
  // suspended log nothing more.
  const std::vector<Step> steps = {
      {"identity of another program",
       [&] {
         // The identity was already accepted by the first pass; clearing the suspension makes the
         // next pass check it again, so the queued foreign stamp is actually used.
         rt->ClearSuspension();
         net.device.Queue(kSubIdentScan, IdentReply(devrttest::kProgramStamp + 1));
         rt->Scan(net);
       },
       {"CloseFile"}},
      {"closed already", [&] { rt->Scan(net); }, {}},
      {"in step again", [&] { rt->ResetErrors(), rt->Scan(net); }, {data}},
      {"suspended", [&] { rt->SuspendScans(); }, {"CloseFile"}},
      {"scan while suspended", [&] { rt->Scan(net); }, {}},
      {"scanning goes off", [&] { rt->ResetErrors(), rt->Scan(net), rt->SetScanMode(kScanOff); }, {data, "CloseFile"}},
      {"destroyed", [&] { rt.reset(); }, {"RemoveDevFile(5)"}},
  };
  for (const Step &step : steps) {
    step.act();
    EXPECT_EQ(recorder->Take(), step.log) << step.what;
  }
}

TEST_F(DevRTTest, ScanRequestsOfOwnersAndModes) {
  Make(kScanAuto);
  int a = 0, b = 0;
  // Owners are told apart by address only, and a repeated request of the same owner counts once.
  // The parent hears only of the change between no scanning and scanning, so removing one of two
  // owners is silent.
  rt->AddScanRequest(&a);
  rt->AddScanRequest(&a);
  rt->AddScanRequest(&b);
  EXPECT_EQ(rt->GetScanRequests().owners.size(), 2u);
  EXPECT_EQ(parent.Count("AddScanRequests"), 1);
  rt->RemoveScanRequest(&a);
  EXPECT_EQ(parent.Count("RemoveScanRequests"), 0);
  rt->SetScanMode(kScanOff);
  EXPECT_EQ(parent.Count("RemoveScanRequests"), 1);
  // The remaining owner's request outlives the OFF mode, so going back to AUTO starts scanning
  // again without a new request. Replacing the requests by an empty set then stops it and leaves
  // the mode as it is.
  rt->SetScanMode(kScanAuto);
  EXPECT_EQ(parent.Count("AddScanRequests"), 2);
  ScanRequests none;
  rt->SetScanRequests(none);
  EXPECT_EQ(parent.Count("RemoveScanRequests"), 2);
  EXPECT_EQ(rt->GetScanMode(), kScanAuto);
}

} // namespace
