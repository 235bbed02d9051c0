// The hosted controller run time over fake comms: look-ups, forwarding, the
// rebuilds, bulk values, passwords, recording and status.
#include "runtime/ControllerRTLocal.h"

#include "base/MsgBase.h"
#include "base/RefHolder.h"
#include "blocks/AVFncBlkDef.h"
#include "compiler/HwProgBuf.h"
#include "net/MBResult.h"
#include "net/SerialTestPeers.h"
#include "project/COMMPortDef.h"
#include "project/ControllerFixtures_test.h"
#include "project/CtrlStatusInfo.h"
#include "project/QNPointDef.h"
#include "runtime/HostedFixtures_test.h"
#include "runtime/LocalControllerPassword.h"
#include "runtime/RTClock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace ctrlrtlocaltests {

using namespace hostedfixtures;
using serialtest::LogCapture;

// This is the bit pattern a bulk read stores for a point it could not read. The tests compare it
// through std::bit_cast, so they pin the exact 32 bits rather than a rounded decimal value.
constexpr uint32_t kFailedBits = 0xFCF0BDC2;

/// The controller "Plant": "InternalComm" with the internal device (the
/// model gives it address 248),
/// "Bus" with devices 5 and 6, "Line" with 5 and 7, the simulated "Sim"
/// with 9.
class Hosted : public ::testing::Test {
protected:
  // The constructor prepares the definition alone. A test can therefore still change stamps, rates
  // or comms before Make() builds the run time from it.
  Hosted() { Build(true); }

  // Replaces the definition with a fresh one and leaves an existing run time as it is. A test that
  // builds again resets runTime itself first.
  void Build(bool internalComm) {
    // A hosted controller comes with its "InternalComm"; renamed, it is an
    // ordinary comm.
    controller = CreateControllerDef(kControllerHosted, false, "Plant");
    // The rename leaves the comm in place, so "Local" is still comm 0 and still has the device at
    // address 248. WithoutAnInternalCommItsLookUpsFail depends on that.
    if (!internalComm)
      Comm("InternalComm")->SetName("Local");
    AddComm(kPortSerial, "Bus", {5, 6});
    AddComm(kPortSerial, "Line", {5, 7});
    AddComm(kPortSimulated, "Sim", {9});
    if (internalComm) {
      EXPECT_EQ(controller->FindCommIndex("InternalComm"), 0);
      EXPECT_EQ(Comm("InternalComm")->GetDevice(0)->GetAddress(), 248);
    }
  }

  // Inserting at -1 appends, so the order of the calls in Build is the comm order that the fromEnd
  // searches and the status lists are checked against. Each device gets one block, "Setpoint", at
  // index 0, which is the block BlockCord addresses. The returned pointer does not own the comm:
  // the local holder ends here, and the pointer stays good as long as the controller holds the
  // comm.
  CommDef *AddComm(int32_t kind, const char *name, std::vector<int32_t> addresses) {
    RefHolder<CommDef> comm = CreateCommDef(kind, false, name);
    controller->InsertComm(comm, -1);
    for (int32_t address : addresses) {
      RefHolder<DeviceDef> device = CreateDeviceDef(kModelRerov5A, "Room", address, 0);
      device->AddBlock(RefHolder<FncBlkDef>(new AVFncBlkDef("Setpoint")));
      comm->InsertDevice(device, -1);
    }
    return comm.get();
  }

  // Finds a comm of the definition. The run time's fake of the same name is comms.Comm(name),
  // where failures and answers are set. The index is passed on unchecked, so the name must exist
  // at this moment, which matters after a rename or a removal.
  CommDef *Comm(const char *name) { return controller->GetComm(controller->FindCommIndex(name)); }
  DeviceDef *Device(const char *comm, int32_t address) {
    CommDef *def = Comm(comm);
    return def->GetDevice(def->FindDeviceIndex(address));
  }
  // The Cord is built from the definition at the time of the call and carries the names and stamps
  // it has then. Tests of stale Cords or renames take it before they make the change.
  Cord DeviceCord(const char *comm, int32_t address) {
    Cord cord;
    Device(comm, address)->GetDeviceCord(cord);
    return cord;
  }
  Cord BlockCord(const char *comm, int32_t address) {
    Cord cord;
    Device(comm, address)->GetBlockCord(cord, 0);
    return cord;
  }
  // Cuts a device's Cord back to level 2, the comm. Level 1 is the controller alone and level 4 a
  // block. The way there goes through device 0, so the comm must have at least one device.
  Cord CommCord(const char *comm) { return Cord::Truncate(DeviceCord(comm, Comm(comm)->GetDevice(0)->GetAddress()), 2); }

  // Builds the run time from the definition as it stands and then empties the comm log, so a test
  // sees the calls it causes itself and not those of the construction.
  void Make() {
    runTime.reset(CreateControllerRTLocal(*controller, false));
    ASSERT_TRUE(runTime);
    comms.Take();
  }
  // Gives the RTdata side of the same object. DevGetV exists on both sides with different
  // arguments: here it is DevGetV(value, time, cord) and reports success as code 0, while the
  // ControllerRTLocal one takes the Cord first.
  RTdata &Data() { return *runTime; }

  controllerfixtures::SteppingClock clock;
  FakeComms comms;
  RefHolder<ControllerDef> controller;
  // Declared last so that it is destroyed first among these members: the run time ends while the
  // definition, the fake comms and the clock still exist. Objects local to a test body end earlier
  // than this, so a test whose run time depends on one resets runTime itself.
  std::unique_ptr<ControllerRTLocal> runTime;
};

// Compares code and text exactly. The text is also printed when the code differs, since it usually
// says which look-up refused the call.
void ExpectResult(const StatusResult &result, int32_t code, const std::string &text) {
  EXPECT_EQ(result.code, code) << result.text;
  EXPECT_EQ(std::string(result.text), text);
}

TEST_F(Hosted, SyncDefMakesOneCommPerCommAndTheInternalCommApart) {
  // Built here without Make(), which would throw away the log of the construction that this test
  // is about.
  runTime.reset(CreateControllerRTLocal(*controller, false));
  // Texts() also empties the log, so each later Texts() or Take() shows what happened since the
  // last one.
  const std::vector<std::string> made = comms.Texts();
  // The order counts. The listed comms are made first, then each gets its stamp, and the internal
  // comm comes last although it is comm 0 of the definition. UpdateDefStamp takes the expected and
  // the new stamp; both are the same here, so the value does not move.
  const std::vector<std::string> expected = {
      "CreateCommRTDev(Bus, Plant, 1.000000)", "CreateCommRTDev(Line, Plant, 1.000000)", "CreateCommRTSim(Sim, Plant)",
      "Bus:UpdateDefStamp(" + std::to_string(Comm("Bus")->GetStamps().Second()) + ", " +
          std::to_string(Comm("Bus")->GetStamps().Second()) + ")",
      "Line:UpdateDefStamp(" + std::to_string(Comm("Line")->GetStamps().Second()) + ", " +
          std::to_string(Comm("Line")->GetStamps().Second()) + ")",
      "Sim:UpdateDefStamp(" + std::to_string(Comm("Sim")->GetStamps().Second()) + ", " +
          std::to_string(Comm("Sim")->GetStamps().Second()) + ")",
      "CreateCommRTNCInt(InternalComm, 248, Plant.InternalComm)"};
  EXPECT_EQ(made, expected);
  EXPECT_EQ(runTime->GetInternalDevAddress(), 248);
  EXPECT_EQ(runTime->GetLinkState(), 1);
  EXPECT_EQ(runTime->GetIdentCode(), -1);
}

TEST_F(Hosted, InternalCommInAnyCaseReachesTheInternalCommButNotTheDeviceOperations) {
  Make();
  for (const char *name : {"InternalComm", "internalcomm", "INTERNALCOMM", "iNtErNaLcOmM"}) {
    SCOPED_TRACE(name);
    // The Cord is built under the real name and renamed afterwards, because the fixture's own
    // look-up needs a name that the definition has.
    Cord block = BlockCord("InternalComm", 248);
    block.SetCommName(name);
    float value = 0;
    EXPECT_TRUE(runTime->DevGetV(block, &value).IsOK());
    EXPECT_EQ(comms.Texts(), std::vector<std::string>{"InternalComm:DevGetV(" + std::string(block.ToText()) + ")"});

    // The message repeats the name in the case the caller used. The four calls below search the
    // list of ordinary comms, and the internal comm is not in that list, whatever the spelling.
    const std::string notFound = std::string("Comm name (") + name + ") not found";
    SYSTEMTIME time;
    ExpectResult(runTime->DevChangeAddress(block, 3), 101014, notFound);
    ExpectResult(runTime->SetScanMode(block, 1, -1, -1, -1, -1), 101014, notFound);
    ExpectResult(runTime->DevReadRTC(block, &time), 101014, notFound);
    ExpectResult(runTime->DevWriteRTC(block, time), 101014, notFound);
    EXPECT_TRUE(comms.Texts().empty());
  }
}

