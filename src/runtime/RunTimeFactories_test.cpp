// The hosted run times the project makes through the run-time library's
// factories, over fake comms, and the process's recorder they share.
#include "runtime/RunTimeFactories.h"

#include "base/RefHolder.h"
#include "project/COMMPortDef.h"
#include "project/ControllerFixtures_test.h"
#include "project/ControllerRTFactory.h"
#include "project/CtrlStatusInfo.h"
#include "project/ProjectMgr.h"
#include "project/RTResultCodes.h"
#include "runtime/ControllerRTLocal.h"
#include "runtime/HostedFixtures_test.h"
#include "runtime/RTClock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace {

using namespace hostedfixtures;

/// The run-time clock standing at a day of 2022. The local time read next
/// after HoldNextLocalTime is held until LetGo (at most ten seconds): a
/// recording start reads it after its test for a shut-down run time and
/// before it asks anything of the recorder.
class HoldingClock final : public RTClock {
public:
  static constexpr int64_t kNow = 133000000000000000; // late 2022

  HoldingClock() { SetRTClock(this); }
  ~HoldingClock() override { SetRTClock(nullptr); }
  HoldingClock(const HoldingClock &) = delete;
  HoldingClock &operator=(const HoldingClock &) = delete;

  int64_t UtcNow() override { return kNow; }
  int64_t LocalNow() override {
    std::unique_lock<std::mutex> lock(mutex_);
    if (holdNext_) {
      holdNext_ = false;
      held_ = true;
      changed_.notify_all();
      changed_.wait_for(lock, std::chrono::seconds(10), [&] { return letGo_; });
    }
    return kNow;
  }
  int64_t Milliseconds() override { return 0; }
  bool Wait(const std::function<bool(int32_t ms)> &signalled, int32_t ms) override { return signalled(ms); }

  void HoldNextLocalTime() {
    std::lock_guard<std::mutex> hold(mutex_);
    holdNext_ = true;
  }
  /// Whether a reading is held now, waiting at most ten seconds for one.
  bool WaitUntilHeld() {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return held_; });
  }
  void LetGo() {
    std::lock_guard<std::mutex> hold(mutex_);
    letGo_ = true;
    changed_.notify_all();
  }

private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool holdNext_ = false;
  bool held_ = false;
  bool letGo_ = false;
};

/// A project with two controllers this program runs, "Plant" and "Other",
/// made as the program makes them. At the record rate (10 s), Plant, whose
/// comm "Bus" scans slowly, asks the recorder for a record every 3 s;
/// Other, an ordinary plant with its own device only, every second.
class ProjectRecording : public ::testing::Test {
protected:
  ProjectRecording() {
    ResetRecordRate();
    ControllerRTFactories table = savedRunTimes;
    AddRunTimeFactories(table);
    SetControllerRTFactories(table);
    comms.scanTimesOf["Bus"] = {70000, 70000};
    plant = CreateControllerDef(kControllerHosted, false, "Plant");
    plant->SetCloudHistRate(10); // as the program's record rate
    RefHolder<CommDef> bus = CreateCommDef(kPortSerial, false, "Bus");
    plant->InsertComm(bus, -1);
    bus->InsertDevice(CreateDeviceDef(kModelRerov5A, "Room", 5, 0), -1);
    other = CreateControllerDef(kControllerHosted, false, "Other");
  }
  ~ProjectRecording() override {
    project = {};
    SetControllerRTFactories(savedRunTimes);
    ResetRecordRate();
  }

  ControllerDef &Def(const char *name) { return *project->GetController(project->FindController(name)); }
  RefHolder<ControllerRT> RunTime(const char *name) { return project->HoldControllerRT(name); }
  static Cord At(const char *name) {
    Cord cord;
    cord.Set(name, nullptr, 0, nullptr);
    return cord;
  }
  std::string Runs() { return recorder.recorder->State(); }

  HoldingClock clock;
  controllerfixtures::SteppingClock stamps;
  FakeComms comms;
  RecorderScope recorder;
  ControllerRTFactories savedRunTimes = GetControllerRTFactories();
  RefHolder<ControllerDef> plant;
  RefHolder<ControllerDef> other;
  RefHolder<ProjectMgr> project{CreateProjectMgr()};
};

} // namespace

