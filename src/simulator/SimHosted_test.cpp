// A controller switched to simulation, run end to end through the hosted
// controller: the simulator's factories, the simulated comms and the
// internal comm, and blocks that reach each other's devices through the
// controller while the windows read alongside.
#include "base/ModbusValues.h"
#include "base/NameList.h"
#include "base/ProgramFolders.h"
#include "base/RecordFiles.h"
#include "blocks/AVFncBlkDef.h"
#include "blocks/RVFncBlkDef.h"
#include "blocks/WRVFncBlkDef.h"
#include "net/NetTestLog.h"
#include "project/COMMPortDef.h"
#include "project/CommDef.h"
#include "project/ControllerDef.h"
#include "project/ControllerFixtures_test.h"
#include "project/ControllerRTFactory.h"
#include "project/CtrlStatusInfo.h"
#include "project/DeviceModels.h"
#include "project/ProjectMgr.h"
#include "project/RTResultCodes.h"
#include "project/SimNVStore.h"
#include "history/HistData.h"
#include "history/HistDataSource.h"
#include "history/HistDeviceCord.h"
#include "history/HistTime.h"
#include "runtime/CommRTDev.h"
#include "runtime/CommRTFactories.h"
#include "runtime/ControllerRTLocal.h"
#include "runtime/HistRecorder.h"
#include "runtime/RunTimeFactories.h"
#include "simulator/CommRTNCInt.h"
#include "simulator/SimFixtures_test.h"
#include "simulator/SimHostedFixtures_test.h"
#include "simulator/SimNVFile.h"
#include "simulator/SimulatorFactories.h"
#include "simulator/UDPMyIP.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

namespace simhostedtests {

/// The controller "Plant": its "InternalComm" and the simulated comms "SimA"
/// (device 1) and "SimB" (device 2); every device carries the AVs "Temp",
/// "Mirror" and "Inbox".
class SimHosted : public ::testing::Test, public simtest::ControllerLookups {
protected:
  SimHosted() : clock(true, simtest::kStartUtc) {
    controller = CreateControllerDef(kControllerHosted, false, "Plant");
    AddBlocks(*Device("InternalComm", 248));
    AddComm("SimA", 1);
    AddComm("SimB", 2);
    for (const char *comm : {"InternalComm", "SimA", "SimB"})
      for (int32_t address : {1, 2, 248})
        simtest::ForgetRecFile(SimNVFileName("Plant", comm, address));
  }
  ~SimHosted() override { runTime.reset(); }

  static void AddBlocks(DeviceDef &device) {
    for (const char *name : {"Temp", "Mirror", "Inbox"})
      device.AddBlock(RefHolder<FncBlkDef>(new AVFncBlkDef(name)));
  }
  void AddComm(const char *name, int32_t address) {
    RefHolder<CommDef> comm = CreateCommDef(kPortSimulated, false, name);
    controller->InsertComm(comm, -1);
    RefHolder<DeviceDef> device = CreateDeviceDef(kModelRerov5A, "Room", address, 0);
    AddBlocks(*device);
    comm->InsertDevice(device, -1);
  }
  void Make() {
    runTime.reset(CreateControllerRTLocal(*controller, false));
    ASSERT_TRUE(runTime);
  }
  float Get(const Cord &block) {
    float value = -1;
    const StatusResult result = runTime->DevGetV(block, &value);
    EXPECT_TRUE(result.IsOK()) << result.text;
    return value;
  }

  controllerfixtures::SteppingClock stamps;
  ManualRTClock clock;
  simtest::CommFactoriesScope factories;
  std::unique_ptr<ControllerRTLocal> runTime;
};

TEST_F(SimHosted, TheInstalledFactoriesRunASimulatedControllerThroughItsRunTime) {
  ClearUDPMyIP();
  InstallSimulatorFactories();
  EXPECT_EQ(GetCommRTFactories().PublicAddressText(), "");
  RefHolder<FncBlkDef> temp = Device("SimA", 1)->GetBlock(Device("SimA", 1)->FindBlockIndex("Temp"));
  temp->Register = 30;
  Make();
  ASSERT_TRUE(runTime->DevSetV(Block("SimA", 1, "Temp"), 21.5f).IsOK());
  ASSERT_TRUE(runTime->DevSetV(Block("InternalComm", 248, "Temp"), 8.0f).IsOK());
  EXPECT_EQ(Get(Block("SimA", 1, "Temp")), 21.5f);
  EXPECT_EQ(Get(Block("InternalComm", 248, "Temp")), 8.0f);

  // The controller presets 0x8001 and hands on what the simulated comm
  // answers from the device.
  uint16_t reg = 0;
  const StatusResult read = runTime->DevGetRegV(1, 30, reg, 0);
  EXPECT_EQ(read.code, 0) << read.text;
  EXPECT_EQ(static_cast<int16_t>(reg), static_cast<int16_t>(ScaleToInt16(21.5f, static_cast<float>(temp->Format.Scale()))));
  const StatusResult missing = runTime->DevGetRegV(77, 1, reg, 0);
  EXPECT_NE(missing.code, 0);

  // Closing the controller writes every simulated device's values.
  runTime.reset();
  std::unique_ptr<DevSimRT> reloaded(
      CreateDevSimRT(*Device("SimA", 1), nullptr, simtest::SimCommCord("Plant", "SimA"), 1.0));
  float value = 0;
  FILETIME time = 0;
  ASSERT_TRUE(reloaded->GetV(simtest::ByName(1, "Temp", "SimA"), value, time).IsOK());
  EXPECT_EQ(value, 21.5f);
}

TEST_F(SimHosted, BlocksReachingEachOthersDevicesNeverDeadlockAndStopCleanly) {
  // Each device's pass, after its blocks, copies the Temp of the next device
  // of the ring (SimA -> SimB -> InternalComm -> SimA) into its Mirror and
  // writes its pass count into that device's Inbox, through the controller
  // as the remote value blocks do, while its own comm's lock is held.
  struct Ring {
    Cord readFrom;
    Cord ownMirror;
    Cord writeTo;
  };
  std::map<int32_t, Ring> ring = {
      {1, {Block("SimB", 2, "Temp"), simtest::ByName(1, "Mirror", "SimA"), Block("SimB", 2, "Inbox")}},
      {2, {Block("InternalComm", 248, "Temp"), simtest::ByName(2, "Mirror", "SimB"), Block("InternalComm", 248, "Inbox")}},
      {248, {Block("SimA", 1, "Temp"), simtest::ByName(248, "Mirror", "InternalComm"), Block("SimA", 1, "Inbox")}},
  };
  std::atomic<int> remoteOK{0};
  std::atomic<int> remoteFailed{0};
  DevSimMaker maker = [&](DeviceDef &device, RTdata *data, const Cord &commCord, double factor) -> DevSimRT * {
    const Ring links = ring.at(device.GetAddress());
    auto passes = std::make_shared<int>(0);
    return new simtest::LoggedDevSim(CreateDevSimRT(device, data, commCord, factor),
                                     [data, links, passes, &remoteOK, &remoteFailed](DevSimRT &self) {
                                       float value = 0;
                                       FILETIME time = 0;
                                       if (data->DevGetV(value, time, links.readFrom).IsSuccess()) {
                                         (void)self.SetV(links.ownMirror, value);
                                         ++remoteOK;
                                       } else {
                                         ++remoteFailed;
                                       }
                                       if (data->DevSetV(static_cast<float>(++*passes), links.writeTo).IsSuccess())
                                         ++remoteOK;
                                       else
                                         ++remoteFailed;
                                     });
  };
  CommRTFactories table = GetCommRTFactories();
  table.CreateCommRTSim = [maker](CommDef &comm, const Cord &controllerCord, RTdata &data, double factor) {
    return CreateCommRTSim(comm, controllerCord, data, factor, maker);
  };
  table.CreateCommRTNCInt = [maker](CommDef &comm, DeviceDef &device, const Cord &commCord, RTdata &data,
                                    double factor) {
    return CreateCommRTNCInt(comm, device, commCord, data, factor, maker);
  };
  SetCommRTFactories(table);
  Make();
  ASSERT_TRUE(clock.WaitForWaitsBegun(2)); // the three threads wait
  ASSERT_TRUE(runTime->DevSetV(Block("SimA", 1, "Temp"), 1.0f).IsOK());
  ASSERT_TRUE(runTime->DevSetV(Block("SimB", 2, "Temp"), 2.0f).IsOK());
  ASSERT_TRUE(runTime->DevSetV(Block("InternalComm", 248, "Temp"), 3.0f).IsOK());

  std::atomic<int> guiReads{0};
  std::jthread gui([&](std::stop_token stop) {
    const Cord blocks[] = {Block("SimA", 1, "Mirror"), Block("SimB", 2, "Inbox"),
                           Block("InternalComm", 248, "Mirror"), Block("SimB", 2, "Temp")};
    while (!stop.stop_requested()) {
      for (const Cord &block : blocks) {
        float value = 0;
        if (runTime->DevGetV(block, &value).IsOK())
          ++guiReads;
      }
      std::this_thread::yield();
    }
  });

  // Five minutes of run-time clock, 500 ms at a time: every thread wakes
  // once per step.
  for (int step = 0; step < 600; ++step) {
    const int64_t before = clock.WaitsBegun();
    clock.Advance(500);
    ASSERT_TRUE(clock.WaitForWaitsBegun(before + 2)) << "a simulation thread hangs at step " << step;
  }
  gui.request_stop();
  gui.join();

  EXPECT_GT(remoteOK.load(), 0);
  EXPECT_GT(guiReads.load(), 0);
  EXPECT_EQ(Get(Block("SimA", 1, "Mirror")), 2.0f);
  EXPECT_EQ(Get(Block("SimB", 2, "Mirror")), 3.0f);
  EXPECT_EQ(Get(Block("InternalComm", 248, "Mirror")), 1.0f);
  EXPECT_GT(Get(Block("SimA", 1, "Inbox")), 0.0f);
  runTime.reset(); // stops every thread
  std::printf("remote calls: %d ok, %d failed for a pass; %d window reads\n", remoteOK.load(),
              remoteFailed.load(), guiReads.load());
}

// Both simulated comms hold a device 1 with a Temp of its own. Device 2 of
// SimA reads and writes blocks of SimB's devices by comm name, address and
// block name: each reaches the device of that comm, and a source that names
// no comm or device of the controller says so.
TEST_F(SimHosted, RemoteValueBlocksReachTheDeviceOfTheCommTheirSourceNames) {
  RecordingMsgMgr log;
  auto addDevice = [&](const char *commName, int32_t address) {
    RefHolder<DeviceDef> device = CreateDeviceDef(kModelRerov5A, "Far", address, 0);
    AddBlocks(*device);
    Comm(commName)->InsertDevice(device, -1);
    simtest::ForgetRecFile(SimNVFileName("Plant", commName, address));
    return device;
  };
  addDevice("SimB", 1);
  addDevice("SimB", 3);
  RefHolder<DeviceDef> reader = addDevice("SimA", 2);
  auto read = [&](const char *name, const char *comm, int32_t address) {
    auto *rav = new RAVFncBlkDef(name);
    std::snprintf(rav->Source.Comm, sizeof rav->Source.Comm, "%s", comm);
    rav->Source.DevAddr = address;
    rav->Source.Name = "Temp";
    reader->AddBlock(RefHolder<FncBlkDef>(rav));
  };
  read("FarOne", "SimB", 1);   // SimA has a device 1 as well
  read("FarThree", "SimB", 3); // SimA has no device 3
  read("NoComm", "Nowhere", 1);
  read("NoDevice", "SimB", 9);
  auto *push = new WAVFncBlkDef("Push");
  push->Source.Transport = RemoteSource::kQuillonRS485;
  std::snprintf(push->Source.Comm, sizeof push->Source.Comm, "SimB");
  push->Source.DevAddr = 1;
  push->Source.Name = "Inbox";
  push->Input = BlkInput("Temp", true, 0);
  push->ScanOn = BlkInput::Constant(1);
  push->Rate = BlkTimeInput(nullptr, false, 0, BlkTimeInput::kSeconds);
  reader->AddBlock(RefHolder<FncBlkDef>(push));

  InstallSimulatorFactories();
  Make();
  ASSERT_TRUE(clock.WaitForWaitsBegun(2));
  ASSERT_TRUE(runTime->DevSetV(Block("SimA", 1, "Temp"), 11.0f).IsOK());
  ASSERT_TRUE(runTime->DevSetV(Block("SimB", 1, "Temp"), 22.0f).IsOK());
  ASSERT_TRUE(runTime->DevSetV(Block("SimB", 3, "Temp"), 33.0f).IsOK());
  ASSERT_TRUE(runTime->DevSetV(Block("SimA", 2, "Temp"), 44.0f).IsOK());
  for (int step = 0; step < 20; ++step) {
    const int64_t before = clock.WaitsBegun();
    clock.Advance(500);
    ASSERT_TRUE(clock.WaitForWaitsBegun(before + 2)) << "a simulation thread hangs at step " << step;
  }

  EXPECT_EQ(Get(Block("SimA", 2, "FarOne")), 22.0f);
  EXPECT_EQ(Get(Block("SimA", 2, "FarThree")), 33.0f);
  EXPECT_EQ(Get(Block("SimB", 1, "Inbox")), 44.0f);
  EXPECT_NE(Get(Block("SimA", 1, "Inbox")), 44.0f);
  EXPECT_FALSE(log.Find("QN-NetParam(Nowhere,Dev(1),Temp) Comm name (Nowhere) not found").empty());
  EXPECT_FALSE(log.Find("QN-NetParam(SimB,Dev(9),Temp) Device(9) not found on SimB").empty());
  EXPECT_TRUE(log.Find("QN-NetParam(SimB,Dev(1),Temp) ").empty());
  EXPECT_TRUE(log.Find("QN-NetParam(SimB,Dev(3),Temp) ").empty());
}

/// The controller with the process's history recorder on the manual clock.
class SimHostedRecorded : public SimHosted {
protected:
  SimHostedRecorded() { SetHistRecorder(recorder); }
  ~SimHostedRecorded() override {
    runTime.reset();
    SetHistRecorder({});
  }

