// Journey: a program sent to a simulated device and watched running. The
// site's Marlo6 on the simulated comm (an AV "Setpoint" feeding an FX
// "Doubled" = "Setpoint * 2", a monitor on the wire between them): "Send
// Program" on its identity tab, then the program tab in run mode shows the
// simulated values in its monitors; the AV switched to manual by a click on its switch and
// a value typed into the monitor; the FX's value follows on the canvas.
#include "ProgramKit_test.h"

#include "shell/ProgressDialogs.h"
#include "progeditor/ConnectionGraphics.h"
#include "shell/AddDeviceDlg.h"
#include "progeditor/QNMonitor.h"

#include <chrono>
#include <string>

namespace {

/// The identity tab's "Send Program".
constexpr int32_t kSendProgram = 1045;

class ProgramRunModeJourney : public journey::ProgramJourney {
protected:
  /// Rests the pointer there (the first move only enters the canvas).
  bool Rest(QPoint at) {
    const bool moved = harness_.mousemove(*Page(), kProgramCanvasId, at + QPoint(1, 0)) &&
                       harness_.mousemove(*Page(), kProgramCanvasId, at);
    harness_.settle();
    return moved;
  }
  float Live(const std::string &name) {
    const int32_t index = IndexOf(name);
    return index < 0 ? kProqnNoValue : Model()->LiveValue(Model()->Block(index)->Position());
  }
};

TEST_F(ProgramRunModeJourney, SendProgramRunModeManualValueFromAMonitorAndTheFxFollows) {
  using namespace journey;
  const std::string site = DataFolder() + "Site.prj";
  SaveSiteProject(site);
  const std::vector<std::string> boiler{"Harbour", "Sim", "Boiler"};

  Step("start the program on the site; the boiler's identity tab");
  ASSERT_NE(Start(site), nullptr);
  ASSERT_TRUE(ClickNode(boiler)) << TreeText();
  auto *editor = dynamic_cast<Form *>(window_->ioDevicePage);
  ASSERT_NE(editor, nullptr);
  ASSERT_TRUE(ClickTab(*editor, kDeviceEditorTabs, 0));
  auto *identity = dynamic_cast<Form *>(IODevPageTab(window_->ioDevicePage, 0));
  ASSERT_NE(identity, nullptr);

  Step("Send Program to the simulated device");
  bool progress = false;
  harness_.answer(kProgressDialogId, [&](Form &f) {
    progress = true;
    EXPECT_TRUE(Until([&] { return !f.isopen(); }, std::chrono::seconds(60))) << "the upload ends";
  });
  ASSERT_TRUE(harness_.press(*identity, kSendProgram));
  harness_.settle();
  EXPECT_TRUE(progress) << "the upload showed its progress";
  EXPECT_EQ(harness_.pending(), 0u);

  Step("the program tab in run mode");
  OpenProgramTab(boiler);
  if (HasFatalFailure())
    return;
  if (!Page()->RunMode())
    ASSERT_TRUE(ToolButton(1)) << "Run Mode";
  // The device is checked on the page's worker.
  ASSERT_TRUE(Until([&] { return Page()->RunMode(); }));
  ASSERT_EQ(Canvas()->Mode(), kCanvasLive);
  ASSERT_EQ(Canvas()->MonitorCount(), 2) << "the monitors on the wire from Setpoint and on Doubled's output";

  Step("the canvas shows the simulated values");
  ASSERT_TRUE(Until([&] { return Live("Setpoint") != kProqnNoValue && Live("Doubled") != kProqnNoValue; }))
      << Live("Setpoint") << " " << Live("Doubled");
  EXPECT_EQ(Live("Doubled"), 2 * Live("Setpoint"));

  Step("a click on the AV's switch puts it in manual");
  const QPoint toggle = SwitchOf("Setpoint");
  ASSERT_GE(toggle.x(), 0) << "the AV shows its switch in run mode";
  ASSERT_TRUE(ClickCanvas(toggle));
  ASSERT_TRUE(Model()->Block(IndexOf("Setpoint"))->ManualState());

  Step("30 typed into the monitor");
  {
    DevProgqnImpl &canvas = *Canvas();
    const QPoint item = canvas.Monitor(0)->ItemOrigin() + QPoint(5, 5) - QPoint(canvas.ScrollX(), canvas.ScrollY());
    ASSERT_TRUE(Rest(item));
    ASSERT_EQ(canvas.Hover().kind, 3) << "the pointer rests on the monitor";
    // Keys typed as the keyboard types them: each press with its text.
    for (int key : {Qt::Key_3, Qt::Key_0})
      ASSERT_TRUE(harness_.keydown(*Page(), key) && harness_.keyup(*Page(), key));
    EXPECT_TRUE(canvas.MonitorTyping());
    ASSERT_TRUE(harness_.key(*Page(), Qt::Key_Return));
    EXPECT_FALSE(canvas.MonitorTyping());
  }

  Step("the FX follows: 60 on the canvas");
  EXPECT_TRUE(Until([&] { return Live("Setpoint") == 30.0f && Live("Doubled") == 60.0f; }))
      << Live("Setpoint") << " " << Live("Doubled");
  EXPECT_TRUE(Model()->IsManual(Model()->Block(IndexOf("Setpoint"))->Position()));

  Step("Edit Mode, Exit without saving");
  ASSERT_TRUE(ToolButton(2)) << "Edit Mode";
  AnswerSaveOffer(1051);
  ASSERT_TRUE(Menu(kCmdExit));
  EXPECT_FALSE(Running());
  window_ = nullptr;
}

} // namespace