TEST_F(Hosted, StaleStampsAndShallowCordsAreRefusedByTheCordLookUp) {
  Make();
  // DevInitUpload looks its comm up by the whole Cord, which compares the controller's and the
  // comm's stamps. DevGetV goes by name. The same stale stamp is therefore refused with 101013 by
  // the first and passes the second.
  Cord staleController = DeviceCord("Bus", 5);
  staleController.ControllerStamps().SetFirst(staleController.ControllerStamps().First() + 1);
  const std::vector<uint8_t> bytes(64, 0);
  RefHolder<HwProgBuf> image(CreateHwProgBufFromBytes(bytes.data(), 64));
  ASSERT_TRUE(image);
  ExpectResult(runTime->DevInitUpload(staleController, nullptr, *image), 101013, "Not in-sync");
  Cord staleBlock = staleController;
  // DevGetV addresses a block, so the device Cord is raised to level 4 before it is used there.
  staleBlock.SetLevel(4);
  float value = 0;
  EXPECT_TRUE(runTime->DevGetV(staleBlock, &value).IsOK()) << "a look-up by name checks no stamps";

  Cord staleComm = DeviceCord("Bus", 5);
  // One half of the stamp pair is enough to break the match: the second half is moved here, the
  // first half in the internal comm's case further down.
  staleComm.CommStamps().SetSecond(staleComm.CommStamps().Second() + 1);
  ExpectResult(runTime->DevInitUpload(staleComm, nullptr, *image), 101014,
               "COMM node(" + std::string(staleComm.Text(2)) + ") not synced");

  // Cut to level 1 the Cord names no comm at all. That gets its own code, 101005, distinct from
  // the 101014 for a comm that is named but unknown or out of step.
  Cord controllerOnly = Cord::Truncate(DeviceCord("Bus", 5), 1);
  DevIdentInfo info;
  ExpectResult(runTime->CommScanIdent(controllerOnly, 5, &info), 101005, "Cord(Plant) doesn't specifiy a COMM node");

  Cord unknown = DeviceCord("Bus", 5);
  unknown.SetCommName("Nowhere");
  ExpectResult(runTime->DevInitUpload(unknown, nullptr, *image), 101014, "Comm name (Nowhere) not found");

  // Unlike the four device operations that refuse the internal comm's name, the look-up by Cord
  // does find it, and holds it to the same stamp check as the others.
  Cord internalStale = DeviceCord("InternalComm", 248);
  internalStale.CommStamps().SetFirst(internalStale.CommStamps().First() + 1);
  ExpectResult(runTime->DevInitUpload(internalStale, nullptr, *image), 101014,
               "COMM node(" + std::string(internalStale.Text(2)) + ") not synced");
  // Drops what the calls above logged, among them the DevGetV that got through, so that the next
  // comparison sees the one upload.
  comms.Take();
  EXPECT_TRUE(runTime->DevInitUpload(DeviceCord("InternalComm", 248), nullptr, *image).IsOK());
  EXPECT_EQ(comms.Texts(), std::vector<std::string>{"InternalComm:DevInitUpload(248)"});
}

/// One forwarded operation: how to call it and what the comm must get.
struct Forwarded {
  const char *name;
  // Called with a block-level Cord for each operation, including those that need just a device or
  // a comm. A look-up has to accept a Cord deeper than it needs.
  std::function<StatusResult(ControllerRTLocal &, const Cord &)> call;
  std::string expected; ///< "<comm>:<operation>(...)"; %c stands for the Cord's text
  // True exactly for the rows whose expected text has %c. For these the Cord the comm received is
  // also compared by block index and by its three stamp pairs.
  bool passesCord;
};

TEST_F(Hosted, EveryForwardedOperationReachesItsCommOperationWithTheWholeCord) {
  Make();
  const std::vector<uint8_t> bytes(64, 0);
  RefHolder<HwProgBuf> image(CreateHwProgBufFromBytes(bytes.data(), 64));
  ASSERT_TRUE(image);
  const uint8_t flash[3] = {1, 2, 3};
  // The SetScanMode row passes the expected stamp 0, 0 with the new stamp 5, 5. An expected zero
  // moves nothing, so the row logs a single call and no UpdateDefStamp. In the last row the caller
  // owns the MBResult and deletes it.
  const std::vector<Forwarded> table = {
      {"DevGetPreconfig", [](ControllerRTLocal &rt, const Cord &c) { DevPreConfigInfo i; return rt.DevGetPreconfig(c, &i); }, "Bus:DevGetPreconfig(5)", false},
      {"DevInitUpload", [&](ControllerRTLocal &rt, const Cord &c) { return rt.DevInitUpload(c, nullptr, *image); }, "Bus:DevInitUpload(5)", false},
      {"DevChangeAddress", [](ControllerRTLocal &rt, const Cord &c) { return rt.DevChangeAddress(c, 8); }, "Bus:DevChangeAddress(5, 8)", false},
      {"SetScanMode", [](ControllerRTLocal &rt, const Cord &c) { return rt.SetScanMode(c, 2, 0, 0, 5, 5); }, "Bus:DevSetScanMode(%c, 2)", true},
      {"DevReadRTC", [](ControllerRTLocal &rt, const Cord &c) { SYSTEMTIME t; return rt.DevReadRTC(c, &t); }, "Bus:DevReadRTC(%c)", true},
      {"DevWriteRTC", [](ControllerRTLocal &rt, const Cord &c) { return rt.DevWriteRTC(c, SYSTEMTIME{}); }, "Bus:DevWriteRTC(%c)", true},
      {"DevInitFlash", [&](ControllerRTLocal &rt, const Cord &c) { return rt.DevInitFlash(c, nullptr, flash, 3); }, "Bus:DevInitFlash(5, 3)", false},
      {"CancelFlash", [](ControllerRTLocal &rt, const Cord &c) { return rt.CancelFlash(c); }, "Bus:CancelFlash()", false},
      {"DevGetStatus", [](ControllerRTLocal &rt, const Cord &c) { bool s; return rt.DevGetStatus(c, &s); }, "Bus:DevGetStatus(%c)", true},
      {"CommScanIdent", [](ControllerRTLocal &rt, const Cord &c) { DevIdentInfo i; return rt.CommScanIdent(c, 6, &i); }, "Bus:CommScanIdent(6)", false},
      {"CommSendReset", [](ControllerRTLocal &rt, const Cord &c) { return rt.CommSendReset(c, 6); }, "Bus:DevReset(6)", false},
      {"DevRequestScan", [](ControllerRTLocal &rt, const Cord &c) { return rt.DevRequestScan(c); }, "Bus:DevRequestScan(%c)", true},
      {"DevCancelScan", [](ControllerRTLocal &rt, const Cord &c) { return rt.DevCancelScan(c); }, "Bus:DevCancelScan(%c)", true},
      {"DevGetV", [](ControllerRTLocal &rt, const Cord &c) { float v; return rt.DevGetV(c, &v); }, "Bus:DevGetV(%c)", true},
      {"DevSetV", [](ControllerRTLocal &rt, const Cord &c) { return rt.DevSetV(c, 2.5f); }, "Bus:DevSetV(%c, 2.5)", true},
      {"DevSetBlkAutoManV", [](ControllerRTLocal &rt, const Cord &c) { return rt.DevSetBlkAutoManV(c, true); }, "Bus:DevSetBlkAutoManV(%c, manual)", true},
      {"DevGetBlukAutoManV", [](ControllerRTLocal &rt, const Cord &c) { int32_t n; std::vector<uint8_t> f; return rt.DevGetBlukAutoManV(c, &n, &f); }, "Bus:DevGetBlkAutoManV(%c)", true},
      {"DevSaveNV", [](ControllerRTLocal &rt, const Cord &c) { return rt.DevSaveNV(c); }, "Bus:DevSaveNV(%c)", true},
      {"DevClearNV", [](ControllerRTLocal &rt, const Cord &c) { return rt.DevClearNV(c); }, "Bus:DevClearNV(%c)", true},
      {"DirtyNV", [](ControllerRTLocal &rt, const Cord &c) { uint8_t d; FILETIME t; return rt.DirtyNV(c, &d, &t); }, "Bus:DirtyNV(%c)", true},
      {"CommMBTransaction", [](ControllerRTLocal &rt, const Cord &c) { MBResult *r = nullptr; StatusResult s = rt.CommMBTransaction(c, 6, nullptr, 4, &r, 1, 300); delete r; return s; }, "Bus:MBTransaction(6, 4, 1, 300)", false},
  };
  Cord block = BlockCord("Bus", 5);
  block.SetBlockIndex(0);
  for (const Forwarded &entry : table) {
    SCOPED_TRACE(entry.name);
    std::string expected = entry.expected;
    // Puts the Cord's text in place of %c, which can be done only now because the Cord is made at
    // run time.
    if (const size_t at = expected.find("%c"); at != std::string::npos)
      expected.replace(at, 2, block.ToText());
    EXPECT_TRUE(entry.call(*runTime, block).IsOK());
    const std::vector<CommCall> calls = comms.Take();
    // One operation must cause one comm call. Take() has emptied the log, so a surplus call cannot
    // slip into the next row.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].text, expected);
    if (entry.passesCord) {
      const Cord &got = calls[0].cord;
      EXPECT_TRUE(got.Equals(block));
      EXPECT_EQ(got.GetBlockIndex(), block.GetBlockIndex());
      EXPECT_EQ(got.DeviceStamps(), block.DeviceStamps());
      EXPECT_EQ(got.CommStamps(), block.CommStamps());
      EXPECT_EQ(got.ControllerStamps(), block.ControllerStamps());
    }
  }
  // SetScanMode first moves the comm's stamp by the stamp convention.
  const int64_t commStamp = block.CommStamps().Second();
  // A stamp travels as two 32-bit halves, low half first. The expected pair is the comm's present
  // stamp, so it matches, and the new pair 77, 0 makes the stamp 77. The update is logged before
  // the scan mode itself.
  EXPECT_TRUE(runTime->SetScanMode(block, 1, static_cast<int32_t>(commStamp & 0xFFFFFFFF),
                                   static_cast<int32_t>(commStamp >> 32), 77, 0)
                  .IsOK());
  EXPECT_EQ(comms.Texts(), (std::vector<std::string>{"Bus:UpdateDefStamp(" + std::to_string(commStamp) + ", 77)",
                                                     "Bus:DevSetScanMode(" + std::string(block.ToText()) + ", 1)"}));
  // The comm's stamp has moved to 77 while this Cord still has the old one, so the look-up by Cord
  // refuses it. DevRequestScan below goes by name and still reaches the comm with the same Cord.
  ExpectResult(runTime->CancelFlash(block), 101014, "COMM node(" + std::string(block.Text(2)) + ") not synced");

  // A comm's failure is answered unchanged.
  comms.Comm("Bus")->answer = StatusResult(101012, "Device upload already in progress.");
  ExpectResult(runTime->DevRequestScan(block), 101012, "Device upload already in progress.");
}

