// Journey: a comm of a network controller the user simulates is renamed on
// its page. The controller "Plant" carries the sites' "Boiler" and a "Pump"
// on its comm "Line"; simulated, the boiler runs its program, and the user
// sets its Setpoint by hand to 83. On the comm's page the user renames Line
// "Heat": the plant runs on as it did. The boiler's program tab shows 83 and
// its double, the controller's page finds the controller in step and Sync
// All reaches every device; Apply, a preview started and the Pump deleted
// leave one comm, under the new name, with the boiler's values. When
// the program ends the boiler's values are written under the new name, and
// nothing under the old one or for the deleted Pump.
#include "ProgramKit_test.h"

#include "base/RecordFiles.h"
#include "forms/FrmIconType.h"
#include "nodepages/ControllerDefIdent.h"
#include "progeditor/QNMonitor.h"
#include "pageeditor/ViewerEditorPage.h"
#include "resources/quillon/commpage_ids.h"

#include <QAction>

#include <string>
#include <vector>

namespace {

constexpr int32_t kPreviewButton = 1;
constexpr int32_t kRebootSkip = 1168;

class CommRenamedJourney : public journey::ProgramJourney {
protected:
  void TearDown() override {
    SetDesktopOpener(nullptr);
    ProgramJourney::TearDown();
  }
  /// The boiler's program tab in Run Mode shows 83 and its double.
  void ExpectBoilerAt83(const std::vector<std::string> &boiler) {
    InRunMode(boiler);
    if (HasFatalFailure())
      return;
    EXPECT_EQ(harness_.pending(), 0u) << "no question: the device runs its program";
    EXPECT_TRUE(Until([&] { return Live("Setpoint") == 83.0f && Live("Doubled") == 166.0f; }))
        << Live("Setpoint") << " " << Live("Doubled");
  }
  /// The next modal worker dialog runs until it closes.
  void LetWorkerRun(bool *ran = nullptr) {
    harness_.answer(kProgressDialogId, [this, ran](Form &f) {
      if (ran)
        *ran = true;
      EXPECT_TRUE(Until([&] { return !f.isopen(); })) << "the worker ends";
    });
  }
  std::vector<std::string> opened_;
};

TEST_F(CommRenamedJourney, ASimulatedCommRenamedOnItsPageRunsOnUnderItsNewName) {
  using namespace journey;
  const std::string site = DataFolder() + "Plant.prj";
  SavePlantSite(site, {CreateDeviceDef(kModelMarlo6, "Pump", 6, 0)}, {"Main Hall"});
  if (HasFatalFailure())
    return;
  const std::string oldBoiler = SimNVFileName("Plant", "Line", 5), oldPump = SimNVFileName("Plant", "Line", 6);
  const std::string newBoiler = SimNVFileName("Plant", "Heat", 5), newPump = SimNVFileName("Plant", "Heat", 6);
  for (const std::string &file : {oldBoiler, oldPump, newBoiler, newPump})
    DeleteRecFile(file.c_str(), nullptr);
  SetDesktopOpener([this](const std::string &url) {
    opened_.push_back(url);
    return true;
  });

  Step("start the program on the site; Simulate on Plant's page");
  ASSERT_NE(Start(site), nullptr);
  Form *page = ControllerIdentPage("Plant");
  ASSERT_NE(page, nullptr) << TreeText();
  ASSERT_TRUE(Click(*page, netident::kSimulate));
  ASSERT_EQ(harness_.text(*page, netident::kSimulate), "Simulate Off");

  Step("the boiler's program tab in Run Mode; Setpoint in manual, 83 typed into its monitor");
  InRunMode({"Plant", "Line", "Boiler"});
  if (HasFatalFailure())
    return;
  ASSERT_EQ(Canvas()->MonitorCount(), 2);
  ASSERT_TRUE(Until([&] { return Live("Setpoint") != kProqnNoValue && Live("Doubled") != kProqnNoValue; }));
  if (!Model()->IsManual(Model()->Block(IndexOf("Setpoint"))->Position())) {
    const QPoint toggle = SwitchOf("Setpoint");
    ASSERT_GE(toggle.x(), 0) << "the AV shows its switch in run mode";
    ASSERT_TRUE(ClickCanvas(toggle));
  }
  TypeInto(0, "83");
  if (HasFatalFailure())
    return;
  ASSERT_TRUE(Until([&] { return Live("Setpoint") == 83.0f && Live("Doubled") == 166.0f; }))
      << Live("Setpoint") << " " << Live("Doubled");
  ASSERT_TRUE(ToolButton(2)) << "Edit Mode";

  Step("Line's page: the name Heat");
  ASSERT_TRUE(ClickNode({"Plant", "Line"})) << TreeText();
  auto *comm = dynamic_cast<Form *>(window_->commPage);
  ASSERT_NE(comm, nullptr);
  ASSERT_TRUE(Retype(*comm, commpage::kName, "Heat", commpage::kScanRangeEdit));
  ASSERT_NE(Node({"Plant", "Heat"}), nullptr) << TreeText();
  const std::vector<std::string> boiler{"Plant", "Heat", "Boiler"};

  Step("the boiler's program tab in Run Mode: 83 and its double, as before, nothing asked");
  ExpectBoilerAt83(boiler);
  if (HasFatalFailure())
    return;
  ASSERT_TRUE(ToolButton(2)) << "Edit Mode";

  Step("Scan Device Status on Plant's page: on-line and in step");
  page = ControllerIdentPage("Plant");
  ASSERT_NE(page, nullptr) << TreeText();
  ASSERT_TRUE(Click(*page, netident::kScanStatus));
  EXPECT_EQ(Icon(*page, netident::kOnLineIcon), netident::kIconOn);
  EXPECT_EQ(Icon(*page, netident::kInSyncIcon), netident::kIconOn) << harness_.text(*page, netident::kStatusText);

  Step("Sync All Project Devices, the changes not saved: every device answers, the sync is done");
  bool scanned = false;
  std::string rebootText;
  AnswerSaveOffer(1051);
  LetWorkerRun(&scanned);
  harness_.answer(kOkRebootDialogId, [&](Form &f) {
    rebootText = harness_.text(f, kPromptMessage);
    harness_.press(f, kRebootSkip);
  });
  ASSERT_TRUE(Click(*page, netident::kSyncAll));
  EXPECT_TRUE(scanned) << "the devices were scanned";
  EXPECT_EQ(rebootText, "You have successfully synced\r\nA Reboot is recommended\r\n");
  EXPECT_EQ(harness_.pending(), 0u) << "nothing else asked: no device appeared offline";

  Step("Heat's page: Apply; the boiler runs on with 83");
  ASSERT_TRUE(ClickNode({"Plant", "Heat"})) << TreeText();
  comm = dynamic_cast<Form *>(window_->commPage);
  ASSERT_NE(comm, nullptr);
  ASSERT_TRUE(harness_.enabled(*comm, commpage::kApply)) << "the rename is to be sent";
  bool sent = false;
  LetWorkerRun(&sent);
  ASSERT_TRUE(harness_.press(*comm, commpage::kApply));
  EXPECT_TRUE(sent) << "the definition was sent";
  EXPECT_EQ(harness_.pending(), 0u);
  ExpectBoilerAt83(boiler);
  if (HasFatalFailure())
    return;
  ASSERT_TRUE(ToolButton(2)) << "Edit Mode";

  Step("a preview of the Main Hall started and left: the boiler runs on with 83");
  ASSERT_TRUE(ClickNode({"Viewer Pages", "Main Hall"})) << TreeText();
  auto *editor = dynamic_cast<ViewerEditorMainForm *>(window_->viewerPage);
  ASSERT_NE(editor, nullptr);
  auto *bar = dynamic_cast<FrmToolBarType *>(editor->intl()->item(kItemToolbarId));
  ASSERT_NE(bar, nullptr);
  bar->button(kPreviewButton)->trigger();
  harness_.settle();
  ASSERT_TRUE(editor->Previewing());
  bar->button(kPointerButton)->trigger();
  harness_.settle();
  ExpectBoilerAt83(boiler);
  if (HasFatalFailure())
    return;
  ASSERT_TRUE(ToolButton(2)) << "Edit Mode";

  Step("Edit > Delete of the Pump: the boiler runs on with 83");
  ASSERT_TRUE(ClickNode({"Plant", "Heat", "Pump"})) << TreeText();
  ASSERT_TRUE(Menu(kCmdDeleteDevice));
  EXPECT_EQ(Node({"Plant", "Heat", "Pump"}), nullptr) << TreeText();
  EXPECT_EQ(harness_.pending(), 0u) << "no question about the deletion";
  ExpectBoilerAt83(boiler);
  if (HasFatalFailure())
    return;
  ASSERT_TRUE(ToolButton(2)) << "Edit Mode";

  Step("Exit without saving: the saved site's boiler, on Line, opens with the 83 its plant held last");
  ExitWithoutSaving();
  EXPECT_EQ(SavedValue(ValuesFileOnOpening(site, "Plant", "Line", 5), "Setpoint"), 83.0f);
  for (const std::string &file : {oldBoiler, oldPump, newBoiler, newPump})
    EXPECT_FALSE(RecFileExists(file.c_str())) << "values under a comm's name, for whatever takes it: " << file;
}

} // namespace
