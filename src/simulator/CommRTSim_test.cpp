// The simulated comm: its table of answers, lookups, rotation on the
// run-time clock, rebuilds, and its lock.
#include "simulator/CommRTSim.h"

#include "base/RecordFiles.h"
#include "compiler/HwProgBuf.h"
#include "project/COMMPortDef.h"
#include "project/CommDef.h"
#include "project/DevIdentInfo.h"
#include "project/RTResultCodes.h"
#include "runtime/AsyncProgressMonitor.h"
#include "runtime/CommRT.h"
#include "runtime/CommRTFixtures_test.h"
#include "simulator/SimFixtures_test.h"
#include "simulator/SimNVFile.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace commrtsimtests {

using simtest::MakeSimDevice;
using simtest::PassRecord;

/// Counts what a progress monitor is told.
class CountingMonitor final : public AsyncProgressMonitor {
public:
  void Progress(int32_t, int32_t) override {}
  void Error(const char *, int32_t, int32_t) override { ++errors; }
  void Done() override { ++done; }
  int done = 0;
  int errors = 0;
};

class SimComm : public ::testing::Test {
protected:
  SimComm() : clock(true, simtest::kStartUtc) {}
  ~SimComm() override { comm.reset(); }

  /// The comm "Sim" of controller "Plant" with devices at the addresses, each
  /// with an AV "Temp" (register 10) and a DV "Flag".
  void Define(const std::vector<int32_t> &addresses, int32_t scanMode = 1) {
    definition = CreateCommDef(kPortSimulated, false, "Sim");
    for (int32_t address : addresses) {
      RefHolder<DeviceDef> device = MakeSimDevice(address, {{kBlkAV, "Temp", 10}, {kBlkDV, "Flag"}}, scanMode);
      definition->InsertDevice(device, -1);
      simtest::ForgetRecFile(SimNVFileName("Plant", "Sim", address));
    }
  }
  void Make() {
    Cord controller;
    controller.Set("Plant", nullptr, 0, nullptr);
    comm.reset(CreateCommRTSim(*definition, controller, data, 1.0, record.Maker()));
    ASSERT_TRUE(comm);
    ASSERT_TRUE(clock.WaitForWaitsBegun(0)); // the thread is in its first wait
  }
  DeviceDef *Device(int32_t address) { return definition->GetDevice(definition->FindDeviceIndex(address)); }
  /// The device's Cord with its stamps as the definition has them.
  Cord DeviceCord(int32_t address) {
    return simtest::DeviceCordOf(address, Device(address)->GetStamps().Second());
  }
  Cord BlockCord(int32_t address, const char *block) {
    DeviceDef *device = Device(address);
    return simtest::ByIndex(address, device->FindBlockIndex(block), device->GetStamps().Second());
  }
  float Get(int32_t address, const char *block) {
    float value = 0;
    FILETIME time = 0;
    EXPECT_TRUE(comm->DevGetV(BlockCord(address, block), value, time).IsOK());
    return value;
  }

  ManualRTClock clock;
  commrttest::NullRTdata data;
  PassRecord record;
  RefHolder<CommDef> definition;
  std::unique_ptr<CommRTDevice> comm;
};

void ExpectResult(const StatusResult &result, int32_t code, const std::string &text) {
  EXPECT_EQ(result.code, code) << result.text;
  EXPECT_EQ(std::string(result.text), text);
}