TEST_F(Hosted, OperationsAnsweredWithoutAComm) {
  Make();
  const Cord device = DeviceCord("Bus", 5);
  // The operations run while this list is being built, one after the other. The null arguments are
  // possible because these calls answer without writing through them.
  const std::vector<std::pair<const char *, StatusResult>> table = {
      {"Disconnect", runTime->Disconnect()},
      {"ClearProgram", runTime->ClearProgram()},
      {"ForceHistSend", runTime->ForceHistSend(nullptr)},
      {"GetHistSendInfo", runTime->GetHistSendInfo(nullptr, nullptr, nullptr, nullptr)},
      {"Ping", runTime->Ping()},
      {"GetRecList", runTime->GetRecList(nullptr, nullptr)},
      {"SetRecordingSettings", runTime->SetRecordingSettings({}, 10, "a", "b", 1)},
      {"GetDef", runTime->GetDef(nullptr)},
      {"DevRefreshNVs", runTime->DevRefreshNVs(device, 0, 0)},
      {"DevGetNpoints", runTime->DevGetNpoints(device, nullptr)},
      {"FlashStatus", runTime->FlashStatus(device, nullptr)},
      {"GetFlashLog", runTime->GetFlashLog(device, nullptr)},
  };
  // Matched to the table by position: the first seven rows answer 101001 without text, GetDef
  // answers 101008 and the last four 101007. A new row needs its entry at the same place in both
  // lists.
  const std::vector<std::pair<int32_t, std::string>> expected = {
      {101001, ""}, {101001, ""}, {101001, ""}, {101001, ""}, {101001, ""}, {101001, ""}, {101001, ""},
      {101008, "Not Implamented"}, {101007, "Not Implemented Yet"}, {101007, "Not Implemented Yet"},
      {101007, "Not Implemented Yet"}, {101007, "Not Implemented Yet"}};
  for (size_t i = 0; i < table.size(); ++i) {
    SCOPED_TRACE(table[i].first);
    ExpectResult(table[i].second, expected[i].first, expected[i].second);
  }
  uint8_t inStep = 0;
  EXPECT_TRUE(runTime->CommGetStatus(CommCord("Bus"), &inStep).IsOK());
  EXPECT_EQ(inStep, 1);
  // The flag is written on failure too. The first call sets it to 1, and the stale Cord turns it
  // back to 0 along with the error code, so a caller never keeps an old 1.
  Cord stale = CommCord("Bus");
  stale.CommStamps().SetFirst(1);
  EXPECT_EQ(runTime->CommGetStatus(stale, &inStep).code, 101014);
  EXPECT_EQ(inStep, 0);
  EXPECT_TRUE(comms.Take().empty());
}

TEST_F(Hosted, BulkReadsMarkUnreadablePointsAndBulkAccessStopsAtTheFirstFailure) {
  Make();
  comms.Comm("Bus")->failingAddresses = {6};
  // The four points cover the outcomes of DevGetVs: a good value, a device that fails, a good
  // value on another comm and a comm name that does not exist. Both kinds of failure leave the
  // same mark, and the call as a whole still succeeds.
  std::vector<Cord> blocks = {BlockCord("Bus", 5), BlockCord("Bus", 6), BlockCord("Line", 7), BlockCord("Bus", 5)};
  blocks[3].SetCommName("Nowhere");
  float values[4] = {};
  EXPECT_TRUE(runTime->DevGetVs(blocks, values).IsOK());
  EXPECT_EQ(values[0], FakeCommRT::ValueOf(blocks[0]));
  EXPECT_EQ(std::bit_cast<uint32_t>(values[1]), kFailedBits);
  EXPECT_EQ(values[2], FakeCommRT::ValueOf(blocks[2]));
  EXPECT_EQ(std::bit_cast<uint32_t>(values[3]), kFailedBits);

  // These points are given as texts instead of Cords. The address "x7" is not a plain number, yet
  // three calls are logged, so the third point is still handed to a comm rather than dropped
  // beforehand.
  std::vector<QNPointDef> points(3);
  points[0].Set("Plant", "Bus", "5", "Setpoint");
  points[1].Set("Plant", "Bus", "6", "Setpoint");
  points[2].Set("Plant", "Line", "x7", "Setpoint");
  float pathValues[3] = {};
  comms.Take();
  EXPECT_TRUE(runTime->DevGetVsSM(points, pathValues).IsOK());
  // The fake's values follow address * 1000 + block index. A point given by texts has a block name
  // but no index, so the index is -1 and device 5 gives 4999. In the bulk read below, device 7
  // gives 7000 for block 0 and 7002 for block 2.
  EXPECT_EQ(pathValues[0], 5 * 1000 - 1);
  EXPECT_EQ(std::bit_cast<uint32_t>(pathValues[1]), kFailedBits);
  const std::vector<CommCall> calls = comms.Take();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].cord.GetLevel(), 4);
  EXPECT_STREQ(calls[0].cord.GetBlockName(), "Setpoint");

  comms.Comm("Line")->failingBlock = 3;
  const Cord device = DeviceCord("Line", 7);
  // Preset to -1 so that entries the read leaves alone can be told from entries it fills.
  float bulk[5] = {-1, -1, -1, -1, -1};
  int32_t count = 0;
  // Values are stored by position in the index list, not by block index, so block 2 lands in
  // bulk[1]. Block 3 fails and ends the read: three calls are logged, and blocks 4 and 5 are not
  // asked for. The count is still 5, the number of blocks requested and not the number read.
  ExpectResult(runTime->DevGetBulkV(device, {0, 2, 3, 4, 5}, &count, bulk), 101004, "Device comm error");
  EXPECT_EQ(count, 5);
  EXPECT_EQ(bulk[0], 7000);
  EXPECT_EQ(bulk[1], 7002);
  EXPECT_EQ(bulk[2], -1) << "the failing block and the rest stay untouched";
  EXPECT_EQ(bulk[3], -1);
  EXPECT_EQ(comms.Take().size(), 3u);

  const float toWrite[4] = {1, 2, 3, 4};
  // The 99 is larger than both the index list and the array; the writes follow the index list.
  // Block 1 is written with 1, block 3 fails, and block 4 is not tried, which makes two calls.
  ExpectResult(runTime->DevSetBulkV(device, {1, 3, 4}, 99, toWrite), 101004, "Device comm error");
  const std::vector<std::string> writes = comms.Texts();
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_NE(writes[0].find(", 1)"), std::string::npos);
  // An empty list is a success with count 0, even though the comm is still set to fail on block 3.
  EXPECT_TRUE(runTime->DevGetBulkV(device, {}, &count, bulk).IsOK());
  EXPECT_EQ(count, 0);
}

TEST_F(Hosted, SyncDefAddsUpdatesReplacesAndRemovesComms) {
  Make();
  // The edits cover the fates a comm can have in a sync: Line is gone, Bus comes back as another
  // kind, New is added, Sim stays. The run time still holds the old list until SyncDef below.
  controller->RemoveComm(controller->FindCommIndex("Line"));
  controller->RemoveComm(controller->FindCommIndex("Bus"));
  AddComm(kPortSimulated, "Bus", {5, 6}); // the same name on a simulated link
  AddComm(kPortSerial, "New", {11});
  ASSERT_TRUE(runTime->SyncDef(*controller, nullptr).IsOK());
  std::vector<std::string> log = comms.Texts();
  auto has = [&](const std::string &text) { return std::find(log.begin(), log.end(), text) != log.end(); };
  EXPECT_TRUE(has("Line:StopScanning()"));
  EXPECT_TRUE(has("Bus:StopScanning()")) << "a comm whose kind changes is stopped first";
  EXPECT_TRUE(has("Deleted(Line)"));
  EXPECT_TRUE(has("Deleted(Bus)"));
  EXPECT_TRUE(has("CreateCommRTSim(Bus, Plant)"));
  EXPECT_TRUE(has("Sim:SyncComm(Sim)"));
  EXPECT_TRUE(has("CreateCommRTDev(New, Plant, 1.000000)"));
  // The internal comm did not change in the definition, yet a full SyncDef stops it, deletes it
  // and makes it again. Sim, also unchanged, is updated in place and not stopped.
  EXPECT_TRUE(has("InternalComm:StopScanning()"));
  EXPECT_TRUE(has("CreateCommRTNCInt(InternalComm, 248, Plant.InternalComm)"));
  EXPECT_FALSE(has("Sim:StopScanning()"));
  // A comm made anew under its name comes after the one it replaces is gone.
  auto at = [&](const std::string &text) { return std::find(log.begin(), log.end(), text) - log.begin(); };
  EXPECT_LT(at("Deleted(Bus)"), at("CreateCommRTSim(Bus, Plant)"));
  EXPECT_LT(at("Deleted(InternalComm)"), at("CreateCommRTNCInt(InternalComm, 248, Plant.InternalComm)"));
  for (const std::string &text : log)
    EXPECT_NE(text.rfind("CreateCommRTDev(InternalComm", 0), 0u) << "InternalComm is never listed";
  EXPECT_EQ(comms.Comm("Bus")->GetKind(), kCommRTSimulated);
  // Sim, Bus and New, plus the internal comm.
  EXPECT_EQ(comms.AliveCount(), 4u);

  // The list keeps its order of adding: Sim, Bus, New.
  MBResult *last = Data().MBTransaction(0, nullptr, 0, 0);
  EXPECT_STREQ(last->GetErrorText(), "from New");
  delete last;
}

