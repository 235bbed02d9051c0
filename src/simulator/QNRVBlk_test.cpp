// The remote value blocks over a recording comm table: how each block finds
// its target (block reference or Modbus point), the time-out and its
// default, the source's time stamps and the wait for fresh data, and when
// a write block writes.
#include "simulator/QNRVBlk.h"

#include "blocks/AVFncBlkDef.h"
#include "blocks/RVFncBlkDef.h"
#include "blocks/WRVFncBlkDef.h"
#include "net/NetTestLog.h"
#include "project/COMMPortDef.h"
#include "project/CommDef.h"
#include "project/DeviceModels.h"
#include "runtime/CommRTFixtures_test.h"
#include "simulator/SimFixtures_test.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace qnrvtests {

constexpr int64_t kSecond = 10000000;

/// A comm table that records the calls and answers as the test sets.
class RecordingRTdata final : public commrttest::NullRTdata {
public:
  StatusResult DevGetV(float &value, FILETIME &time, const Cord &block) override {
    calls.push_back(std::string("DevGetV ") + block.GetCommName());
    value = sourceValue;
    time = sourceTime;
    return readResult;
  }
  StatusResult DevSetV(float value, const Cord &block) override {
    calls.push_back(std::string("DevSetV ") + block.GetCommName());
    writes.push_back(value);
    return writeResult;
  }
  void MBScanAddItem(ModbusItemOwner owner, const ModbusPointSpec &point) override {
    calls.push_back("MBScanAddItem");
    owners.push_back(owner);
    items.push_back(point);
  }
  void MBScanRemoveOwner(ModbusItemOwner owner, ModbusPointSpec) override {
    calls.push_back("MBScanRemoveOwner");
    owners.push_back(owner);
  }
  void MBWriteAddItem(ModbusItemOwner owner, const ModbusPointSpec &point) override {
    calls.push_back("MBWriteAddItem");
    owners.push_back(owner);
    items.push_back(point);
  }
  void MBWriteRemoveOwner(ModbusItemOwner owner, ModbusPointSpec) override {
    calls.push_back("MBWriteRemoveOwner");
    owners.push_back(owner);
  }
  StatusResult MBScanGetValue(float &value, FILETIME &time, const ModbusPointSpec &) override {
    calls.push_back("MBScanGetValue");
    value = sourceValue;
    time = sourceTime;
    return readResult;
  }
  StatusResult MBWriteSetValue(float value, const ModbusPointSpec &) override {
    calls.push_back("MBWriteSetValue");
    writes.push_back(value);
    return writeResult;
  }
  StatusResult MBWriteGetStatus(uint8_t &written, FILETIME &time, const ModbusPointSpec &) override {
    calls.push_back("MBWriteGetStatus");
    written = writtenFlag;
    time = writtenTime;
    return StatusResult(0, "");
  }

  float sourceValue = 0;
  FILETIME sourceTime = 0;
  StatusResult readResult{0, ""};
  StatusResult writeResult{0, ""};
  uint8_t writtenFlag = 0;
  FILETIME writtenTime = 0;
  std::vector<std::string> calls;
  std::vector<ModbusItemOwner> owners;
  std::vector<ModbusPointSpec> items;
  std::vector<float> writes;
};

/// The source or target of a remote block.
struct Source {
  int32_t transport = 0;
  const char *comm = "InternalComm";
  int32_t address = 248;
  const char *block = "Temp";
  int32_t funcCode = 0;
  int32_t reg = 0;
  uint8_t drop = 0;
};

void Fill(RemoteSource &r, const Source &s) {
  r.Transport = s.transport;
  std::snprintf(r.Comm, sizeof r.Comm, "%s", s.comm);
  r.DevAddr = s.address;
  r.Name = s.block;
  r.FuncCode = s.funcCode;
  r.Register = s.reg;
  r.DropScanOnError = s.drop;
}