TEST_F(SimComm, AnswersAsItsTableSays) {
  Define({4});
  Make();
  EXPECT_EQ(comm->GetKind(), kCommRTSimulated);
  EXPECT_STREQ(comm->GetName(), "Sim");
  EXPECT_EQ(comm->GetLastPassTime(), 500);
  EXPECT_TRUE(comm->HasDevice(4));
  EXPECT_FALSE(comm->HasDevice(5));

  DevPreConfigInfo pre;
  pre.password[0] = 'x';
  ASSERT_TRUE(comm->DevGetPreconfig(99, pre).IsOK());
  EXPECT_EQ(std::vector<int>({pre.firmwareVersion, pre.key, pre.hardwareCore, pre.password[0]}),
            std::vector<int>({0, 1, 127, 0}));

  CountingMonitor monitor;
  const uint8_t image[4] = {};
  std::unique_ptr<HwProgBuf> program(CreateHwProgBufFromBytes(image, 4));
  EXPECT_TRUE(comm->DevInitUpload(4, &monitor, *program).IsOK());
  EXPECT_EQ(monitor.done, 1);
  EXPECT_TRUE(comm->DevInitFlash(4, &monitor, image, 4).IsOK());
  EXPECT_EQ(monitor.done, 2);
  EXPECT_TRUE(comm->CancelFlash().IsOK());

  SYSTEMTIME time{};
  ExpectResult(comm->DevReadRTC(DeviceCord(4), time), kRTNotSupported, "Not Implemented Yet");
  ExpectResult(comm->DevWriteRTC(DeviceCord(4), time), kRTNotSupported, "Not Implemented Yet");
  int32_t mode = 7;
  EXPECT_TRUE(comm->DevGetScanMode(4, mode).IsOK());
  EXPECT_EQ(mode, 0);
  EXPECT_EQ(comm->DevFindBlock(4, "Flag"), Device(4)->FindBlockIndex("Flag"));
  EXPECT_EQ(comm->DevFindBlock(5, "Flag"), -1);

  DevIdentInfo ident;
  ASSERT_TRUE(comm->CommScanIdent(4, ident).IsOK());
  EXPECT_EQ(ident.programId, static_cast<uint64_t>(Device(4)->GetStamps().Second()));
  EXPECT_TRUE(ident.flag);
  ExpectResult(comm->CommScanIdent(5, ident), kRTNoDevice, "Device at Address(5) not found");

  const CommScanTimes times = comm->GetScanTimes();
  EXPECT_EQ(times.longest, 2 * 12 + 50);
  EXPECT_EQ(times.total, 2 * 12 + 50);
}

TEST_F(SimComm, DeviceLookupsByCordFailInOrder) {
  Define({4});
  Make();
  float value = 0;
  FILETIME time = 0;
  Cord level2 = DeviceCord(4);
  level2.SetLevel(2);
  ExpectResult(comm->DevGetV(level2, value, time), kRTAddressError,
               "Cord(" + std::string(Cord(level2).ToText()) + ") doesn't specifiy a Device node");
  Cord missing = BlockCord(4, "Temp");
  missing.SetDevAddr(5);
  ExpectResult(comm->DevGetV(missing, value, time), kRTNoDevice,
               "Device node(" + std::string(Cord(missing).Text(3)) + ") not found");
  Cord stale = BlockCord(4, "Temp");
  stale.DeviceStamps().SetSecond(0x77);
  ExpectResult(comm->DevSetV(stale, 1.0f), kRTDeviceNotInSync,
               "Device node(" + std::string(Cord(stale).Text(3)) + ") not synced");
  // The all-ones stamp finds the device, and the device finds the block by name.
  EXPECT_TRUE(comm->DevSetV(simtest::ByName(4, "Temp"), 3.0f).IsOK());
  EXPECT_EQ(Get(4, "Temp"), 3.0f);
}

TEST_F(SimComm, RegisterAccessReachesTheDeviceAtTheAddress) {
  Define({4, 6});
  Make();
  ASSERT_TRUE(comm->DevSetRegV(6, 10, 17).IsOK());
  EXPECT_EQ(Get(6, "Temp"), 17.0f);
  EXPECT_EQ(Get(4, "Temp"), 0.0f);
  uint16_t reg = 0;
  ASSERT_TRUE(comm->DevGetRegV(6, 10, reg).IsOK());
  EXPECT_EQ(reg, 17);
  reg = 0x8001;
  ExpectResult(comm->DevGetRegV(7, 10, reg), kRTNoDevice, "Device at Address(7) not found");
  ExpectResult(comm->DevSetRegV(7, 10, 1), kRTNoDevice, "Device at Address(7) not found");
  ExpectResult(comm->DevGetRegV(6, 11, reg), kRTAddressError, "No block with Reg No.(11) found");
}

