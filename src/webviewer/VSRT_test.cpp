/*
 * Tests the reader, its manager and the address and interval functions in two settings. Part of
 * the tests use a project whose run times note their calls in a log, where a test sets values and
 * failures beforehand and checks addresses, batch sizes and texts afterwards. The fixture tests at
 * the end install the run-time and simulator factories and watch a simulated plant through its
 * thread and its values file, to show that a reader still held does not keep it running. Both
 * settings work on the global open project, so the tests cannot run side by side in one process.
 */
#include "webviewer/VSRT.h"

#include "VSFixtures_test.h"
#include "base/NameList.h"
#include "base/ProgramFolders.h"
#include "base/RecordFiles.h"
#include "blocks/AVFncBlkDef.h"
#include "project/COMMPortDef.h"
#include "project/CommDef.h"
#include "project/DeviceDef.h"
#include "project/DeviceModels.h"
#include "project/SimNVStore.h"
#include "runtime/CommRTFactories.h"
#include "runtime/RunTimeFactories.h"
#include "simulator/SimFixtures_test.h"
#include "simulator/SimNVFile.h"
#include "simulator/SimulatorFactories.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using vstest::Point;
using vstest::RunTimeLog;
using vstest::VSTestProject;

// The numbers start at 0: the prefix "Plant.COM1.1.P" with a count of 25 gives P0 to P24.
std::vector<QNPointDef> Points(const char *prefix, int count) {
  std::vector<QNPointDef> points;
  for (int i = 0; i < count; ++i)
    points.push_back(Point((std::string(prefix) + std::to_string(i)).c_str()));
  return points;
}

TEST(VSRT, ValuesAreReadTenPointsPerCall) {
  VSTestProject project({"Plant"});
  for (int i = 0; i < 25; ++i)
    project.log.SetValue("Plant.COM1.1.P" + std::to_string(i), 100.0f + i);
  std::unique_ptr<VSRTmgr> readers(CreateLocalVSRTMgr());
  VSRT *reader = readers->GetVSRT("Plant", nullptr);
  ASSERT_TRUE(reader);

  // Filled with -5, which is none of the values set in the log, so a place the read leaves out
  // shows up.
  std::vector<float> values(25, -5.0f);
  VSStatus status;
  ASSERT_TRUE(reader->ReadValues(status, Points("Plant.COM1.1.P", 25), values.data()).ok) << status.text;
  for (int i = 0; i < 25; ++i)
    EXPECT_EQ(values[static_cast<size_t>(i)], 100.0f + i) << i;
  const auto calls = project.log.Calls("DevGetVs");
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].cords.size(), 10u);
  EXPECT_EQ(calls[1].cords.size(), 10u);
  EXPECT_EQ(calls[2].cords.size(), 5u);
  // P10 opens the second call and P24 closes the third, so no point is lost or doubled where two
  // batches meet.
  EXPECT_STREQ(calls[1].cords[0].GetBlockName(), "P10");
  EXPECT_STREQ(calls[2].cords[4].GetBlockName(), "P24");
}

TEST(VSRT, AFailingBatchEndsTheReadWithItsTextAndKeepsTheEarlierValues) {
  VSTestProject project({"Plant"});
  for (int i = 0; i < 25; ++i)
    project.log.SetValue("Plant.COM1.1.P" + std::to_string(i), 100.0f + i);
  // The second run-time call is the one that fails, so the first batch has been delivered and the
  // third must not be asked for.
  project.log.Fail("Plant", "DevGetVs", 2, "Device(1) not found");
  std::unique_ptr<VSRTmgr> readers(CreateLocalVSRTMgr());
  std::vector<float> values(25, -5.0f);
  VSStatus status;
  readers->GetVSRT("Plant", nullptr)->ReadValues(status, Points("Plant.COM1.1.P", 25), values.data());
  EXPECT_FALSE(status.ok);
  EXPECT_EQ(status.text, "Device(1) not found");
  // Places 0 to 9 come from the first call. Places 10 to 19 belong to the failing call and are
  // left unchecked, since nothing is promised about them.
  for (int i = 0; i < 10; ++i)
    EXPECT_EQ(values[static_cast<size_t>(i)], 100.0f + i);
  for (int i = 20; i < 25; ++i)
    EXPECT_EQ(values[static_cast<size_t>(i)], -5.0f) << "no call after the failing one";
  EXPECT_EQ(project.log.Calls("DevGetVs").size(), 2u);
}

