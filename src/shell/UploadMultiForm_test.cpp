/*
 * Drives the multi-device upload dialog against a scripted run time and checks what it shows, what
 * it returns and whom it tells. The fixture builds a project with three devices and a factory for
 * the scripted run time; a dialog test queues a handler with harness.answer and calls
 * RunUploadMultiForm, which blocks while the handler ticks the dialog. A test either lets the run
 * time finish uploads by itself or clears onUpload and sends the reports through rt->monitor, in
 * two tests from a second thread. Results are read afterwards from message, owner.done, main.calls
 * and the run time's call list.
 */
#include "shell/UploadMultiForm.h"

#include "forms/CommonDialogs.h"
#include "forms/Form.h"
#include "forms/Formintl.h"
#include "forms/testkit/FormHarness.h"
#include "platform/ResourceSet.h"
#include "project/CommDef.h"
#include "project/ControllerDef.h"
#include "project/ControllerRTFactory.h"
#include "project/DeviceDef.h"
#include "project/ProjectMgr.h"
#include "project/RTResultCodes.h"
#include "shell/ProgressDialogs.h"
#include "shell/ProjectTree_test.h"
#include "shell/UploadFixtures_test.h"
#include "shellcore/OemConfig.h"
#include "testkit/ReviewFolder.h"

#include <gtest/gtest.h>

#include <QProgressBar>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

using uploads::RecordingMainService;
using uploads::ScriptedUploadRT;

// Twelve and thirteen failures are the two sides of the limit: with 13 the list already breaks off
// after 12 and ends in " ... 13", although no address is left out. The first number is the size of
// the list and the second the count passed in, so 13 failed of 20 reads 13/20.
TEST(FailedUploadsMessageTest, ListsTwelveAddressesAtMostThenTheLast) {
  auto addresses = [](int n) {
    std::vector<int32_t> list;
    for (int i = 1; i <= n; ++i)
      list.push_back(i);
    return list;
  };
  struct Case {
    std::vector<int32_t> failed;
    size_t count;
    std::string message;
  } cases[] = {
      {{5}, 3, "1/3 Failed\nDevice (5) failed to complete uploading "},
      {{5, 9}, 4, "2/4 Failed\nDevices (5, 9) failed to complete uploading "},
      {addresses(12), 12, "12/12 Failed\nDevices (1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12) failed to complete uploading "},
      {addresses(13), 20,
       "13/20 Failed\nDevices (1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12 ... 13) failed to complete uploading "},
      {addresses(40), 40,
       "40/40 Failed\nDevices (1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12 ... 40) failed to complete uploading "},
  };
  for (const Case &c : cases)
    EXPECT_EQ(FailedUploadsMessage(c.failed, c.count), c.message) << c.failed.size();
}

/// Writes down the devices whose upload finished.
class RecordingOwner : public UploadsDlgParent {
public:
  void UploadDone(DeviceDef &device) override { done.push_back(device.GetAddress()); }
  std::vector<int32_t> done;
};

class UploadMultiTest : public ::testing::Test {
protected:
  UploadMultiTest() {
    std::string detail;
    EXPECT_TRUE(ReadOemConfig(detail, ProgramResources())) << detail;
    ControllerRTFactories factories;
    factories.ControllerRTRemoteDirectFactory = [](const char *, int32_t, const char *) -> ControllerRT * {
      return new ScriptedUploadRT;
    };
    // The factories must be in place before RecreateControllerRT, which makes the run time through
    // them; set later, the cast below would not find a ScriptedUploadRT and rt would be null.
    SetControllerRTFactories(factories);
    projecttree::AddPlant(*project);
    theProjectMgr->RecreateControllerRT(projecttree::CordOf("Plant"));
    rt = dynamic_cast<ScriptedUploadRT *>(theProjectMgr->GetControllerRT(projecttree::CordOf("Plant")));
    CommDef *radio = project->GetCommByCord(projecttree::CordOf("Plant", "radio"));
    projecttree::AddDevice(*radio, kModelRerov5A, "East", 5);
    projecttree::AddDevice(*radio, kModelRerov5A, "West", 12);
    // The order 10, 5, 12 is not sorted, so results that follow it show that the dialog keeps the
    // list's order. Only 5 and 12 are added above; 10 comes with the plant.
    for (int32_t address : {10, 5, 12})
      devices.push_back(radio->GetDeviceHolder(radio->FindDeviceIndex(address)));
  }
  ~UploadMultiTest() override {
    // Hook and factories are process-wide, so they are taken back before the next test. A pending
    // count above zero would mean a queued answer whose dialog was never shown.
    SetRetryAfterResyncHook(nullptr);
    SetControllerRTFactories(ControllerRTFactories());
    EXPECT_EQ(harness.failures(), std::vector<std::string>{});
    EXPECT_EQ(harness.pending(), 0u);
  }

