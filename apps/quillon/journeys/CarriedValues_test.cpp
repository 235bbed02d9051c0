// Journeys: MARLOE devices on a simulated comm keep their simulated values
// as a Marlo6 does. The thermostat site's hosted controller Harbour
// simulates its comm Sim with the MARLOE devices Thermo at 7 and Lobby at 8,
// each with the boiler's program (a Setpoint and its double); the user sets
// their Setpoints by hand in Run Mode. A MARLOE cut and pasted goes on with
// its Setpoint; Copy Multi Devices onto one leaves it its own Setpoint,
// through Save; a linked copy of one is refused in words and changes
// nothing.
#include "ProgramKit_test.h"

#include "blocks/FncBlkFactory.h"
#include "shell/ApplyMultiForm.h"
#include "shell/DeviceCommands.h"

#include <QListWidget>

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace journey;

struct Thermostat {
  std::vector<std::string> node;
  int32_t address;
  const char *setpoint;
};

const Thermostat kThermo{{"Harbour", "Sim", "Thermo(07)"}, 7, "41"};
const Thermostat kLobby{{"Harbour", "Sim", "Lobby(08)"}, 8, "77"};

class CarriedValuesJourney : public ProgramJourney {
protected:
  /// The thermostat site a user saved before.
  void SaveThermostatSite(const std::string &path) {
    RefHolder<ProjectMgr> project(CreateProjectMgr());
    RefHolder<ControllerDef> harbour = CreateControllerDef(kControllerHosted, false, "Harbour");
    RefHolder<CommDef> sim = CreateCommDef(kPortSimulated, false, "Sim");
    harbour->InsertComm(sim, -1);
    std::vector<RefHolder<DeviceDef>> devices;
    for (const Thermostat &t : {kThermo, kLobby}) {
      const std::string name = t.node.back().substr(0, t.node.back().find('('));
      RefHolder<DeviceDef> device = CreateDeviceWithController(kModelMarloE, true, name.c_str(), t.address);
      ASSERT_TRUE(device && device->GetOwnerController());
      device->SetFlag(0);
      RefHolder<DeviceDef> program = SiteBoiler();
      for (const char *block : {"Setpoint", "Doubled"}) {
        RefHolder<FncBlkDef> made(CloneFncBlkDef(*program->FindBlock(block)));
        made->SetPosition(made->Column, made->Row + 30000);
        device->AddBlock(made);
      }
      int32_t size = 0;
      const uint8_t *monitors = program->GetAuxValue(kMonitorInfoName, size);
      device->SetAuxValue(kMonitorInfoName, monitors, size, 0);
      sim->InsertDevice(device, -1);
      devices.push_back(device);
    }
    project->AddController(harbour);
    const char *error = nullptr;
    ASSERT_TRUE(project->SaveAs(path.c_str(), &error)) << (error ? error : "");
  }
  /// The program tab in Run Mode shows the thermostat's answer.
  bool Computed() {
    const float setpoint = Live("Setpoint"), doubled = Live("Doubled");
    return setpoint != kProqnNoValue && doubled != kProqnNoValue && doubled == 2 * setpoint;
  }
  /// The program tab of the thermostat in Run Mode; with upload, OK to
  /// the upload it asks for, and its progress left to end.
  void InRunModeUploading(const std::vector<std::string> &node, bool upload) {
    OpenProgramTab(node);
    if (HasFatalFailure())
      return;
    ASSERT_TRUE(Until([&] { return !Page()->DeviceBusy(); }));
    if (Page()->RunMode())
      return;
    if (upload) {
      harness_.answer(kOkCancelDialogId, [&](Form &f) { harness_.press(f, kPromptAffirm); });
      harness_.answer(kProgressDialogId, [&](Form &f) {
        EXPECT_TRUE(Until([&] { return !f.isopen(); }, std::chrono::seconds(30))) << "the upload ends";
      });
    }
    ASSERT_TRUE(ToolButton(1)) << "Run Mode";
    ASSERT_TRUE(Until([&] { return !Page()->DeviceBusy() && Page()->RunMode(); }));
    EXPECT_EQ(harness_.pending(), 0u) << (upload ? "the upload asked" : "nothing asked");
  }
  /// In Run Mode: the Setpoint switched to manual and the value typed into
  /// its monitor; Edit Mode.
  void SetByHand(const Thermostat &t) {
    InRunModeUploading(t.node, false);
    if (HasFatalFailure())
      return;
    ASSERT_TRUE(Until([&] { return Computed(); })) << Live("Setpoint") << " " << Live("Doubled");
    if (!Model()->IsManual(Model()->Block(IndexOf("Setpoint"))->Position())) {
      const QPoint toggle = SwitchOf("Setpoint");
      ASSERT_GE(toggle.x(), 0) << "the AV shows its switch in run mode";
      ASSERT_TRUE(ClickCanvas(toggle));
    }
    TypeInto(0, t.setpoint);
    if (HasFatalFailure())
      return;
    const float typed = std::stof(t.setpoint);
    ASSERT_TRUE(Until([&] { return Live("Setpoint") == typed && Live("Doubled") == 2 * typed; }))
        << Live("Setpoint") << " " << Live("Doubled");
    ASSERT_TRUE(ToolButton(2)) << "Edit Mode";
  }
  /// The Setpoint the thermostat shows in Run Mode, once it computes (with
  /// upload: after the upload Run Mode asks for).
  float ShownSetpoint(const Thermostat &t, bool upload) {
    float shown = kProqnNoValue;
    [&] {
      InRunModeUploading(t.node, upload);
      if (HasFatalFailure())
        return;
      ASSERT_TRUE(Until([&] { return Computed(); })) << Live("Setpoint") << " " << Live("Doubled");
      shown = Live("Setpoint");
      ASSERT_TRUE(ToolButton(2)) << "Edit Mode";
    }();
    return shown;
  }
  /// Copy Multi Devices on the selected device onto the target row's
  /// device; then queues the answers to what the command shows next.
  void CopyMultiOnto(const std::string &target, bool asLink, const std::function<void()> &then = {}) {
    harness_.answer(kApplyMultiDialogId, [this, target, asLink](Form &f) {
      auto *list = dynamic_cast<QListWidget *>(harness_.widget(f, kApplyMultiList));
      ASSERT_NE(list, nullptr);
      for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->text().toStdString() == target)
          harness_.choose(f, kApplyMultiList, i);
      if (asLink)
        harness_.press(f, kApplyMultiAsLink);
      harness_.press(f, kApplyMultiApply);
    });
    if (then)
      then();
    ASSERT_TRUE(Menu(kCmdCopyMultiDevices));
  }
  static float KeptSetpoint(const std::string &site, int32_t address) {
    return SavedValue(ValuesFileOnOpening(site, "Harbour", "Sim", address), "Setpoint");
  }
};