  /// Seconds of run time: each second the recorder and the three comms'
  /// threads wake once and are back in their waits before the next.
  void RunSeconds(int seconds) {
    for (int s = 0; s < seconds; ++s) {
      const int64_t before = clock.WaitsBegun();
      clock.Advance(1000);
      ASSERT_TRUE(clock.WaitForWaitsBegun(before + 3)) << "a thread hangs at second " << s;
    }
  }

  /// The device's records of its "Temp", read from the run time as the
  /// History tab reads them.
  std::vector<std::pair<int64_t, float>> Records(const char *comm, int32_t address, ControllerRT *rt = nullptr) {
    RTHistDataSource source(rt ? rt : runTime.get());
    HistDeviceCord device;
    device.Set("Plant", comm, address);
    RefHolder<MutableNameList> names(CreateMutableNameList());
    names->Add("Temp");
    const char *error = nullptr;
    RefHolder<HistData> history(
        source.GetHistory(device, HistTime(0), HistTime(clock.UtcNow()), 1, names.get(), &error));
    EXPECT_TRUE(history) << error;
    std::vector<std::pair<int64_t, float>> records;
    for (int32_t seg = 0; history && seg < history->SegmentCount(); ++seg)
      for (int32_t rec = 0; rec < history->RecordCount(seg); ++rec)
        records.emplace_back(history->RecordTime(seg, rec).Ticks(), history->RecordValue(seg, rec, 0).value);
    return records;
  }

  RefHolder<HistRecorderRT> recorder{CreateHistRecorderRT()};
};

// The simulated devices hand their values to the recorder on every pass,
// recording or not; the first record after the start holds only what came
// after it, as the History tab reads it from the run time.
TEST_F(SimHostedRecorded, TheFirstRecordAfterAStartHoldsOnlyValuesFromAfterIt) {
  InstallSimulatorFactories();
  Make();
  const Cord temp = Block("SimA", 1, "Temp");
  ASSERT_TRUE(runTime->DevSetV(temp, 5.0f).IsOK());
  RunSeconds(6); // the device ran twice with 5
  ASSERT_TRUE(runTime->DevSetV(temp, 42.0f).IsOK());
  ASSERT_TRUE(runTime->StartRecord(-1, -1, -1, -1).IsOK());

  RTHistDataSource source(runTime.get());
  HistDeviceCord device;
  device.Set("Plant", "SimA", 1);
  RefHolder<MutableNameList> names(CreateMutableNameList());
  names->Add("Temp");
  RefHolder<HistData> history;
  for (int s = 0; s < 12 && (!history || history->TotalRecordCount() < 2); ++s) {
    RunSeconds(1);
    const char *error = nullptr;
    history.reset(source.GetHistory(device, HistTime(0), HistTime(clock.UtcNow()), 1, names.get(), &error));
    ASSERT_TRUE(history) << error;
  }
  ASSERT_GE(history->TotalRecordCount(), 2);
  for (int32_t record = 0; record < 2; ++record) {
    const HistValue value = history->RecordValue(0, record, 0);
    EXPECT_EQ(value.value, 42.0f) << "record " << record;
    EXPECT_EQ(value.min, 42.0f) << "record " << record;
    EXPECT_EQ(value.max, 42.0f) << "record " << record;
  }
}

/// Rebuilding a comm replaces its run time: the one it replaces must be gone
/// (its values written, its history file dropped) before the new one reads
/// the values and registers its own file under the same key.
class SimHostedResync : public SimHostedRecorded {
protected:
  SimHostedResync() { simtest::InstallHostedFactories(); }