TEST_F(Hosted, AfterResetEveryCommOperationIsBusyUntilSyncDef) {
  Make();
  // Reset ends all comms, the internal one included, and leaves the run time waiting for a
  // definition. Until then a call answers busy rather than that its comm was not found, so a
  // caller can tell a pause from a wrong name.
  ASSERT_TRUE(runTime->Reset().IsOK());
  EXPECT_EQ(comms.AliveCount(), 0u);
  float value = 0;
  ExpectResult(runTime->DevGetV(BlockCord("Bus", 5), &value), 101008, "busy reconfigering");
  uint16_t reg = 0;
  ExpectResult(Data().DevGetRegV(5, 1, reg, 0), 101008, "busy reconfigering");
  CtrlStatusInfo status;
  // A value the call would not produce here, so that an unchanged 55 shows the refused call wrote
  // nothing to the record.
  status.count = 55;
  ExpectResult(runTime->CtrlGetStatus(&status), 101008, "busy reconfigering");
  EXPECT_EQ(status.count, 55) << "the record is not touched";
  // A single comm's definition does not end the busy state; the full SyncDef on the next line
  // does.
  ExpectResult(runTime->CommSyncDef(CommCord("Bus"), *Comm("Bus"), nullptr), 101008, "busy reconfigering");
  ASSERT_TRUE(runTime->SyncDef(*controller, nullptr).IsOK());
  EXPECT_TRUE(runTime->DevGetV(BlockCord("Bus", 5), &value).IsOK());
}

TEST_F(Hosted, CommSyncDefOfAnOrdinaryCommLeavesTheInternalCommRunning) {
  Make();
  // The run time already has a comm of this name and kind, so it is updated in place. The exact
  // log shows that nothing else was stopped or made, in contrast to the full SyncDef, which
  // rebuilds the internal comm.
  ASSERT_TRUE(runTime->CommSyncDef(CommCord("Bus"), *Comm("Bus"), nullptr).IsOK());
  EXPECT_EQ(comms.Texts(), std::vector<std::string>{"Bus:SyncComm(Bus)"});

  // A comm-level Cord of the internal comm rebuilds it, and never lists it.
  ASSERT_TRUE(runTime->CommSyncDef(CommCord("InternalComm"), *Comm("InternalComm"), nullptr).IsOK());
  // The old one goes before the new one is made (their devices share the
  // saved values and the history file).
  EXPECT_EQ(comms.Texts(), (std::vector<std::string>{"InternalComm:StopScanning()", "Deleted(InternalComm)",
                                                     "CreateCommRTNCInt(InternalComm, 248, Plant.InternalComm)"}));
  // DevChangeAddress searches the ordinary comms, so this refusal shows that the rebuilt internal
  // comm did not end up in their list.
  ExpectResult(runTime->DevChangeAddress(DeviceCord("InternalComm", 248), 3), 101014,
               "Comm name (InternalComm) not found");
  AddComm(kPortSerial, "Extra", {20});
  // The Cord names a comm the run time has not seen yet. That is no error: the comm is made from
  // the definition.
  ASSERT_TRUE(runTime->CommSyncDef(CommCord("Extra"), *Comm("Extra"), nullptr).IsOK());
  EXPECT_EQ(comms.Texts(), std::vector<std::string>{"CreateCommRTDev(Extra, Plant, 1.000000)"});
}

// A comm renamed in the project is brought in step under the Cord it had:
// the run time's comm takes the new name and runs on; one that cannot be
// renamed, or that changes its kind too, is made anew under the new name.
// Either way one comm is left, under the new name only.
TEST_F(Hosted, CommSyncDefUnderTheOldNameRenamesTheComm) {
  struct Case {
    const char *comm;
    int32_t kind; ///< the kind the definition asks for after the rename
    bool renameable;
    // The complete log expected from the one CommSyncDef. A Rename that is refused still shows,
    // followed by the stop, the deletion and the new comm. When the kind changes as well, Rename
    // is not tried at all, even where the comm would accept it.
    std::vector<std::string> calls;
  } cases[] = {
      {"Sim", kPortSimulated, true, {"Sim:Rename(Boiler)", "Boiler:SyncComm(Boiler)"}},
      {"Line",
       kPortSerial,
       false,
       {"Line:Rename(Boiler)", "Line:StopScanning()", "Deleted(Line)", "CreateCommRTDev(Boiler, Plant, 1.000000)"}},
      {"Sim",
       kPortSerial,
       true,
       {"Sim:StopScanning()", "Deleted(Sim)", "CreateCommRTDev(Boiler, Plant, 1.000000)"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.comm) + " to kind " + std::to_string(c.kind));
    // Each case needs the original names back, since the case before it renamed a comm in the
    // definition.
    Build(true);
    Make();
    comms.Comm(c.comm)->renameable = c.renameable;
    const int32_t address = Comm(c.comm)->GetDevice(0)->GetAddress();
    // Both Cords must be taken before the rename: they hold the old name, by which the run time
    // still knows the comm.
    const Cord before = CommCord(c.comm);
    const Cord oldBlock = BlockCord(c.comm, address);
    Comm(c.comm)->SetName("Boiler");
    Comm("Boiler")->GetPortSettings()->SetKind(c.kind);
    ASSERT_TRUE(runTime->CommSyncDef(before, *Comm("Boiler"), nullptr).IsOK());
    EXPECT_EQ(comms.Texts(), c.calls);

    CtrlStatusInfo status;
    ASSERT_TRUE(runTime->CtrlGetStatus(&status).IsOK());
    EXPECT_EQ(status.values.size(), 4u) << "InternalComm, Bus and two more: no comm was added";
    float value = 0;
    EXPECT_TRUE(runTime->DevGetV(BlockCord("Boiler", address), &value).IsOK());
    ExpectResult(runTime->DevGetV(oldBlock, &value), 101014, std::string("Comm name (") + c.comm + ") not found");
    // Drops the logged DevGetV so that the loop below checks the calls of the full SyncDef alone.
    comms.Take();
    // Sent whole afterwards (Apply), the definition finds it under its name.
    ASSERT_TRUE(runTime->SyncDef(*controller, nullptr).IsOK());
    // A line about Boiler may be an update of the comm or of its stamp. A creation, deletion or
    // rename here would mean the comm was not recognised under its new name.
    for (const std::string &text : comms.Texts())
      EXPECT_TRUE(text.find("Boiler") == std::string::npos || text == "Boiler:SyncComm(Boiler)" ||
                  text.rfind("Boiler:UpdateDefStamp", 0) == 0)
          << text;
    // Ends the run time before the next round builds a definition, and then clears the log of the
    // deletions this causes.
    runTime.reset();
    comms.Take();
  }

  // A comm deleted from the controller is left in the run time until the
  // next sync; renamed to its name, another comm takes the name once the
  // one left has gone.
  Build(true);
  AddComm(kPortSimulated, "Boiler", {12});
  Make();
  // This changes the definition alone. The run time keeps its Boiler, with device 12, so the name
  // is still taken there when Sim is renamed to it.
  controller->RemoveComm(controller->FindCommIndex("Boiler"));
  const Cord before = CommCord("Sim");
  Comm("Sim")->SetName("Boiler");
  ASSERT_TRUE(runTime->CommSyncDef(before, *Comm("Boiler"), nullptr).IsOK());
  // The leftover comm has to be gone before the rename, or two comms would have the same name for
  // a moment and a look-up by name could reach either one.
  EXPECT_EQ(comms.Texts(), (std::vector<std::string>{"Boiler:StopScanning()", "Deleted(Boiler)", "Sim:Rename(Boiler)",
                                                     "Boiler:SyncComm(Boiler)"}));
  CtrlStatusInfo status;
  ASSERT_TRUE(runTime->CtrlGetStatus(&status).IsOK());
  EXPECT_EQ(status.values.size(), 4u) << "InternalComm, Bus, Line and Boiler";
  float value = 0;
  // Address 9 is the device of the former Sim; the Boiler that was removed had 12.
  EXPECT_TRUE(runTime->DevGetV(BlockCord("Boiler", 9), &value).IsOK());
  runTime.reset();
  comms.Take();

  // A Cord of a comm the run time does not have, or a name taken already,
  // is no rename: the definition's comm is made, or updated, by its name.
  Build(true);
  Make();
  Comm("Sim")->SetName("Spare");
  Cord nowhere = CommCord("Bus");
  nowhere.SetCommName("Nowhere");
  // The Cord names no comm of the run time, so there is nothing to rename, and the comm is made
  // under the definition's name. The run time's Sim is left alone, since the call does not mention
  // it.
  ASSERT_TRUE(runTime->CommSyncDef(nowhere, *Comm("Spare"), nullptr).IsOK());
  EXPECT_EQ(comms.Texts(), std::vector<std::string>{"CreateCommRTSim(Spare, Plant)"});
  // The Cord names Spare but the definition is that of Bus, a name the run time already uses.
  // Spare is not renamed onto it; Bus is updated.
  ASSERT_TRUE(runTime->CommSyncDef(CommCord("Spare"), *Comm("Bus"), nullptr).IsOK());
  EXPECT_EQ(comms.Texts(), std::vector<std::string>{"Bus:SyncComm(Bus)"});
}