TEST_F(SimComm, EachOfNDevicesRunsOncePerNPlusTwoSlotsInListOrder) {
  Define({3, 1, 2});
  Make();
  std::vector<std::vector<int32_t>> seen;
  for (int slot = 0; slot < 10; ++slot) {
    ASSERT_TRUE(clock.Step(500));
    seen.push_back(record.Passes());
  }
  using V = std::vector<int32_t>;
  EXPECT_EQ(seen[0], V({3}));
  EXPECT_EQ(seen[2], V({3, 1, 2}));
  EXPECT_EQ(seen[4], V({3, 1, 2})); // two slots of pause: (3 + 2) x 500 ms per turn
  EXPECT_EQ(seen[5], V({3, 1, 2, 3}));
  EXPECT_EQ(seen[9], V({3, 1, 2, 3, 1, 2}));
}

TEST_F(SimComm, WithoutDevicesTheThreadWakesTwiceASecondAndRunsNothing) {
  Define({});
  Make();
  const int64_t before = clock.WaitsBegun();
  for (int slot = 0; slot < 4; ++slot)
    ASSERT_TRUE(clock.Step(500));
  EXPECT_EQ(clock.WaitsBegun() - before, 4);
  EXPECT_TRUE(record.Passes().empty());
  const CommScanTimes times = comm->GetScanTimes();
  EXPECT_EQ(times.longest, 0);
  EXPECT_EQ(times.total, 0);
}

TEST_F(SimComm, ScanModeTwoKeepsADeviceFromRunningUntilChanged) {
  Define({4}, 2);
  Make();
  bool scanning = true;
  ASSERT_TRUE(comm->DevGetStatus(DeviceCord(4), scanning).IsOK());
  EXPECT_FALSE(scanning);
  uint16_t reg = 0;
  for (int slot = 0; slot < 3; ++slot)
    ASSERT_TRUE(clock.Step(500));
  ASSERT_TRUE(comm->DevGetRegV(4, 10, reg).IsOK());
  EXPECT_EQ(reg, 0x8000); // -1e37 scaled and limited: no pass has run
  ASSERT_TRUE(comm->DevSetScanMode(DeviceCord(4), 0).IsOK());
  ASSERT_TRUE(comm->DevGetStatus(DeviceCord(4), scanning).IsOK());
  EXPECT_TRUE(scanning);
  for (int slot = 0; slot < 3; ++slot)
    ASSERT_TRUE(clock.Step(500));
  ASSERT_TRUE(comm->DevGetRegV(4, 10, reg).IsOK());
  EXPECT_EQ(reg, 0);
}

/// The stamp sum of a comm synchronised last with stamps whose devices are
/// those of definition.
int64_t StampSumOf(const DefStamps &stamps, CommDef &definition) {
  return static_cast<int64_t>(static_cast<uint64_t>(stamps.First()) + static_cast<uint64_t>(stamps.Second()) +
                              static_cast<uint64_t>(definition.SumDeviceStamps()));
}