TEST(VSRT, PointAndDeviceAddresses) {
  const Cord point = VSPointCord(Point("Plant.COM2.12.Setpoint"));
  EXPECT_EQ(point.GetLevel(), 4);
  EXPECT_STREQ(point.GetControllerName(), "Plant");
  EXPECT_STREQ(point.GetCommName(), "COM2");
  // The device is named by the text "12" in the path and must come out as the number 12.
  EXPECT_EQ(point.GetDevAddr(), 12);
  EXPECT_STREQ(point.GetBlockName(), "Setpoint");
  EXPECT_EQ(point.GetBlockIndex(), -1);
  // The stamps tell the two kinds of address apart: the second is -1 for a point and 0 for a
  // device.
  EXPECT_EQ(point.DeviceStamps().Second(), -1);
  EXPECT_EQ(point.DeviceStamps().First(), 0);

  const Cord device = VSDeviceCord(Point("Plant.COM2.12.Setpoint"));
  EXPECT_EQ(device.GetLevel(), 3);
  EXPECT_STREQ(device.GetControllerName(), "Plant");
  EXPECT_STREQ(device.GetCommName(), "COM2");
  EXPECT_EQ(device.GetDevAddr(), 12);
  // A device address is built with a null point name, which reads back as empty text and not as
  // null.
  EXPECT_STREQ(device.GetBlockName(), "");
  EXPECT_EQ(device.DeviceStamps().Second(), 0);
}

TEST(VSRT, WritesPassTheRunTimesAnswer) {
  VSTestProject project({"Plant"});
  std::unique_ptr<VSRTmgr> readers(CreateLocalVSRTMgr());
  VSRT *reader = readers->GetVSRT("Plant", nullptr);
  VSStatus status;
  EXPECT_TRUE(reader->SetValue(status, Point("Plant.COM1.3.Setpoint"), 21.5f).ok);
  // The text holds %s and %d on purpose: used as a format string anywhere on its way, it would not
  // come back unchanged.
  project.log.Fail("Plant", "DevSetV", 2, "Device(3) not found: %s %d");
  EXPECT_FALSE(reader->SetValue(status, Point("Plant.COM1.3.Setpoint"), 22.0f).ok);
  EXPECT_EQ(status.text, "Device(3) not found: %s %d");
  const auto calls = project.log.Calls("DevSetV");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].value, 21.5f);
  // The refused write is logged as well, so calls[0] is the accepted one. Its address has the same
  // form as the one a read uses.
  EXPECT_EQ(vstest::CordKey(calls[0].cords[0]), "Plant.COM1.3.Setpoint");
  EXPECT_EQ(calls[0].cords[0].GetLevel(), 4);
  EXPECT_EQ(calls[0].cords[0].DeviceStamps().Second(), -1);
}