TEST_F(Hosted, WithoutAnInternalCommItsLookUpsFail) {
  Build(false);
  Make();
  // With no comm of the internal name the address comes from the first device of the first comm,
  // which is the renamed "Local".
  EXPECT_EQ(runTime->GetInternalDevAddress(), 248) << "device 0 of comm 0";
  Cord block = BlockCord("Bus", 5);
  block.SetCommName("InternalComm");
  float value = 0;
  ExpectResult(runTime->DevGetV(block, &value), 101014, "Comm name (InternalComm) not found");
  // The null data and zero length do not matter, because the comm look-up fails before they are
  // used.
  ExpectResult(runTime->DevInitFlash(block, nullptr, nullptr, 0), 101014, "Comm name (InternalComm) not found");
  uint16_t reg = 0;
  // RegisterAccessFindsTheCommByAddress shows 999 going to the internal comm. Without one the
  // address is simply unknown. Address 248 is still found below, because "Local" is now an
  // ordinary comm whose device has it.
  ExpectResult(Data().DevGetRegV(999, 1, reg, 0), 101005, "Dev address (999) not found");
  EXPECT_TRUE(Data().DevGetRegV(248, 1, reg, 0).IsSuccess()) << "the device at the internal address is still reached";
  EXPECT_EQ(comms.Texts(), std::vector<std::string>{"Local:DevGetRegV(248, 1)"});
  CtrlStatusInfo status;
  EXPECT_TRUE(runTime->CtrlGetStatus(&status).IsOK());
  EXPECT_EQ(status.values.size(), 4u) << "Local, Bus, Line and Sim";
}

TEST_F(Hosted, MissingCommFactoriesMakeNoCommAndAreLoggedOnce) {
  LogCapture log;
  // Takes over from the fixture's fakes and offers no simulated and no internal comms. Bus and
  // Line are made, which gives the two alive below.
  FakeComms onlyTransports(false, false);
  // A second simulated comm is needed to show that the warning comes once per kind of comm and not
  // once per comm.
  AddComm(kPortSimulated, "Sim2", {12});
  Make();
  EXPECT_EQ(onlyTransports.AliveCount(), 2u);
  EXPECT_EQ(log.Texts(kLogW, "ControllerRTLocalImpl").size(), 2u) << "one line for the simulated comms, one for the internal comm";
  runTime->SyncDef(*controller, nullptr);
  EXPECT_EQ(log.Texts(kLogW, "ControllerRTLocalImpl").size(), 2u);
  float value = 0;
  // A comm that could not be made is missing from the list, so its look-ups fail in the same way
  // as for an unknown name.
  ExpectResult(runTime->DevGetV(BlockCord("Sim", 9), &value), 101014, "Comm name (Sim) not found");
  // onlyTransports is local and would end before the fixture's runTime, while the run time still
  // has comms made by it.
  runTime.reset();
}

TEST_F(Hosted, ACommThatWillNotStopIsTriedThreeTimesAndDroppedAllTheSame) {
  LogCapture log;
  Make();
  // Makes each stop of Line fail, so the sync uses up its tries and then has to drop the comm
  // without a successful stop.
  comms.Comm("Line")->stopAnswers = 5;
  controller->RemoveComm(controller->FindCommIndex("Line"));
  runTime->SyncDef(*controller, nullptr);
  const std::vector<std::string> log1 = comms.Texts();
  EXPECT_EQ(std::count(log1.begin(), log1.end(), "Line:StopScanning()"), 3);
  EXPECT_EQ(std::count(log1.begin(), log1.end(), "Deleted(Line)"), 1);
  // The log is compared as a whole. Three failed tries leave two lines about the stop, with one
  // _rec_rate line before them and one after.
  EXPECT_EQ(log.Texts(kLogErr, "ControllerRTLocalImpl"),
            (std::vector<std::string>{"_rec_rate(60) ---", "Comm(Line) !StopScanning();", "Comm(Line) !StopScanning();",
                                      "_rec_rate(60) ---"}));
}

// --- RTdata ------------------------------------------------------------------

TEST_F(Hosted, RegisterAccessFindsTheCommByAddress) {
  Make();
  uint16_t value = 0;
  // An address no comm has also sets the value to 0x8001, so the caller's variable does not keep
  // what was in it.
  ExpectResult(Data().DevGetRegV(40, 3, value, 0), 101005, "Dev address (40) not found");
  EXPECT_EQ(value, 0x8001);
  EXPECT_TRUE(Data().DevGetRegV(5, 3, value, 0).IsSuccess());
  EXPECT_EQ(value, 4);
  // The last argument picks the end of the comm list from which the search starts. Device 5 exists
  // on both Bus and Line: with 0 the first match is on Bus, with 1 it is on Line.
  EXPECT_TRUE(Data().DevGetRegV(5, 3, value, 1).IsSuccess());
  // Addresses 999 and 248 both lead to the internal comm, from either end of the search, and the
  // address is passed on as it was given.
  EXPECT_TRUE(Data().DevSetRegV(999, 2, 17, 0).IsSuccess());
  EXPECT_TRUE(Data().DevSetRegV(248, 2, 18, 1).IsSuccess());
  EXPECT_EQ(comms.Texts(), (std::vector<std::string>{"Bus:DevGetRegV(5, 3)", "Line:DevGetRegV(5, 3)",
                                                     "InternalComm:DevSetRegV(999, 2, 17)",
                                                     "InternalComm:DevSetRegV(248, 2, 18)"}));
  comms.Comm("Line")->answer = StatusResult(101006, "Device(5) not found");
  ExpectResult(Data().DevGetRegV(5, 3, value, 1), 101006, "Device(5) not found");
}

TEST_F(Hosted, BlockValuesComeBackInTheBaseConvention) {
  Make();
  float value = 0;
  FILETIME time = 99;
  // On this side success is code 0 with the text "Success", where the hosted interface answers
  // 101001. The time starts at 99 in both reads to show that success sets it and that failure sets
  // it back to 0.
  ExpectResult(Data().DevGetV(value, time, BlockCord("Bus", 5)), 0, "Success");
  EXPECT_EQ(time, 1234u);
  comms.Comm("Bus")->failingAddresses = {6};
  time = 99;
  ExpectResult(Data().DevGetV(value, time, BlockCord("Bus", 6)), 101006, "Device(6) not found");
  EXPECT_EQ(time, 0u);
  ExpectResult(Data().DevSetV(1, BlockCord("Line", 7)), 0, "Success");
  Cord internal = BlockCord("InternalComm", 248);
  internal.SetCommName("INTERNALCOMM");
  ExpectResult(Data().DevGetV(value, time, internal), 0, "Success");
}

TEST_F(Hosted, ModbusPointsGoToTheCommTheSpecNames) {
  Make();
  // The spec carries the comm name and the device address itself, so no Cord and no stamps are
  // involved in choosing the comm.
  ModbusPointSpec mbPoint;
  mbPoint.deviceAddress = 6;
  std::strcpy(mbPoint.commName, "Line");
  // Just the address of this variable is used, as the key by which an owner's points are added and
  // removed; its value does not matter.
  const int owner = 0;
  Data().MBScanAddItem(&owner, mbPoint);
  Data().MBWriteAddItem(&owner, mbPoint);
  Data().MBScanRemoveOwner(&owner, mbPoint);
  Data().MBWriteRemoveOwner(&owner, mbPoint);
  float value = 0;
  FILETIME time = 0;
  uint8_t written = 0;
  EXPECT_TRUE(Data().MBScanGetValue(value, time, mbPoint).IsSuccess());
  EXPECT_EQ(value, 2.5f);
  EXPECT_TRUE(Data().MBWriteSetValue(1, mbPoint).IsSuccess());
  EXPECT_TRUE(Data().MBWriteGetStatus(written, time, mbPoint).IsSuccess());
  EXPECT_EQ(comms.Texts(), (std::vector<std::string>{"Line:MBScanAddItem(6)", "Line:MBWriteAddItem(6)",
                                                     "Line:MBScanRemoveOwner()", "Line:MBWriteRemoveOwner()",
                                                     "Line:MBScanGetValue(6)", "Line:MBWriteSetValue(6)",
                                                     "Line:MBWriteGetStatus(6)"}));
  // These calls search the ordinary comms alone. Adding a point for the internal comm reaches no
  // comm, while writing a value reports the failed look-up.
  std::strcpy(mbPoint.commName, "InternalComm");
  Data().MBScanAddItem(&owner, mbPoint);
  ExpectResult(Data().MBWriteSetValue(1, mbPoint), 101014, "Comm name (InternalComm) not found");
  EXPECT_TRUE(comms.Take().empty()) << "the Modbus points look only in the comm list";
  EXPECT_EQ(Data().DevFindBlock("Bus", 5, "Setpoint"), 42);
  EXPECT_EQ(Data().DevFindBlock("Nowhere", 5, "Setpoint"), -1);
  EXPECT_EQ(Data().DevFindBlock("InternalComm", 248, "Setpoint"), -1);
}

TEST_F(Hosted, DeviceScanState) {
  Make();
  comms.Comm("Bus")->offAddress = 6;
  struct Case {
    int32_t address;
    int32_t state;
    int32_t code;
  };
  // The state starts at -5, so the check also shows it is written each time. Address 0 gives 1,
  // the same as a device that is off, and needs no comm to have a device 0. The internal device
  // gives 2 like a running one, and an unknown address gives 0 with an error.
  for (const Case &c : {Case{0, 1, 0}, Case{248, 2, 0}, Case{6, 1, 0}, Case{5, 2, 0}, Case{40, 0, 101005}}) {
    SCOPED_TRACE(c.address);
    int32_t state = -5;
    EXPECT_EQ(Data().GetDevScanState(c.address, state, 0).code, c.code);
    EXPECT_EQ(state, c.state);
  }
}