// As a comm with a transport does: a device whose stamps are unchanged keeps
// its simulation (values not saved, manual flags) and only takes its scan
// mode again, a changed one is made anew from the values it saved, a new one
// is added, and one gone from the definition goes without writing its file.
TEST_F(SimComm, SyncCommRebuildsOnlyTheDevicesThatChanged) {
  Define({4, 6, 8});
  Make();
  ASSERT_EQ(record.Made(), (std::vector<std::string>{"4", "6", "8"}));
  for (int32_t address : {4, 6, 8}) {
    ASSERT_TRUE(comm->DevSetV(BlockCord(address, "Temp"), 10.0f + static_cast<float>(address)).IsOK());
    ASSERT_TRUE(comm->DevSetBlkAutoManV(BlockCord(address, "Flag"), true).IsOK());
  }
  const Cord oldSix = BlockCord(6, "Temp");

  Device(4)->InitScanMode(2);
  Device(6)->SetStamps(DefStamps(0x11, simtest::kSimStamp + 1));
  definition->RemoveDevice(definition->FindDeviceIndex(8));
  definition->InsertDevice(MakeSimDevice(9, {{kBlkAV, "Temp", 10}}), -1);
  ASSERT_TRUE(comm->SyncComm(*definition).IsOK());
  EXPECT_EQ(record.Made(), (std::vector<std::string>{"4", "6", "8", "6", "9"}));

  struct Case {
    int32_t address;
    float temp;
    uint8_t manual; ///< the Flag's manual flag
    bool scanning;
  } cases[] = {
      {4, 14.0f, 1, false}, // kept: the flag set before, the scan mode of the definition
      {6, 16.0f, 0, true},  // made anew: the saved value, no flag
      {9, 0.0f, 0, true},   // added
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(Get(c.address, "Temp"), c.temp);
    int32_t count = 0;
    std::vector<uint8_t> flags;
    if (Device(c.address)->FindBlockIndex("Flag") >= 0) {
      ASSERT_TRUE(comm->DevGetBlkAutoManV(DeviceCord(c.address), count, flags).IsOK());
      EXPECT_EQ(flags[static_cast<size_t>(Device(c.address)->FindBlockIndex("Flag"))], c.manual);
    }
    bool scanning = !c.scanning;
    ASSERT_TRUE(comm->DevGetStatus(DeviceCord(c.address), scanning).IsOK());
    EXPECT_EQ(scanning, c.scanning);
  }
  float value = 0;
  FILETIME time = 0;
  EXPECT_EQ(comm->DevGetV(oldSix, value, time).code, kRTDeviceNotInSync) << "the old stamps are out of step";
  EXPECT_FALSE(comm->HasDevice(8));
  EXPECT_EQ(comm->GetDefVersion(), definition->GetStamps());
  EXPECT_EQ(comm->GetDefStamp(), StampSumOf(definition->GetStamps(), *definition));

  // The device gone never writes its values again, not even at the comm's end.
  comm.reset();
  EXPECT_FALSE(RecFileExists(SimNVFileName("Plant", "Sim", 8).c_str()));
  EXPECT_TRUE(RecFileExists(SimNVFileName("Plant", "Sim", 4).c_str()));
}