TEST(VSRT, HistoryIntervalForTheSampleCount) {
  // Apart from the two range cases, each case starts at kT; the interval depends only on the
  // distance between start and end, so kT itself does not matter.
  constexpr int64_t kSecond = 10000000, kT = 133500000000000000;
  struct Case {
    const char *what;
    int64_t start, end;
    int32_t samples;
    int32_t interval;
  };
  // Worked by hand: one day at 1440 samples is (86400 + 1439) / 1440 = 60, and 61 s at 60 samples
  // is (61 + 59) / 60 = 2. The case one tick short of 61 s drops to 60 s first and gives 119 / 60
  // = 1. The two widest spans overflow the subtraction and end at the limits of the clamp.
  const Case cases[] = {
      {"no count over one hour: 3849 / 250", kT, kT + 3600 * kSecond, 0, 15},
      {"100 s at 250 samples", kT, kT + 100 * kSecond, 250, 1},
      {"end before start", kT, kT - 3600 * kSecond, 250, 1},
      {"a negative count counts as 250", kT, kT + 3600 * kSecond, -3, 15},
      {"one day at 1440 samples", kT, kT + 86400 * kSecond, 1440, 60},
      {"rounded up", kT, kT + 61 * kSecond, 60, 2},
      {"parts of a second are dropped", kT, kT + 60 * kSecond + kSecond - 1, 60, 1},
      {"a span beyond the range", INT64_MIN, INT64_MAX, 1, INT32_MAX},
      {"a span below the range", INT64_MAX, INT64_MIN, 1, 1},
  };
  VSTestProject project({"Plant"});
  std::unique_ptr<VSRTmgr> readers(CreateLocalVSRTMgr());
  VSRT *reader = readers->GetVSRT("Plant", nullptr);
  std::unique_ptr<MutableNameList> names(CreateMutableNameList());
  names->Add("Tint");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Checked twice: here from the function itself, and below as the interval that GetHist hands
    // to the run time.
    EXPECT_EQ(VSHistInterval(c.start, c.end, c.samples), c.interval);
    // Emptied for each case, so that the single call expected below is this case's own.
    project.log.ClearCalls();
    Blob *history = nullptr;
    VSStatus status;
    ASSERT_TRUE(reader->GetHist(status, Point("Plant.COM1.7.Tint"), names.get(), c.start, c.end, c.samples, &history)
                    .ok);
    // The caller owns the blob; if the run time gave none, deleting null does nothing.
    delete history;
    const auto calls = project.log.Calls("GetHistData");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].dt, c.interval);
    EXPECT_EQ(calls[0].from, c.start);
    EXPECT_EQ(calls[0].to, c.end);
    // The request names the point Tint, but the address stops at the device: the points wanted
    // travel in the name list alone.
    EXPECT_EQ(calls[0].cords[0].GetLevel(), 3);
    EXPECT_EQ(vstest::CordKey(calls[0].cords[0]), "Plant.COM1.7");
    EXPECT_EQ(calls[0].names, std::vector<std::string>{"Tint"});
  }
}

TEST(VSRT, ARunTimeWithoutHistoryFailsCleanly) {
  std::unique_ptr<ControllerRT> runTime(CreateControllerRTDummy());
  // Made without a manager, so nothing but this test keeps the run time alive. The reader is
  // declared second and is therefore destroyed before the run time it points to.
  std::unique_ptr<VSRT> reader(CreateVSRT(runTime.get()));
  Blob *history = nullptr;
  VSStatus status;
  // A null name list and zero times are passed on to the run time; the reader does not turn them
  // down itself.
  reader->GetHist(status, Point("Plant.COM1.7.Tint"), nullptr, 0, 0, 0, &history);
  EXPECT_FALSE(status.ok);
  EXPECT_EQ(status.text, "Not Implemented Yet");
  EXPECT_EQ(history, nullptr);
}

TEST(VSRTmgr, OneReaderPerControllerNameWhileTheProjectHoldsItsRunTime) {
  // Two names that differ only in case, to show that the lookup does not fold them together.
  VSTestProject project({"Plant", "plant"});
  std::unique_ptr<VSRTmgr> readers(CreateLocalVSRTMgr());
  const char *error = nullptr;
  VSRT *plant = readers->GetVSRT("Plant", &error);
  ASSERT_TRUE(plant);
  EXPECT_EQ(readers->GetVSRT("Plant", &error), plant);
  VSRT *lower = readers->GetVSRT("plant", &error);
  ASSERT_TRUE(lower);
  EXPECT_NE(lower, plant);

  // Each reader talks to its own controller's run time.
  VSStatus status;
  float value = 0;
  lower->ReadValues(status, {Point("plant.C.1.X")}, &value);
  // Both controllers write to the same log, so a single entry under "plant" shows that the reader
  // of "Plant" took no part.
  ASSERT_EQ(project.log.Calls("DevGetVs").size(), 1u);
  EXPECT_EQ(project.log.Calls("DevGetVs")[0].controller, "plant");

  // An unknown name is not cached: once the project has it, it is found.
  EXPECT_EQ(readers->GetVSRT("Boiler", &error), nullptr);
  EXPECT_STREQ(error, "Controller name not found");
  // plant and lower are not used after this: once the run-time map has changed, the next lookup
  // drops the readers made before.
  theProjectMgr->AddController(CreateControllerDef(kControllerHosted, false, "Boiler"));
  EXPECT_TRUE(readers->GetVSRT("Boiler", &error));
}