  /// Ticks until the dialog closes.
  void TickUntilClosed(Form &f) {
    // The bound turns a dialog that never closes into a failed check instead of a hang. settle
    // follows each tick so that reports posted by a job are handled before the next step.
    for (int i = 0; i < 400 && f.isopen(); ++i) {
      harness.tick();
      harness.settle();
    }
    EXPECT_FALSE(f.isopen());
  }
  /// Ticks until the first device's upload job has started (it reports
  /// only when the test says).
  bool TickUntilUploading() {
    for (int i = 0; i < 10 && !rt->monitor; ++i)
      harness.tick();
    return rt->monitor != nullptr;
  }
  int32_t Bar(Form &f, int32_t id) {
    auto *bar = dynamic_cast<QProgressBar *>(harness.widget(f, id));
    return bar ? bar->value() : -1;
  }

  projecttree::ScopedProject project;
  ScriptedUploadRT *rt = nullptr;
  DeviceDefList devices;
  RecordingMainService main;
  RecordingOwner owner;
  FormHarness harness;
  // Starts non-empty so that the checks for an empty message prove that RunUploadMultiForm clears
  // it.
  char message[256] = "stale";
};

TEST_F(UploadMultiTest, AnEmptyListClosesAtTheFirstTick) {
  ASSERT_NE(rt, nullptr);
  harness.answer(kUploadMultiDialogId, [&](Form &f) {
    harness.tick();
    harness.settle();
    EXPECT_FALSE(f.isopen());
  });
  EXPECT_TRUE(RunUploadMultiForm(nullptr, &owner, 20, 30, *rt, DeviceDefList(), "", "", message));
  EXPECT_STREQ(message, "");
  EXPECT_EQ(main.calls, std::vector<std::string>{});
}

TEST_F(UploadMultiTest, OneDeviceFailingItsPrecheckIsReportedAndTheOthersUpload) {
  ASSERT_NE(rt, nullptr);
  // The second device scanned (at 5) answers another model.
  rt->script["CommScanIdent"] = [](int call) {
    // The counter runs on across devices: call 1 scans address 10, call 2 address 5, call 3
    // address 12. Only the second fails, so the report names 5 and the cycle must still go on to
    // 12.
    return call == 2 ? StatusResult(kRTDeviceError, "no reply") : kResultOK;
  };
  harness.answer(kUploadMultiDialogId, [&](Form &f) {
    EXPECT_EQ(f.intl()->window()->windowTitle().toStdString(), "Device Program Upload");
    harness.tick();
    EXPECT_EQ(harness.text(f, kUploadMultiDevice), "Uploading Device 1 of 3\r\n");
    EXPECT_EQ(Bar(f, kUploadMultiDeviceBar), 33);
    EXPECT_EQ(harness.text(f, kUploadMultiStatus), "Upload prechecks  ");
    EXPECT_EQ(Bar(f, kUploadMultiPageBar), 1);
    // The bar reads 1, 2 and 4 on three ticks in a row, so an extra or missing step in a tick
    // would shift these values.
    harness.tick();
    EXPECT_EQ(harness.text(f, kUploadMultiStatus), "Upload prechecks . ");
    EXPECT_EQ(Bar(f, kUploadMultiPageBar), 2);
    harness.tick();
    EXPECT_EQ(harness.text(f, kUploadMultiStatus), "Upload prechecks ... ");
    EXPECT_EQ(Bar(f, kUploadMultiPageBar), 4);
    TickUntilClosed(f);
  });
  EXPECT_FALSE(RunUploadMultiForm(nullptr, &owner, 20, 30, *rt, devices, "", "", message));
  EXPECT_STREQ(message, "1/3 Failed\nDevice (5) failed to complete uploading ");
  EXPECT_EQ(owner.done, (std::vector<int32_t>{10, 12}));
  EXPECT_EQ(main.calls, std::vector<std::string>{"SyncParentController 10"});
}