  /// The device address the recorder keeps a file under (0: none).
  int32_t Recorded(const char *comm, int32_t address) {
    HistDeviceCord key;
    key.Set("Plant", comm, address);
    return recorder->GetDevFileAddress(key);
  }
  void Resync(bool wholeController, const char *comm) {
    if (wholeController) {
      ASSERT_TRUE(runTime->SyncDef(*controller, nullptr).IsOK());
      return;
    }
    Cord cord;
    Comm(comm)->GetCommCord(cord);
    cord.SetLevel(3);
    const StatusResult result = runTime->CommSyncDef(cord, *Comm(comm), nullptr);
    ASSERT_TRUE(result.IsOK()) << result.text;
  }
};

TEST_F(SimHostedResync, TheInternalDeviceKeepsItsValuesAndItsHistoryThroughResyncs) {
  for (const bool wholeController : {true, false}) {
    SCOPED_TRACE(wholeController ? "SyncDef" : "CommSyncDef");
    simtest::ForgetRecFile(SimNVFileName("Plant", "InternalComm", 248));
    Make();
    const Cord temp = Block("InternalComm", 248, "Temp");
    ASSERT_TRUE(runTime->DevSetV(temp, 21.5f).IsOK());
    for (int round = 1; round <= 2; ++round) {
      Resync(wholeController, "InternalComm");
      EXPECT_EQ(Get(temp), 21.5f) << "after resync " << round;
      EXPECT_EQ(Recorded("InternalComm", 248), 248) << "after resync " << round;
    }
    // Closing and opening again reads the values written last.
    runTime.reset();
    Make();
    EXPECT_EQ(Get(temp), 21.5f) << "after reopening";
    EXPECT_EQ(Recorded("InternalComm", 248), 248);
    runTime.reset();
    EXPECT_EQ(Recorded("InternalComm", 248), 0) << "closing drops the file";
  }
}

TEST_F(SimHostedResync, ACommWhosePortKindChangesIsRecordedUnderItsNewRunTime) {
  RefHolder<CommDef> bus = CreateCommDef(kPortSerial, false, "Bus");
  bus->GetPortSettings()->GetSerial()->SetPortName("COM7");
  RefHolder<DeviceDef> device = CreateDeviceDef(kModelRerov5A, "Room", 5, 0);
  AddBlocks(*device);
  bus->InsertDevice(device, -1);
  controller->InsertComm(bus, -1);
  for (const bool wholeController : {true, false}) {
    SCOPED_TRACE(wholeController ? "SyncDef" : "CommSyncDef");
    bus->GetPortSettings()->SetKind(kPortSerial);
    Make();
    ASSERT_EQ(Recorded("Bus", 5), 5);
    // Serial to simulated and back: each time the comm is made anew.
    for (const int32_t kind : {kPortSimulated, kPortSerial}) {
      bus->GetPortSettings()->SetKind(kind);
      Resync(wholeController, "Bus");
      EXPECT_EQ(Recorded("Bus", 5), 5) << "after the change to kind " << kind;
    }
    runTime.reset();
    EXPECT_EQ(Recorded("Bus", 5), 0);
  }
}

// A reboot of a controller this program runs ends as a network
// controller's does: the reset writes every simulated device's values and
// lets the comms go, and the run time is built again from the definition at
// once, its devices taking their values up again and registering their
// history files anew. A window reading meanwhile is told "busy" while the
// controller is down and gets the device's value before and after.
TEST_F(SimHostedResync, ARebootedControllerComesBackWithItsDevicesValues) {
  const struct {
    const char *what;
    int32_t kind;
    bool simulating;
  } controllers[] = {
      {"the default controller", kControllerHosted, false},
      {"a network controller simulated", kControllerNetwork, true},
  };
  for (const auto &c : controllers) {
    SCOPED_TRACE(c.what);
    controller->SetKind(c.kind);
    controller->SetSimulating(c.simulating);
    for (const char *comm : {"InternalComm", "SimA"})
      for (int32_t address : {1, 248})
        simtest::ForgetRecFile(SimNVFileName("Plant", comm, address));
    Make();
    const Cord temp = Block("SimA", 1, "Temp");
    const Cord internal = Block("InternalComm", 248, "Temp");
    ASSERT_TRUE(runTime->DevSetV(temp, 21.5f).IsOK());
    ASSERT_TRUE(runTime->DevSetV(internal, 8.0f).IsOK());

    std::atomic<bool> stop{false};
    std::atomic<int> reads{0};
    std::string wrong;
    std::thread window([&] {
      while (!stop.load()) {
        float value = 0;
        const StatusResult read = runTime->DevGetV(temp, &value);
        CtrlStatusInfo status;
        const StatusResult scan = runTime->CtrlGetStatus(&status);
        if (wrong.empty() && ((read.IsOK() && value != 21.5f) || (!read.IsOK() && read.code != kRTBusy)))
          wrong = std::string("DevGetV: ") + read.text + " " + std::to_string(value);
        if (wrong.empty() && !scan.IsOK() && scan.code != kRTBusy)
          wrong = std::string("CtrlGetStatus: ") + scan.text;
        reads.fetch_add(1);
      }
    });
    while (reads.load() < 3)
      std::this_thread::yield();
    const StatusResult rebooted = RebootControllerRT(*controller, *runTime);
    const int after = reads.load();
    while (reads.load() < after + 3)
      std::this_thread::yield();
    stop = true;
    window.join();

    EXPECT_TRUE(rebooted.IsOK()) << rebooted.text;
    EXPECT_TRUE(wrong.empty()) << wrong;
    EXPECT_EQ(Get(temp), 21.5f);
    EXPECT_EQ(Get(internal), 8.0f);
    EXPECT_EQ(Recorded("SimA", 1), 1);
    EXPECT_EQ(Recorded("InternalComm", 248), 248);
    CtrlStatusInfo status;
    EXPECT_TRUE(runTime->CtrlGetStatus(&status).IsOK());
    runTime.reset();
  }
}

// What the devices recorded outlives a reboot of the controller, as a
// network controller's history does: every record made before is still
// read as the History tab reads it, and the devices record on after it.
TEST_F(SimHostedResync, ARebootKeepsEveryRecordTheDevicesMade) {
  const ControllerRTFactories savedRunTimes = GetControllerRTFactories();
  InstallRunTimeFactories(); // the reboot reaches the recorder through them
  controller->SetKind(kControllerNetwork);
  controller->SetSimulating(true);
  controller->SetCloudHistOption(1);
  simtest::ForgetRecFile(SimNVFileName("Plant", "SimA", 1));
  Make();
  ASSERT_TRUE(runTime->StartRecord(-1, -1, -1, -1).IsOK());
  ASSERT_TRUE(runTime->DevSetV(Block("SimA", 1, "Temp"), 21.5f).IsOK());
  for (int s = 0; s < 20 && (Records("SimA", 1).size() < 3 || Records("InternalComm", 248).size() < 3); ++s)
    RunSeconds(1);
  const auto before = Records("SimA", 1);
  const auto internalBefore = Records("InternalComm", 248);
  ASSERT_GE(before.size(), 3u);
  ASSERT_GE(internalBefore.size(), 3u);

  const StatusResult rebooted = RebootControllerRT(*controller, *runTime);
  ASSERT_TRUE(rebooted.IsOK()) << rebooted.text;
  for (const auto &[comm, address, made] : {std::tuple{"SimA", 1, &before}, {"InternalComm", 248, &internalBefore}}) {
    SCOPED_TRACE(comm);
    const auto after = Records(comm, address);
    ASSERT_GE(after.size(), made->size()) << "every record made before is still there";
    EXPECT_TRUE(std::equal(made->begin(), made->end(), after.begin()));
    for (int s = 0; s < 20 && Records(comm, address).size() <= after.size(); ++s)
      RunSeconds(1);
    EXPECT_GT(Records(comm, address).size(), after.size()) << "it records on";
  }
  EXPECT_EQ(Get(Block("SimA", 1, "Temp")), 21.5f);
  runTime.reset();
  SetControllerRTFactories(savedRunTimes);
}

// Re-synchronising an unchanged simulated comm, alone as the preview's start
// does or with the whole controller as Sync All does, keeps every record made
// before, the running values and the devices; a device whose definition
// changed is made anew and keeps the records of the points it still has.
TEST_F(SimHostedResync, AnUnchangedSimulatedCommKeepsItsRecordsAndValuesAndAChangedDeviceIsMadeAnew) {
  for (const bool wholeController : {false, true}) {
    SCOPED_TRACE(wholeController ? "SyncDef" : "CommSyncDef");
    simtest::ForgetRecFile(SimNVFileName("Plant", "SimA", 1));
    controller->SetCloudHistOption(1); // the controller records: each SyncDef starts it again
    Make();
    ASSERT_TRUE(runTime->StartRecord(-1, -1, -1, -1).IsOK());
    const Cord temp = Block("SimA", 1, "Temp");
    const Cord mirror = Block("SimA", 1, "Mirror");
    ASSERT_TRUE(runTime->DevSetV(temp, 21.5f).IsOK());
    ASSERT_TRUE(runTime->DevSetBlkAutoManV(mirror, true).IsOK());
    auto manual = [&] {
      int32_t count = 0;
      std::vector<uint8_t> flags;
      EXPECT_TRUE(runTime->DevGetBlukAutoManV(temp, &count, &flags).IsOK());
      const auto index = static_cast<size_t>(mirror.GetBlockIndex());
      return index < flags.size() ? flags[index] : uint8_t{0xFF};
    };
    for (int s = 0; s < 20 && Records("SimA", 1).size() < 4; ++s)
      RunSeconds(1);
    const std::vector<std::pair<int64_t, float>> before = Records("SimA", 1);
    ASSERT_GE(before.size(), 4u);

    for (int round = 1; round <= 2; ++round) {
      SCOPED_TRACE(round);
      Resync(wholeController, "SimA");
      const std::vector<std::pair<int64_t, float>> after = Records("SimA", 1);
      ASSERT_GE(after.size(), before.size()) << "every record made before is still there";
      EXPECT_TRUE(std::equal(before.begin(), before.end(), after.begin()));
      EXPECT_EQ(Get(temp), 21.5f);
      EXPECT_EQ(manual(), 1) << "the device's own state is kept";
      RunSeconds(2);
    }

    // A block added changes the device: it is made anew, takes its saved
    // values and keeps the records of its points; the device beside it goes
    // on.
    const size_t beside = Records("SimB", 2).size();
    ASSERT_GE(beside, 4u);
    Device("SimA", 1)->AddBlock(RefHolder<FncBlkDef>(new AVFncBlkDef("Extra")));
    const Cord changed = Block("SimA", 1, "Temp");
    ASSERT_NE(changed.DeviceStamps().Second(), temp.DeviceStamps().Second());
    Resync(wholeController, "SimA");
    {
      CtrlStatusInfo status;
      ASSERT_TRUE(runTime->CtrlGetStatus(&status).IsOK());
      const DefStamps own = controller->GetStamps();
      uint64_t sum = static_cast<uint64_t>(own.First()) + static_cast<uint64_t>(own.Second());
      for (int32_t i = 0; i < controller->CommCount(); ++i) {
        CommDef *comm = controller->GetComm(i);
        sum += static_cast<uint64_t>(comm->SumDeviceStamps()) + static_cast<uint64_t>(comm->GetStamps().First()) +
               static_cast<uint64_t>(comm->GetStamps().Second());
      }
      EXPECT_EQ(status.defStampSum, sum) << "in step";
    }
    EXPECT_EQ(Get(changed), 21.5f);
    float value = 0;
    EXPECT_EQ(runTime->DevGetV(temp, &value).code, kRTDeviceNotInSync) << "the old stamps are out of step";
    const std::vector<std::pair<int64_t, float>> kept = Records("SimA", 1);
    ASSERT_GE(kept.size(), before.size()) << "the changed device keeps its records of Temp";
    EXPECT_TRUE(std::equal(before.begin(), before.end(), kept.begin()));
    EXPECT_GE(Records("SimB", 2).size(), beside) << "the device beside it keeps its records";
    runTime.reset();
  }
}

// A device whose run time a sync makes anew with the same points, the
// controller's own device on every sync of its comm and a device whose
// program changed, takes up the history of the one it replaces: every record
// made before is still read, and it records on.
TEST_F(SimHostedResync, ADeviceMadeAnewWithTheSamePointsKeepsItsRecords) {
  enum class By { kController, kComm, kDevice };
  const struct {
    const char *what;
    const char *comm;
    int32_t address;
    bool programChanged;
    By by;
  } cases[] = {
      {"CommSyncDef of the internal comm", "InternalComm", 248, false, By::kComm},
      {"SyncDef, its program changed", "SimA", 1, true, By::kController},
      {"CommSyncDef, its program changed", "SimA", 1, true, By::kComm},
      {"DevSyncDef, its program changed", "SimA", 1, true, By::kDevice},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    Make();
    ASSERT_TRUE(runTime->StartRecord(-1, -1, -1, -1).IsOK());
    for (int s = 0; s < 20 && Records(c.comm, c.address).size() < 3; ++s)
      RunSeconds(1);
    const auto before = Records(c.comm, c.address);
    ASSERT_GE(before.size(), 3u);

    const Cord old = Block(c.comm, c.address, "Temp");
    if (c.programChanged)
      Device(c.comm, c.address)->BlocksChanged();
    if (c.by == By::kDevice) {
      Cord device;
      Device(c.comm, c.address)->GetDeviceCord(device);
      const StatusResult synced = runTime->DevSyncDef(device, *Device(c.comm, c.address));
      ASSERT_TRUE(synced.IsOK()) << synced.text;
    } else {
      Resync(c.by == By::kController, c.comm);
    }
    if (c.programChanged) {
      float value = 0;
      ASSERT_EQ(runTime->DevGetV(old, &value).code, kRTDeviceNotInSync) << "the device was made anew";
    }
    const auto after = Records(c.comm, c.address);
    ASSERT_GE(after.size(), before.size()) << "every record made before is still there";
    EXPECT_TRUE(std::equal(before.begin(), before.end(), after.begin()));
    for (int s = 0; s < 20 && Records(c.comm, c.address).size() <= after.size(); ++s)
      RunSeconds(1);
    EXPECT_GT(Records(c.comm, c.address).size(), after.size()) << "it records on";
    runTime.reset();
  }
}

// A comm renamed while a window reads its device and the simulation runs:
// each read answers the device's value, or that the comm is not (or no
// longer) known under the name it asks for; never anything else.
TEST_F(SimHostedResync, ACommRenamedWhileAWindowReadsAnswersUnderOneNameAtATime) {
  simtest::ForgetRecFile(SimNVFileName("Plant", "Boiler", 1));
  Make();
  const Cord oldTemp = Block("SimA", 1, "Temp");
  Cord newTemp = oldTemp;
  newTemp.SetCommName("Boiler");
  ASSERT_TRUE(runTime->DevSetV(oldTemp, 21.5f).IsOK());
  Cord from;
  Comm("SimA")->GetCommCord(from);

  std::atomic<bool> stop{false};
  std::atomic<int> reads{0};
  std::string wrong;
  std::thread window([&] {
    while (!stop.load()) {
      for (const Cord *cord : {&oldTemp, static_cast<const Cord *>(&newTemp)}) {
        float value = 0;
        const StatusResult read = runTime->DevGetV(*cord, &value);
        if (wrong.empty() && ((read.IsOK() && value != 21.5f) ||
                              (!read.IsOK() && read.code != kRTCommNotInSync && read.code != kRTBusy)))
          wrong = std::string(cord->GetCommName()) + ": " + read.text + " " + std::to_string(value);
      }
      CtrlStatusInfo status;
      (void)runTime->CtrlGetStatus(&status);
      reads.fetch_add(1);
    }
  });
  while (reads.load() < 3)
    std::this_thread::yield();
  RunSeconds(1);
  Comm("SimA")->SetName("Boiler");
  const StatusResult renamed = runTime->CommSyncDef(from, *Comm("Boiler"), nullptr);
  RunSeconds(2);
  const int after = reads.load();
  while (reads.load() < after + 3)
    std::this_thread::yield();
  stop = true;
  window.join();

  EXPECT_TRUE(renamed.IsOK()) << renamed.text;
  EXPECT_TRUE(wrong.empty()) << wrong;
  EXPECT_EQ(Get(newTemp), 21.5f);
  float value = 0;
  EXPECT_EQ(runTime->DevGetV(oldTemp, &value).code, kRTCommNotInSync);
  EXPECT_EQ(Recorded("Boiler", 1), 1);
  EXPECT_EQ(Recorded("SimA", 1), 0);
  runTime.reset();
  EXPECT_FALSE(RecFileExists(SimNVFileName("Plant", "SimA", 1).c_str()));
  EXPECT_TRUE(RecFileExists(SimNVFileName("Plant", "Boiler", 1).c_str()));
  simtest::ForgetRecFile(SimNVFileName("Plant", "Boiler", 1));
}

/// The controller in a project, whose run time the project makes through the
/// installed factories, as the program makes it.
class SimHostedProject : public SimHostedRecorded {
protected:
  SimHostedProject() {
    InstallRunTimeFactories();
    InstallSimulatorFactories();
    project->AddController(controller);
  }
  ~SimHostedProject() override {
    project = {};
    SetControllerRTFactories(savedRunTimes);
  }
  ControllerRT *RunTime() {
    Cord cord;
    controller->GetControllerCord(cord);
    return project->GetControllerRT(cord);
  }
  /// Renames the comm as its page does.
  void RenameComm(const char *from, const char *to) {
    Cord fromCord;
    Comm(from)->GetCommCord(fromCord);
    Cord toCord = fromCord;
    toCord.SetCommName(to);
    project->UpdateRefs(fromCord, toCord);
    Comm(from)->SetName(to);
    controller->CommDefChanged(kChangeDefinition);
    RenameHostedComm(*project, *controller, *Comm(to), fromCord);
  }
  /// The name of the device's values file in the project's store.
  std::string ValuesFile(const char *comm, int32_t address) {
    const std::shared_ptr<SimNVStore> store = controller->GetParent()->GetSimNVStore();
    const std::lock_guard<std::mutex> hold(store->Lock());
    return store->FileName(Device(comm, address)->SimNVKey());
  }