/// A read block "X" (analog, or digital) with a time-out (value, unit) and
/// a default, beside the AVs "In", "Def" and "TO".
RVFncBlkDef *Reader(const Source &s, bool digital = false, BlkTimeInput timeOut = {nullptr, false, 10, 2},
                    BlkInput fallback = BlkInput::Constant(5)) {
  RVFncBlkDef *rv = digital ? static_cast<RVFncBlkDef *>(new RDVFncBlkDef("X")) : new RAVFncBlkDef("X");
  Fill(rv->Source, s);
  rv->TimeOut = timeOut;
  rv->Default = fallback;
  return rv;
}

/// A write block "X" fed from "In", with "Scan On" from "On", threshold and
/// rate (seconds) constants.
WRVFncBlkDef *Writer(const Source &s, bool digital = false, double threshold = 0.5, double rate = 0) {
  WRVFncBlkDef *wv = digital ? static_cast<WRVFncBlkDef *>(new WDVFncBlkDef("X")) : new WAVFncBlkDef("X");
  Fill(wv->Source, s);
  wv->Input = BlkInput("In", true, 0);
  wv->ScanOn = BlkInput("On", true, 0);
  wv->Threshold = BlkInput::Constant(threshold);
  wv->Rate = BlkTimeInput(nullptr, false, rate, BlkTimeInput::kSeconds);
  return wv;
}

/// A device (model) with the remote block and the AV sources; the block
/// objects over one value array and the comm table.
class RemoteRig {
public:
  RemoteRig(FncBlkDef *remote, int32_t model = 0, int32_t formatIndex = 0)
      : clock_(true, simtest::kStartUtc) {
    device_ = CreateDeviceDef(model, "Dev", 1, 0);
    while (device_->BlockCount(63) > 0)
      device_->RemoveBlock(0);
    remote->Format.SetFormatIndex(formatIndex);
    device_->AddBlock(RefHolder<FncBlkDef>(remote));
    for (const char *name : {"In", "On", "Def", "TO"})
      device_->AddBlock(RefHolder<FncBlkDef>(new AVFncBlkDef(name)));
    values_.assign(static_cast<size_t>(device_->BlockCount(63)), kSimNoValue);
    Make();
  }
  void Make() {
    const int32_t index = device_->FindBlockIndex("X");
    RefHolder<FncBlkDef> def = device_->GetBlock(index);
    const int32_t code = def->GetType();
    block_.reset(code == kBlkRAV || code == kBlkRDV ? CreateQNRVBlk(*device_, index, &data)
                                                    : CreateQNWRVBlk(*device_, index, &data));
  }
  void Set(const char *name, float value) { values_.at(static_cast<size_t>(device_->FindBlockIndex(name))) = value; }
  float X() { return values_.at(static_cast<size_t>(device_->FindBlockIndex("X"))); }
  bool Pass(int64_t ms) {
    clock_.Advance(ms);
    return block_->Execute(values_);
  }
  FILETIME Now() { return static_cast<FILETIME>(clock_.UtcNow()); }
  SimBlkImpl &Block() { return *block_; }
  QNRVBlkImpl &Read() { return dynamic_cast<QNRVBlkImpl &>(*block_); }
  QNWRVblkImpl &Write() { return dynamic_cast<QNWRVblkImpl &>(*block_); }
  void Drop() { block_.reset(); }

  RecordingRTdata data;

private:
  ManualRTClock clock_;
  RefHolder<DeviceDef> device_;
  std::unique_ptr<SimBlkImpl> block_;
  std::vector<float> values_;
};

// --- finding the target --------------------------------------------------------

