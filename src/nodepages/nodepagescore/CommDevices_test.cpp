// The comm page's device rows without the window: scan of one row over a
// scripted run time, row texts and icons, and the address lists.
#include "nodepagescore/CommDevices.h"

#include "base/MsgBase.h"
#include "net/MBResult.h"
#include "project/CommDef.h"
#include "project/ControllerRTDummy.h"
#include "project/DeviceDef.h"
#include "project/DeviceModels.h"
#include "runtime/NonVolatile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

/// A run time answering one device: the probe's PDU, the ident scan and the
/// device state as set; the calls written down.
class OneDeviceRT : public ControllerRTDummy {
public:
  // The reply to a Modbus register read: function 3, two data bytes, then the register value 7.
  std::vector<uint8_t> probeReply = {3, 2, 0, 7};
  // 1 makes a complete result. Any other value makes an error result, while the call itself still
  // returns OK, so the scan has to look at the result's own status.
  int32_t probeStatus = 1;
  StatusResult identResult = kResultOK;
  DevIdentInfo ident;
  StatusResult stateResult = kResultOK;
  bool scanning = false;
  // One entry per call in the order made. The tests count these entries to prove which steps the
  // scan skipped.
  std::vector<std::string> calls;

  StatusResult CommMBTransaction(const Cord &cord, int32_t address, const uint8_t *request, int32_t length,
                                 MBResult **result, uint8_t expect, int32_t timeout) override {
    // Writes down both the address argument and the one inside the Cord, so a mismatch between
    // them shows up in the text.
    std::string text = "MB " + std::to_string(address) + " L" + std::to_string(cord.GetLevel()) + " A" +
                       std::to_string(cord.GetDevAddr()) + " " + std::to_string(expect) + " " +
                       std::to_string(timeout) + ":";
    for (int32_t i = 0; i < length; ++i)
      text += " " + std::to_string(request[i]);
    calls.push_back(text);
    *result = probeStatus == 1 ? CreateMBResultComplete(probeReply.data(), static_cast<int32_t>(probeReply.size()),
                                                        address, 0, static_cast<int32_t>(probeReply.size()))
                               : CreateMBResultError("Timeout", probeStatus);
    return kResultOK;
  }
  StatusResult CommScanIdent(const Cord &, int32_t address, DevIdentInfo *info) override {
    calls.push_back("Ident " + std::to_string(address));
    // The ident is filled in only on success, so a failing scan leaves the row's own ident as it
    // was.
    if (identResult.IsOK())
      *info = ident;
    return identResult;
  }
  StatusResult DevGetStatus(const Cord &, bool *flag) override {
    calls.push_back("Status");
    *flag = scanning;
    return stateResult;
  }
};

Cord CommCord() {
  Cord cord;
  // Names the comm but no device. The level and address seen in the recorded calls are put in by
  // the scan.
  cord.Set("Works", "bus", 0, nullptr);
  return cord;
}

TEST(CommRowScan, ProbeIdentAndStateDecideTheStatus) {
  RefHolder<CommDef> comm = CreateCommDef(0, false, "bus");
  RefHolder<DeviceDef> inProject = CreateDeviceDef(kModelRerov5A, "Fan", 4, 0);
  comm->InsertDevice(inProject, -1);
  comm->InsertDevice(CreateDeviceDef(kModelMBDev, "Meter", 5, 0), -1);
  // Taken from the device itself, because the scan compares this value with the program id in the
  // ident.
  const uint64_t stamp = static_cast<uint64_t>(inProject->GetStamps().Second());
  struct Case {
    const char *what;
    int32_t address;
    std::function<void(OneDeviceRT &)> script;
    bool answer;
    int32_t status;
    // 1 means the probe alone, 2 the probe and the ident scan, 3 also the state query.
    size_t calls;
  } cases[] = {
      {"no answer to the probe", 4, [](OneDeviceRT &rt) { rt.probeStatus = 2; }, true, kRowNoAnswer, 1},
      {"a Modbus device is on line after the probe", 5, [](OneDeviceRT &) {}, true, kRowOnLine, 1},
      {"not in the project", 9, [](OneDeviceRT &) {}, true, kRowOnLine, 2},
      {"another stamp", 4, [](OneDeviceRT &rt) { rt.ident.programId = 1; }, true, kRowOnLine, 2},
      {"in step", 4, [&](OneDeviceRT &rt) { rt.ident.programId = stamp; }, true, kRowInSync, 3},
      {"scanned", 4,
       [&](OneDeviceRT &rt) {
         rt.ident.programId = stamp;
         rt.scanning = true;
       },
       true, kRowOnScan, 3},
      {"state out of step", 4,
       [&](OneDeviceRT &rt) {
         rt.ident.programId = stamp;
         // A code inside the out-of-step range: the scan asks for the state, discards the flag and
         // leaves the row on line.
         rt.stateResult = StatusResult(101015, "out of step");
       },
       true, kRowOnLine, 3},
      {"ident fails", 4, [](OneDeviceRT &rt) { rt.identResult = StatusResult(101004, "CRC"); }, true, kRowNoAnswer,
       2},
      {"the run time does not know the comm", 4,
       [](OneDeviceRT &rt) { rt.identResult = StatusResult(101014, "comm"); }, false, kRowOnLine, 2},
  };
  for (const Case &c : cases) {
    // A fresh run time for each case keeps the call counts and scripted answers from leaking into
    // the next one.
    OneDeviceRT rt;
    c.script(rt);
    CommDevRow row = CommRowsForAddresses(comm.get(), {c.address}).front();
    // The null retry rule makes each step run once, which is what the expected counts assume. The
    // null log checks that a failing ident scan needs none.
    EXPECT_EQ(ScanCommRow(rt, CommCord(), comm.get(), row, nullptr, nullptr), c.answer) << c.what;
    EXPECT_EQ(row.status, c.status) << c.what;
    EXPECT_EQ(rt.calls.size(), c.calls) << c.what;
    // Spells out the probe in full: address, level 3, the same address in the Cord, the arguments
    // 1 and 0, then the five request bytes.
    EXPECT_EQ(rt.calls.front(), "MB " + std::to_string(c.address) + " L3 A" + std::to_string(c.address) +
                                    " 1 0: 3 0 100 0 1")
        << c.what;
  }
}