  ControllerRTFactories savedRunTimes = GetControllerRTFactories();
  RefHolder<ProjectMgr> project{CreateProjectMgr()};
};

// The controller as the project's opening makes it, brought in step with its
// unchanged definition (Send Project To Server, then Skip the reboot): the
// recorder runs on as before the sync (passively as the opening started it,
// or recording when the controller records), every record the devices made
// is still there, the controller's own device's included, and new ones
// follow.
TEST_F(SimHostedProject, AnUnchangedSyncKeepsEveryRecordAndTheRecordingGoesOn) {
  const struct {
    const char *what;
    bool recordBefore;   ///< Start Recording pressed before the sync
    bool recordsHistory; ///< the definition records history at the sync
  } cases[] = {
      {"as the opening left it", false, false},
      {"recording", true, true},
      {"recording stopped in the definition", true, false},
  };
  const std::pair<const char *, int32_t> devices[] = {{"InternalComm", 248}, {"SimA", 1}, {"SimB", 2}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    if (project->FindController("Plant") >= 0)
      project->DeleteController(project->FindController("Plant"));
    controller->SetCloudHistOption(0);
    project->AddController(controller);
    ControllerRT *rt = RunTime();
    ASSERT_NE(rt, nullptr);
    ASSERT_TRUE(recorder->IsRecording()) << "the opening started the recorder";
    if (c.recordBefore)
      ASSERT_TRUE(rt->StartRecord(-1, -1, -1, -1).IsOK());
    auto recorded = [&](size_t least) {
      return std::all_of(std::begin(devices), std::end(devices),
                         [&](const auto &d) { return Records(d.first, d.second, rt).size() >= least; });
    };
    for (int s = 0; s < 20 && !recorded(3); ++s)
      RunSeconds(1);
    ASSERT_TRUE(recorded(3));
    std::map<std::string, std::vector<std::pair<int64_t, float>>> before;
    for (const auto &[comm, address] : devices)
      before[comm] = Records(comm, address, rt);
    HistTimeInterval span;
    int32_t bytesBefore = 0;
    recorder->GetRecordingInfo(span, bytesBefore);

    controller->SetCloudHistOption(c.recordsHistory ? 1 : 0);
    ASSERT_TRUE(rt->SyncDef(*controller, nullptr).IsOK());
    EXPECT_TRUE(recorder->IsRecording()) << "the recorder runs on";
    RecInfo info;
    ASSERT_TRUE(rt->GetRecInfo(&info).IsOK());
    EXPECT_EQ(info.recording, c.recordsHistory ? 1 : 0);
    int32_t bytesAfter = 0;
    recorder->GetRecordingInfo(span, bytesAfter);
    EXPECT_GE(bytesAfter, bytesBefore) << "no recorded byte lost";
    for (const auto &[comm, address] : devices) {
      SCOPED_TRACE(comm);
      const auto &made = before[comm];
      const auto after = Records(comm, address, rt);
      ASSERT_GE(after.size(), made.size()) << "every record made before is still there";
      EXPECT_TRUE(std::equal(made.begin(), made.end(), after.begin()));
    }
    auto recordedOn = [&] {
      return std::all_of(std::begin(devices), std::end(devices), [&](const auto &d) {
        return Records(d.first, d.second, rt).size() >= before[d.first].size() + 2;
      });
    };
    for (int s = 0; s < 20 && !recordedOn(); ++s)
      RunSeconds(1);
    for (const auto &[comm, address] : devices)
      EXPECT_GE(Records(comm, address, rt).size(), before[comm].size() + 2) << comm << " records on";
  }
}

// A device deleted from the project, alone or with its comm, leaves its
// simulation at once, its latest values written to its own file and its
// history gone with it. A device added in its place, under the same comm
// name and address, starts without them, whatever comes after the delete (a
// preview's start, a resynchronisation of the whole controller, the run
// time's end), and nothing of the deleted one is written under the names.
TEST_F(SimHostedProject, ADeviceAddedInTheDeletedOnesPlaceStartsWithoutItsValues) {
  struct After {
    const char *what;
    std::function<void()> action;
  } afters[] = {
      {"the preview's start", [&] { SyncHostedRunTimes(*project); }},
      {"SyncDef", [&] { ASSERT_TRUE(RunTime()->SyncDef(*controller, nullptr).IsOK()); }},
      {"the run time's end", [&] { project->DeleteController(project->FindController("Plant")); }},
  };
  auto addRoom = [&] {
    RefHolder<DeviceDef> device = CreateDeviceDef(kModelRerov5A, "Room", 2, 0);
    AddBlocks(*device);
    Comm("SimB")->InsertDevice(device, -1);
  };
  for (const bool withComm : {false, true})
    for (const After &after : afters) {
      SCOPED_TRACE(std::string(withComm ? "the comm deleted, " : "the device deleted, ") + after.what);
      // The controller with the device, as the project and the run time have it.
      if (project->FindController("Plant") < 0)
        project->AddController(controller);
      if (controller->FindCommIndex("SimB") < 0)
        AddComm("SimB", 2);
      if (Comm("SimB")->FindDeviceIndex(2) < 0)
        addRoom();
      SyncHostedRunTimes(*project);
      ControllerRT *rt = RunTime();
      ASSERT_NE(rt, nullptr);
      const Cord temp = Block("SimB", 2, "Temp");
      const std::string file = ValuesFile("SimB", 2);
      ASSERT_TRUE(rt->DevSetV(temp, 5.0f).IsOK());
      ASSERT_TRUE(rt->DevSaveNV(temp).IsOK());
      ASSERT_TRUE(RecFileExists(file.c_str()));
      ASSERT_TRUE(rt->DevSetV(temp, 6.0f).IsOK()); // a value not saved yet
      RunSeconds(3);
      HistDeviceCord key;
      key.Set("Plant", "SimB", 2);
      ASSERT_EQ(recorder->GetDevFileAddress(key), 2);

      Cord deleted;
      if (withComm)
        Comm("SimB")->GetCommCord(deleted);
      else
        Device("SimB", 2)->GetDeviceCord(deleted);
      ASSERT_EQ(project->DeleteByCord(deleted), withComm ? kDefComm : kDefDevice);
      EXPECT_EQ(recorder->GetDevFileAddress(key), 0) << "its history went with it";
      float value = 0;
      EXPECT_TRUE(rt->DevGetV(temp, &value).IsError()) << "its simulation ended";
      RunSeconds(3);
      after.action();

      if (project->FindController("Plant") < 0)
        project->AddController(controller);
      if (withComm)
        AddComm("SimB", 2);
      else
        addRoom();
      SyncHostedRunTimes(*project);
      ASSERT_NE(ValuesFile("SimB", 2), file) << "the new device has values of its own";
      const StatusResult read = RunTime()->DevGetV(Block("SimB", 2, "Temp"), &value);
      ASSERT_TRUE(read.IsOK()) << read.text;
      EXPECT_NE(value, 5.0f) << "the deleted device's saved value";
      EXPECT_NE(value, 6.0f) << "the deleted device's last value";
      EXPECT_FALSE(RecFileExists(SimNVFileName("Plant", "SimB", 2).c_str())) << "a file under the names";
      project->DeleteController(project->FindController("Plant"));
    }
}

// A comm renamed on its page is renamed in the run time at once: its
// devices run on with their values, their values files and their records go
// under the new name, and nothing runs or writes under the old one. What
// follows finds one comm, under the new name: the definition sent (Apply),
// the preview's start, and a device deleted, whose simulation ends.
TEST_F(SimHostedProject, ARenamedCommRunsOnUnderItsNewNameWithItsValuesAndRecords) {
  const std::string oldFile = SimNVFileName("Plant", "SimB", 2);
  const std::string newFile = SimNVFileName("Plant", "Boiler", 2);
  const std::string valuesFile = ValuesFile("SimB", 2);
  simtest::ForgetRecFile(newFile);
  controller->SetCloudHistOption(1); // each SyncDef starts the recording again
  SyncHostedRunTimes(*project);
  ControllerRT *rt = RunTime();
  ASSERT_NE(rt, nullptr);
  ASSERT_TRUE(rt->StartRecord(-1, -1, -1, -1).IsOK());
  const Cord oldTemp = Block("SimB", 2, "Temp");
  ASSERT_TRUE(rt->DevSetV(oldTemp, 83.0f).IsOK());
  ASSERT_TRUE(rt->DevSaveNV(oldTemp).IsOK());
  for (int s = 0; s < 20 && Records("SimB", 2, rt).size() < 3; ++s)
    RunSeconds(1);
  const std::vector<std::pair<int64_t, float>> before = Records("SimB", 2, rt);
  ASSERT_GE(before.size(), 3u);

  RenameComm("SimB", "Boiler");

  HistDeviceCord oldKey;
  oldKey.Set("Plant", "SimB", 2);
  auto expectOneCommUnderTheNewName = [&](const char *when) {
    SCOPED_TRACE(when);
    CtrlStatusInfo status;
    ASSERT_TRUE(rt->CtrlGetStatus(&status).IsOK());
    EXPECT_EQ(status.values.size(), 3u) << "InternalComm, SimA and Boiler";
    float value = 0;
    const StatusResult read = rt->DevGetV(Block("Boiler", 2, "Temp"), &value);
    EXPECT_TRUE(read.IsOK()) << read.text;
    EXPECT_EQ(value, 83.0f);
    EXPECT_EQ(rt->DevGetV(oldTemp, &value).code, kRTCommNotInSync) << "nothing answers under the old name";
    EXPECT_FALSE(RecFileExists(oldFile.c_str())) << "a values file under the old name";
    EXPECT_FALSE(RecFileExists(newFile.c_str())) << "a values file under the new name";
    EXPECT_EQ(ValuesFile("Boiler", 2), valuesFile) << "the device keeps its values file";
    EXPECT_TRUE(RecFileExists(valuesFile.c_str()));
    EXPECT_EQ(recorder->GetDevFileAddress(oldKey), 0);
    const std::vector<std::pair<int64_t, float>> after = Records("Boiler", 2, rt);
    ASSERT_GE(after.size(), before.size());
    EXPECT_TRUE(std::equal(before.begin(), before.end(), after.begin())) << "every record made before";
  };
  expectOneCommUnderTheNewName("renamed");
  ASSERT_TRUE(rt->SyncDef(*controller, nullptr).IsOK());
  expectOneCommUnderTheNewName("Apply");
  SyncHostedRunTimes(*project);
  expectOneCommUnderTheNewName("the preview's start");
  const size_t recorded = Records("Boiler", 2, rt).size();
  for (int s = 0; s < 20 && Records("Boiler", 2, rt).size() <= recorded; ++s)
    RunSeconds(1);
  EXPECT_GT(Records("Boiler", 2, rt).size(), recorded) << "it records on under the new name";
  EXPECT_FALSE(RecFileExists(oldFile.c_str()));

  // Deleted, the device leaves its simulation, nothing written under either
  // name.
  Cord device;
  Device("Boiler", 2)->GetDeviceCord(device);
  const Cord newTemp = Block("Boiler", 2, "Temp");
  ASSERT_EQ(project->DeleteByCord(device), kDefDevice);
  float value = 0;
  EXPECT_TRUE(rt->DevGetV(newTemp, &value).IsError()) << "its simulation ended";
  RunSeconds(3);
  project->DeleteController(project->FindController("Plant"));
  EXPECT_FALSE(RecFileExists(newFile.c_str())) << "written under the new name";
  EXPECT_FALSE(RecFileExists(oldFile.c_str())) << "written under the old name";
}

// A comm renamed to the name of a comm deleted just before moves like any
// rename: its values, values file and records go under the freed name, and
// nothing is left of the deleted comm, so the run time holds the comms of
// the definition, after the definition is sent (Apply) as before it.
TEST_F(SimHostedProject, ACommRenamedToTheNameOfACommDeletedBeforeTakesItsValuesAndRecordsAlong) {
  const std::string oldFile = SimNVFileName("Plant", "SimA", 1);
  const std::string newFile = SimNVFileName("Plant", "SimB", 1);
  const std::string valuesFile = ValuesFile("SimA", 1);
  ControllerRT *rt = RunTime();
  ASSERT_NE(rt, nullptr);
  ASSERT_TRUE(rt->StartRecord(-1, -1, -1, -1).IsOK());
  const Cord oldTemp = Block("SimA", 1, "Temp");
  ASSERT_TRUE(rt->DevSetV(oldTemp, 55.0f).IsOK());
  ASSERT_TRUE(rt->DevSaveNV(oldTemp).IsOK());
  for (int s = 0; s < 20 && Records("SimA", 1, rt).size() < 3; ++s)
    RunSeconds(1);
  const std::vector<std::pair<int64_t, float>> before = Records("SimA", 1, rt);
  ASSERT_GE(before.size(), 3u);

  Cord deleted;
  Comm("SimB")->GetCommCord(deleted);
  ASSERT_EQ(project->DeleteByCord(deleted), kDefComm);
  RenameComm("SimA", "SimB");

  HistDeviceCord oldKey;
  oldKey.Set("Plant", "SimA", 1);
  auto expectTheCommUnderTheFreedName = [&](const char *when) {
    SCOPED_TRACE(when);
    CtrlStatusInfo status;
    ASSERT_TRUE(rt->CtrlGetStatus(&status).IsOK());
    EXPECT_EQ(status.values.size(), static_cast<size_t>(controller->CommCount())) << "InternalComm and SimB";
    float value = 0;
    const StatusResult read = rt->DevGetV(Block("SimB", 1, "Temp"), &value);
    EXPECT_TRUE(read.IsOK()) << read.text;
    EXPECT_EQ(value, 55.0f);
    EXPECT_EQ(rt->DevGetV(oldTemp, &value).code, kRTCommNotInSync) << "nothing answers under the old name";
    EXPECT_FALSE(RecFileExists(oldFile.c_str())) << "a values file under the old name";
    EXPECT_FALSE(RecFileExists(newFile.c_str())) << "a values file under the new name";
    EXPECT_EQ(ValuesFile("SimB", 1), valuesFile) << "the device keeps its values file";
    EXPECT_TRUE(RecFileExists(valuesFile.c_str()));
    EXPECT_EQ(recorder->GetDevFileAddress(oldKey), 0);
    const std::vector<std::pair<int64_t, float>> after = Records("SimB", 1, rt);
    ASSERT_GE(after.size(), before.size());
    EXPECT_TRUE(std::equal(before.begin(), before.end(), after.begin())) << "every record made before";
  };
  expectTheCommUnderTheFreedName("renamed");
  ASSERT_TRUE(rt->SyncDef(*controller, nullptr).IsOK());
  expectTheCommUnderTheFreedName("Apply");
}

// The values a simulated device of a project starts with are the ones that
// device of that project last held: a user's renames, address changes,
// deletes and discarded changes, and another project of the same names,
// neither lose them nor hand them to another device.
class SimValuesKept : public SimHostedProject {
protected:
  SimValuesKept() {
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (int i = 0; i < 2; ++i) {
      paths[i] = DataFolder() + name + "-" + std::to_string(i) + ".prj";
      std::remove(paths[i].c_str());
    }
  }

