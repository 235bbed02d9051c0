#include "shell/UploadMultiForm.h"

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
#include "shell/ProjectTree_test.h"
#include "shell/UploadFixtures_test.h"
#include "shellcore/OemConfig.h"

#include <gtest/gtest.h>

#include <QProgressBar>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

using uploads::RecordingMainService;
using uploads::ScriptedUploadRT;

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
    SetControllerRTFactories(factories);
    projecttree::AddPlant(*project);
    theProjectMgr->RecreateControllerRT(projecttree::CordOf("Plant"));
    rt = dynamic_cast<ScriptedUploadRT *>(theProjectMgr->GetControllerRT(projecttree::CordOf("Plant")));
    CommDef *radio = project->GetCommByCord(projecttree::CordOf("Plant", "radio"));
    projecttree::AddDevice(*radio, kModelRerov5A, "East", 5);
    projecttree::AddDevice(*radio, kModelRerov5A, "West", 12);
    for (int32_t address : {10, 5, 12})
      devices.push_back(radio->GetDeviceHolder(radio->FindDeviceIndex(address)));
  }
  ~UploadMultiTest() override {
    SetControllerRTFactories(ControllerRTFactories());
    EXPECT_EQ(harness.failures(), std::vector<std::string>{});
    EXPECT_EQ(harness.pending(), 0u);
  }

  /// Ticks until the dialog closes.
  void TickUntilClosed(Form &f) {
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
    return call == 2 ? StatusResult(kRTDeviceError, "no reply") : kResultOK;
  };
  harness.answer(kUploadMultiDialogId, [&](Form &f) {
    EXPECT_EQ(f.intl()->window()->windowTitle().toStdString(), "Device Program Upload");
    harness.tick();
    EXPECT_EQ(harness.text(f, kUploadMultiDevice), "Uploading Device 1 of 3\r\n");
    EXPECT_EQ(Bar(f, kUploadMultiDeviceBar), 33);
    EXPECT_EQ(harness.text(f, kUploadMultiStatus), "Upload prechecks  ");
    EXPECT_EQ(Bar(f, kUploadMultiPageBar), 1);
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
    rt->monitor->Progress(3, 4);
    harness.settle();
    EXPECT_EQ(harness.text(f, kUploadMultiStatus), "Room(10) Page 3 of 4");
    EXPECT_EQ(Bar(f, kUploadMultiPageBar), 75);
    rt->monitor->Progress(0, 4);
    harness.settle();
    EXPECT_EQ(harness.text(f, kUploadMultiStatus), "Starting upload...");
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
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    monitor->Progress(1, 2);
    monitor->Progress(2, 2);
    monitor->Done();
  });
  job.join();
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
  for (int i = 0; i < 20; ++i)
    harness.settle();
  stop = true;
  if (job.joinable())
    job.join();
  harness.settle();
  EXPECT_EQ(owner.done, std::vector<int32_t>{});
}

TEST_F(UploadMultiTest, DialogRendersForReview) {
  harness.answer(kUploadMultiDialogId, [&](Form &f) {
    f.settext(kUploadMultiDevice, "Uploading Device 2 of 3\r\n");
    f.setdouble(kUploadMultiDeviceBar, 66);
    f.settext(kUploadMultiStatus, "Room(10) Page 3 of 4");
    f.setdouble(kUploadMultiPageBar, 75);
    const std::string png = std::string(QUILLON_REVIEW_DIR) + "/devupload_555.png";
    std::filesystem::create_directories(QUILLON_REVIEW_DIR);
    EXPECT_TRUE(FormHarness::render(f, png)) << png;
    harness.press(f, kUploadMultiCancel);
    harness.tick();
  });
  RunUploadMultiForm(nullptr, &owner, 0, 0, *rt, DeviceDefList(), "", "", message);
}

} // namespace