TEST_F(UploadMultiTest, ProgressReportsShowTheDeviceAndPage) {
  ASSERT_NE(rt, nullptr);
  rt->onUpload = nullptr;
  harness.answer(kUploadMultiDialogId, [&](Form &f) {
    ASSERT_TRUE(TickUntilUploading());
    // Page 3 of 4 fills the bar to 3 * 100 / 4 = 75; page 0 further down gives the start text
    // instead of a page number.
    rt->monitor->Progress(3, 4);
    harness.settle();
    EXPECT_EQ(harness.text(f, kUploadMultiStatus), "Room(10) Page 3 of 4");
    EXPECT_EQ(Bar(f, kUploadMultiPageBar), 75);
    rt->monitor->Progress(0, 4);
    harness.settle();
    EXPECT_EQ(harness.text(f, kUploadMultiStatus), "Starting upload...");
    // Error ends this device's upload as failed. The run time is then switched to finishing
    // uploads by itself before ticking on, since devices 5 and 12 would otherwise wait for reports
    // nobody sends.
    rt->monitor->Error("lost", 1, 4);
    harness.settle();
    rt->onUpload = [](AsyncProgressMonitor *m) { m->Done(); };
    TickUntilClosed(f);
  });
  EXPECT_FALSE(RunUploadMultiForm(nullptr, &owner, 0, 0, *rt, devices, "", "", message));
  EXPECT_STREQ(message, "1/3 Failed\nDevice (10) failed to complete uploading ");
  EXPECT_EQ(owner.done, (std::vector<int32_t>{5, 12}));
}

TEST_F(UploadMultiTest, CancelDuringAPrecheckTakesEffectAfterTheStep) {
  ASSERT_NE(rt, nullptr);
  Form *dialog = nullptr;
  rt->script["DevGetPreconfig"] = [&](int) {
    // A prompt's own loop goes on ticking: the busy engine stays where it is.
    harness.tick(5);
    EXPECT_TRUE(harness.press(*dialog, kUploadMultiCancel));
    EXPECT_EQ(harness.text(*dialog, kUploadMultiDevice), "Canceling uploads...");
    return kResultOK;
  };
  harness.answer(kUploadMultiDialogId, [&](Form &f) {
    dialog = &f;
    TickUntilClosed(f);
  });
  // A cancel is no failure: the result is true and the message empty. The identity scan still ran
  // after the press, because the precheck step finishes before the cancel counts, while no
  // DevInitUpload followed.
  EXPECT_TRUE(RunUploadMultiForm(nullptr, &owner, 0, 0, *rt, devices, "", "", message));
  EXPECT_STREQ(message, "");
  EXPECT_EQ(rt->Calls(), (std::vector<std::string>{"DevGetStatus 10", "DevGetPreconfig 10", "CommScanIdent 10"}));
  EXPECT_EQ(main.calls, std::vector<std::string>{}) << "no parent synchronisation after a cancel";
}

TEST_F(UploadMultiTest, CancelWhileAnUploadRunsLeavesTheJobAMonitorThatOutlivesTheDialog) {
  ASSERT_NE(rt, nullptr);
  rt->onUpload = nullptr;
  harness.answer(kUploadMultiDialogId, [&](Form &f) {
    ASSERT_TRUE(TickUntilUploading());
    EXPECT_TRUE(harness.press(f, kUploadMultiCancel));
    harness.tick();
    EXPECT_FALSE(f.isopen()) << "closes at the next tick";
  });
  EXPECT_TRUE(RunUploadMultiForm(nullptr, &owner, 0, 0, *rt, devices, "", "", message));
  EXPECT_STREQ(message, "") << "the device being uploaded is not counted";
  harness.settle();
  // The job goes on and reports after the dialog is gone.
  std::thread job([monitor = rt->monitor] {
    // The wait puts the reports well after RunUploadMultiForm has returned. The thread holds its
    // own copy of the monitor pointer, which must stay valid until Done.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    monitor->Progress(1, 2);
    monitor->Progress(2, 2);
    monitor->Done();
  });
  job.join();
  // The join comes first, so that everything the job posted is queued; this settle then delivers
  // it with no dialog there. The owner must still hear nothing, as the upload was cancelled.
  harness.settle();
  EXPECT_EQ(owner.done, std::vector<int32_t>{});
  EXPECT_EQ(main.calls, std::vector<std::string>{});
}

TEST_F(UploadMultiTest, ReportsArrivingWhileTheDialogClosesReachNoReleasedDialog) {
  ASSERT_NE(rt, nullptr);
  rt->onUpload = nullptr;
  std::atomic<bool> stop{false};
  std::thread job;
  harness.answer(kUploadMultiDialogId, [&](Form &f) {
    ASSERT_TRUE(TickUntilUploading());
    // A bounded burst, so that the GUI thread can drain what was posted
    // (an endless stream would keep every settle busy for ever); the job
    // ends only once the dialog is gone.
    job = std::thread([&, monitor = rt->monitor] {
      for (int32_t n = 0; !stop && n < 2000; ++n)
        monitor->Progress(n % 50 + 1, 50);
      while (!stop)
        std::this_thread::yield();
      monitor->Done();
    });
    harness.settle();
    EXPECT_TRUE(harness.press(f, kUploadMultiCancel));
    harness.tick();
  });
  EXPECT_TRUE(RunUploadMultiForm(nullptr, &owner, 0, 0, *rt, devices, "", "", message));
  // Delivers what was queued while the dialog closed, with the job still alive; only then does
  // stop let it call Done.
  for (int i = 0; i < 20; ++i)
    harness.settle();
  stop = true;
  // If the upload never started, the assertion left the handler before the thread was made, and
  // join on an empty std::thread would throw.
  if (job.joinable())
    job.join();
  harness.settle();
  EXPECT_EQ(owner.done, std::vector<int32_t>{});
}