  DeviceDef *DeviceOf(const char *controllerName, const char *comm, int32_t address) {
    ControllerDef *plant = project->GetController(project->FindController(controllerName));
    CommDef *def = plant ? plant->GetComm(plant->FindCommIndex(comm)) : nullptr;
    return def ? def->GetDevice(def->FindDeviceIndex(address)) : nullptr;
  }
  /// The Cord of the device's "Temp" (an empty Cord, and a failure, without
  /// the device).
  Cord TempOf(const char *comm, int32_t address, const char *controllerName = "Plant") {
    Cord block;
    DeviceDef *device = DeviceOf(controllerName, comm, address);
    if (!device)
      ADD_FAILURE() << "no device " << comm << "." << address;
    else
      device->GetBlockCord(block, device->FindBlockIndex("Temp"));
    return block;
  }
  /// The device's "Temp" as its simulation answers it.
  float Temp(const char *comm, int32_t address, const char *controllerName = "Plant") {
    const Cord block = TempOf(comm, address, controllerName);
    ControllerRT *rt = project->GetControllerRT(block);
    float value = -1;
    const StatusResult read = rt ? rt->DevGetV(block, &value) : StatusResult(kRTNoDevice, "no run time");
    EXPECT_TRUE(read.IsOK()) << read.text;
    return value;
  }
  /// Sets "Temp" as a user does on a monitor; saved only when asked.
  void SetTemp(const char *comm, int32_t address, float value, bool save = false) {
    const Cord block = TempOf(comm, address);
    ControllerRT *rt = project->GetControllerRT(block);
    ASSERT_NE(rt, nullptr);
    ASSERT_TRUE(rt->DevSetV(block, value).IsOK());
    if (save)
      ASSERT_TRUE(rt->DevSaveNV(block).IsOK());
  }
  void SaveAs(int file) {
    const char *error = nullptr;
    ASSERT_TRUE(project->SaveAs(paths[file].c_str(), &error)) << error;
  }
  /// Closes the project without saving its changes (its plant stops and
  /// writes what it holds) and opens the file.
  void Reopen(int file) {
    project = RefHolder<ProjectMgr>(CreateProjectMgr());
    const char *error = nullptr;
    ASSERT_TRUE(project->OpenProject(paths[file].c_str(), 1, &error)) << error;
  }
  void AddRoom(const char *comm, int32_t address) {
    RefHolder<DeviceDef> device = CreateDeviceDef(kModelRerov5A, "Room", address, 0);
    AddBlocks(*device);
    ControllerDef *plant = project->GetController(project->FindController("Plant"));
    plant->GetComm(plant->FindCommIndex(comm))->InsertDevice(device, -1);
    SyncHostedRunTimes(*project);
  }

