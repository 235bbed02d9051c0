// Journey: the save offer comes only after a change. The site's Marlo6 on
// the simulated comm gets its program sent from the identity tab, and the
// site is saved; after the site is opened again its program tab comes up in
// run mode by itself, since the device runs that program. Looking at the
// tab, in either mode, changes nothing, and a project just opened holds no
// change, also when the user declined to save the one it replaced: Project >
// Open and Exit go on without asking. A controller added to a new project
// is a change: File > Exit and SIGTERM both ask "Save Project?" before it
// goes, and the project saved then opens without one.
#include "ProgramKit_test.h"

#include "shell/AddCommDlg.h"
#include "shell/AddDeviceDlg.h"
#include "shell/ProgressDialogs.h"

#include <chrono>
#include <string>

namespace {

/// The identity tab's "Send Program".
/// The comm page's name box.
constexpr int32_t kCommName = 1339;

class SaveOfferJourney : public journey::ProgramJourney {
protected:
  /// Picks the command with no dialog but the file chooser expected: a save
  /// offer that comes is unexpected (the harness closes it and records it).
  void WithoutQuestion(int32_t command, const std::string &file = "") {
    const size_t failures = harness_.failures().size();
    if (!file.empty())
      ChooseFile(file);
    ASSERT_TRUE(Menu(command));
    EXPECT_EQ(harness_.failures().size(), failures) << "a question came: " << harness_.failures().back();
    EXPECT_EQ(harness_.pending(), 0u);
  }
  enum class Leave { kExit, kSigterm };
  /// Leaves through File > Exit or by SIGTERM with "Save Project?" answered
  /// by button (1052 Yes, 1051 No, Cancel); whether the question came.
  bool AskedOnLeaving(Leave way, int32_t button) {
    bool asked = false;
    AnswerSaveOffer(button, &asked);
    EXPECT_TRUE(way == Leave::kExit ? Menu(kCmdExit) : Sigterm());
    if (!Running())
      window_ = nullptr;
    return asked;
  }
  /// Project > New, then Add Device(s) on the empty project: the controller
  /// of that kind (an AddNodeKind). Answers the new controller's node.
  std::vector<std::string> NewProjectWithController(int32_t kind) {
    if (!Menu(kCmdNewProject) || !AddFromCommDialog(kind, true))
      return {};
    return CurrentNodePath();
  }
};

TEST_F(SaveOfferJourney, AProgramTabThatComesUpInRunModeChangesNothing) {
  using namespace journey;
  const std::string site = DataFolder() + "Site.prj";
  SaveSiteProject(site);
  const std::vector<std::string> boiler{"Harbour", "Sim", "Boiler"};

  Step("start the program on the site; Send Program from the boiler's identity tab");
  ASSERT_NE(Start(site), nullptr);
  ASSERT_TRUE(ClickNode(boiler)) << TreeText();
  SendProgramFromIdentityTab();
  if (HasFatalFailure())
    return;

  Step("the program tab after the upload, then Save Project");
  OpenProgramTab(boiler);
  if (HasFatalFailure())
    return;
  ASSERT_TRUE(Until([&] { return Page()->RunMode(); })) << "the device runs the program sent";
  ASSERT_TRUE(Menu(kCmdSaveProject));

  Step("Project > Open of the saved site with the program tab in run mode: no question");
  WithoutQuestion(kCmdOpenProject, site);
  ASSERT_NE(Node(boiler), nullptr) << TreeText();

  Step("a change, then Project > Open of the saved site, the change not saved");
  AddViewerPage("Annex");
  if (HasFatalFailure())
    return;
  bool asked = false;
  AnswerSaveOffer(1051, &asked);
  ChooseFile(site);
  ASSERT_TRUE(Menu(kCmdOpenProject));
  EXPECT_TRUE(asked);
  EXPECT_EQ(Node({"Viewer Pages", "Annex"}), nullptr) << TreeText();

  Step("the program tab comes up in run mode by itself after the open");
  OpenProgramTab(boiler);
  if (HasFatalFailure())
    return;
  ASSERT_TRUE(Until([&] { return Page()->RunMode(); })) << "the device still runs the program";
  harness_.tick(10);

  Step("Project > Open again: no question");
  WithoutQuestion(kCmdOpenProject, site);

  Step("the program tab in run mode, Edit Mode, then Exit: no question");
  OpenProgramTab(boiler);
  if (HasFatalFailure())
    return;
  ASSERT_TRUE(Until([&] { return Page()->RunMode(); }));
  ASSERT_TRUE(ToolButton(2)) << "Edit Mode";
  WithoutQuestion(kCmdExit);
  EXPECT_FALSE(Running());
  window_ = nullptr;
}

TEST_F(SaveOfferJourney, ADeviceAddedSentAndSavedComesUpInRunModeAfterARestartWithoutChanges) {
  using namespace journey;
  const std::string site = DataFolder() + "Site.prj";
  SaveSiteProject(site);

  Step("start the program on the site; Add Device(s) on the simulated comm: a Marlo6 at address 1");
  ASSERT_NE(Start(site), nullptr);
  ASSERT_TRUE(ClickNode({"Harbour", "Sim"})) << TreeText();
  const std::vector<std::string> device = AddDevices("1");
  ASSERT_FALSE(device.empty());

  Step("Send Program to the new device from its identity tab");
  Form *identity = IdentityTab();
  ASSERT_NE(identity, nullptr);
  harness_.answer(kOkCancelDialogId, [&](Form &f) { harness_.press(f, kPromptAffirm); });
  for (int i = 0; i < 2; ++i)
    harness_.answer(kProgressDialogId, [&](Form &f) {
      EXPECT_TRUE(Until([&] { return !f.isopen(); }, std::chrono::seconds(60))) << "the upload ends";
    });
  ASSERT_TRUE(harness_.press(*identity, kSendProgram));
  harness_.settle();
  EXPECT_EQ(harness_.pending(), 0u);

  Step("Save Project, Exit");
  ASSERT_TRUE(Menu(kCmdSaveProject));
  WithoutQuestion(kCmdExit);
  ASSERT_FALSE(Running());
  window_ = nullptr;
  AppExit();

  Step("start again; the new device's program tab comes up in run mode");
  ASSERT_NE(Start(site), nullptr);
  OpenProgramTab(device);
  if (HasFatalFailure())
    return;
  ASSERT_TRUE(Until([&] { return Page()->RunMode(); })) << "the device runs the program sent";
  harness_.tick(10);

  Step("Project > Open of the site: no question");
  WithoutQuestion(kCmdOpenProject, site);

  Step("the identity tab, then the program tab, then Exit: no question");
  OpenProgramTab(device);
  if (HasFatalFailure())
    return;
  ASSERT_TRUE(Until([&] { return Page()->RunMode(); }));
  WithoutQuestion(kCmdExit);
  EXPECT_FALSE(Running());
  window_ = nullptr;
}

TEST_F(SaveOfferJourney, ACommRenamedOnItsPageIsOfferedForSavingAndKept) {
  using namespace journey;
  const std::string site = DataFolder() + "Site.prj";
  SaveSiteProject(site);

  Step("start the program on the site; the simulated comm's page");
  ASSERT_NE(Start(site), nullptr);
  ASSERT_TRUE(ClickNode({"Harbour", "Sim"})) << TreeText();
  auto *commPage = dynamic_cast<Form *>(window_->commPage);
  ASSERT_NE(commPage, nullptr);
  ASSERT_TRUE(Shown(window_->commPage));

  Step("the comm renamed Line in its name box, then the boiler clicked in the tree");
  ASSERT_TRUE(harness_.focus(*commPage, kCommName));
  ASSERT_TRUE(harness_.type(*commPage, kCommName, std::string(harness_.text(*commPage, kCommName).size(), '\b') + "Line"));
  ASSERT_TRUE(ClickNode({"Harbour", "Sim", "Boiler"})) << TreeText();
  EXPECT_NE(Node({"Harbour", "Line", "Boiler"}), nullptr) << TreeText();

  Step("Project > Close: the rename is offered for saving, Yes");
  bool asked = false;
  AnswerSaveOffer(1052, &asked);
  ASSERT_TRUE(Menu(kCmdCloseProject));
  EXPECT_TRUE(asked) << "the renamed comm was closed without a question";
  EXPECT_EQ(harness_.pending(), 0u);

  Step("Project > Open of the site: the comm is named Line");
  WithoutQuestion(kCmdOpenProject, site);
  EXPECT_NE(Node({"Harbour", "Line", "Boiler"}), nullptr) << TreeText();
  EXPECT_EQ(Node({"Harbour", "Sim"}), nullptr) << TreeText();
}

TEST_F(SaveOfferJourney, ASaberEAddedToANewProjectIsOfferedForSavingOnExitAndOnSigterm) {
  using namespace journey;
  Step("start the program without a project; Project > New, Add Device(s): a SaberE");
  ASSERT_NE(Start(), nullptr);
  const std::vector<std::string> saber = NewProjectWithController(kAddSaberE);
  ASSERT_EQ(saber.size(), 1u) << TreeText();

  Step("File > Exit: \"Save Project?\", Cancel: the program stays with the SaberE");
  EXPECT_TRUE(AskedOnLeaving(Leave::kExit, kPromptCancel)) << "the new controller went without a question";
  ASSERT_TRUE(Running());
  EXPECT_NE(Node(saber), nullptr) << TreeText();

  Step("SIGTERM: \"Save Project?\", No: the program ends");
  EXPECT_TRUE(AskedOnLeaving(Leave::kSigterm, 1051)) << "the new controller went without a question";
  EXPECT_FALSE(Running());
}

TEST_F(SaveOfferJourney, ANetworkControllerAddedToANewProjectIsOfferedForSavingAndKept) {
  using namespace journey;
  const std::string site = DataFolder() + "Controllers.prj";
  Step("start the program without a project; Project > New, Add Device(s): a network controller");
  ASSERT_NE(Start(), nullptr);
  const std::vector<std::string> controller = NewProjectWithController(kAddNetworkController);
  ASSERT_EQ(controller.size(), 1u) << TreeText();

  Step("SIGTERM: \"Save Project?\", Cancel: the program stays with the controller");
  EXPECT_TRUE(AskedOnLeaving(Leave::kSigterm, kPromptCancel)) << "the new controller went without a question";
  ASSERT_TRUE(Running());
  EXPECT_NE(Node(controller), nullptr) << TreeText();

  Step("File > Exit: \"Save Project?\", Yes, saved as Controllers.prj: the program ends");
  ChooseFile(site);
  EXPECT_TRUE(AskedOnLeaving(Leave::kExit, 1052)) << "the new controller went without a question";
  ASSERT_FALSE(Running());
  AppExit();

  Step("start again on the saved project: the controller is there; Exit: no question");
  ASSERT_NE(Start(site), nullptr);
  EXPECT_NE(Node(controller), nullptr) << TreeText();
  WithoutQuestion(kCmdExit);
  EXPECT_FALSE(Running());
  window_ = nullptr;
}

} // namespace