TEST(QNRVBlk, TheControllersOwnChannelAndThePCHostedDeviceGoByBlockReference) {
  struct Case {
    const char *what;
    Source source;
    int32_t model;
  };
  const Case cases[] = {
      {"InternalComm", Source{0, "InternalComm", 248, "Temp"}, 0},
      {"a PC-hosted device's source on another comm", Source{0, "Bus", 3, "Flow"}, kModelNetDevPC},
  };
  for (const Case &c : cases) {
    for (bool writer : {false, true}) {
      RemoteRig rig(writer ? static_cast<FncBlkDef *>(Writer(c.source)) : Reader(c.source), c.model);
      auto &block = dynamic_cast<RemoteSimBlkBase &>(rig.Block());
      ASSERT_TRUE(block.IsResolved()) << c.what;
      EXPECT_TRUE(block.IsSameController());
      EXPECT_STREQ(block.Target().GetCommName(), c.source.comm);
      EXPECT_EQ(block.Target().GetDevAddr(), c.source.address);
      EXPECT_STREQ(block.Target().GetBlockName(), c.source.block);
      EXPECT_EQ(block.Target().GetBlockIndex(), -1);
      EXPECT_EQ(block.Target().GetLevel(), 4);
      EXPECT_EQ(block.Target().DeviceStamps().Second(), -1);
      EXPECT_TRUE(rig.data.items.empty()) << c.what;
    }
  }
}

TEST(QNRVBlk, ABlockOfAnotherDeviceOfTheCommIsFoundByAddressAndName) {
  RefHolder<CommDef> comm = CreateCommDef(kPortSimulated, false, "Bus");
  RefHolder<DeviceDef> source = CreateDeviceDef(kModelRerov5A, "Src", 3, 0);
  source->AddBlock(RefHolder<FncBlkDef>(new AVFncBlkDef("Flow")));
  comm->InsertDevice(source, -1);
  RefHolder<DeviceDef> reader = CreateDeviceDef(kModelRerov5A, "Reader", 4, 0);
  reader->AddBlock(RefHolder<FncBlkDef>(Reader(Source{0, "Bus", 3, "Flow"})));
  reader->AddBlock(RefHolder<FncBlkDef>(Reader(Source{0, "Bus", 3, "Nope"})));
  reader->GetBlock(reader->FindBlockIndex("X"))->Name = "Good";
  RefHolder<FncBlkDef> bad = reader->GetBlock(reader->FindBlockIndex("X"));
  bad->Name = "Bad";
  comm->InsertDevice(reader, -1);

  commrttest::NullRTdata none;
  std::unique_ptr<SimBlkImpl> good(CreateQNRVBlk(*reader, reader->FindBlockIndex("Good"), &none));
  auto &found = dynamic_cast<QNRVBlkImpl &>(*good);
  ASSERT_TRUE(found.IsResolved());
  Cord expected;
  source->GetBlockCord(expected, source->FindBlockIndex("Flow"));
  EXPECT_STREQ(found.Target().GetCommName(), expected.GetCommName());
  EXPECT_EQ(found.Target().GetDevAddr(), 3);
  EXPECT_EQ(found.Target().GetBlockIndex(), expected.GetBlockIndex());
  EXPECT_STREQ(found.Label(), "QN-NetParam(Bus,Dev(3),Flow)");

  // A missing block leaves the block inert: it asks nothing and its entry
  // keeps its value.
  RecordingRTdata data;
  std::unique_ptr<SimBlkImpl> inert(CreateQNRVBlk(*reader, reader->FindBlockIndex("Bad"), &data));
  EXPECT_FALSE(dynamic_cast<QNRVBlkImpl &>(*inert).IsResolved());
  std::vector<float> values(static_cast<size_t>(reader->BlockCount(63)), 3.0f);
  EXPECT_FALSE(inert->Execute(values));
  EXPECT_TRUE(data.calls.empty());
  EXPECT_EQ(values[static_cast<size_t>(reader->FindBlockIndex("Bad"))], 3.0f);
}