  std::string paths[2];
};

// As the controller's page renames it: the references, the name, a new run
// time.
TEST_F(SimValuesKept, ARenamedControllersDevicesKeepTheirValues) {
  SetTemp("SimA", 1, 333.0f, true);
  SetTemp("SimB", 2, 444.0f);
  Cord from;
  controller->GetControllerCord(from);
  Cord to = from;
  to.SetControllerName("Plant2");
  project->UpdateRefs(from, to);
  controller->SetName("Plant2");
  project->RecreateControllerRT(to);
  EXPECT_EQ(Temp("SimA", 1, "Plant2"), 333.0f);
  EXPECT_EQ(Temp("SimB", 2, "Plant2"), 444.0f);
}

// The comm renamed on its page (applied at once), a value set, the project
// closed without saving: the saved comm's device opens with the latest value
// its plant held.
TEST_F(SimValuesKept, ACommRenamedAndLeftUnsavedOpensWithTheValuesItsPlantHeldLast) {
  SetTemp("SimA", 1, 999.0f, true);
  SaveAs(0);
  RenameComm("SimA", "Loop");
  ASSERT_EQ(Temp("Loop", 1), 999.0f);
  SetTemp("Loop", 1, 1234.0f);
  Reopen(0);
  EXPECT_EQ(Temp("SimA", 1), 1234.0f);
}

// Dev Address changed on the device's page, the run time brought in step:
// the device runs on with its values. Left unsaved, the saved device at its
// old address opens with them, and a device added at the new address starts
// without them.
TEST_F(SimValuesKept, AnAddressChangeCarriesTheValuesAndADiscardLeavesThemWithTheSavedDevice) {
  SetTemp("SimA", 1, 11.0f, true);
  SaveAs(0);
  Device("SimA", 1)->SetAddress(7);
  SyncHostedRunTimes(*project);
  EXPECT_EQ(Temp("SimA", 7), 11.0f);
  SetTemp("SimA", 7, 77.0f);
  Reopen(0);
  EXPECT_EQ(Temp("SimA", 1), 77.0f);
  AddRoom("SimA", 7);
  EXPECT_NE(Temp("SimA", 7), 77.0f);
  EXPECT_NE(Temp("SimA", 7), 11.0f);
}

// A device deleted and another added at its address, and another project of
// the same controller, comm and device names: neither starts with the
// values, and what they write never reaches the saved device.
TEST_F(SimValuesKept, NoOtherDeviceOrProjectReadsOrWritesTheValues) {
  SetTemp("SimB", 2, 22.0f, true);
  SaveAs(0);
  Cord deleted;
  Device("SimB", 2)->GetDeviceCord(deleted);
  ASSERT_EQ(project->DeleteByCord(deleted), kDefDevice);
  AddRoom("SimB", 2);
  EXPECT_NE(Temp("SimB", 2), 22.0f) << "the device in the deleted one's place";
  SetTemp("SimB", 2, 99.0f, true);
  Reopen(0);
  EXPECT_EQ(Temp("SimB", 2), 22.0f) << "the saved device, the project's changes discarded";

  // Another project, as a new one is made: the same names, no file yet.
  project = RefHolder<ProjectMgr>(CreateProjectMgr());
  RefHolder<ControllerDef> other = CreateControllerDef(kControllerHosted, false, "Plant");
  AddBlocks(*other->GetComm(0)->GetDevice(0));
  RefHolder<CommDef> comm = CreateCommDef(kPortSimulated, false, "SimB");
  other->InsertComm(comm, -1);
  project->AddController(other);
  AddRoom("SimB", 2);
  EXPECT_NE(Temp("SimB", 2), 22.0f) << "another project";
  SetTemp("SimB", 2, 12.0f, true);
  SaveAs(1);
  SetTemp("SimB", 2, 13.0f);
  Reopen(0);
  EXPECT_EQ(Temp("SimB", 2), 22.0f) << "the first project after the other";
  Reopen(1);
  EXPECT_EQ(Temp("SimB", 2), 13.0f) << "the other project keeps its own";
}

// Save As takes the values along and leaves the file left with its own; a
// values file an earlier version kept under the device's names is taken up
// by the project opened from its file, once.
TEST_F(SimValuesKept, SaveAsTakesACopyAndAnEarlierVersionsFileIsTakenUpOnce) {
  SetTemp("SimA", 1, 5.0f, true);
  SaveAs(0);
  SaveAs(1);
  SetTemp("SimA", 1, 6.0f);
  Reopen(0);
  EXPECT_EQ(Temp("SimA", 1), 5.0f) << "the file left";
  Reopen(1);
  EXPECT_EQ(Temp("SimA", 1), 6.0f) << "the file saved as";

  // The file as an earlier version saved it: no keys kept beside it.
  {
    const std::shared_ptr<SimNVStore> store = DeviceOf("Plant", "SimA", 1)->GetController()->GetParent()->GetSimNVStore();
    const std::lock_guard<std::mutex> hold(store->Lock());
    ASSERT_TRUE(DeleteRecFile(store->FileName("map").c_str(), nullptr));
    ASSERT_TRUE(DeleteRecFile(store->FileName(DeviceOf("Plant", "SimA", 1)->SimNVKey()).c_str(), nullptr));
  }
  project = {};
  const std::string earlier = SimNVFileName("Plant", "SimA", 1);
  const std::vector<uint8_t> record = BuildSimNVRecord({{"Temp", 42.0f}}, 1);
  ASSERT_TRUE(WriteRecFile(earlier.c_str(), record.data(), static_cast<int64_t>(record.size()), nullptr));
  Reopen(1);
  EXPECT_EQ(Temp("SimA", 1), 42.0f) << "taken up";
  EXPECT_FALSE(RecFileExists(earlier.c_str())) << "taken, not copied";
  Reopen(1);
  EXPECT_EQ(Temp("SimA", 1), 42.0f) << "opened again, unsaved";
  Reopen(0);
  EXPECT_EQ(Temp("SimA", 1), 5.0f) << "another project of the same names";
}


// The definition a run time is handed to bring a device in step (the copy a
// page sends from its worker, a controller read back, a comm applied) stands
// for the project's device: after a program change the device is made anew
// with the values it held, and nothing is written by names where the project
// never reads it.
TEST_F(SimValuesKept, ASyncThroughACopyOfTheDefinitionKeepsTheValuesWhereTheProjectReadsThem) {
  enum class By { kDevice, kComm, kController };
  const struct {
    const char *what;
    By by;
    float value;
  } cases[] = {
      {"a copy of the device", By::kDevice, 44.0f},
      {"a copy of its comm", By::kComm, 45.0f},
      {"a copy of its controller", By::kController, 46.0f},
  };
  const std::string byNames = SimNVFileName("Plant", "SimA", 1);
  DeleteRecFile(byNames.c_str(), nullptr);
  SaveAs(0);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    DeviceDef *device = DeviceOf("Plant", "SimA", 1);
    ASSERT_NE(device, nullptr);
    ControllerRT *rt = RunTime();
    ASSERT_NE(rt, nullptr);
    SetTemp("SimA", 1, c.value);
    device->BlocksChanged();
    Cord cord;
    device->GetDeviceCord(cord);
    StatusResult synced;
    if (c.by == By::kDevice) {
      RefHolder<DeviceDef> copy = DeviceDefClone(*device);
      synced = rt->DevSyncDef(cord, *copy);
    } else if (c.by == By::kComm) {
      RefHolder<CommDef> copy = CommDefClone(*Comm("SimA"));
      synced = rt->CommSyncDef(cord.Parent(), *copy, nullptr);
    } else {
      RefHolder<ControllerDef> copy = ControllerDefClone(*controller);
      synced = rt->SyncDef(*copy, nullptr);
    }
    ASSERT_TRUE(synced.IsOK()) << synced.text;
    EXPECT_EQ(Temp("SimA", 1), c.value) << "the device made anew";
    SetTemp("SimA", 1, c.value + 100.0f);
    const char *error = nullptr;
    ASSERT_TRUE(project->Save(&error)) << error;
    EXPECT_FALSE(RecFileExists(byNames.c_str())) << "a values file by names";
  }
  Reopen(0);
  EXPECT_EQ(Temp("SimA", 1), 146.0f) << "the saved project";
  EXPECT_FALSE(RecFileExists(byNames.c_str())) << "a values file by names";
}

