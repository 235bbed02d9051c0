// Journeys: a simulated device keeps its values through every copy of its
// definition that stands for it. The yard site's hosted controller Harbour
// simulates its comms Sim (the boilers Boiler at 5 and Annex at 6) and Yard
// (Stable at 7), each a Marlo6 like the sites' boiler; the user sets their
// Setpoints by hand in Run Mode. Run Mode's upload after an edit, Device >
// Import Device, a device or a comm dragged in the tree and a device cut and
// pasted (a Save between or not) each put a copy of the definition in the
// project: the device goes on with its values, through Save and a restart,
// and nothing is written under the device's names, where another project
// takes it up. A copy the user pastes is a new device and starts without
// values, and so does the site of a project file copied outside the
// program.
#include "BlockTableCsv_test.h"
#include "ProgramKit_test.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace journey;

/// A boiler of the yard site, where the tree shows it and where the saved
/// project has it, and the Setpoint the user gives it.
struct Boiler {
  std::vector<std::string> node;
  const char *comm;
  int32_t address;
  const char *setpoint;
};

const Boiler kBoiler{{"Harbour", "Sim", "Boiler"}, "Sim", 5, "50"};
const Boiler kAnnex{{"Harbour", "Sim", "Annex"}, "Sim", 6, "60"};
const Boiler kStable{{"Harbour", "Yard", "Stable"}, "Yard", 7, "70"};
/// No value kept.
constexpr float kNone = -1.0f;

class SimValuesCopiesJourney : public ProgramJourney {
protected:
  void TearDown() override {
    SetDesktopOpener(nullptr);
    ProgramJourney::TearDown();
  }
  /// The yard site a user saved before.
  void SaveYardSite(const std::string &path) {
    RefHolder<ProjectMgr> project(CreateProjectMgr());
    RefHolder<ControllerDef> harbour = CreateControllerDef(kControllerHosted, false, "Harbour");
    for (const char *name : {"Sim", "Yard"})
      harbour->InsertComm(CreateCommDef(kPortSimulated, false, name), -1);
    for (const Boiler &boiler : {kBoiler, kAnnex, kStable}) {
      RefHolder<DeviceDef> device = SiteBoiler();
      device->SetName(boiler.node.back().c_str());
      device->SetAddress(boiler.address);
      harbour->GetComm(harbour->FindCommIndex(boiler.comm))->InsertDevice(device, -1);
    }
    project->AddController(harbour);
    const char *error = nullptr;
    ASSERT_TRUE(project->SaveAs(path.c_str(), &error)) << (error ? error : "");
    // A file of the devices' names outlives the journey that wrote it.
    for (const Boiler &boiler : {kBoiler, kAnnex, kStable})
      DeleteRecFile(SimNVFileName("Harbour", boiler.comm, boiler.address).c_str(), nullptr);
  }