TEST_F(UploadMultiTest, AResynchronisationPromptAtTheStartStartsTheDeviceOnceAndKeepsTheJobsMonitor) {
  ASSERT_NE(rt, nullptr);
  // The main window's resynchronisation of an out-of-step answer: a prompt,
  // whose loop goes on delivering the dialog's ticks, then the retry.
  std::vector<std::string> resyncs;
  SetRetryAfterResyncHook([&](const Cord &cord, ControllerRT &, const StatusResult &status) {
    if (status.code < kRTNotInSync || status.code > kRTDeviceOutOfSync)
      return false;
    resyncs.push_back(std::to_string(cord.GetDevAddr()) + " " + std::to_string(status.code));
    return OkCancelDialog("Device upload ?", 2082, "Sync the device?", nullptr, 0, "OK", "Cancel") != 0;
  });
  const DeviceDefList one{devices.front()};
  rt->onUpload = nullptr;
  // The prechecks find the device in step; at the start it is out of step,
  // its definition is refused, and the run time asks for a resynchronisation
  // before it takes the upload. A second start while one runs is refused.
  rt->script["DevGetStatus"] = [](int call) {
    return call == 1 ? kResultOK : StatusResult(kRTDeviceNotInSync, "Device node(Room) not synced");
  };
  rt->script["DevSyncDef"] = [](int) { return StatusResult(kRTDeviceError, "no reply"); };
  rt->script["DevInitUpload"] = [](int call) {
    if (call == 1)
      return StatusResult(kRTDeviceNotInSync, "Device node(Room) not synced");
    // Call 1 raises the prompt, call 2 is the retry and takes the upload. A third would be a
    // second start made by a tick during the prompt, and the count of 2 below rules it out.
    return call == 2 ? kResultOK : StatusResult(kRTJobRunning, "upload already in progress");
  };
  harness.answer(kUploadMultiDialogId, [&](Form &f) {
    harness.answer(kOkCancelDialogId, [&](Form &prompt) {
      // These ticks reach the upload dialog while its own step is still waiting in the prompt, the
      // moment at which a second start could slip in.
      harness.tick(5);
      harness.press(prompt, kPromptAffirm);
    });
    ASSERT_TRUE(TickUntilUploading());
    EXPECT_EQ(harness.pending(), 0u) << "the prompt was shown";
    harness.tick(2);
    EXPECT_TRUE(f.isopen()) << "the upload runs";
    // The job reports to the monitor it was given.
    rt->monitor->Progress(1, 2);
    harness.settle();
    EXPECT_EQ(harness.text(f, kUploadMultiStatus), "Room(10) Page 1 of 2");
    rt->monitor->Done();
    TickUntilClosed(f);
  });
  EXPECT_TRUE(RunUploadMultiForm(nullptr, &owner, 0, 0, *rt, one, "", "", message));
  EXPECT_STREQ(message, "");
  EXPECT_EQ(owner.done, std::vector<int32_t>{10});
  const std::vector<std::string> calls = rt->Calls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "DevInitUpload 10"), 2) << "one start, then one after the prompt";
  EXPECT_EQ(resyncs, std::vector<std::string>{"10 101015"});
  EXPECT_EQ(main.calls, std::vector<std::string>{"SyncParentController 10"});
}

TEST_F(UploadMultiTest, DialogRendersForReview) {
  harness.answer(kUploadMultiDialogId, [&](Form &f) {
    // The texts are set by hand before any tick, because with an empty list the first tick would
    // close the dialog. Cancel and a tick then end it.
    f.settext(kUploadMultiDevice, "Uploading Device 2 of 3\r\n");
    f.setdouble(kUploadMultiDeviceBar, 66);
    f.settext(kUploadMultiStatus, "Room(10) Page 3 of 4");
    f.setdouble(kUploadMultiPageBar, 75);
    const std::string png = testkit::ReviewFolder(QUILLON_REVIEW_DIR) + "/devupload_555.png";
    EXPECT_TRUE(FormHarness::render(f, png)) << png;
    harness.press(f, kUploadMultiCancel);
    harness.tick();
  });
  RunUploadMultiForm(nullptr, &owner, 0, 0, *rt, DeviceDefList(), "", "", message);
}

} // namespace