// A block renamed and its program sent keeps its value under the new name;
// a value set then, the project closed without saving: the saved program's
// block finds the latest value that same block held, under the name the
// discarded program gave it. Renamed, sent and saved, the block keeps its
// value under its new name.
TEST_F(SimValuesKept, ABlockRenamedInADiscardedProgramLeavesTheSavedBlocksValue) {
  SetTemp("SimA", 1, 45.76f, true);
  SaveAs(0);
  auto renameAndSend = [this]() {
    DeviceDef *device = DeviceOf("Plant", "SimA", 1);
    ASSERT_NE(device, nullptr);
    device->GetBlock(device->FindBlockIndex("Temp"))->Name = "SP2";
    device->BlocksChanged();
    Cord cord;
    device->GetDeviceCord(cord);
    const StatusResult sent = project->GetControllerRT(cord)->DevSyncDef(cord, *device);
    ASSERT_TRUE(sent.IsOK()) << sent.text;
  };
  auto setSP2 = [this](float value) {
    Cord block;
    DeviceDef *device = DeviceOf("Plant", "SimA", 1);
    device->GetBlockCord(block, device->FindBlockIndex("SP2"));
    const StatusResult set = project->GetControllerRT(block)->DevSetV(block, value);
    ASSERT_TRUE(set.IsOK()) << set.text;
  };
  auto sp2 = [this]() {
    Cord block;
    DeviceDef *device = DeviceOf("Plant", "SimA", 1);
    device->GetBlockCord(block, device->FindBlockIndex("SP2"));
    float value = 0;
    const StatusResult read = project->GetControllerRT(block)->DevGetV(block, &value);
    EXPECT_TRUE(read.IsOK()) << read.text;
    return value;
  };
  renameAndSend();
  EXPECT_EQ(sp2(), 45.76f) << "the renamed block, sent";
  setSP2(71.0f);
  Reopen(0);
  EXPECT_EQ(Temp("SimA", 1), 71.0f) << "the saved block's latest value, the rename discarded";

  renameAndSend();
  setSP2(72.0f);
  const char *error = nullptr;
  ASSERT_TRUE(project->Save(&error)) << error;
  Reopen(0);
  EXPECT_EQ(sp2(), 72.0f) << "the renamed block, saved";
}

// Edits in Edit Mode before one upload, as the program editor makes them:
// every surviving block keeps its own value whatever its new name or place,
// a block placed anew starts without one even under a freed name, a discard
// leaves each saved block the latest value it held, and a block deleted, sent
// and saved takes its value with it.
TEST_F(SimValuesKept, EachBlockKeepsItsOwnValueThroughTheEditsOfOneUpload) {
  enum Kind { kSet, kRename, kDelete, kPlace, kMove, kUpload, kSave, kReopen, kExpect, kFileHolds };
  struct Step {
    Kind kind;
    const char *name = "";
    const char *to = ""; ///< kRename: the new name; kPlace: the name the editor gives; kFileHolds: the names
    float value = 0.0f;
  };
  // A block without a kept value shows this.
  constexpr float kFresh = 0.0f;
  const struct {
    const char *what;
    std::vector<const char *> blocks; ///< AVs, their values set and saved with the project
    std::vector<float> values;
    std::vector<Step> steps;
  } cases[] = {
      {"a block deleted, the next renamed",
       {"AV1", "AV2", "AV3"},
       {5, 7, 9},
       {{kDelete, "AV2"}, {kRename, "AV3", "SETP"}, {kUpload}, {kExpect, "AV1", "", 5}, {kExpect, "SETP", "", 9}}},
      {"a block deleted, a new one placed under its freed name",
       {"AV1", "AV2"},
       {5, 7},
       {{kDelete, "AV2"}, {kPlace, "", "AV2"}, {kUpload}, {kExpect, "AV1", "", 5}, {kExpect, "AV2", "", kFresh}}},
      {"a block renamed and saved, a new one placed under its old name",
       {"AV1"},
       {42.5f},
       {{kRename, "AV1", "SP2"},
        {kUpload},
        {kSet, "SP2", "", 66.5f},
        {kSave},
        {kFileHolds, "", "SP2"},
        {kReopen},
        {kPlace, "", "AV1"},
        {kUpload},
        {kExpect, "SP2", "", 66.5f},
        {kExpect, "AV1", "", kFresh}}},
      {"renames, a delete, a move and a new block",
       {"AV1", "AV2", "AV3", "AV4"},
       {10, 20, 30, 40},
       {{kRename, "AV1", "SP1"},
        {kDelete, "AV2"},
        {kMove, "AV4"},
        {kRename, "AV3", "T3"},
        {kPlace, "", "AV1"},
        {kUpload},
        {kExpect, "SP1", "", 10},
        {kExpect, "T3", "", 30},
        {kExpect, "AV4", "", 40},
        {kExpect, "AV1", "", kFresh}}},
      {"a block renamed, then discarded",
       {"AV1", "AV2"},
       {5, 7},
       {{kRename, "AV1", "SP2"},
        {kUpload},
        {kExpect, "SP2", "", 5},
        {kSet, "SP2", "", 66},
        {kReopen},
        {kExpect, "AV1", "", 66},
        {kExpect, "AV2", "", 7}}},
      {"a block deleted, sent and saved",
       {"AV1", "AV2"},
       {5, 7},
       {{kDelete, "AV2"},
        {kUpload},
        {kReopen},
        {kExpect, "AV2", "", 7},
        {kDelete, "AV2"},
        {kUpload},
        {kSave},
        {kFileHolds, "", "AV1"},
        {kPlace, "", "AV2"},
        {kUpload},
        {kExpect, "AV2", "", kFresh}}},
  };
  int32_t address = 10;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    ++address;
    RefHolder<DeviceDef> made = CreateDeviceDef(kModelRerov5A, "Room", address, 0);
    while (made->BlockCount(63) > 0)
      made->RemoveBlock(0);
    for (const char *name : c.blocks)
      made->AddBlock(RefHolder<FncBlkDef>(new AVFncBlkDef(name)));
    ControllerDef *plant = project->GetController(project->FindController("Plant"));
    plant->GetComm(plant->FindCommIndex("SimA"))->InsertDevice(made, -1);
    SyncHostedRunTimes(*project);
    auto device = [&]() { return DeviceOf("Plant", "SimA", address); };
    auto cordOf = [&](const char *name) {
      Cord block;
      const int32_t index = device()->FindBlockIndex(name);
      EXPECT_GE(index, 0) << name;
      device()->GetBlockCord(block, index);
      return block;
    };
    auto set = [&](const char *name, float value) {
      const Cord block = cordOf(name);
      const StatusResult result = project->GetControllerRT(block)->DevSetV(block, value);
      ASSERT_TRUE(result.IsOK()) << name << ": " << result.text;
    };
    auto save = [&]() {
      const char *error = nullptr;
      ASSERT_TRUE(project->Save(&error)) << error;
    };
    for (size_t i = 0; i < c.blocks.size(); ++i)
      set(c.blocks[i], c.values[i]);
    SaveAs(0);
    for (const Step &step : c.steps) {
      static const char *const kKindNames[] = {"set",    "rename", "delete", "place",  "move",
                                               "upload", "save",   "reopen", "expect", "file holds"};
      SCOPED_TRACE(std::string(kKindNames[step.kind]) + " " + step.name + " " + step.to);
      switch (step.kind) {
      case kSet:
        set(step.name, step.value);
        break;
      case kRename:
        device()->GetBlock(device()->FindBlockIndex(step.name))->Name = step.to;
        device()->BlocksChanged();
        break;
      case kDelete:
        device()->RemoveBlock(device()->FindBlockIndex(step.name));
        break;
      case kPlace: {
        const std::string name = device()->MakeUniqueBlockName("AV");
        ASSERT_EQ(name, step.to) << "the name the editor gives";
        device()->AddBlock(RefHolder<FncBlkDef>(CreateFncBlkDef(kBlkAV, name.c_str(), 0)));
        break;
      }
      case kMove: {
        RefHolder<FncBlkDef> block = device()->GetBlock(device()->FindBlockIndex(step.name));
        block->SetPosition(block->Column + 7, block->Row + 3);
        device()->Changed(0, nullptr);
        break;
      }
      case kUpload: {
        Cord cord;
        device()->GetDeviceCord(cord);
        const StatusResult sent = project->GetControllerRT(cord)->DevSyncDef(cord, *device());
        ASSERT_TRUE(sent.IsOK()) << sent.text;
        break;
      }
      case kSave:
        save();
        break;
      case kReopen:
        Reopen(0);
        break;
      case kExpect: {
        const Cord block = cordOf(step.name);
        float value = -1;
        const StatusResult read = project->GetControllerRT(block)->DevGetV(block, &value);
        ASSERT_TRUE(read.IsOK()) << read.text;
        EXPECT_EQ(value, step.value) << step.name;
        break;
      }
      case kFileHolds: {
        const std::shared_ptr<SimNVStore> store = device()->GetController()->GetParent()->GetSimNVStore();
        std::vector<uint8_t> bytes(4096);
        int64_t read = 0;
        {
          const std::lock_guard<std::mutex> hold(store->Lock());
          read = ReadRecFile(store->FileName(device()->SimNVKey()).c_str(), bytes.data(),
                             static_cast<int64_t>(bytes.size()), nullptr);
        }
        SimNVContent content;
        ASSERT_GT(read, 0) << "no values file";
        ASSERT_TRUE(ParseSimNVRecord(bytes.data(), static_cast<size_t>(read), content));
        std::string names;
        for (const SimNVEntry &entry : content.entries)
          names += (names.empty() ? "" : " ") + entry.name;
        EXPECT_EQ(names, step.to) << "the values file";
        break;
      }
      }
    }
  }
}