TEST_F(CarriedValuesJourney, AMarloECutAndPastedGoesOnWithItsValues) {
  const std::string site = DataFolder() + "Thermostats.prj";
  SaveThermostatSite(site);
  if (HasFatalFailure())
    return;

  Step("start the program on the thermostat site; Thermo's Setpoint set to 41 by hand");
  ASSERT_NE(Start(site), nullptr);
  SetByHand(kThermo);
  if (HasFatalFailure())
    return;

  Step("Cut Device of Thermo, Paste Device on Sim: back at 7");
  ASSERT_TRUE(ClickNode(kThermo.node)) << TreeText();
  ASSERT_TRUE(Menu(kCmdCutDevice));
  ASSERT_EQ(Node(kThermo.node), nullptr) << TreeText();
  ASSERT_TRUE(ClickNode({"Harbour", "Sim"})) << TreeText();
  ASSERT_TRUE(Menu(kCmdPasteDevice));
  ASSERT_NE(Node(kThermo.node), nullptr) << TreeText();

  Step("Thermo's program tab in Run Mode: its Setpoint is still 41");
  EXPECT_EQ(ShownSetpoint(kThermo, true), 41.0f);
  if (HasFatalFailure())
    return;

  Step("Project > Save, Exit: the saved site's Thermo keeps 41");
  ASSERT_TRUE(Menu(kCmdSaveProject));
  ASSERT_TRUE(Menu(kCmdExit));
  EXPECT_FALSE(Running());
  window_ = nullptr;
  EXPECT_EQ(KeptSetpoint(site, kThermo.address), 41.0f);
}

TEST_F(CarriedValuesJourney, CopyMultiOntoAMarloELeavesItItsValuesAndALinkedCopyIsRefused) {
  const std::string site = DataFolder() + "Thermostats.prj";
  SaveThermostatSite(site);
  if (HasFatalFailure())
    return;

  Step("start the program on the thermostat site; Thermo's Setpoint set to 41, Lobby's to 77");
  ASSERT_NE(Start(site), nullptr);
  for (const Thermostat &t : {kThermo, kLobby}) {
    SetByHand(t);
    if (HasFatalFailure())
      return;
  }

  Step("Lobby: Copy Multi Devices onto Thermo");
  ASSERT_TRUE(ClickNode(kLobby.node)) << TreeText();
  CopyMultiOnto("Thermo(07)", false);
  if (HasFatalFailure())
    return;

  Step("Thermo's program tab in Run Mode: its Setpoint is still 41; Lobby's 77");
  EXPECT_EQ(ShownSetpoint(kThermo, true), 41.0f);
  if (HasFatalFailure())
    return;
  EXPECT_EQ(ShownSetpoint(kLobby, false), 77.0f);
  if (HasFatalFailure())
    return;

  Step("Project > Save: the saved site keeps both Setpoints, and Thermo's tab still shows 41");
  ASSERT_TRUE(Menu(kCmdSaveProject));
  EXPECT_EQ(KeptSetpoint(site, kThermo.address), 41.0f);
  EXPECT_EQ(KeptSetpoint(site, kLobby.address), 77.0f);
  EXPECT_EQ(ShownSetpoint(kThermo, false), 41.0f);
  if (HasFatalFailure())
    return;

  Step("Lobby: Copy Multi Devices onto Thermo with Copy As Link: refused in words, nothing changed");
  ASSERT_TRUE(ClickNode(kLobby.node)) << TreeText();
  std::string text, caption;
  CopyMultiOnto("Thermo(07)", true, [&] { AnswerError(&text, &caption); });
  if (HasFatalFailure())
    return;
  EXPECT_EQ(caption, kCopyAsLinkCaption);
  EXPECT_EQ(text, "Lobby(08) carries its own controller and cannot be linked.\n"
                  "Untick Copy As Link to copy it instead.");
  ASSERT_TRUE(ClickNode(kThermo.node)) << TreeText();
  EXPECT_TRUE(Shown(window_->espPage)) << "Thermo is still a MARLOE of its own";
  EXPECT_EQ(ShownSetpoint(kThermo, false), 41.0f);
  if (HasFatalFailure())
    return;

  Step("Exit: nothing to save");
  ASSERT_TRUE(Menu(kCmdExit));
  EXPECT_FALSE(Running()) << "the program ends without a question";
  window_ = nullptr;
}

} // namespace