TEST(CommRowScan, OutOfStepCallsGoThroughTheRetryRule) {
  RefHolder<CommDef> comm = CreateCommDef(0, false, "bus");
  OneDeviceRT rt;
  rt.identResult = StatusResult(101014, "comm");
  std::vector<int32_t> seen;
  // Two repeats allowed, so the third ident call is the last one and its 101014 ends the scan with
  // false.
  int retries = 2;
  ResyncRetry retry = [&](const Cord &cord, ControllerRT &, const StatusResult &status) {
    seen.push_back(status.code);
    EXPECT_EQ(cord.GetDevAddr(), 7);
    // The counter drops only when the code matches, because && stops earlier otherwise. The
    // successful probe therefore uses up no retry.
    return status.code == 101014 && retries-- > 0;
  };
  CommDevRow row = CommRowsForAddresses(comm.get(), {7}).front();
  EXPECT_FALSE(ScanCommRow(rt, CommCord(), comm.get(), row, retry, nullptr));
  // The rule is asked after every call, good or bad: once with the OK code of the probe, then once
  // for each of the three ident calls.
  EXPECT_EQ(seen, (std::vector<int32_t>{101001, 101014, 101014, 101014}));
  EXPECT_EQ(rt.calls.size(), 4u) << "the probe once, the ident scan three times";
}

TEST(CommRowText, SevenColumnsWithinTheirFields) {
  RefHolder<DeviceDef> device = CreateDeviceDef(kModelMarlo6, "AHU", 12, 0);
  std::unique_ptr<NonVolatileWriter> writer(CreateNonVolatileWriter());
  writer->StampNow();
  writer->Add("Setpoint", 21.5f);
  int32_t size = 0;
  std::unique_ptr<uint8_t[]> blob(writer->ToBlob(size));
  device->SetAuxValue("NVInfo", blob.get(), size, 0);
  std::unique_ptr<NonVolatileReader> reader(CreateNonVolatileReader(blob.get(), size));
  // Cut to the same 39 characters that the row text allows, so a longer generated name still
  // compares equal.
  const std::string setName = std::string(reader->GetName()).substr(0, 39);
  // An empty name would let the last check of this test pass even if the column were never filled.
  ASSERT_FALSE(setName.empty());

  CommDevRow row;
  row.address = 7;
  row.status = kRowOnLine;
  row.ident.modelType = static_cast<uint8_t>(IdentFromDeviceType(kModelRerov5A));
  row.ident.firmwareMajor = 3;
  row.ident.firmwareMinor = 4;
  // The field is full to its last byte, so a plain C string read would run on into the next field.
  // Exactly 16 letters must come out.
  std::memset(row.ident.projectName, 'P', sizeof row.ident.projectName); // no terminator
  // Seven bytes: the six letters and the terminator, which ends the column before the rest of the
  // field.
  std::memcpy(row.ident.deviceName, "Boiler", 7);
  // The text ends in a tab because the row has no project device, and so the seventh column is
  // empty.
  EXPECT_EQ(CommRowText(row), std::string(" (007)\tRerov5A \t") + std::string(16, 'P') + " \tBoiler \tOn-Line \t3.04 \t");

  row.status = kRowNoAnswer;
  // Model and firmware go blank, but the names from the ident stay. The three spaces are the two
  // of the blank firmware plus the one that precedes each tab.
  EXPECT_EQ(CommRowText(row), std::string(" (007)\t \t") + std::string(16, 'P') + " \tBoiler \tN/C \t   \t");

  row.status = kRowInSync;
  row.device = device.get();
  row.address = 255;
  const std::string text = CommRowText(row);
  // Although the ident still says Rerov5A, the project device decides the model. The first 17
  // characters reach just into the project name.
  EXPECT_EQ(text.substr(0, 17), " (255)\tMarlo6 \tPP") << "the project device's model";
  // The set's name is the last column, so everything after the final tab must be exactly that
  // name.
  EXPECT_EQ(text.substr(text.rfind('\t') + 1), setName) << "the stored set's name";
}