  /// The program tab in Run Mode shows the boiler's answer: a Setpoint and
  /// its double as the device computes it. (Right after an upload the page
  /// may show a read of the program that went, its blocks in other places.)
  bool Computed() {
    const float setpoint = Live("Setpoint"), doubled = Live("Doubled");
    return setpoint != kProqnNoValue && doubled != kProqnNoValue && doubled == 2 * setpoint;
  }
  /// On the program tab in Run Mode: the Setpoint switched to manual if it
  /// is not, the value typed into its monitor, and it and its double shown
  /// back from the device.
  void TypeSetpoint(const std::string &value) {
    ASSERT_TRUE(Until([&] { return Computed(); })) << Live("Setpoint") << " " << Live("Doubled");
    if (!Model()->IsManual(Model()->Block(IndexOf("Setpoint"))->Position())) {
      const QPoint toggle = SwitchOf("Setpoint");
      ASSERT_GE(toggle.x(), 0) << "the AV shows its switch in run mode";
      ASSERT_TRUE(ClickCanvas(toggle));
    }
    TypeInto(0, value);
    if (HasFatalFailure())
      return;
    const float typed = std::stof(value);
    ASSERT_TRUE(Until([&] { return Live("Setpoint") == typed && Live("Doubled") == 2 * typed; }))
        << Live("Setpoint") << " " << Live("Doubled");
  }
  /// The boiler's program tab in Run Mode, its Setpoint typed, Edit Mode.
  void SetByHand(const Boiler &boiler) {
    InRunMode(boiler.node);
    if (HasFatalFailure())
      return;
    ASSERT_EQ(harness_.pending(), 0u) << "no question: the device runs its program";
    TypeSetpoint(boiler.setpoint);
    if (HasFatalFailure())
      return;
    ASSERT_TRUE(ToolButton(2)) << "Edit Mode";
  }
  /// Starts the program on the site and sets every boiler's Setpoint.
  void StartWithSetpoints(const std::string &site) {
    ASSERT_NE(Start(site), nullptr);
    for (const Boiler &boiler : {kBoiler, kAnnex, kStable}) {
      SetByHand(boiler);
      if (HasFatalFailure())
        return;
    }
  }
  /// Project > Save, then Exit: nothing asked.
  void SaveAndExit() {
    ASSERT_TRUE(Menu(kCmdSaveProject));
    ASSERT_TRUE(Menu(kCmdExit));
    EXPECT_FALSE(Running()) << "the program ends without a question";
    window_ = nullptr;
  }
  /// The Setpoint the site's device at the place keeps for its next start
  /// (kNone: none).
  static float KeptSetpoint(const std::string &site, const char *comm, int32_t address) {
    return SavedValue(ValuesFileOnOpening(site, "Harbour", comm, address), "Setpoint");
  }
  /// Drags the node of the project tree onto another and lets it go there.
  bool DragNode(const std::vector<std::string> &from, const std::vector<std::string> &onto) {
    const std::optional<QPoint> start = TreeNodePoint(*window_, kMainTree, from);
    const std::optional<QPoint> end = TreeNodePoint(*window_, kMainTree, onto);
    if (!start || !end)
      return false;
    const bool dragged = harness_.drag(*window_, kMainTree, *start, {{kMainTree, *end}, {kMainTree, *end}});
    harness_.settle();
    return dragged;
  }
  /// The texts of the children of the tree's node.
  std::vector<std::string> Children(const std::vector<std::string> &parts) {
    std::vector<std::string> texts;
    QTreeWidgetItem *node = Node(parts);
    for (int i = 0; node && i < node->childCount(); ++i)
      texts.push_back(node->child(i)->text(0).toStdString());
    return texts;
  }
  /// The node's text begins with the words.
  static bool Begins(const std::string &text, const std::string &words) { return text.rfind(words, 0) == 0; }
};

// The boiler's Setpoint set to 50 in Run Mode; in Edit Mode an AV placed,
// and back in Run Mode the upload agreed to: the boiler runs the new
// program with its 50. 60 typed, the site saved: the next start finds 60,
// and no file under the boiler's names is left for another project to take
// up. A copy of the site's file made outside the program starts as a site
// without values does.
TEST_F(SimValuesCopiesJourney, AValueSetBeforeRunModesUploadStaysAndIsTheSitesAlone) {
  const std::string site = DataFolder() + "Yard.prj", copy = DataFolder() + "Yard copy.prj";
  SaveYardSite(site);
  if (HasFatalFailure())
    return;
  const std::string namesFile = SimNVFileName("Harbour", kBoiler.comm, kBoiler.address);

  Step("start the program on the yard site; the boiler's program tab in Run Mode, as it starts");
  ASSERT_NE(Start(site), nullptr);
  InRunMode(kBoiler.node);
  if (HasFatalFailure())
    return;
  ASSERT_TRUE(Until([&] { return Computed(); })) << Live("Setpoint") << " " << Live("Doubled");
  const float fresh = Live("Setpoint");

  Step("50 typed into the Setpoint's monitor; Edit Mode, an AV placed");
  TypeSetpoint(kBoiler.setpoint);
  if (HasFatalFailure())
    return;
  ASSERT_TRUE(ToolButton(2)) << "Edit Mode";
  const std::string added = Place(kAddAVButton, QPoint(400, 300));
  ASSERT_FALSE(added.empty());

  Step("Run Mode, OK to the upload: the boiler runs the new program with its 50");
  RunModeWithUpload();
  if (HasFatalFailure())
    return;
  ASSERT_TRUE(Until([&] { return Computed(); })) << Live("Setpoint") << " " << Live("Doubled");
  EXPECT_EQ(Live("Setpoint"), 50.0f) << "the upload set the boiler's values anew";

  Step("60 typed into the Setpoint's monitor; Edit Mode, Project > Save, Exit");
  TypeSetpoint("60");
  if (HasFatalFailure())
    return;
  ASSERT_TRUE(ToolButton(2)) << "Edit Mode";
  SaveAndExit();
  if (HasFatalFailure())
    return;

  Step("the saved site's boiler keeps 60; nothing is kept under its names");
  EXPECT_EQ(KeptSetpoint(site, kBoiler.comm, kBoiler.address), 60.0f);
  EXPECT_FALSE(RecFileExists(namesFile.c_str())) << "values under the device's names, for whatever takes them: "
                                                  << namesFile;

  Step("the site's file copied outside the program, the copy started: its boiler starts without values");
  std::filesystem::copy_file(site, copy, std::filesystem::copy_options::overwrite_existing);
  AppExit();
  ASSERT_NE(Start(copy), nullptr);
  InRunMode(kBoiler.node);
  if (HasFatalFailure())
    return;
  ASSERT_TRUE(Until([&] { return Computed(); })) << Live("Setpoint") << " " << Live("Doubled");
  EXPECT_EQ(Live("Setpoint"), fresh) << "the copy took up the values of the site's boiler";

  Step("Edit Mode, Exit without saving");
  ASSERT_TRUE(ToolButton(2)) << "Edit Mode";
  ExitWithoutSaving();
}