TEST_F(Hosted, RawTransactionsNeverAnswerNull) {
  Make();
  const uint8_t pdu[2] = {3, 0};
  struct Case {
    int32_t address;
    uint8_t fromEnd;
    const char *text;
    int32_t status;
  };
  // A failure comes back as a result object with a text, so callers can read it without a null
  // check, but they must delete it. Address 248 is not found here, because raw transactions do not
  // look at the internal comm. Address 0 runs on all listed comms and returns the last answer,
  // from Sim.
  for (const Case &c : {Case{5, 0, "from Bus", 1}, Case{5, 1, "from Line", 1}, Case{248, 0, "Dev address (248) not found", 3},
                        Case{0, 0, "from Sim", 1}}) {
    SCOPED_TRACE(c.address);
    std::unique_ptr<MBResult> result(Data().MBTransaction(c.address, pdu, 2, c.fromEnd));
    ASSERT_TRUE(result);
    EXPECT_STREQ(result->GetErrorText(), c.text);
    EXPECT_EQ(result->GetStatus(), c.status);
  }
  EXPECT_EQ(comms.Texts(), (std::vector<std::string>{"Bus:MBTransaction(5, 2, 1, 0)", "Line:MBTransaction(5, 2, 1, 0)",
                                                     "Bus:MBTransaction(0, 2, 0, 0)", "Line:MBTransaction(0, 2, 0, 0)",
                                                     "Sim:MBTransaction(0, 2, 0, 0)"}));
  // After Reset a normal address answers busy. Address 0 instead goes through an empty list and
  // reports that no comms are defined, with status 0 rather than 3. The internal device address is
  // still known although its comm is gone.
  runTime->Reset();
  std::unique_ptr<MBResult> busy(Data().MBTransaction(5, pdu, 2, 0));
  EXPECT_STREQ(busy->GetErrorText(), "busy reconfigering");
  EXPECT_EQ(busy->GetStatus(), 3);
  std::unique_ptr<MBResult> none(Data().MBTransaction(0, pdu, 2, 0));
  EXPECT_STREQ(none->GetErrorText(), "no comms defined");
  EXPECT_EQ(none->GetStatus(), 0);
  EXPECT_EQ(Data().DevFindBlock("Bus", 5, "Setpoint"), -1);
  EXPECT_EQ(Data().GetInternalDevAddress(), 248);
}

// --- passwords ---------------------------------------------------------------

TEST_F(Hosted, PasswordsFollowTheBlankRules) {
  LogCapture log;
  Make();
  struct Step {
    const char *oldPassword;
    const char *newPassword;
    int32_t code;
  };
  // A blank stored password takes any new one; then only the right old one.
  for (const Step &s : {Step{"whatever", " ,\t", 101001}, Step{"x", "s3cret-one", 101001},
                        Step{"wrong", "s3cret-two", 101011}, Step{"s3cret-one", "s3cret-two", 101001}}) {
    SCOPED_TRACE(s.newPassword);
    StatusResult result = runTime->SetPassword(s.oldPassword, s.newPassword);
    EXPECT_EQ(result.code, s.code);
    if (s.code == 101011) {
      EXPECT_STREQ(result.text, "Invalid password for this Vexo");
    }
  }
  EXPECT_TRUE(runTime->ValidatePassword("anything").IsOK()) << "the program-wide password is blank";
  // Validation compares with the program-wide password, not with the one SetPassword stored on
  // this controller. The latter is therefore among the refused ones below.
  SetLocalControllerPassword("pr0gram-wide");
  EXPECT_TRUE(runTime->ValidatePassword("pr0gram-wide").IsOK());
  for (const char *wrong : {"s3cret-two", "", " ", "pr0gram-wid"}) {
    SCOPED_TRACE(wrong);
    ExpectResult(runTime->ValidatePassword(wrong), 101011, "Invalid password for this Network Controller");
  }
  // Null clears the password again. It belongs to the whole process, so leaving it set would carry
  // over into later tests.
  SetLocalControllerPassword(nullptr);
  EXPECT_TRUE(runTime->ValidatePassword(nullptr).IsOK());
  // The run time ends before the log is read, so that lines written while it shuts down are
  // searched as well.
  runTime.reset();
  for (uint32_t kind = 0; kind < kLogKindCount; ++kind)
    for (const std::string &text : log.Texts(kind, "ControllerRTLocalImpl"))
      for (const char *secret : {"s3cret", "pr0gram"})
        EXPECT_EQ(text.find(secret), std::string::npos) << text;
}

// --- threads -----------------------------------------------------------------

TEST_F(Hosted, CallsOnOtherThreadsDuringRebuildsGetOnlyTheirAnswers) {
  Make();
  const Cord bus = BlockCord("Bus", 5);
  const Cord line = BlockCord("Line", 7);
  const Cord busComm = CommCord("Bus");
  std::atomic<bool> stop{false};
  std::atomic<int> calls{0};
  // One list for each reader, so the threads write without a lock. note() keeps at most five
  // entries in each, as a failing loop would otherwise fill memory.
  std::vector<std::string> wrong[3];
  auto note = [&](int reader, const std::string &what) {
    if (wrong[reader].size() < 5)
      wrong[reader].push_back(what);
  };
  // Each thread reads its own Cords: a Cord caches its text.
  std::vector<std::thread> readers;
  // The Cord is captured by value because even reading its text writes to its cache; sharing one
  // between threads would be a data race.
  readers.emplace_back([&, bus] {
    while (!stop) {
      float value = 0;
      const StatusResult r = runTime->DevGetV(bus, &value);
      // Two answers are right during a rebuild: the correct value, or busy with its exact text.
      // Anything else, such as a comm not found, would mean the reader saw a half-built list.
      if (!(r.IsOK() && value == FakeCommRT::ValueOf(bus)) && !(r.code == 101008 && !std::strcmp(r.text, "busy reconfigering")))
        note(0, r.text);
      uint16_t reg = 0;
      const StatusResult d = Data().DevGetRegV(7, 1, reg, 0);
      if (!d.IsSuccess() && d.code != 101008)
        note(0, d.text);
      ++calls;
    }
  });
  readers.emplace_back([&, blocks = std::vector<Cord>{bus, line}] {
    while (!stop) {
      float values[2] = {};
      // DevGetVs succeeds even while the run time is busy. Each value must then be either correct
      // or the failure mark; a leftover 0 would be a point that was skipped without a mark.
      if (!runTime->DevGetVs(blocks, values).IsOK())
        note(1, "DevGetVs failed");
      for (int i = 0; i < 2; ++i)
        if (values[i] != FakeCommRT::ValueOf(blocks[static_cast<size_t>(i)]) &&
            std::bit_cast<uint32_t>(values[i]) != kFailedBits)
          note(1, "value " + std::to_string(values[i]));
      ++calls;
    }
  });
  readers.emplace_back([&] {
    while (!stop) {
      CtrlStatusInfo status;
      const StatusResult r = runTime->CtrlGetStatus(&status);
      if (!r.IsOK() && r.code != 101008)
        note(2, r.text);
      if (r.IsOK() && std::strcmp(status.version, "V636") != 0)
        note(2, "no version");
      ++calls;
    }
  });
  // CommSyncDef has to stand between SyncDef and Reset, since after Reset it would answer busy and
  // the check would fail.
  for (int round = 0; round < 40; ++round) {
    EXPECT_TRUE(runTime->SyncDef(*controller, nullptr).IsOK());
    EXPECT_TRUE(runTime->CommSyncDef(busComm, *Comm("Bus"), nullptr).IsOK());
    EXPECT_TRUE(runTime->Reset().IsOK());
  }
  EXPECT_TRUE(runTime->SyncDef(*controller, nullptr).IsOK());
  // Waits for 30 more reader rounds after the last SyncDef, so that the readers also work against
  // the finished state before they are told to stop.
  const int before = calls.load();
  while (calls.load() < before + 30)
    std::this_thread::yield();
  stop = true;
  for (auto &reader : readers)
    reader.join();
  // Must come after the joins, which make it valid to read the lists here. The streamed front() is
  // evaluated only if the check fails, so it is not called on an empty list.
  for (int i = 0; i < 3; ++i)
    EXPECT_TRUE(wrong[i].empty()) << i << ": " << wrong[i].front();
  float value = 0;
  EXPECT_TRUE(runTime->DevGetV(bus, &value).IsOK());
}

// --- recording and status ----------------------------------------------------

TEST(RecordInterval, FollowsTheScanTimes) {
  struct Case {
    int32_t rate, longest, total, interval;
  };
  // With a longest time of 1000 and a total of 2000 the rate 600 gives 3, and a total of 4500
  // raises that to 5. A rate of zero or below gives 1, and so does 600 without scan times. The
  // largest 32-bit rate stays at 2147483647 where a plain multiplication would overflow.
  for (const Case &c : {Case{10, 1000, 3000, 1}, Case{600, 1000, 2000, 3}, Case{600, 0, 0, 1}, Case{3600, 4000, 1000, 72},
                        Case{600, 1000, 4500, 5}, Case{0, 1000, 1000, 1}, Case{-50, 1000, 1000, 1},
                        Case{2147483647, 2000000, 5000000, 2147483647}}) {
    SCOPED_TRACE(c.rate);
    EXPECT_EQ(RecordIntervalOf(c.rate, c.longest, c.total), c.interval);
  }
}