TEST(VSRTmgr, AReaderNeverOutlivesItsRunTime) {
  VSTestProject project({"Plant", "Boiler"});
  std::unique_ptr<VSRTmgr> readers(CreateLocalVSRTMgr());
  VSRT *boiler = readers->GetVSRT("Boiler", nullptr);
  ASSERT_TRUE(boiler);

  // The controller goes: its reader goes with it.
  theProjectMgr->DeleteController(theProjectMgr->FindController("Boiler"));
  // boiler must not be touched from here on, as this lookup destroys the reader it pointed to.
  const char *error = nullptr;
  EXPECT_EQ(readers->GetVSRT("Boiler", &error), nullptr);
  EXPECT_STREQ(error, "Controller name not found");

  // Another project is opened: the same name reads the new run time.
  ASSERT_TRUE(readers->GetVSRT("Plant", nullptr));
  // The new project has a controller of the same name, so a cache that went by name alone would
  // answer with the old project's reader.
  theProjectMgr.reset(CreateProjectMgr());
  theProjectMgr->AddController(CreateControllerDef(kControllerHosted, false, "Plant"));
  VSRT *plant = readers->GetVSRT("Plant", nullptr);
  ASSERT_TRUE(plant);
  VSStatus status;
  EXPECT_TRUE(plant->SetValue(status, Point("Plant.COM1.1.X"), 1.0f).ok);
  // The old run time would have been shut down and refused the write; a success with one logged
  // call shows that the new one took it.
  EXPECT_EQ(project.log.Calls("DevSetV").size(), 1u);

  // No project open at all.
  theProjectMgr.reset();
  // A reader for "Plant" was cached a moment ago. With no project the change number is 0, which
  // empties the cache before the name is looked up.
  EXPECT_EQ(readers->GetVSRT("Plant", &error), nullptr);
  EXPECT_STREQ(error, "Controller name not found");
}

/// The threads of this process named name: a simulated comm's thread takes
/// its comm's name.
int ThreadsNamed(const std::string &name) {
  int count = 0;
  std::error_code error;
  // If the directory cannot be opened, this form of the iterator yields no entries instead of
  // throwing, and the count stays 0.
  for (const auto &task : std::filesystem::directory_iterator("/proc/self/task", error)) {
    std::ifstream in(task.path() / "comm");
    std::string text;
    // A thread may end between being listed and being read; the read then fails and the thread is
    // not counted.
    if (std::getline(in, text) && text == name)
      ++count;
  }
  return count;
}

/// Waits up to 5 s for count threads named name; answers the count seen last.
int WaitThreadsNamed(const std::string &name, int count) {
  // The steady clock is not moved by changes to the system time, so the limit holds.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  int seen = ThreadsNamed(name);
  // Returns as soon as the count fits, so a wait for 0 passes at once when no such thread has
  // started yet. A test has to see the thread running before it waits for its end.
  while (seen != count && std::chrono::steady_clock::now() < limit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    seen = ThreadsNamed(name);
  }
  return seen;
}

/// The network controller "Vexo" of the open project switched to Simulate,
/// run as the program runs it: the hosted run time over the simulator's
/// comms. Its comm "PlantBus" simulates device 1 with the AV "AV1".
class VSRTPlant : public ::testing::Test {
protected:
  // Linux keeps only 15 characters of a thread's name, so a longer comm name would never match in
  // ThreadsNamed.
  static constexpr const char *kComm = "PlantBus";
  static constexpr const char *kAV1 = "Vexo.PlantBus.1.AV1";

  VSRTPlant() {
    // The members that save the earlier factories are initialised before this body runs, so they
    // hold what was installed before the test.
    InstallRunTimeFactories();
    InstallSimulatorFactories();
  }
  ~VSRTPlant() override {
    // Closing the project comes first: it ends the plant, which may write its values file at that
    // moment. Forgetting the files earlier could leave one behind for the next test.
    ReplaceOpenProject({});
    SetControllerRTFactories(savedRunTimes);
    SetCommRTFactories(savedComms);
    simtest::ForgetRecFile(valuesFile);
    simtest::ForgetRecFile(internalValuesFile);
  }

