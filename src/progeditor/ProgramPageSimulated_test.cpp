// The program page end to end over a simulated device: the controller
// hosted by this program with its simulated comm (the shell's shared
// fixture), the device's program uploaded, the page bound by the device's
// Cord as the main window binds it. Run mode shows the values the simulator
// computes, and a manual switch and a value set on the page reach the
// simulated device.
#include "progeditor/ProgramPageImpl.h"

#include "progeditor/DevProgqnImpl.h"

#include "blocks/AVFncBlkDef.h"
#include "blocks/FXFncBlkDef.h"
#include "forms/DialogFixtures_test.h"
#include "forms/Form.h"
#include "platform/WindowStyles.h"
#include "project/RTResultCodes.h"
#include "shell/DeviceUpload.h"
#include "shell/ProgressDialogs.h"
#include "shell/SimulatedHost_test.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace {

class ProgramPageSimulatedTest : public simulatedhost::SimulatedHostFixture {
protected:
  ProgramPageSimulatedTest() {
    RegisterDevProgqnFactory();
    DialogResource dialog;
    dialog.cx = 600;
    dialog.cy = 400;
    dialog.caption = "Device";
    dialog.style = winstyle::WS_POPUP | winstyle::WS_CAPTION;
    host = std::make_unique<Form>(dialog, nullptr, nullptr);
    host->showform();
  }
  ~ProgramPageSimulatedTest() override {
    // The page's worker reads through the run time: it goes first.
    page.reset();
    host->close();
    host.reset();
  }

  /// Runs the loop until the condition holds; false after a generous limit
  /// (the simulator and the page's worker run on their own threads).
  bool Until(const std::function<bool()> &done) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
      if (std::chrono::steady_clock::now() > limit)
        return false;
      harness.tick();
      harness.settle();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

  /// "Run Mode" as the user presses it, unless the page started in it (the
  /// worker finds that out first); the device's address and program are
  /// checked on the worker, with the main window's resynchronisation.
  void RunMode() {
    ASSERT_TRUE(Until([&] { return !page->DeviceBusy(); }));
    if (page->RunMode())
      return;
    page->setnum(kBlockToolbarId, 1, 1);
    ASSERT_TRUE(Until([&] { return !page->DeviceBusy(); }));
  }

  std::unique_ptr<Form> host;
  std::unique_ptr<IODEVProg> page;
};

TEST_F(ProgramPageSimulatedTest, RunModeShowsTheSimulatedValuesAndAManualSwitchReachesTheDevice) {
  DeviceDef &device = Device(1);
  device.AddBlock(RefHolder<FncBlkDef>(new AVFncBlkDef("Setpoint")));
  auto *doubled = new FXFncBlkDef("Doubled");
  doubled->SetFormula("Setpoint * 2");
  device.AddBlock(RefHolder<FncBlkDef>(doubled));
  const int32_t setpoint = device.FindBlockIndex("Setpoint");
  const int32_t twice = device.FindBlockIndex("Doubled");
  ASSERT_GE(setpoint, 0);
  ASSERT_GE(twice, 0);

  ControllerRT *rt = RunTime();
  ASSERT_NE(rt, nullptr);
  harness.answer(kProgressDialogId, [&](Form &f) {
    ASSERT_TRUE(dialogfixtures::SettleUntil(harness, [&] { return !f.isopen(); }));
  });
  ASSERT_TRUE(UploadProgramWithPrechecks(nullptr, 400, 300, *rt, device, "", "pw"));
  Cord setpointCord;
  device.GetBlockCord(setpointCord, setpoint);
  ASSERT_EQ(rt->DevSetV(setpointCord, 21.5f).code, kRTOK);

  // Bound by the device's Cord, as the main window binds its page.
  page = std::make_unique<IODEVProg>(*host);
  Cord cord;
  device.GetDeviceCord(cord);
  page->setdefcord(cord);
  page->place(0, 0, 560, 360);
  harness.settle();
  ASSERT_NE(page->Model(), nullptr);
  RunMode();
  ASSERT_TRUE(page->RunMode());
  EXPECT_EQ(dynamic_cast<DevProgqnImpl *>(page->Canvas())->Mode(), kCanvasLive);

  // The wire from Setpoint to Doubled is monitored; Doubled is the extra
  // position, as the canvas asks for a block under the mouse.
  ProqnContentsMgr &model = *page->Model();
  for (int32_t i = 0; i < model.ConnectionCount(); ++i) {
    MonitorRecord record;
    record.connection = model.Connection(i);
    model.AddMonitor(record);
  }
  model.SetExtraPosition(twice);
  ASSERT_TRUE(Until([&] { return model.LiveValue(setpoint) == 21.5f && model.LiveValue(twice) == 43.0f; }))
      << model.LiveValue(setpoint) << " " << model.LiveValue(twice);

  // A manual switch and a value set on the page reach the simulated device,
  // and the next passes show the device's answer.
  model.SetManual(setpoint, 1);
  model.SetValue(setpoint, 30.0f);
  // The writes go through the page's worker.
  ASSERT_TRUE(Until([&] { return !page->DeviceBusy(); }));
  EXPECT_EQ(page->PendingWrites(), 0);
  int32_t count = 0;
  std::vector<uint8_t> flags;
  Cord deviceCord = page->DeviceCord();
  ASSERT_EQ(rt->DevGetBlukAutoManV(deviceCord, &count, &flags).code, kRTOK);
  ASSERT_GT(count, setpoint);
  EXPECT_EQ(flags[static_cast<size_t>(setpoint)], 1);
  float value = 0;
  ASSERT_EQ(rt->DevGetV(setpointCord, &value).code, kRTOK);
  EXPECT_EQ(value, 30.0f);
  ASSERT_TRUE(Until([&] { return model.LiveValue(setpoint) == 30.0f && model.LiveValue(twice) == 60.0f; }))
      << model.LiveValue(setpoint) << " " << model.LiveValue(twice);

  // A new binding makes a new model, which learns the switch from the
  // device's manual flags.
  page->setdefcord(cord);
  harness.settle();
  RunMode();
  ASSERT_TRUE(page->RunMode());
  ProqnContentsMgr &again = *page->Model();
  ASSERT_TRUE(Until([&] { return again.IsManual(setpoint) == 1; }));
  EXPECT_EQ(again.IsManual(twice), 0);
  again.SetManual(setpoint, 0);
  ASSERT_TRUE(Until([&] { return !page->DeviceBusy(); }));
  ASSERT_EQ(rt->DevGetBlukAutoManV(deviceCord, &count, &flags).code, kRTOK);
  EXPECT_EQ(flags[static_cast<size_t>(setpoint)], 0);
}

} // namespace