// The first of June lies far from both ends of the year, so a shift of a few hours could not move
// the time into another year.
FILETIME FileTimeOfYear(int year) {
  SYSTEMTIME time;
  time.wYear = static_cast<uint16_t>(year);
  time.wMonth = 6;
  time.wDay = 1;
  FILETIME out = 0;
  SystemTimeToFileTime(time, out);
  return out;
}

class HostedRecording : public Hosted {
protected:
  // Being a member of the derived class, it ends before the base's runTime does. Tests that check
  // what the end of a run time does to the recorder reset runTime in their own body.
  RecorderScope recorder;
};

TEST_F(HostedRecording, StartRecordNeedsAClockPast2018) {
  // Set before Make() so that the run time starts with this stamp. The two halves differ, low 3
  // and high 10, so a mix-up of the halves in StartRecord's arguments would show.
  controller->SetFirstStamp(-1, 0x0000000A00000003);
  Make();
  recorder.recorder->Take();
  const DefStamps before = controller->GetStamps();
  const int32_t low = static_cast<int32_t>(before.First() & 0xFFFFFFFF);
  const int32_t high = static_cast<int32_t>(before.First() >> 32);
  {
    // The block ends this clock before the one for 2019 is made.
    ManualRTClock clock2018(true, static_cast<int64_t>(FileTimeOfYear(2018)));
    ExpectResult(runTime->StartRecord(low, high, 5, 0), 101005,
                 "unable to set device clock, can not record history without valid time index.");
    EXPECT_TRUE(recorder.recorder->Take().empty());
    // The look-up by Cord compares the controller's stamp, so its success proves that the refused
    // start did not apply the new stamp 5.
    EXPECT_TRUE(runTime->DevInitFlash(DeviceCord("Bus", 5), nullptr, nullptr, 0).IsOK()) << "the stamp stays";
  }
  ManualRTClock clock2019(true, static_cast<int64_t>(FileTimeOfYear(2019)));
  comms.Comm("Bus")->scanTimes = {1000, 1200};
  comms.Comm("Line")->scanTimes = {500, 800};
  runTime->SetRecordingRate(600, -1, -1, -1, -1);
  EXPECT_TRUE(runTime->StartRecord(low, high, 5, 0).IsOK());
  // The first number is the record interval; the second is 0 for active and 1 for passive
  // recording. The rate 600 with these scan times gives an interval of 3.
  EXPECT_EQ(recorder.recorder->Take(), std::vector<std::string>{"Start(3, 0)"});
  // This start did succeed and moved the stamp from the given pair to 5, so a Cord with the old
  // stamp no longer matches.
  ExpectResult(runTime->DevInitFlash(DeviceCord("Bus", 5), nullptr, nullptr, 0), 101013, "Not in-sync");
  EXPECT_TRUE(runTime->StartRecord(-1, -1, -1, -1).IsOK());
  EXPECT_TRUE(recorder.recorder->Take().empty()) << "recording already on leaves the recorder running";
  RecInfo info;
  runTime->GetRecInfo(&info);
  EXPECT_EQ(info.recording, 1);
  EXPECT_EQ(info.recordRate, 600);
  // A new rate while recording takes effect at once by a stop and a start. After StopRecord the
  // same call, further down, just stores the rate and leaves the recorder alone.
  runTime->SetRecordingRate(10, -1, -1, -1, -1);
  EXPECT_EQ(recorder.recorder->Take(), (std::vector<std::string>{"Stop()", "Start(1, 0)"}));
  runTime->StopRecord(0, 0, 9, 9);
  runTime->StopRecord(-1, -1, -1, -1);
  EXPECT_EQ(recorder.recorder->Take(), (std::vector<std::string>{"Stop()", "Stop()"}));
  runTime->SetRecordingRate(20, -1, -1, -1, -1);
  EXPECT_TRUE(recorder.recorder->Take().empty());
  runTime->ResumeRecord();
  // Resuming starts the recorder passively, which is why GetRecInfo below still reports that the
  // controller is not recording.
  EXPECT_EQ(recorder.recorder->Take(), std::vector<std::string>{"Start(1, 1)"});
  runTime->GetRecInfo(&info);
  EXPECT_EQ(info.recording, 0);
}

TEST_F(HostedRecording, AStampPairWithExpectedZeroNeverChangesTheStamp) {
  // The stamp really is 0 here, so the expected pair 0, 0 would match by plain comparison. The
  // test shows that zero is still taken as "do not change".
  controller->SetFirstStamp(-1, 0);
  Make();
  ManualRTClock clock(true, static_cast<int64_t>(FileTimeOfYear(2020)));
  const Cord device = DeviceCord("Bus", 5);
  runTime->SetCloudHistName("a", "b", 0, 0, 7, 7);
  runTime->SetRecordingRate(10, 0, 0, 7, 7);
  runTime->StopRecord(-1, -1, 7, 7);
  // CancelFlash looks up by the whole Cord. It succeeds only if none of the three calls above
  // moved the stamp to the new pair.
  EXPECT_TRUE(runTime->CancelFlash(device).IsOK());
}

TEST_F(HostedRecording, CloudHistoryTextsAndStatus) {
  // Longer than the status field, which keeps 31 characters; the check below expects exactly that
  // many.
  comms.publicAddress = std::string(40, '9');
  controller->SetCloudHistOption(1);
  // Must exist before Make(): the definition asks for recording from the start, and recording
  // needs a clock past 2018.
  ManualRTClock clock(true, static_cast<int64_t>(FileTimeOfYear(2021)));
  Make();
  runTime->SetCloudHistName("a", "b", -1, -1, -1, -1);
  RecInfo info;
  ASSERT_TRUE(runTime->GetRecInfo(&info).IsOK());
  EXPECT_STREQ(info.accountName, "a");
  EXPECT_STREQ(info.historyName, "b");
  EXPECT_EQ(info.recording, 1) << "the definition records history";
  EXPECT_EQ(info.recListTime, static_cast<FILETIME>(controller->GetRecordedListStamp()));

  comms.Comm("Bus")->passTime = 300;
  comms.Comm("Line")->passTime = 400;
  comms.Comm("InternalComm")->passTime = 100;
  comms.Comm("Bus")->defStamp = 1000;
  comms.Comm("InternalComm")->defStamp = 7;
  CtrlStatusInfo status;
  // These two fields are not filled by CtrlGetStatus, so the preset values must still be there
  // afterwards.
  std::strcpy(status.cloudName, "kept");
  status.firmwareVersion = 104;
  ASSERT_TRUE(runTime->CtrlGetStatus(&status).IsOK());
  EXPECT_EQ(status.flags, 0xE0u);
  const DefStamps stamps = controller->GetStamps();
  // The sum adds both halves of the controller's stamp pair and the stamps of the comms: 1000 from
  // Bus and 7 from the internal comm, with nothing from Line and Sim.
  EXPECT_EQ(status.defStampSum, static_cast<uint64_t>(stamps.First()) + static_cast<uint64_t>(stamps.Second()) + 1007);
  EXPECT_STREQ(status.version, "V636");
  EXPECT_EQ(status.time, static_cast<FILETIME>(FileTimeOfYear(2021)));
  EXPECT_EQ(status.nvDirty, 1);
  EXPECT_EQ(status.lastNvSave, 777u);
  // The internal comm comes first, then the others in list order; Sim was given no time and shows
  // 0.
  EXPECT_EQ(status.values, (std::vector<int32_t>{100, 300, 400, 0}));
  EXPECT_EQ(status.count, 60);
  EXPECT_EQ(std::string(status.remoteAddress), std::string(31, '9'));
  EXPECT_STREQ(status.cloudRecordingName, "b");
  EXPECT_STREQ(status.thirdText, "a");
  EXPECT_EQ(status.revision, 0);
  EXPECT_EQ(status.serialNumber, 0);
  EXPECT_STREQ(status.cloudName, "kept");
  EXPECT_EQ(status.firmwareVersion, 104);

  runTime->StopRecord(-1, -1, -1, -1);
  ASSERT_TRUE(runTime->CtrlGetStatus(&status).IsOK());
  // Compared with 0xE0 above, the bit 0x80 has gone, and the stop is the one thing that changed in
  // between.
  EXPECT_EQ(status.flags, 0x60u);
  EXPECT_EQ(status.values.size(), 4u) << "the list is emptied first";
}

TEST_F(HostedRecording, DevSyncDefRestartsARunningRecording) {
  ManualRTClock clock(true, static_cast<int64_t>(FileTimeOfYear(2022)));
  Make();
  EXPECT_TRUE(runTime->DevSyncDef(DeviceCord("Bus", 6), *Device("Bus", 6)).IsOK());
  EXPECT_EQ(comms.Texts(), std::vector<std::string>{"Bus:SyncDev(6)"});
  recorder.recorder->Take();
  runTime->StartRecord(-1, -1, -1, -1);
  comms.Comm("Bus")->answer = StatusResult(101015, "Device node(Plant.Bus.DevAddr(6)) not synced");
  EXPECT_TRUE(runTime->DevSyncDef(DeviceCord("Bus", 6), *Device("Bus", 6)).IsOK()) << "the comm's answer is ignored";
  // The first Start is from StartRecord; the Stop and the second Start are from DevSyncDef. The
  // restart happens even though the comm answered with an error.
  EXPECT_EQ(recorder.recorder->Take(), (std::vector<std::string>{"Start(1, 0)", "Stop()", "Start(1, 0)"}));
  Cord stale = DeviceCord("Bus", 6);
  stale.ControllerStamps().SetSecond(1);
  // The stale stamp is refused before the recording is touched, so a rejected definition does not
  // interrupt the history.
  ExpectResult(runTime->DevSyncDef(stale, *Device("Bus", 6)), 101013, "Not in-sync");
  EXPECT_TRUE(recorder.recorder->Take().empty());
}