  /// A new open project holding the controller, simulated.
  void Open() {
    controller = CreateControllerDef(kControllerNetwork, false, "Vexo");
    RefHolder<CommDef> comm = CreateCommDef(kPortSerial, false, kComm);
    controller->InsertComm(comm, -1);
    RefHolder<DeviceDef> device = CreateDeviceDef(kModelRerov5A, "Room", 1, 0);
    device->AddBlock(RefHolder<FncBlkDef>(new AVFncBlkDef("AV1")));
    comm->InsertDevice(device, -1);
    // Set before the controller joins the project, so that its first run time is already the
    // simulated one. A later switch also needs RecreateControllerRT, as in Simulate.
    controller->SetSimulating(true);
    ReplaceOpenProject(RefHolder<ProjectMgr>(CreateProjectMgr()));
    theProjectMgr->AddController(controller);
    // Makes sure that the thread has been seen, without which the later waits for 0 would prove
    // nothing.
    ASSERT_EQ(WaitThreadsNamed(kComm, 1), 1) << "the plant runs";
    // Saved, so that its values stay with its file once it is closed.
    const char *error = nullptr;
    ASSERT_TRUE(theProjectMgr->SaveAs((DataFolder() + "VSRTPlant.prj").c_str(), &error)) << error;
    const std::shared_ptr<SimNVStore> store = controller->GetParent()->GetSimNVStore();
    // Held until the end of Open, over both FileName calls.
    const std::lock_guard<std::mutex> hold(store->Lock());
    valuesFile = store->FileName(device->SimNVKey());
    // Comm 0 is the controller's own and not PlantBus, so this is a second file to clear away at
    // the end.
    internalValuesFile = store->FileName(controller->GetComm(0)->GetDevice(0)->SimNVKey());
    // Drops what is there already, so that a value SavedAV1 finds was written after this point.
    simtest::ForgetRecFile(valuesFile);
  }
  /// Simulate or Simulate Off on the controller's page.
  void Simulate(bool on) {
    // The flag goes first, because the run time made by RecreateControllerRT is chosen by it; the
    // flag alone leaves the running one in place.
    controller->SetSimulating(on);
    Cord cord;
    controller->GetControllerCord(cord);
    theProjectMgr->RecreateControllerRT(cord);
  }
  /// AV1 as the device's values file holds it (none without a file).
  std::optional<float> SavedAV1() const {
    std::vector<uint8_t> bytes(4096);
    const int64_t size = ReadRecFile(valuesFile.c_str(), bytes.data(), static_cast<int64_t>(bytes.size()), nullptr);
    SimNVContent content;
    // A missing file, an empty one and a record that does not parse all answer nullopt, as does a
    // record without AV1.
    if (size <= 0 || !ParseSimNVRecord(bytes.data(), static_cast<size_t>(size), content))
      return std::nullopt;
    for (const SimNVEntry &entry : content.entries)
      if (entry.name == "AV1")
        return entry.value;
    return std::nullopt;
  }

  ControllerRTFactories savedRunTimes = GetControllerRTFactories();
  CommRTFactories savedComms = GetCommRTFactories();
  /// The values files of the device and of the controller's own device.
  std::string valuesFile, internalValuesFile;
  // Held by the fixture as well, so the definition outlives its project and can still be asked for
  // its parent after the project is closed.
  RefHolder<ControllerDef> controller;
};