TEST(QNRVBlk, ModbusSourcesAreItemsOfTheirCommWithTheFunctionCodeByType) {
  struct Case {
    const char *what;
    bool writer;
    bool digital;
    int32_t storedCode;
    int32_t expectCode;
    const char *label;
  };
  const Case cases[] = {
      {"analog read, code 0", false, false, 0, 3, "MB-NetParam(Bus,Dev(3),MBFnuc(0) Reg(40))"},
      {"digital read, code 0", false, true, 0, 2, "MB-NetParam(Bus,Dev(3),MBFnuc(0) Reg(40))"},
      {"read, stored code 4", false, false, 4, 4, "MB-NetParam(Bus,Dev(3),MBFnuc(4) Reg(40))"},
      {"digital read, stored code 1", false, true, 1, 1, "MB-NetParam(Bus,Dev(3),MBFnuc(1) Reg(40))"},
      {"analog write", true, false, 3, 6, "MB-WRV Bus.(3).(40)"},
      {"digital write", true, true, 0, 5, "MB-WRV Bus.(3).(40)"},
  };
  for (const Case &c : cases) {
    const Source s{1, "Bus", 3, "", c.storedCode, 40, 1};
    RemoteRig rig(c.writer ? static_cast<FncBlkDef *>(Writer(s, c.digital)) : Reader(s, c.digital), 0, 2);
    ASSERT_EQ(rig.data.items.size(), 1u) << c.what;
    const ModbusPointSpec &item = rig.data.items[0];
    EXPECT_EQ(item.functionCode, c.expectCode) << c.what;
    EXPECT_EQ(item.deviceAddress, 3);
    EXPECT_EQ(item.registerNumber, 40);
    EXPECT_EQ(item.scaleIndex, 2);
    EXPECT_STREQ(item.commName, "Bus");
    EXPECT_EQ(item.stopOnCommError, c.writer ? 0 : 1) << c.what;
    const void *self = &rig.Block();
    EXPECT_EQ(rig.data.owners[0], self);
    const std::string label = c.writer ? rig.Write().Label() : rig.Read().Label();
    EXPECT_EQ(label, c.label) << c.what;
    rig.Drop();
    ASSERT_EQ(rig.data.calls.size(), 2u);
    EXPECT_EQ(rig.data.calls[0], c.writer ? "MBWriteAddItem" : "MBScanAddItem");
    EXPECT_EQ(rig.data.calls[1], c.writer ? "MBWriteRemoveOwner" : "MBScanRemoveOwner");
    EXPECT_EQ(rig.data.owners[1], self);
  }
  EXPECT_EQ(RemoteSourceText(7, "Bus", 3, "B", 2, 9), "UDEF-NetParam(Bus,Dev(3))");
}

// --- the read block ------------------------------------------------------------

TEST(QNRVBlk, TimeOutsInSecondsAreLimited) {
  struct Case {
    float value;
    int32_t unit;
    int32_t seconds;
  };
  const Case cases[] = {
      {100000, BlkTimeInput::kHours, 200000000}, {100, BlkTimeInput::kHours, 360000},
      {10, BlkTimeInput::kMinutes, 600},         {1e9f, BlkTimeInput::kMinutes, 200000000},
      {5, BlkTimeInput::kSeconds, 5},            {3e9f, BlkTimeInput::kSeconds, std::numeric_limits<int32_t>::max()},
      {NAN, BlkTimeInput::kSeconds, 0},          {-2, BlkTimeInput::kMinutes, -120},
  };
  for (const Case &c : cases)
    EXPECT_EQ(RemoteTimeoutSeconds(c.value, c.unit), c.seconds) << c.value << " unit " << c.unit;

  // In a block: a constant time-out, one linked to a block, and one that
  // cannot be read (1e10 hours, limited).
  RemoteRig constant(Reader(Source{}, false, BlkTimeInput(nullptr, false, 100, BlkTimeInput::kHours)));
  EXPECT_EQ(constant.Read().MaxAge(), -1);
  constant.Pass(100);
  EXPECT_EQ(constant.Read().MaxAge(), 360000);
  RemoteRig linked(Reader(Source{}, false, BlkTimeInput("TO", true, 0, BlkTimeInput::kMinutes)));
  linked.Set("TO", 2);
  linked.Pass(100);
  EXPECT_EQ(linked.Read().MaxAge(), 120);
  linked.Set("TO", 3);
  linked.Pass(100);
  EXPECT_EQ(linked.Read().MaxAge(), 180);
  RemoteRig unreadable(Reader(Source{}, false, BlkTimeInput("Gone", true, 0, BlkTimeInput::kSeconds)));
  unreadable.Pass(100);
  EXPECT_EQ(unreadable.Read().MaxAge(), 200000000);
}