// Two controllers this program runs share the process's recorder: it
// records actively while either records, at the shortest interval of those
// that record, and otherwise passively at the shortest interval asked. A
// sync, a start, a stop or the end of one changes the recorder only as far
// as it changes what the two ask together.
TEST_F(HostedRecording, TwoControllersShareTheRecorderAsTheyAskTogether) {
  ManualRTClock clock2022(true, static_cast<int64_t>(FileTimeOfYear(2022)));
  // Plant records every 3 s, Other every 2 s; the project opens both passively.
  controller->SetCloudHistRate(600);
  Make();
  RefHolder<ControllerDef> otherDef = CreateControllerDef(kControllerHosted, false, "Other");
  otherDef->SetCloudHistRate(400);
  RefHolder<CommDef> loop = CreateCommDef(kPortSerial, false, "Loop");
  otherDef->InsertComm(loop, -1);
  loop->InsertDevice(CreateDeviceDef(kModelRerov5A, "Room", 3, 0), -1);
  std::unique_ptr<ControllerRTLocal> other(CreateControllerRTLocal(*otherDef, false));
  ASSERT_TRUE(other);
  comms.Comm("Bus")->scanTimes = {1000, 1200};
  comms.Comm("Loop")->scanTimes = {1000, 1000};
  recorder.recorder->Take();
  runTime->ResumeRecord();
  other->ResumeRecord();
  // Both ask for passive recording. Plant starts it at 3, and Other then shortens it to 2.
  EXPECT_EQ(recorder.recorder->Take(), (std::vector<std::string>{"Start(3, 1)", "Start(2, 1)"}));

  // The steps run in order on shared state, and each lists just the recorder calls it adds. Plant
  // alone records at 3 although Other asks for 2, since a passive request does not shorten an
  // active one. When Other records too, the shorter 2 wins.
  const struct {
    const char *what;
    std::function<void()> step;
    std::vector<std::string> calls;
  } steps[] = {
      {"Plant records", [&] { ASSERT_TRUE(runTime->StartRecord(-1, -1, -1, -1).IsOK()); }, {"Start(3, 0)"}},
      {"Other, not recording, is sent its definition",
       [&] { ASSERT_TRUE(other->SyncDef(*otherDef, nullptr).IsOK()); },
       {}},
      {"Plant, the last that records, stops", [&] { runTime->StopRecord(-1, -1, -1, -1); }, {"Stop()", "Start(2, 1)"}},
      {"Plant records again", [&] { ASSERT_TRUE(runTime->StartRecord(-1, -1, -1, -1).IsOK()); }, {"Start(3, 0)"}},
      {"Other records too", [&] { ASSERT_TRUE(other->StartRecord(-1, -1, -1, -1).IsOK()); }, {"Stop()", "Start(2, 0)"}},
      {"Plant is sent its definition, which records nothing",
       [&] { ASSERT_TRUE(runTime->SyncDef(*controller, nullptr).IsOK()); },
       {}},
      {"Other, the last that records, stops", [&] { other->StopRecord(-1, -1, -1, -1); }, {"Stop()", "Start(3, 1)"}},
      {"Other ends", [&] { other.reset(); }, {}},
      {"Plant ends", [&] { runTime.reset(); }, {"Stop()"}},
  };
  for (const auto &s : steps) {
    SCOPED_TRACE(s.what);
    s.step();
    EXPECT_EQ(recorder.recorder->Take(), s.calls);
  }
}

TEST_F(HostedRecording, HistoryWindowsRunForward) {
  Make();
  recorder.recorder->Take();
  // A pointer that is neither null nor valid, so the checks after the successful call show that
  // GetHistData really stored a blob. It must not be read or deleted before that.
  Blob *blob = reinterpret_cast<Blob *>(1);
  ExpectResult(runTime->GetHistData(DeviceCord("Bus", 5), 200, 100, 60, nullptr, &blob), 101008, "invalid filetime");
  EXPECT_TRUE(recorder.recorder->Take().empty());
  // A window that starts and ends at the same time is accepted; only an end before the start is
  // refused. An empty history still yields a blob, of the fixed empty size, which the caller
  // deletes.
  EXPECT_TRUE(runTime->GetHistData(DeviceCord("Bus", 5), 100, 100, 60, nullptr, &blob).IsOK());
  EXPECT_EQ(recorder.recorder->Take(), std::vector<std::string>{"GetHistData(60)"});
  ASSERT_NE(blob, nullptr);
  EXPECT_EQ(blob->Size(), kHistBlobEmptySize);
  delete blob;
}

// A history the recorder cannot write as one blob is a failure, not a
// success without a blob.
TEST_F(HostedRecording, AHistoryTooLargeToSendIsAnError) {
  Make();
  recorder.recorder->Take();
  recorder.recorder->historyTooLarge = true;
  Blob *blob = reinterpret_cast<Blob *>(1);
  const StatusResult answer = runTime->GetHistData(DeviceCord("Bus", 5), 100, 200, 60, nullptr, &blob);
  EXPECT_TRUE(answer.IsError());
  EXPECT_STREQ(answer.text, "history too large to send");
  EXPECT_EQ(recorder.recorder->Take(), std::vector<std::string>{"GetHistData(60)"});

  // Without a recorder nothing is recorded: the history is empty.
  SetHistRecorder({});
  ASSERT_TRUE(runTime->GetHistData(DeviceCord("Bus", 5), 100, 200, 60, nullptr, &blob).IsOK());
  ASSERT_NE(blob, nullptr);
  std::unique_ptr<HistData> data(ReadHistDataBlob(blob));
  EXPECT_TRUE(data->IsEmpty());
  delete blob;
}

// Shut down as its project lets it go, while others still hold it: its
// comms end at once, and nothing brings it back. A call that would reach a
// comm, the recorder or a rebuild answers that it stopped, and neither it nor
// its end touches the recorder again.
TEST_F(HostedRecording, AShutDownRunTimeEndsItsCommsAndRefusesEveryLaterCall) {
  ManualRTClock clock(true, static_cast<int64_t>(FileTimeOfYear(2022)));
  Make();
  recorder.recorder->Take();
  runTime->Shutdown();
  std::vector<std::string> log = comms.Texts();
  for (const char *comm : {"InternalComm", "Bus", "Line", "Sim"})
    EXPECT_NE(std::find(log.begin(), log.end(), std::string("Deleted(") + comm + ")"), log.end()) << comm;
  EXPECT_EQ(comms.AliveCount(), 0u);
  // One Stop in all. The later calls, the second Shutdown and the destructor must not add another,
  // because another controller could be using the shared recorder by then.
  EXPECT_EQ(recorder.recorder->Take(), std::vector<std::string>{"Stop()"});

  const std::string stopped = "Controller run time (Plant) stopped";
  const Cord block = BlockCord("Bus", 5);
  float value = 0;
  // Preset to ordinary numbers so that the check after the loop shows DevGetVs overwrote them with
  // the failure mark, though the call itself was refused.
  float values[2] = {1, 2};
  uint16_t reg = 0;
  CtrlStatusInfo status;
  Blob *blob = nullptr;
  // The calls are kept as functions and run in the loop below, after the shutdown, each under its
  // own trace name.
  const struct {
    const char *what;
    std::function<StatusResult()> call;
  } calls[] = {
      {"DevGetV", [&] { return runTime->DevGetV(block, &value); }},
      {"DevSetV", [&] { return runTime->DevSetV(block, 1.0f); }},
      {"DevGetVs", [&] { return runTime->DevGetVs({block, BlockCord("Line", 7)}, values); }},
      {"DevSyncDef", [&] { return runTime->DevSyncDef(DeviceCord("Bus", 5), *Device("Bus", 5)); }},
      {"DevGetRegV", [&] { return Data().DevGetRegV(5, 1, reg, 0); }},
      {"CtrlGetStatus", [&] { return runTime->CtrlGetStatus(&status); }},
      {"GetHistData", [&] { return runTime->GetHistData(DeviceCord("Bus", 5), 100, 200, 60, nullptr, &blob); }},
      {"SyncDef", [&] { return runTime->SyncDef(*controller, nullptr); }},
      {"CommSyncDef", [&] { return runTime->CommSyncDef(CommCord("Bus"), *Comm("Bus"), nullptr); }},
      {"Reset", [&] { return runTime->Reset(); }},
      {"ResumeRecord", [&] { return runTime->ResumeRecord(); }},
      {"StartRecord", [&] { return runTime->StartRecord(-1, -1, -1, -1); }},
      {"StopRecord", [&] { return runTime->StopRecord(-1, -1, -1, -1); }},
      {"SetRecordingRate", [&] { return runTime->SetRecordingRate(20, -1, -1, -1, -1); }},
  };
  for (const auto &c : calls) {
    SCOPED_TRACE(c.what);
    // DevGetVs answers with the error too, although during a rebuild it succeeds and marks the
    // values. A stopped run time does not come back, so retrying would not help.
    ExpectResult(c.call(), 101005, stopped);
  }
  EXPECT_EQ(std::bit_cast<uint32_t>(values[0]), kFailedBits);
  EXPECT_EQ(std::bit_cast<uint32_t>(values[1]), kFailedBits);
  EXPECT_EQ(blob, nullptr);
  EXPECT_TRUE(comms.Texts().empty()) << "no comm made again";
  EXPECT_EQ(comms.AliveCount(), 0u);
  // A second Shutdown has to be harmless, as does destroying the run time after it. The recorder
  // check below covers both.
  runTime->Shutdown();
  runTime.reset();
  EXPECT_TRUE(recorder.recorder->Take().empty()) << "the recorder was left alone";
}

} // namespace ctrlrtlocaltests