// A preview's reader holds the plant's run time. Closing the project or
// Simulate Off still ends the plant at once: its comm's thread ends and its
// device writes the value the user set; the reader's later calls are refused
// and write nothing more, and a closed project is not kept by the readers.
TEST_F(VSRTPlant, ThePlantStopsWhenItsProjectOrSimulateLetsItGoWhileAReaderHoldsIt) {
  struct Case {
    const char *what;
    std::function<void()> release;
  } cases[] = {
      {"the project closed", [] { ReplaceOpenProject(RefHolder<ProjectMgr>(CreateProjectMgr())); }},
      {"Simulate off", [&] { Simulate(false); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Open();
    std::unique_ptr<VSRTmgr> readers(CreateLocalVSRTMgr());
    // Fetched once and kept over the release on purpose. A new GetVSRT would notice the changed
    // map and drop this reader, and with it the hold on the run time that the test is about.
    VSRT *reader = readers->GetVSRT("Vexo", nullptr);
    ASSERT_TRUE(reader);
    VSStatus status;
    ASSERT_TRUE(reader->SetValue(status, Point(kAV1), 777.0f).ok) << status.text;
    float value = 0;
    ASSERT_TRUE(reader->ReadValues(status, {Point(kAV1)}, &value).ok) << status.text;
    EXPECT_EQ(value, 777.0f);
    // Forgotten just before the release, so the 777 found afterwards can only have been written by
    // the release itself.
    simtest::ForgetRecFile(valuesFile);

    c.release();
    EXPECT_EQ(WaitThreadsNamed(kComm, 0), 0) << "the comm's thread still runs";
    EXPECT_EQ(SavedAV1(), std::optional<float>(777.0f)) << "the values file is written at the release";
    // Simulate off leaves the project open, so the parent is checked only in the other case. The
    // readers are still alive here, which shows that they do not hold the project.
    if (std::string(c.what) == "the project closed")
      EXPECT_EQ(controller->GetParent(), nullptr) << "the closed project is gone";

    // Forgotten once more: if the file exists at the end of the round, a refused call or the end
    // of the run time has written it.
    simtest::ForgetRecFile(valuesFile);
    EXPECT_FALSE(reader->SetValue(status, Point(kAV1), 555.0f).ok);
    EXPECT_NE(status.text.find("stopped"), std::string::npos) << status.text;
    EXPECT_FALSE(reader->ReadValues(status, {Point(kAV1)}, &value).ok);
    EXPECT_NE(status.text.find("stopped"), std::string::npos) << status.text;
    // Gives up the readers' hold on the run time. Its end must neither bring back a thread nor
    // write 777 or 555 to the file.
    readers.reset();
    EXPECT_EQ(ThreadsNamed(kComm), 0);
    EXPECT_FALSE(RecFileExists(valuesFile.c_str())) << "written after the release";
  }
}

// Simulate Off and on again, any number of times while a preview reads:
// one plant runs, and each takes up the value set on the one before.
TEST_F(VSRTPlant, SimulateOffAndOnAgainLeavesOnePlantWithTheValuesSetBefore) {
  Open();
  std::unique_ptr<VSRTmgr> readers(CreateLocalVSRTMgr());
  for (int round = 1; round <= 3; ++round) {
    SCOPED_TRACE(round);
    // The rounds set 101, 102 and 103, so a value left over from an earlier round cannot pass for
    // the new one.
    const float set = 100.0f + static_cast<float>(round);
    VSRT *reader = readers->GetVSRT("Vexo", nullptr);
    ASSERT_TRUE(reader);
    VSStatus status;
    ASSERT_TRUE(reader->SetValue(status, Point(kAV1), set).ok) << status.text;
    Simulate(false);
    // Waiting for 0 before switching on again ensures that the one thread counted below is the new
    // plant's and not the old one still ending.
    EXPECT_EQ(WaitThreadsNamed(kComm, 0), 0) << "Simulate off leaves no plant";
    Simulate(true);
    EXPECT_EQ(WaitThreadsNamed(kComm, 1), 1) << "Simulate leaves one plant";
    // Asked for again because the run time was replaced twice; this lookup drops the old reader,
    // and its pointer with it.
    reader = readers->GetVSRT("Vexo", nullptr);
    ASSERT_TRUE(reader);
    float value = 0;
    ASSERT_TRUE(reader->ReadValues(status, {Point(kAV1)}, &value).ok) << status.text;
    // The value is read through a new run time that was never written to in this round, so it must
    // have been carried over from the plant before.
    EXPECT_EQ(value, set) << "the value set before Simulate off";
  }
}

} // namespace