// Every boiler's Setpoint set; the Boiler's block table exported, one
// Modbus register changed in the file and the file imported: Import Device
// changed that register alone. Each boiler of the controller shows its own
// value at once in Run Mode, and keeps it through Save and a restart.
TEST_F(SimValuesCopiesJourney, AnImportKeepsTheValuesOfEveryDeviceOfTheController) {
  const std::string site = DataFolder() + "Yard.prj";
  SaveYardSite(site);
  if (HasFatalFailure())
    return;
  SetDesktopOpener([](const std::string &) { return true; });

  Step("start the program on the yard site; each boiler's Setpoint set by hand");
  StartWithSetpoints(site);
  if (HasFatalFailure())
    return;

  Step("Device > Export Device Blocks of the Boiler, its Setpoint's Modbus register changed in the file");
  ASSERT_TRUE(ClickNode(kBoiler.node)) << TreeText();
  const std::string table = DataFolder() + "boiler.csv";
  ChooseFile(table);
  ASSERT_TRUE(Menu(kCmdExportDeviceBlocks));
  std::vector<std::string> lines = Lines(Bytes(table));
  ASSERT_TRUE(SetRegister(lines, "Setpoint", "123")) << Bytes(table);
  WriteLines(table, lines);

  Step("Device > Import Device of the file, OK in its summary");
  ASSERT_TRUE(ClickNode(kBoiler.node)) << TreeText();
  EXPECT_EQ(ImportWithOk(table), "1 Blocks Updated");

  Step("each boiler's program tab in Run Mode shows its own Setpoint");
  for (const Boiler &boiler : {kBoiler, kAnnex, kStable}) {
    InRunMode(boiler.node);
    if (HasFatalFailure())
      return;
    ASSERT_TRUE(Until([&] { return Computed(); })) << Live("Setpoint") << " " << Live("Doubled");
    EXPECT_EQ(Live("Setpoint"), std::stof(boiler.setpoint)) << boiler.node.back();
    ASSERT_TRUE(ToolButton(2)) << "Edit Mode";
  }

  Step("Project > Save, Exit: the saved site's boilers keep their Setpoints");
  SaveAndExit();
  if (HasFatalFailure())
    return;
  for (const Boiler &boiler : {kBoiler, kAnnex, kStable})
    EXPECT_EQ(KeptSetpoint(site, boiler.comm, boiler.address), std::stof(boiler.setpoint)) << boiler.node.back();
}