// What the user sees when saving is in the values file at once: a program
// that ends afterwards without its plant's own write (killed, the machine
// lost) opens with it.
TEST_F(SimValuesKept, SaveWritesTheValuesThePlantHolds) {
  SaveAs(0);
  SetTemp("SimA", 1, 33.0f);
  const char *error = nullptr;
  ASSERT_TRUE(project->Save(&error)) << error;
  std::vector<uint8_t> bytes(4096);
  const int64_t read =
      ReadRecFile(ValuesFile("SimA", 1).c_str(), bytes.data(), static_cast<int64_t>(bytes.size()), nullptr);
  SimNVContent content;
  ASSERT_GT(read, 0) << "no values file after the save";
  ASSERT_TRUE(ParseSimNVRecord(bytes.data(), static_cast<size_t>(read), content));
  const auto temp = std::find_if(content.entries.begin(), content.entries.end(),
                                 [](const SimNVEntry &entry) { return entry.name == "Temp"; });
  ASSERT_NE(temp, content.entries.end());
  EXPECT_EQ(temp->value, 33.0f);
}

// Devices added and the project closed without saving, again and again: no
// values file is left that no project reads, a project without a file's
// included.
TEST_F(SimValuesKept, ADiscardLeavesNoValuesFileNoProjectReads) {
  auto storeFiles = [](const std::string &prefix) {
    size_t count = 0;
    std::error_code failed;
    for (const auto &entry : std::filesystem::directory_iterator(DataFolder(), failed))
      if (entry.path().filename().string().rfind(prefix, 0) == 0)
        ++count;
    return count;
  };
  SetTemp("SimA", 1, 1.0f, true);
  SaveAs(0);
  const std::string prefix = [&] {
    const std::shared_ptr<SimNVStore> store = controller->GetParent()->GetSimNVStore();
    const std::lock_guard<std::mutex> hold(store->Lock());
    return store->FileName("");
  }();
  const size_t saved = storeFiles(prefix);
  ASSERT_GE(saved, 2u) << "the map and a values file";
  for (int cycle = 0; cycle < 3; ++cycle) {
    Reopen(0);
    AddRoom("SimB", 5 + cycle);
    SetTemp("SimB", 5 + cycle, 9.0f, true);
  }
  Reopen(0);
  EXPECT_EQ(storeFiles(prefix), saved) << "files of discarded devices";
  EXPECT_EQ(Temp("SimA", 1), 1.0f);

  // A project without a file: nothing of it stays once it is closed.
  std::string unsaved;
  {
    project = RefHolder<ProjectMgr>(CreateProjectMgr());
    RefHolder<ControllerDef> other = CreateControllerDef(kControllerHosted, false, "Plant");
    AddBlocks(*other->GetComm(0)->GetDevice(0));
    other->InsertComm(CreateCommDef(kPortSimulated, false, "SimB"), -1);
    project->AddController(other);
    AddRoom("SimB", 2);
    SetTemp("SimB", 2, 8.0f, true);
    const std::shared_ptr<SimNVStore> store = other->GetParent()->GetSimNVStore();
    const std::lock_guard<std::mutex> hold(store->Lock());
    unsaved = store->FileName("");
  }
  ASSERT_GE(storeFiles(unsaved), 1u);
  project = {};
  EXPECT_EQ(storeFiles(unsaved), 0u);
}

// A save that cannot keep the keys of the values fails in words, and the
// device that took a deleted device's address never starts with the deleted
// device's values, whatever the save left on disk.
TEST_F(SimValuesKept, ASaveThatCannotKeepTheValuesFailsAndHandsNoneToAnotherDevice) {
  SetTemp("SimB", 2, 11.0f, true);
  SaveAs(0);
  std::string map;
  {
    const std::shared_ptr<SimNVStore> store = controller->GetParent()->GetSimNVStore();
    const std::lock_guard<std::mutex> hold(store->Lock());
    map = DataFolder() + store->FileName("map") + ".bin";
  }
  Cord deleted;
  Device("SimB", 2)->GetDeviceCord(deleted);
  ASSERT_EQ(project->DeleteByCord(deleted), kDefDevice);
  AddRoom("SimB", 2);
  SetTemp("SimB", 2, 22.0f);
  // The map cannot be replaced: a folder stands in its place.
  ASSERT_TRUE(std::filesystem::remove(map));
  ASSERT_TRUE(std::filesystem::create_directories(map + "/kept"));
  const char *error = nullptr;
  EXPECT_FALSE(project->Save(&error));
  EXPECT_NE(std::string(error ? error : "").find("Saving the simulated values"), std::string::npos)
      << (error ? error : "");
  EXPECT_TRUE(project->IsChanged()) << "the project still has changes to save";
  Reopen(0);
  EXPECT_NE(Temp("SimB", 2), 11.0f) << "the deleted device's values";
  std::filesystem::remove_all(map);
}

// Import Device puts a copy of the controller in the project's place and
// makes its run time anew: every device goes on with its values and with
// the history recorded before.
TEST_F(SimValuesKept, AControllerReplacedByItsImportedCopyKeepsValuesAndHistory) {
  SetTemp("SimA", 1, 21.0f);
  SetTemp("SimB", 2, 22.0f);
  ControllerRT *rt = RunTime();
  ASSERT_NE(rt, nullptr);
  ASSERT_TRUE(rt->StartRecord(-1, -1, -1, -1).IsOK());
  for (int s = 0; s < 20 && Records("SimA", 1, rt).size() < 3; ++s)
    RunSeconds(1);
  const std::vector<std::pair<int64_t, float>> before = Records("SimA", 1, rt);
  ASSERT_GE(before.size(), 3u);

  const int32_t index = project->FindController("Plant");
  project->ReplaceController(index, ControllerDefClone(*controller));
  EXPECT_EQ(Temp("SimA", 1), 21.0f);
  EXPECT_EQ(Temp("SimB", 2), 22.0f);
  const std::vector<std::pair<int64_t, float>> after = Records("SimA", 1, RunTime());
  ASSERT_GE(after.size(), before.size());
  EXPECT_TRUE(std::equal(before.begin(), before.end(), after.begin())) << "every record made before";
}
} // namespace simhostedtests