namespace {

// A device added to the simulated comm while the program runs is served at
// once: the controller synchronised and its program sent, its run mode
// shows the simulated value of its analog input in a monitor the user
// places on the input's wire.
TEST_F(ProgramRunModeJourney, ADeviceAddedWhileRunningShowsItsValuesWithoutARestart) {
  using namespace journey;
  const std::string site = DataFolder() + "Site.prj";
  SaveSiteProject(site);

  Step("start the program on the site; Add Device(s) on the simulated comm: a Marlo6 at address 7");
  ASSERT_NE(Start(site), nullptr);
  ASSERT_TRUE(ClickNode({"Harbour", "Sim"})) << TreeText();
  harness_.answer(kAddDeviceDialogId, [&](Form &f) {
    harness_.type(f, kAddDeviceAddresses, "7");
    harness_.press(f, kAddDeviceAdd);
  });
  ASSERT_TRUE(Menu(kCmdAddDevice));
  const QTreeWidgetItem *added = Tree() ? Tree()->currentItem() : nullptr;
  ASSERT_NE(added, nullptr);
  ASSERT_NE(added->text(0).toStdString().find("07"), std::string::npos) << TreeText();
  const std::vector<std::string> device{"Harbour", "Sim", added->text(0).toStdString()};

  Step("Send Program to the new device: the controller is synchronised first");
  auto *editor = dynamic_cast<Form *>(window_->ioDevicePage);
  ASSERT_NE(editor, nullptr);
  ASSERT_TRUE(ClickTab(*editor, kDeviceEditorTabs, 0));
  auto *identity = dynamic_cast<Form *>(IODevPageTab(window_->ioDevicePage, 0));
  ASSERT_NE(identity, nullptr);
  bool progress = false;
  std::string question;
  harness_.answer(kOkCancelDialogId, [&](Form &f) {
    question = harness_.text(f, kPromptMessage);
    harness_.press(f, kPromptAffirm);
  });
  // The controller is synchronised first, then the program goes: each
  // shows its progress.
  for (int i = 0; i < 2; ++i)
    harness_.answer(kProgressDialogId, [&](Form &f) {
      progress = true;
      EXPECT_TRUE(Until([&] { return !f.isopen(); }, std::chrono::seconds(60))) << "the upload ends";
    });
  ASSERT_TRUE(harness_.press(*identity, kSendProgram));
  harness_.settle();
  EXPECT_NE(question.find("is not in-sync with your project"), std::string::npos) << question;
  EXPECT_TRUE(progress);
  EXPECT_EQ(harness_.pending(), 0u) << "no other question";

  Step("the program tab in run mode; a monitor placed on the analog input's wire");
  OpenProgramTab(device);
  if (HasFatalFailure())
    return;
  if (!Page()->RunMode())
    ASSERT_TRUE(ToolButton(1)) << "Run Mode";
  // The device is checked on the page's worker.
  ASSERT_TRUE(Until([&] { return Page()->RunMode(); }));
  const std::string input = FirstOfType(kBlkAI);
  ASSERT_FALSE(input.empty());
  int32_t wire = -1;
  for (int32_t i = 0; i < Model()->ConnectionCount(); ++i)
    if (Model()->Connection(i)->from && input == Model()->Connection(i)->from->Name())
      wire = i;
  ASSERT_GE(wire, 0) << "the input's wire";
  WirePoint start, end;
  ASSERT_TRUE(Canvas()->WireEnds(wire, start, end));
  const QPoint on = QPoint(start.x + 12, start.y) - QPoint(Canvas()->ScrollX(), Canvas()->ScrollY());
  ASSERT_TRUE(Rest(on));
  ASSERT_TRUE(Canvas()->Pending()) << "a monitor follows the pointer on the wire";
  ASSERT_TRUE(ClickCanvas(on));
  ASSERT_EQ(Canvas()->MonitorCount(), 1);

  Step("the monitor shows the simulated value, without a restart");
  EXPECT_TRUE(Until([&] { return Live(input) != kProqnNoValue; }, std::chrono::seconds(5)))
      << "still no value for " << input;

  Step("Edit Mode, Exit without saving");
  ASSERT_TRUE(ToolButton(2)) << "Edit Mode";
  AnswerSaveOffer(1051);
  ASSERT_TRUE(Menu(kCmdExit));
  EXPECT_FALSE(Running());
  window_ = nullptr;
}

} // namespace