// A boiler or a comm moved in the tree, by dragging it onto another node or
// by Cut Device and Paste Device, is still what it was: saved, the site
// opens with every boiler's Setpoint where the boiler went (the Annex
// dragged or cut and pasted, the Stable on the comm dragged).
TEST_F(SimValuesCopiesJourney, ADeviceOrCommMovedInTheTreeKeepsItsValuesThroughSave) {
  struct Move {
    std::string what;
    std::function<void()> make;
    Boiler annex; // where the Annex is after it
  };
  const Boiler annexOnYard{{"Harbour", "Yard", "Annex"}, "Yard", 6, kAnnex.setpoint};
  const std::vector<Move> moves{
      {"the Annex dragged onto the Boiler: first on Sim",
       [&] {
         ASSERT_TRUE(DragNode(kAnnex.node, kBoiler.node)) << TreeText();
         const std::vector<std::string> sim = Children({"Harbour", "Sim"});
         ASSERT_EQ(sim.size(), 2u) << TreeText();
         EXPECT_TRUE(Begins(sim[0], "Annex") && Begins(sim[1], "Boiler")) << TreeText();
       },
       kAnnex},
      {"the comm Yard dragged onto Sim: first on Harbour",
       [&] {
         ASSERT_TRUE(DragNode({"Harbour", "Yard"}, {"Harbour", "Sim"})) << TreeText();
         const std::vector<std::string> comms = Children({"Harbour"});
         ASSERT_EQ(comms.size(), 2u) << TreeText();
         EXPECT_TRUE(Begins(comms[0], "Yard") && Begins(comms[1], "Sim")) << TreeText();
       },
       kAnnex},
      {"Cut Device of the Annex, Paste Device on Sim: back in its place",
       [&] {
         ASSERT_TRUE(ClickNode(kAnnex.node)) << TreeText();
         ASSERT_TRUE(Menu(kCmdCutDevice));
         ASSERT_EQ(Node(kAnnex.node), nullptr) << TreeText();
         ASSERT_TRUE(ClickNode({"Harbour", "Sim"})) << TreeText();
         ASSERT_TRUE(Menu(kCmdPasteDevice));
         ASSERT_NE(Node(kAnnex.node), nullptr) << TreeText();
       },
       kAnnex},
      {"Cut Device of the Annex, Paste Device on Yard",
       [&] {
         ASSERT_TRUE(ClickNode(kAnnex.node)) << TreeText();
         ASSERT_TRUE(Menu(kCmdCutDevice));
         ASSERT_TRUE(ClickNode({"Harbour", "Yard"})) << TreeText();
         ASSERT_TRUE(Menu(kCmdPasteDevice));
         ASSERT_NE(Node(annexOnYard.node), nullptr) << TreeText();
       },
       annexOnYard},
  };
  int n = 0;
  for (const Move &move : moves) {
    const std::string site = DataFolder() + "Yard-" + std::to_string(++n) + ".prj";
    SaveYardSite(site);
    if (HasFatalFailure())
      return;

    Step(move.what + ": start the program on the yard site; each boiler's Setpoint set by hand");
    StartWithSetpoints(site);
    if (HasFatalFailure())
      return;

    Step(move.what);
    move.make();
    if (HasFatalFailure())
      return;

    Step(move.what + ": Project > Save, Exit; the saved site's boilers keep their Setpoints");
    SaveAndExit();
    if (HasFatalFailure())
      return;
    for (const Boiler &boiler : {kBoiler, move.annex, kStable})
      EXPECT_EQ(KeptSetpoint(site, boiler.comm, boiler.address), std::stof(boiler.setpoint))
          << move.what << ": " << boiler.node.back();
    AppExit();
  }
}