TEST(QNRVBlk, AStaleSourceGivesTheDefaultAndLogsItOnceUntilFreshAgain) {
  RecordingMsgMgr log;
  RemoteRig rig(Reader(Source{}, false, BlkTimeInput(nullptr, false, 0, BlkTimeInput::kSeconds)));
  const FILETIME start = rig.Now();
  rig.data.sourceValue = 40;
  rig.data.sourceTime = start - 100 * kSecond;
  // Waiting since construction: the age counts from then. 0.4 s rounds to
  // 0 (within the time-out), 0.5 s to 1.
  rig.Pass(400);
  EXPECT_EQ(rig.X(), kSimNoValue);
  rig.Pass(100);
  EXPECT_EQ(rig.X(), 5.0f);
  for (int i = 0; i < 5; ++i) {
    rig.Pass(1000);
    EXPECT_EQ(rig.X(), 5.0f);
  }
  EXPECT_EQ(log.Find("Set to default").size(), 1u);
  EXPECT_FALSE(log.Find("QN-NetParam(InternalComm,Dev(248),Temp) Set to default Age:1 MaxAge:0").empty());
  // A newer value ends the wait; the next newer one is applied and is
  // fresh.
  rig.data.sourceTime = rig.Now() + 1;
  rig.Pass(0);
  EXPECT_EQ(rig.X(), 5.0f);
  rig.data.sourceTime = rig.Now() + 2;
  rig.Pass(0);
  EXPECT_EQ(rig.X(), 40.0f);
  // Stale again: logged again.
  rig.Pass(2000);
  EXPECT_EQ(rig.X(), 5.0f);
  EXPECT_EQ(log.Find("Set to default").size(), 2u);
}

TEST(QNRVBlk, OnlyNewTimeStampsApplyAndTheFirstNewerOneOnlyEndsTheWait) {
  RemoteRig rig(Reader(Source{}, false, BlkTimeInput(nullptr, false, 1, BlkTimeInput::kHours)));
  rig.Set("X", 0);
  const FILETIME start = rig.Now();
  struct Step {
    float value;
    int64_t timeAfterStart; // seconds
    float expect;
    bool waiting;
  };
  const Step steps[] = {
      {10, -5, 0, true},  // older than the wait's start: nothing
      {11, 1, 0, false},  // newer: ends the wait only
      {12, 1, 0, false},  // the same stamp again: nothing
      {13, 2, 13, false}, // applied
      {14, 2, 13, false}, // the same stamp with another value: nothing
      {15, 3, 15, false},
  };
  for (const Step &s : steps) {
    rig.data.sourceValue = s.value;
    rig.data.sourceTime = start + static_cast<FILETIME>(s.timeAfterStart * kSecond);
    rig.Pass(100);
    EXPECT_EQ(rig.X(), s.expect) << "value " << s.value;
    EXPECT_EQ(rig.Read().IsWaitingForFresh(), s.waiting) << "value " << s.value;
  }
  // A set value holds until the source is newer than the set.
  RecordingMsgMgr log;
  rig.Pass(5000);
  rig.Block().SetValue(99);
  EXPECT_TRUE(rig.Read().IsWaitingForFresh());
  EXPECT_FALSE(log.Find("rvSETV 99.000000").empty());
  EXPECT_EQ(rig.Block().GetValue(), 99.0f);
  rig.data.sourceTime = start + 4 * kSecond; // older than the set
  rig.Pass(100);
  EXPECT_EQ(rig.Block().GetValue(), 99.0f);
  // While it waits, another set is ignored.
  rig.Block().SetValue(98);
  EXPECT_EQ(rig.Block().GetValue(), 99.0f);
  rig.data.sourceTime = rig.Now() + 1;
  rig.Pass(100);
  rig.data.sourceValue = 16;
  rig.data.sourceTime = rig.Now() + 2;
  rig.Pass(100);
  EXPECT_EQ(rig.X(), 16.0f);
}