TEST_F(SimComm, SyncDevRebuildsADeviceOnlyWhenItsStampsChanged) {
  struct Case {
    const char *what;
    int64_t stamp; ///< the definition's second stamp at the sync
    bool rebuilt;
    float temp;    ///< Temp after the sync: 5 set and saved, then 7 set
    uint8_t manual;
  } cases[] = {
      {"unchanged", simtest::kSimStamp, false, 7.0f, 1},
      {"changed", simtest::kSimStamp + 1, true, 7.0f, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Define({4});
    Make();
    ASSERT_TRUE(comm->DevSetV(BlockCord(4, "Temp"), 5.0f).IsOK());
    ASSERT_TRUE(comm->DevSaveNV(DeviceCord(4)).IsOK());
    ASSERT_TRUE(comm->DevSetV(BlockCord(4, "Temp"), 7.0f).IsOK());
    ASSERT_TRUE(comm->DevSetBlkAutoManV(BlockCord(4, "Flag"), true).IsOK());
    const size_t made = record.Made().size();
    Device(4)->SetStamps(DefStamps(0x11, c.stamp));
    ASSERT_TRUE(comm->SyncDev(*Device(4)).IsOK());
    EXPECT_EQ(record.Made().size(), made + (c.rebuilt ? 1 : 0));
    EXPECT_EQ(Get(4, "Temp"), c.temp);
    int32_t count = 0;
    std::vector<uint8_t> flags;
    ASSERT_TRUE(comm->DevGetBlkAutoManV(DeviceCord(4), count, flags).IsOK());
    EXPECT_EQ(flags[static_cast<size_t>(Device(4)->FindBlockIndex("Flag"))], c.manual);
    EXPECT_EQ(comm->GetDefStamp(), StampSumOf(comm->GetDefVersion(), *definition));
    comm.reset();
  }

  // A definition of an address without a device adds one.
  Define({4});
  Make();
  RefHolder<DeviceDef> added = MakeSimDevice(9, {{kBlkAV, "Temp", 10}});
  definition->InsertDevice(added, -1);
  ASSERT_TRUE(comm->SyncDev(*added).IsOK());
  EXPECT_TRUE(comm->HasDevice(9));
  // The device's stamp counts at once; the comm's own wait for its SyncComm.
  EXPECT_EQ(comm->GetDefStamp(), StampSumOf(comm->GetDefVersion(), *definition));
}

// A changed program's device takes its predecessor's values block by block,
// by the blocks' identities, also when the predecessor could not write them:
// a deleted block's value goes to no other.
TEST_F(SimComm, AChangedProgramsDeviceTakesEachBlocksValueEvenWhenTheWriteFailed) {
  definition = CreateCommDef(kPortSimulated, false, "Sim");
  definition->InsertDevice(MakeSimDevice(4, {{kBlkAV, "A"}, {kBlkAV, "B"}, {kBlkAV, "C"}}), -1);
  const std::string file = SimNVFileName("Plant", "Sim", 4);
  simtest::ForgetRecFile(file);
  Make();
  const float values[] = {5.0f, 7.0f, 9.0f};
  for (const char *name : {"A", "B", "C"})
    ASSERT_TRUE(comm->DevSetV(BlockCord(4, name), values[name[0] - 'A']).IsOK()) << name;
  // A folder where the file should go makes the write fail.
  const std::string path = RecFilePath(file.c_str());
  ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
  DeviceDef &device = *Device(4);
  device.RemoveBlock(device.FindBlockIndex("B"));
  device.GetBlock(device.FindBlockIndex("C"))->Name = "D";
  device.BlocksChanged();
  device.SetStamps(DefStamps(0x11, simtest::kSimStamp + 1));
  const StatusResult synced = comm->SyncDev(device);
  ::rmdir(path.c_str());
  ASSERT_TRUE(synced.IsOK()) << synced.text;
  EXPECT_EQ(Get(4, "A"), 5.0f);
  EXPECT_EQ(Get(4, "D"), 9.0f) << "the block renamed, not the one deleted before it";
}

TEST_F(SimComm, StampSumAndUpdate) {
  Define({4, 6});
  Make();
  const DefStamps stamps = definition->GetStamps();
  const auto expected = static_cast<int64_t>(static_cast<uint64_t>(stamps.First()) +
                                             static_cast<uint64_t>(stamps.Second()) +
                                             2 * static_cast<uint64_t>(simtest::kSimStamp));
  EXPECT_EQ(comm->GetDefStamp(), expected);
  EXPECT_FALSE(comm->UpdateDefStamp(stamps.Second() + 1, 5));
  EXPECT_TRUE(comm->UpdateDefStamp(stamps.Second(), stamps.Second() + 10));
  EXPECT_EQ(comm->GetDefStamp(), expected + 10);
}

TEST_F(SimComm, TheLockIsNotHeldThroughThePause) {
  Define({4});
  Make();
  ASSERT_TRUE(clock.Step(500)); // device 4 ran; the thread now waits its 500 ms
  ASSERT_EQ(record.Passes().size(), 1u);
  auto read = std::async(std::launch::async, [this] { return Get(4, "Temp"); });
  ASSERT_EQ(read.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(read.get(), 0.0f);
}

TEST_F(SimComm, StopScanningEndsThePassesAndTheOperationsStillAnswer) {
  Define({4});
  Make();
  EXPECT_TRUE(comm->StopScanning());
  clock.Advance(5000);
  EXPECT_TRUE(record.Passes().empty());
  EXPECT_TRUE(comm->DevSetV(BlockCord(4, "Temp"), 2.0f).IsOK());
  EXPECT_EQ(Get(4, "Temp"), 2.0f);
}

TEST_F(SimComm, DestructionSavesEveryDevicesValues) {
  Define({4, 6});
  Make();
  ASSERT_TRUE(comm->DevSetV(BlockCord(4, "Temp"), 4.5f).IsOK());
  ASSERT_TRUE(comm->DevSetV(BlockCord(6, "Temp"), 6.5f).IsOK());
  uint8_t dirty = 0;
  FILETIME saved = 0;
  ASSERT_TRUE(comm->DirtyNV(DeviceCord(4), dirty, saved).IsOK());
  EXPECT_EQ(dirty, 1);
  comm.reset();
  Make();
  EXPECT_EQ(Get(4, "Temp"), 4.5f);
  EXPECT_EQ(Get(6, "Temp"), 6.5f);
  ASSERT_TRUE(comm->DirtyNV(DeviceCord(4), dirty, saved).IsOK());
  EXPECT_EQ(dirty, 0);
}

// Renamed, the comm runs on with its devices: their values files go under
// the new name (one left there by an earlier comm of that name goes), and
// what they save from then on is written there, never under the old name.
TEST_F(SimComm, ARenamedCommsDevicesKeepTheirValuesUnderTheNewName) {
  Define({4, 6});
  for (int32_t address : {4, 6})
    simtest::ForgetRecFile(SimNVFileName("Plant", "Heat", address));
  const std::vector<uint8_t> stale = BuildSimNVRecord({{"Temp", 99.0f}}, 1);
  ASSERT_TRUE(WriteRecFile(SimNVFileName("Plant", "Heat", 6).c_str(), stale.data(),
                           static_cast<int64_t>(stale.size()), nullptr));
  Make();
  ASSERT_TRUE(comm->DevSetV(BlockCord(4, "Temp"), 4.5f).IsOK());
  ASSERT_TRUE(comm->DevSaveNV(DeviceCord(4)).IsOK());
  ASSERT_TRUE(comm->DevSetV(BlockCord(6, "Temp"), 6.5f).IsOK()); // not saved yet

  ASSERT_TRUE(comm->Rename("Heat"));
  EXPECT_STREQ(comm->GetName(), "Heat");
  EXPECT_EQ(Get(4, "Temp"), 4.5f);
  EXPECT_EQ(Get(6, "Temp"), 6.5f);
  EXPECT_TRUE(RecFileExists(SimNVFileName("Plant", "Heat", 4).c_str())) << "the saved values moved";
  EXPECT_FALSE(RecFileExists(SimNVFileName("Plant", "Sim", 4).c_str()));
  EXPECT_FALSE(RecFileExists(SimNVFileName("Plant", "Heat", 6).c_str())) << "another comm's file went";

  comm.reset(); // writes what changed
  for (int32_t address : {4, 6})
    EXPECT_FALSE(RecFileExists(SimNVFileName("Plant", "Sim", address).c_str())) << address;
  definition->SetName("Heat");
  Make();
  EXPECT_EQ(Get(4, "Temp"), 4.5f);
  EXPECT_EQ(Get(6, "Temp"), 6.5f);
}

TEST_F(SimComm, SaveAndClearByCord) {
  Define({4});
  Make();
  ASSERT_TRUE(comm->DevSetV(BlockCord(4, "Temp"), 4.5f).IsOK());
  ASSERT_TRUE(comm->DevSaveNV(DeviceCord(4)).IsOK());
  EXPECT_TRUE(RecFileExists(SimNVFileName("Plant", "Sim", 4).c_str()));
  ASSERT_TRUE(comm->DevClearNV(DeviceCord(4)).IsOK());
  EXPECT_FALSE(RecFileExists(SimNVFileName("Plant", "Sim", 4).c_str()));
  EXPECT_EQ(Get(4, "Temp"), 0.0f);
}

TEST_F(SimComm, ManualOverrideThroughTheComm) {
  Define({4});
  Make();
  ASSERT_TRUE(comm->DevSetBlkAutoManV(BlockCord(4, "Flag"), true).IsOK());
  int32_t count = 0;
  std::vector<uint8_t> flags;
  ASSERT_TRUE(comm->DevGetBlkAutoManV(DeviceCord(4), count, flags).IsOK());
  EXPECT_EQ(count, 2);
  EXPECT_EQ(flags[static_cast<size_t>(Device(4)->FindBlockIndex("Flag"))], 1);
}

} // namespace commrtsimtests