// However the project makes, restarts, synchronises and drops its hosted
// controllers' run times, and in whatever order, the shared recorder runs as
// their asks together say: actively while one records, at the shortest
// interval of those; otherwise passively at the shortest interval asked;
// stopped when none asks.
TEST_F(ProjectRecording, TheRecorderRunsAsTheHostedControllersAskTogether) {
  ASSERT_EQ(RecordIntervalOf(10, 70000, 70000), 3);
  ASSERT_EQ(RecordIntervalOf(10, 0, 0), 1);
  Bytes opened;
  const struct {
    const char *what;
    std::function<void()> step;
    const char *runs;
  } steps[] = {
      {"Other is added", [&] { project->AddController(other); }, "passive every 1 s"},
      {"Plant is added", [&] { project->AddController(plant); }, "passive every 1 s"},
      {"Plant records", [&] { ASSERT_TRUE(RunTime("Plant")->StartRecord(-1, -1, -1, -1).IsOK()); },
       "active every 3 s"},
      {"Other is made anew while Plant records", [&] { project->RecreateControllerRT(At("Other")); },
       "active every 3 s"},
      {"Plant stops recording", [&] { RunTime("Plant")->StopRecord(-1, -1, -1, -1); }, "passive every 1 s"},
      {"Plant is made anew", [&] { project->RecreateControllerRT(At("Plant")); }, "passive every 1 s"},
      {"Other is deleted",
       [&] {
         opened = controllerfixtures::ProjectImage(*project);
         project->DeleteController(project->FindController("Other"));
       },
       "passive every 3 s"},
      {"Plant is rebooted", [&] { ASSERT_TRUE(RebootControllerRT(Def("Plant"), *RunTime("Plant")).IsOK()); },
       "passive every 3 s"},
      {"the project with Other and Plant is opened",
       [&] {
         const char *error = nullptr;
         ASSERT_TRUE(project->OpenFromMemory(opened.data(), static_cast<int32_t>(opened.size()), &error)) << error;
       },
       "passive every 1 s"},
      {"Plant is sent its definition", [&] { ASSERT_TRUE(RunTime("Plant")->SyncDef(Def("Plant"), nullptr).IsOK()); },
       "passive every 1 s"},
      {"Plant is deleted", [&] { project->DeleteController(project->FindController("Plant")); },
       "passive every 1 s"},
      {"Other is deleted, the last", [&] { project->DeleteController(project->FindController("Other")); },
       "stopped"},
  };
  for (const auto &s : steps) {
    SCOPED_TRACE(s.what);
    s.step();
    EXPECT_EQ(Runs(), s.runs);
  }
}

// A page's thread starts the recording of a controller while the project
// drops the controller (its run time is shut down, whoever still holds it):
// the start, held between its test for a shut-down run time and its ask of
// the recorder until the shut-down is over, answers that the run time has
// stopped and asks nothing, so the recorder stops with the last controller.
TEST_F(ProjectRecording, ARecordingStartThatRacesTheShutDownLeavesNoAskBehind) {
  project->AddController(plant);
  const RefHolder<ControllerRT> held = RunTime("Plant");
  ASSERT_TRUE(held);
  ASSERT_EQ(Runs(), "passive every 3 s");

  clock.HoldNextLocalTime();
  StatusResult started;
  std::thread page([&] { started = held->StartRecord(-1, -1, -1, -1); });
  const bool reached = clock.WaitUntilHeld();
  if (reached)
    project->DeleteController(project->FindController("Plant"));
  clock.LetGo();
  page.join();
  ASSERT_TRUE(reached) << "the start never read the clock";

  EXPECT_EQ(started.code, kRTAddressError) << started.text;
  EXPECT_STREQ(started.text, "Controller run time (Plant) stopped");
  EXPECT_EQ(Runs(), "stopped") << "no ask left behind";
  RecInfo info;
  ASSERT_TRUE(held->GetRecInfo(&info).IsOK());
  EXPECT_EQ(info.recording, 0);

  project->AddController(other);
  EXPECT_EQ(Runs(), "passive every 1 s") << "Other's ask alone";
  project->DeleteController(project->FindController("Other"));
  EXPECT_EQ(Runs(), "stopped");
}