TEST(QNRVBlk, AModbusValueIsScaledByItsDecimalsAndFailuresAreLoggedFirstAndEveryEleventh) {
  RecordingMsgMgr log;
  RemoteRig rig(Reader(Source{1, "Bus", 3, "", 0, 40}, false, BlkTimeInput(nullptr, false, 1, BlkTimeInput::kHours)),
                0, 1);
  const FILETIME start = rig.Now();
  rig.data.sourceValue = 215;
  rig.data.sourceTime = start + kSecond;
  rig.Pass(100);
  rig.data.sourceTime = start + 2 * kSecond;
  rig.Pass(100);
  EXPECT_FLOAT_EQ(rig.X(), 21.5f);

  rig.data.readResult = StatusResult(101007, "Not Implemented Yet");
  rig.data.sourceValue = 999;
  rig.data.sourceTime = start + 3 * kSecond;
  for (int i = 0; i < 23; ++i)
    rig.Pass(100);
  EXPECT_FLOAT_EQ(rig.X(), 21.5f); // a failed read applies nothing
  EXPECT_EQ(log.Find("MB-NetParam(Bus,Dev(3),MBFnuc(0) Reg(40)) Not Implemented Yet  age:").size(), 3u);
}

// The comm hands a 32-bit register value over as a float: the ends of the
// int range round to 2^31 there. Values beyond the int range are held at its
// ends and a NaN reads 0 before the scaling, never an undefined conversion.
TEST(QNRVBlk, AModbusValueBeyondTheIntRangeIsHeldAtItsEnds) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  struct Case {
    float raw;
    float expect; // at one decimal
  };
  const Case cases[] = {{static_cast<float>(INT32_MAX), static_cast<float>(INT32_MAX / 10.0)},
                        {static_cast<float>(INT32_MIN), static_cast<float>(INT32_MIN / 10.0)},
                        {1e30f, static_cast<float>(INT32_MAX / 10.0)},
                        {kInf, static_cast<float>(INT32_MAX / 10.0)},
                        {-kInf, static_cast<float>(INT32_MIN / 10.0)},
                        {std::numeric_limits<float>::quiet_NaN(), 0},
                        {-215, -21.5f}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.raw);
    RemoteRig rig(Reader(Source{1, "Bus", 3, "", 0, 40}, false, BlkTimeInput(nullptr, false, 1, BlkTimeInput::kHours)),
                  0, 1);
    rig.Set("X", 7);
    const FILETIME start = rig.Now();
    rig.data.sourceValue = c.raw;
    rig.data.sourceTime = start + kSecond; // ends the wait
    rig.Pass(100);
    rig.data.sourceTime = start + 2 * kSecond;
    rig.Pass(100);
    EXPECT_EQ(rig.X(), c.expect);
  }
}

TEST(QNRVBlk, ManualHoldsTheSetValue) {
  RemoteRig rig(Reader(Source{}));
  rig.Block().SetManual(true);
  rig.Block().SetValue(7); // waiting since construction: ignored
  rig.Pass(100);
  EXPECT_EQ(rig.X(), 0.0f);
  EXPECT_TRUE(rig.data.calls.empty());
}

// --- the write block ----------------------------------------------------------