// The Annex cut, the site saved, and the Annex pasted on Yard: Run Mode on
// it, OK to bring the controller in step, and it runs with its 60, which
// the next start finds there once the site is saved.
TEST_F(SimValuesCopiesJourney, ADeviceCutThenSavedThenPastedKeepsItsValues) {
  const std::string site = DataFolder() + "Yard.prj";
  SaveYardSite(site);
  if (HasFatalFailure())
    return;
  const Boiler annexOnYard{{"Harbour", "Yard", "Annex"}, "Yard", 6, kAnnex.setpoint};

  Step("start the program on the yard site; each boiler's Setpoint set by hand");
  StartWithSetpoints(site);
  if (HasFatalFailure())
    return;

  Step("Cut Device of the Annex, Project > Save");
  ASSERT_TRUE(ClickNode(kAnnex.node)) << TreeText();
  ASSERT_TRUE(Menu(kCmdCutDevice));
  ASSERT_EQ(Node(kAnnex.node), nullptr) << TreeText();
  ASSERT_TRUE(Menu(kCmdSaveProject));
  EXPECT_EQ(harness_.pending(), 0u) << "no question";

  Step("Paste Device on Yard; the Annex's program tab, Run Mode, OK to the sync: it runs with its 60");
  ASSERT_TRUE(ClickNode({"Harbour", "Yard"})) << TreeText();
  ASSERT_TRUE(Menu(kCmdPasteDevice));
  ASSERT_NE(Node(annexOnYard.node), nullptr) << TreeText();
  OpenProgramTab(annexOnYard.node);
  if (HasFatalFailure())
    return;
  std::string question;
  harness_.answer(kOkCancelDialogId, [&](Form &f) {
    question = harness_.text(f, kPromptMessage);
    harness_.press(f, kPromptAffirm);
  });
  bool synced = false;
  harness_.answer(kProgressDialogId, [&](Form &f) {
    synced = true;
    EXPECT_TRUE(Until([&] { return !f.isopen(); }, std::chrono::seconds(60))) << "the sync ends";
  });
  ASSERT_TRUE(Until([&] { return !Page()->DeviceBusy(); }));
  ASSERT_TRUE(ToolButton(1)) << "Run Mode";
  ASSERT_TRUE(Until([&] { return Page()->RunMode(); }));
  EXPECT_NE(question.find("Do you want to sync your project?"), std::string::npos) << question;
  EXPECT_TRUE(synced) << "the sync showed its progress";
  EXPECT_EQ(harness_.pending(), 0u) << "no other question";
  ASSERT_TRUE(Until([&] { return Computed(); })) << Live("Setpoint") << " " << Live("Doubled");
  EXPECT_EQ(Live("Setpoint"), std::stof(kAnnex.setpoint)) << "the pasted Annex's Setpoint";

  Step("Edit Mode, Project > Save, Exit: the Annex on Yard keeps its 60");
  ASSERT_TRUE(ToolButton(2)) << "Edit Mode";
  SaveAndExit();
  if (HasFatalFailure())
    return;
  EXPECT_EQ(KeptSetpoint(site, annexOnYard.comm, annexOnYard.address), std::stof(kAnnex.setpoint));
}

// A copy is a new device: the Annex copied and pasted on Yard, and the
// second paste of the cut Stable, start without values (none kept, or the 0
// a boiler starts with), and the Annex keeps its own.
TEST_F(SimValuesCopiesJourney, APastedCopyOrASecondPasteOfACutStartsWithoutValues) {
  const std::string site = DataFolder() + "Yard.prj";
  SaveYardSite(site);
  if (HasFatalFailure())
    return;

  Step("start the program on the yard site; each boiler's Setpoint set by hand");
  StartWithSetpoints(site);
  if (HasFatalFailure())
    return;

  Step("Copy Device of the Annex, Paste Device on Yard: a copy at 6 on Yard");
  ASSERT_TRUE(ClickNode(kAnnex.node)) << TreeText();
  ASSERT_TRUE(Menu(kCmdCopyDevice));
  ASSERT_TRUE(ClickNode({"Harbour", "Yard"})) << TreeText();
  ASSERT_TRUE(Menu(kCmdPasteDevice));
  ASSERT_NE(Node({"Harbour", "Yard", "Annex(06)"}), nullptr) << TreeText();

  Step("Cut Device of the Stable, Paste Device on Yard twice: the second at 8");
  ASSERT_TRUE(ClickNode(kStable.node)) << TreeText();
  ASSERT_TRUE(Menu(kCmdCutDevice));
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(ClickNode({"Harbour", "Yard"})) << TreeText();
    ASSERT_TRUE(Menu(kCmdPasteDevice));
  }
  ASSERT_NE(Node({"Harbour", "Yard", "Stable(08)"}), nullptr) << TreeText();

  Step("Project > Save, Exit: the copies keep nothing of the Annex's and the Stable's Setpoints");
  SaveAndExit();
  if (HasFatalFailure())
    return;
  EXPECT_EQ(KeptSetpoint(site, kAnnex.comm, kAnnex.address), 60.0f) << "the Annex copied";
  for (const float kept : {KeptSetpoint(site, "Yard", 6), KeptSetpoint(site, "Yard", 8)})
    EXPECT_TRUE(kept == kNone || kept == 0.0f) << kept << ": the copies of the Annex at 6 and of the Stable at 8";
}

} // namespace
