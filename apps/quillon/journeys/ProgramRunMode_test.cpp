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
#include "graphics/GrBarGraph.h"
#include "resources/quillon/blockeditors_ids.h"

#include <chrono>
#include <set>
#include <string>

namespace {

/// The comm page's "Simulated" link.
constexpr int32_t kCommRadioSimulated = 1112;

class ProgramRunModeJourney : public journey::ProgramJourney {
protected:
  /// Rests the pointer there (the first move only enters the canvas).
  bool Rest(QPoint at) {
    const bool moved = harness_.mousemove(*Page(), kProgramCanvasId, at + QPoint(1, 0)) &&
                       harness_.mousemove(*Page(), kProgramCanvasId, at);
    harness_.settle();
    return moved;
  }
  /// Rests the pointer on the monitor and types "30" there, each key
  /// pressed with its text as the keyboard types it (Return not pressed).
  void TypeThirtyInto(int32_t monitor) {
    DevProgqnImpl &canvas = *Canvas();
    const QPoint item =
        canvas.Monitor(monitor)->ItemOrigin() + QPoint(5, 5) - QPoint(canvas.ScrollX(), canvas.ScrollY());
    ASSERT_TRUE(Rest(item));
    ASSERT_EQ(canvas.Hover().kind, 3) << "the pointer rests on the monitor";
    for (int key : {Qt::Key_3, Qt::Key_0})
      ASSERT_TRUE(harness_.keydown(*Page(), key) && harness_.keyup(*Page(), key));
  }
  /// The monitored wires, "from -> to" ("(stub)" for a block's output).
  std::multiset<std::string> Monitored() {
    std::multiset<std::string> wires;
    for (const MonitorRecord &m : Model()->Monitors())
      wires.insert(std::string(m.connection->from->Name()) + " -> " +
                   (m.connection->to ? m.connection->to->Name() : "(stub)"));
    return wires;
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
  Form *identity = IdentityTab();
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
  TypeThirtyInto(0);
  if (HasFatalFailure())
    return;
  EXPECT_TRUE(Canvas()->MonitorTyping());
  ASSERT_TRUE(harness_.key(*Page(), Qt::Key_Return));
  EXPECT_FALSE(Canvas()->MonitorTyping());

  Step("the FX follows: 60 on the canvas");
  EXPECT_TRUE(Until([&] { return Live("Setpoint") == 30.0f && Live("Doubled") == 60.0f; }))
      << Live("Setpoint") << " " << Live("Doubled");
  EXPECT_TRUE(Model()->IsManual(Model()->Block(IndexOf("Setpoint"))->Position()));

  Step("Edit Mode, Exit without saving");
  ASSERT_TRUE(ToolButton(2)) << "Edit Mode";
  ExitWithoutSaving();
}

} // namespace

namespace {

// A monitor placed on the wire nearest the top of the canvas has no room
// above it: it hangs below the wire, whole, and a click on its close cross
// closes it.
TEST_F(ProgramRunModeJourney, AMonitorOnTheTopWireIsShownWholeAndItsCrossClosesIt) {
  using namespace journey;
  const std::string site = DataFolder() + "Site.prj";
  SaveSiteProject(site);
  const std::vector<std::string> boiler{"Harbour", "Sim", "Boiler"};

  Step("start the program on the site; Send Program to the boiler");
  ASSERT_NE(Start(site), nullptr);
  ASSERT_TRUE(ClickNode(boiler)) << TreeText();
  SendProgramFromIdentityTab();
  if (HasFatalFailure())
    return;

  Step("the program tab in run mode; a monitor placed on the wire nearest the top");
  InRunMode(boiler);
  if (HasFatalFailure())
    return;
  DevProgqnImpl &canvas = *Canvas();
  ASSERT_EQ(canvas.MonitorCount(), 2);
  int32_t top = -1;
  WirePoint start, end;
  for (int32_t i = 0; i < Model()->ConnectionCount(); ++i) {
    WirePoint s, e;
    // Blocks the device keeps off the canvas have their wires there too.
    const bool shown = canvas.WireEnds(i, s, e) && s.x >= 0 && s.y >= 0;
    if (shown && s.dir == kWireRight && (top < 0 || s.y < start.y)) {
      top = i;
      start = s;
      end = e;
    }
  }
  ASSERT_GE(top, 0);
  const QPoint scroll(canvas.ScrollX(), canvas.ScrollY());
  const QPoint on = QPoint(start.x + 12, start.y) - scroll;
  ASSERT_TRUE(Rest(on));
  ASSERT_TRUE(canvas.Pending()) << "a monitor follows the pointer on the wire";
  ASSERT_TRUE(ClickCanvas(on));
  ASSERT_EQ(canvas.MonitorCount(), 3);

  Step("the monitor hangs below the wire, whole, its close cross in the window");
  const QNMonitor &m = *canvas.Monitor(2);
  const QRect item(m.ItemOrigin() - scroll, QSize(m.Item()->GetWidth(), m.Item()->GetHeight()));
  SavePictures(OutputFolder() + "monitor-on-the-top-wire");
  EXPECT_GT(item.top(), on.y()) << "below the wire";
  const QWidget *control = harness_.widget(*Page(), kProgramCanvasId);
  ASSERT_NE(control, nullptr);
  ASSERT_TRUE(control->rect().contains(item)) << item.x() << "," << item.y() << " in " << control->width() << "x"
                                              << control->height();
  std::unique_ptr<GrQNBarGraph> shape(CreateGrQNBarGraph("", "0", "100", canvas.MutableTools()));
  QRect cross;
  for (int32_t y = 0; y < item.height(); ++y)
    for (int32_t x = 0; x < item.width(); ++x)
      if (shape->HitCross(x, y))
        cross |= QRect(x, y, 1, 1);
  ASSERT_FALSE(cross.isEmpty());

  Step("a click on the cross closes the monitor");
  ASSERT_TRUE(harness_.systemclick(*Page(), kProgramCanvasId, item.topLeft() + cross.center()));
  EXPECT_EQ(canvas.MonitorCount(), 2);
  EXPECT_EQ(Monitored(), (std::multiset<std::string>{"Setpoint -> Doubled", "Doubled -> (stub)"}));

  Step("Edit Mode, Exit without saving");
  ASSERT_TRUE(ToolButton(2)) << "Edit Mode";
  ExitWithoutSaving();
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
  const std::vector<std::string> device = AddDevices("7");
  ASSERT_FALSE(device.empty());
  ASSERT_NE(device.back().find("07"), std::string::npos) << TreeText();

  Step("Send Program to the new device: the controller is synchronised first");
  Form *identity = IdentityTab();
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
  ExitWithoutSaving();
}

// A block renamed in its editor keeps its monitors: the boiler's Setpoint,
// watched on its wire into Doubled, renamed "Target" by typing in its editor
// in Edit Mode; back in Run Mode the monitor is on the wire from Target and
// shows its value.
TEST_F(ProgramRunModeJourney, AMonitorFollowsItsBlockThroughARenameInItsEditor) {
  using namespace journey;
  const std::string site = DataFolder() + "Site.prj";
  SaveSiteProject(site);
  const std::vector<std::string> boiler{"Harbour", "Sim", "Boiler"};

  Step("start the program on the site; the boiler's program tab in Edit Mode, its two monitors");
  ASSERT_NE(Start(site), nullptr);
  OpenProgramTab(boiler);
  if (HasFatalFailure())
    return;
  ASSERT_TRUE(Until([&] { return !Page()->DeviceBusy(); }));
  if (Page()->RunMode())
    ASSERT_TRUE(ToolButton(2)) << "Edit Mode";
  ASSERT_EQ(Monitored(), (std::multiset<std::string>{"Setpoint -> Doubled", "Doubled -> (stub)"}));

  Step("Setpoint renamed \"Target\" in its editor, typed as the keyboard types");
  Form *editor = Edit("Setpoint", blockeditor::kAvDialog);
  ASSERT_NE(editor, nullptr);
  ASSERT_TRUE(harness_.systemretype(*editor, blockeditor::kName, "Target", blockeditor::kDescription));
  harness_.closebox(*editor);
  harness_.settle();
  ASSERT_TRUE(Names().count("Target")) << "the canvas shows the new name";
  EXPECT_EQ(Monitored(), (std::multiset<std::string>{"Target -> Doubled", "Doubled -> (stub)"}));

  Step("Run Mode, OK to the upload: the monitor on the wire from Target shows its value");
  RunModeWithUpload();
  if (HasFatalFailure())
    return;
  EXPECT_EQ(Canvas()->MonitorCount(), 2);
  EXPECT_EQ(Monitored(), (std::multiset<std::string>{"Target -> Doubled", "Doubled -> (stub)"}));
  EXPECT_TRUE(Until([&] { return Live("Target") != kProqnNoValue; })) << "no value for Target";

  Step("Edit Mode, Exit without saving");
  ASSERT_TRUE(ToolButton(2)) << "Edit Mode";
  ExitWithoutSaving();
}

} // namespace

namespace {

// A new project's device on a simulated comm, its program made and the
// project saved and opened again; the program then changed in Edit Mode and
// "Run Mode" pressed: the device runs another program, and the upload the
// page offers is agreed to. After it the device is in step with the
// project: its values show in the monitors placed on the wires, and a value
// typed into a monitor reaches the device and comes back on the wire.
TEST_F(ProgramRunModeJourney, AProgramChangedThenUploadedFromRunModeTakesAValueAndShowsItBack) {
  using namespace journey;
  Step("start the program without a project; Project > New; a simulated comm with a Marlo6 at address 1");
  ASSERT_NE(Start(), nullptr);
  ASSERT_TRUE(Menu(kCmdNewProject));
  ASSERT_TRUE(AddRs485Comm(true));
  ASSERT_TRUE(Shown(window_->commPage)) << TreeText();
  auto *commPage = dynamic_cast<Form *>(window_->commPage);
  ASSERT_NE(commPage, nullptr);
  ASSERT_TRUE(harness_.press(*commPage, kCommRadioSimulated));
  harness_.settle();
  const std::vector<std::string> device = AddDevices("1");
  ASSERT_FALSE(device.empty());

  Step("its program tab: an AV, an FX doubling it and a second AV placed");
  OpenProgramTab(device);
  if (HasFatalFailure())
    return;
  ASSERT_TRUE(Until([&] { return !Page()->DeviceBusy(); }));
  if (Page()->RunMode())
    ASSERT_TRUE(ToolButton(2)) << "Edit Mode";
  const std::string av = Place(kAddAVButton, QPoint(160, 260));
  ASSERT_FALSE(av.empty());
  const std::string fx = Place(kAddFXButton, QPoint(400, 300));
  ASSERT_FALSE(fx.empty());
  const std::string spare = Place(kAddAVButton, QPoint(400, 60));
  ASSERT_FALSE(spare.empty());
  Form *editor = Edit(fx, kFxEditor);
  ASSERT_NE(editor, nullptr);
  ASSERT_TRUE(Retype(*editor, kFxFormula, av + " * 2", kBlockName));
  harness_.closebox(*editor);
  harness_.settle();

  Step("Project > Save As, Project > Open of it; its program tab");
  const std::string path = DataFolder() + "Made.prj";
  ChooseFile(path);
  ASSERT_TRUE(Menu(kCmdSaveProjectAs));
  ChooseFile(path);
  ASSERT_TRUE(Menu(kCmdOpenProject));
  OpenProgramTab(device);
  if (HasFatalFailure())
    return;
  ASSERT_TRUE(Until([&] { return !Page()->DeviceBusy(); }));

  Step("Edit Mode, the second AV cut; Run Mode: OK to the upload again");
  if (Page()->RunMode())
    ASSERT_TRUE(ToolButton(2)) << "Edit Mode";
  // Within the second of the last change before the open: the cut must
  // still give the device's program a stamp of its own.
  ASSERT_TRUE(ClickCanvas(At(spare)));
  ASSERT_TRUE(Menu(kCmdCutBlocks));
  ASSERT_EQ(IndexOf(spare), -1);
  RunModeWithUpload();
  if (HasFatalFailure())
    return;

  Step("monitors placed on the FX's output and on the wire from the AV into it");
  auto place = [&](const std::string &from, bool stub) {
    int32_t wire = -1;
    for (int32_t i = 0; i < Model()->ConnectionCount(); ++i) {
      const ProqnConnection *c = Model()->Connection(i);
      if (c->from && from == c->from->Name() && (c->to == nullptr) == stub)
        wire = i;
    }
    ASSERT_GE(wire, 0) << from;
    WirePoint start, end;
    ASSERT_TRUE(Canvas()->WireEnds(wire, start, end));
    const QPoint on = QPoint(start.x + 12, start.y) - QPoint(Canvas()->ScrollX(), Canvas()->ScrollY());
    ASSERT_TRUE(Rest(on));
    ASSERT_TRUE(Canvas()->Pending()) << "a monitor follows the pointer on the wire from " << from;
    ASSERT_TRUE(ClickCanvas(on));
  };
  place(fx, true);
  place(av, false);
  ASSERT_EQ(Canvas()->MonitorCount(), 2);

  Step("the monitors show the device's values");
  ASSERT_TRUE(Until([&] { return Live(av) != kProqnNoValue && Live(fx) != kProqnNoValue; }))
      << Live(av) << " " << Live(fx);

  Step("30 typed into the AV's monitor");
  TypeThirtyInto(1);
  if (HasFatalFailure())
    return;
  ASSERT_TRUE(harness_.key(*Page(), Qt::Key_Return));

  Step("the device took it: 30 and 60 come back from it");
  // The page's own copy of a typed value shows at once; the device's answer
  // replaces it at the next read, so a value the device refused would not
  // stay.
  EXPECT_TRUE(Until([&] { return !Page()->DeviceBusy() && Page()->PendingWrites() == 0; }));
  EXPECT_TRUE(Until([&] { return Live(fx) == 60.0f; })) << Live(av) << " " << Live(fx);
  EXPECT_EQ(Live(av), 30.0f);
  EXPECT_EQ(harness_.pending(), 0u) << "no error shown";

  Step("Edit Mode, Exit without saving");
  ASSERT_TRUE(ToolButton(2)) << "Edit Mode";
  ExitWithoutSaving();
}

// A formula block pasted without a block it reads keeps that name with a
// trailing "_", which names no block of the device: sending the program
// names the block and asks first, as a formula that does not compile.
TEST_F(ProgramRunModeJourney, APastedFormulaNamingNoBlockIsNamedBeforeTheProgramGoes) {
  using namespace journey;
  const std::string site = DataFolder() + "Site.prj";
  SaveSiteProject(site);
  const std::vector<std::string> boiler{"Harbour", "Sim", "Boiler"};

  Step("start the program on the site; the boiler's program tab in Edit Mode");
  ASSERT_NE(Start(site), nullptr);
  OpenProgramTab(boiler);
  if (HasFatalFailure())
    return;
  ASSERT_TRUE(Until([&] { return !Page()->DeviceBusy(); }));
  ASSERT_TRUE(ToolButton(2)) << "Edit Mode";

  Step("Doubled selected, Edit > Copy, Edit > Paste: the copy reads Setpoint_, which names no block");
  ASSERT_TRUE(ClickCanvas(At("Doubled")));
  const std::set<std::string> before = Names();
  ASSERT_TRUE(Menu(kCmdCopyBlocks));
  ASSERT_TRUE(Menu(kCmdPasteBlocks));
  std::string copy;
  for (const std::string &name : Names())
    if (!before.count(name))
      copy = name;
  ASSERT_FALSE(copy.empty());
  const ProgramView view = Read({copy});
  EXPECT_EQ(view.formulas.at(copy), "Setpoint_ * 2") << view;
  EXPECT_EQ(view.wires.count("Setpoint -> " + copy), 0u) << view;

  Step("Send Program on the identity tab: the copy is named and the user cancels");
  Form *identity = IdentityTab();
  ASSERT_NE(identity, nullptr);
  std::string caption, question;
  harness_.answer(kCancelDefaultDialogId, [&](Form &f) {
    caption = f.intl()->window()->windowTitle().toStdString();
    question = harness_.text(f, kPromptMessage);
    harness_.press(f, kPromptCancel);
  });
  ASSERT_TRUE(harness_.press(*identity, kSendProgram));
  harness_.settle();
  EXPECT_EQ(caption, "Syntax error");
  EXPECT_EQ(question, "Syntax error in the formula of " + copy +
                          ": No block is named Setpoint_.\n\nThe device would compute such a formula only up to the "
                          "error. Send the program anyway?");
  EXPECT_EQ(harness_.pending(), 0u) << "nothing sent: no upload shown";

  Step("Exit without saving");
  ExitWithoutSaving();
}

} // namespace