TEST(QNRVBlk, AWriteNeedsAChangeOfTheThresholdAndTheRate) {
  RemoteRig rig(Writer(Source{}, false, 0.5, 10));
  EXPECT_EQ(rig.Block().GetValue(), kSimNoValue);
  rig.Set("On", 1);
  struct Step {
    int64_t ms;
    float input;
    size_t writes;
    float expect;
  };
  const Step steps[] = {
      {100, 10.0f, 1, 10.0f},   // the first write goes at once
      {20000, 10.4f, 1, 10.0f}, // below the threshold
      {100, 10.5f, 2, 10.5f},   // 0.5 counts, and 20 s passed
      {100, 20.0f, 2, 10.5f},   // within the rate
      {9800, 20.0f, 2, 10.5f},  // 9.9 s after the last write
      {100, 20.0f, 3, 20.0f},   // 10 s after it
  };
  for (const Step &s : steps) {
    rig.Set("In", s.input);
    rig.Pass(s.ms);
    EXPECT_EQ(rig.data.writes.size(), s.writes) << s.input;
    EXPECT_FLOAT_EQ(rig.X(), s.expect) << s.input;
  }
  EXPECT_EQ(rig.data.calls.back(), "DevSetV InternalComm");
}

TEST(QNRVBlk, ScanOffShowsNoValueAndScanOnWritesAtOnce) {
  RemoteRig rig(Writer(Source{}, false, 0.5, 3600));
  rig.Set("On", 1);
  rig.Set("In", 10);
  rig.Pass(100);
  ASSERT_EQ(rig.data.writes.size(), 1u);
  rig.Set("On", 0);
  rig.Pass(100);
  EXPECT_EQ(rig.X(), kSimNoValue);
  EXPECT_EQ(rig.Block().GetValue(), kSimNoValue);
  rig.Pass(100);
  EXPECT_EQ(rig.data.writes.size(), 1u);
  // Back on: the same value again, within the hour's rate, goes at once.
  rig.Set("On", 1);
  rig.Pass(100);
  EXPECT_EQ(rig.data.writes.size(), 2u);
  EXPECT_EQ(rig.X(), 10.0f);
}

TEST(QNRVBlk, AFailedWriteMarksTheValueAndIsLoggedWithTheLabel) {
  RecordingMsgMgr log;
  RemoteRig rig(Writer(Source{}, false, 0.5, 0));
  rig.data.writeResult = StatusResult(101006, "Device(248) not found");
  rig.Set("On", 1);
  rig.Set("In", 10);
  rig.Pass(100);
  EXPECT_EQ(rig.X(), kSimNoValue);
  EXPECT_FALSE(log.Find("QN-WRV InternalComm.(248).(-1) Device(248) not found").empty());
  // Still pending: the next pass tries again.
  rig.data.writeResult = StatusResult(0, "");
  rig.Pass(100);
  EXPECT_EQ(rig.data.writes.size(), 2u);
  EXPECT_EQ(rig.X(), 10.0f);
}

TEST(QNRVBlk, AModbusWriteSendsTheScaledValueOnceAndConfirmsWhenWritten) {
  RemoteRig rig(Writer(Source{1, "Bus", 3, "", 0, 40}, false, 0.5, 0), 0, 1);
  rig.Set("On", 1);
  rig.Set("In", 21.54f);
  rig.Pass(100);
  ASSERT_EQ(rig.data.writes.size(), 1u);
  EXPECT_EQ(rig.data.writes[0], 215.0f); // 21.54 × 10, rounded
  EXPECT_EQ(rig.X(), kSimNoValue);       // not confirmed yet
  rig.Pass(100);
  EXPECT_EQ(rig.data.writes.size(), 1u); // the same input is not sent again
  rig.data.writtenFlag = 1;
  rig.data.writtenTime = rig.Now();
  rig.Pass(100);
  EXPECT_FLOAT_EQ(rig.X(), 21.54f);
  EXPECT_EQ(rig.data.writes.size(), 1u);
  rig.Set("In", 40000.0f); // beyond the register: held at its end
  rig.Pass(100);
  ASSERT_EQ(rig.data.writes.size(), 2u);
  EXPECT_EQ(rig.data.writes[1], 32767.0f);
}

} // namespace qnrvtests
