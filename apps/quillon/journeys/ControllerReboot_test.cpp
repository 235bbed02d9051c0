// Journey: a reboot of a network controller the user simulates, by Reboot
// Server on its page and by the reboot recommended once Sync All Project
// Devices is done. The boiler on the controller's comm runs its program in
// the simulator; the user sets its AV by hand, then reboots the controller.
// As a network controller does, the simulated one comes back by itself:
// Scan Device Status shows it on-line again within seconds, and the
// boiler's program tab in Run Mode shows the value set before the reboot,
// which the reboot saved and the simulated device took up again.
#include "ProgramKit_test.h"

#include "forms/FrmIconType.h"
#include "nodepages/ControllerDefIdent.h"
#include "progeditor/QNMonitor.h"

#include <chrono>
#include <string>
#include <vector>

namespace {

class ControllerRebootJourney : public journey::ProgramJourney {};

TEST_F(ControllerRebootJourney, ASimulatedControllerComesBackFromARebootWithItsDevicesValues) {
  using namespace journey;
  const std::string site = DataFolder() + "Plant.prj";
  SavePlantSite(site);
  if (HasFatalFailure())
    return;
  const std::vector<std::string> boiler{"Plant", "Line", "Boiler"};

  Step("start the program on the site; Simulate on Plant's page");
  ASSERT_NE(Start(site), nullptr);
  Form *page = ControllerIdentPage("Plant");
  ASSERT_NE(page, nullptr) << TreeText();
  ASSERT_TRUE(Click(*page, netident::kSimulate));
  ASSERT_EQ(harness_.text(*page, netident::kSimulate), "Simulate Off");

  // The two ways to a reboot: the page's button, and the reboot recommended
  // once Sync All Project Devices is done.
  const struct {
    const char *how;
    const char *value;
    bool syncAll;
  } reboots[] = {
      {"Reboot Server", "30", false},
      {"Sync All Project Devices, Reboot Device when asked", "40", true},
  };
  for (const auto &reboot : reboots) {
    const float value = static_cast<float>(std::stoi(reboot.value));
    Step(std::string("the boiler's program tab in Run Mode; Setpoint in manual, ") + reboot.value +
         " typed into its monitor");
    InRunMode(boiler);
    if (HasFatalFailure())
      return;
    EXPECT_EQ(harness_.pending(), 0u) << "no question: the simulated device runs the program";
    ASSERT_EQ(Canvas()->MonitorCount(), 2);
    ASSERT_TRUE(Until([&] { return Live("Setpoint") != kProqnNoValue && Live("Doubled") != kProqnNoValue; }));
    if (!Model()->IsManual(Model()->Block(IndexOf("Setpoint"))->Position())) {
      const QPoint toggle = SwitchOf("Setpoint");
      ASSERT_GE(toggle.x(), 0) << "the AV shows its switch in run mode";
      ASSERT_TRUE(ClickCanvas(toggle));
    }
    TypeInto(0, reboot.value);
    if (HasFatalFailure())
      return;
    ASSERT_TRUE(Until([&] { return Live("Setpoint") == value && Live("Doubled") == 2 * value; }))
        << Live("Setpoint") << " " << Live("Doubled");

    Step(std::string(reboot.how) + " on Plant's page: the controller shuts down");
    page = ControllerIdentPage("Plant");
    ASSERT_NE(page, nullptr) << TreeText();
    if (reboot.syncAll) {
      bool scanned = false, asked = false;
      harness_.answer(kProgressDialogId, [&](Form &f) {
        scanned = true;
        EXPECT_TRUE(Until([&] { return !f.isopen(); })) << "the scan of the devices ends";
      });
      harness_.answer(kOkRebootDialogId, [&](Form &f) {
        asked = true;
        harness_.press(f, kPromptAffirm); // "Reboot Device"
      });
      ASSERT_TRUE(Click(*page, netident::kSyncAll));
      EXPECT_TRUE(scanned) << "the devices were scanned";
      EXPECT_TRUE(asked) << "a reboot was recommended";
    } else {
      ASSERT_TRUE(Click(*page, netident::kReboot));
    }
    EXPECT_EQ(harness_.pending(), 0u) << "nothing else asked: Plant records no cloud history";
    EXPECT_EQ(harness_.text(*page, netident::kStatusText), "Shutdown successfull\r\nRebooting...");

    Step("Scan Device Status: Plant is on-line again within seconds");
    const bool onLine = Until(
        [&] { return Click(*page, netident::kScanStatus) && Icon(*page, netident::kOnLineIcon) == netident::kIconOn; },
        std::chrono::seconds(20));
    ASSERT_TRUE(onLine) << harness_.text(*page, netident::kStatusText);
    EXPECT_EQ(harness_.text(*page, netident::kStatusText).rfind("Vexo", 0), 0u)
        << harness_.text(*page, netident::kStatusText);

    Step(std::string("the boiler's program tab in Run Mode: ") + reboot.value + " and its double, as before");
    InRunMode(boiler);
    if (HasFatalFailure())
      return;
    EXPECT_EQ(harness_.pending(), 0u) << "no question: the device runs its program";
    EXPECT_TRUE(Until([&] { return Live("Setpoint") == value && Live("Doubled") == 2 * value; }))
        << Live("Setpoint") << " " << Live("Doubled");
  }

  Step("Edit Mode, Exit without saving");
  ASSERT_TRUE(ToolButton(2)) << "Edit Mode";
  ExitWithoutSaving();
}

} // namespace