TEST(CommRowIcon, TheIconTableOverModelAndSituation) {
  struct Case {
    int32_t model;
    // The expected images for the situations 'A', 'B' and 'C'. Model 18 is the odd row: its third
    // image, 12, is shared with models 15 and 24.
    int32_t a, b, c;
  } cases[] = {
      {kModelRerov5A, 4, 5, 6}, // a thermostat without a row of its own
      {9, 7, 8, 9},             // group 0: I/O modules
      {kModelSaberE, 7, 8, 9},  // group 0 comes first
      {8, 1, 2, 3},         {15, 10, 11, 12}, {24, 10, 11, 12}, {18, 4, 5, 12},
      {17, 13, 14, 15},     {19, 13, 14, 15}, {31, 22, 23, 24}, {kModelMBDev, 16, 17, 18},
      {0, 16, 17, 18},      {14, 4, 5, 6},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(CommModelIcon(c.model, 'A'), c.a) << c.model;
    EXPECT_EQ(CommModelIcon(c.model, 'B'), c.b) << c.model;
    EXPECT_EQ(CommModelIcon(c.model, 'C'), c.c) << c.model;
  }

  RefHolder<DeviceDef> device = CreateDeviceDef(kModelZozuv6, "Room", 3, 0);
  CommDevRow row;
  row.status = kRowNoAnswer;
  // The ident's model must not matter here: a silent address outside the project gives image 0.
  EXPECT_EQ(CommRowIcon(row), 0) << "not in the project and silent";
  row.ident.modelType = static_cast<uint8_t>(IdentFromDeviceType(9));
  row.status = kRowOnLine;
  // Model 9 belongs to group 0, whose images start at 7, and a device outside the project takes
  // the first of them.
  EXPECT_EQ(CommRowIcon(row), 7) << "the ident's model, answering";
  row.device = device.get();
  // The same row now has a project device, so the images change to the family starting at 13, and
  // answering adds 1.
  EXPECT_EQ(CommRowIcon(row), 14);
  // The ident held the code of model 9 until the icon was asked for; this checks that the call
  // overwrote it.
  EXPECT_EQ(row.ident.modelType, IdentFromDeviceType(kModelZozuv6)) << "the project's model takes the row";
  row.status = kRowNoAnswer;
  EXPECT_EQ(CommRowIcon(row), 15);
}

TEST(CommScanAddresses, OnlyWhatAnAddressByteCarriesInTheOrderWritten) {
  EXPECT_EQ(CommScanAddresses("1-3,7"), (std::vector<int>{1, 2, 3, 7}));
  // Covers a colon as range sign, values just outside both limits, the limit 255 itself and a
  // range that lies wholly outside. The order written is kept, not sorted.
  EXPECT_EQ(CommScanAddresses("9,3:4,256,0,255,300-302"), (std::vector<int>{9, 3, 4, 255}));
  // A range this large yields nothing at all, not its part from 1 to 255.
  EXPECT_EQ(CommScanAddresses("1-2000000000"), std::vector<int>{});
  EXPECT_EQ(CommScanAddresses(nullptr), std::vector<int>{});
}

TEST(CommPortValues, EntriesAndTheValuesTheyStandFor) {
  EXPECT_EQ(BaudEntryIndex(115200), 6);
  EXPECT_STREQ(kBaudEntries[6].text, "115000");
  EXPECT_EQ(BaudEntryIndex(1200), -1);
  // The label's number is not a rate: only 115200 finds that entry.
  EXPECT_EQ(BaudEntryIndex(115000), -1);
  EXPECT_EQ(ParityEntryIndex('N'), 0);
  EXPECT_EQ(ParityEntryIndex('E'), 1);
  EXPECT_EQ(ParityEntryIndex('O'), 2);
  EXPECT_EQ(ParityEntryIndex('M'), -1);
  // Stops at 31, the last model with a clock, which is why the expected side can do without an
  // upper limit. 16 is the gap to watch.
  for (int32_t model = 0; model < 32; ++model)
    EXPECT_EQ(ModelHasClock(model), model == 14 || model == 15 || model >= 17) << model;
}

} // namespace
