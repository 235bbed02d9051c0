// The main window's device commands on a small project built in code: Add
// Device(s) through its dialogs, AddNodeOfKind, AddDevices and
// AddEspDevices with the overwrite question, Delete and Cut with their
// warnings, Paste by clipboard kind and selection, Copy Multi Devices and
// the conversion to a MarloE. The prompts are answered by the forms
// harness; the tree is checked as the user sees it.
#include "shell/MainWindowFixtures_test.h"

#include "base/RecordFiles.h"
#include "blocks/AIFncBlkDef.h"
#include "blocks/AOFncBlkDef.h"
#include "blocks/AVFncBlkDef.h"
#include "blocks/FXFncBlkDef.h"
#include "forms/CommonDialogs.h"
#include "project/CommDef.h"
#include "project/ControllerDef.h"
#include "project/DeviceDef.h"
#include "project/DeviceDefCopy.h"
#include "project/DeviceModels.h"
#include "project/ProjectMgr.h"
#include "project/RunTimeFixtures_test.h"
#include "project/SimNVKeys.h"
#include "project/SimNVStore.h"
#include "shell/AddCommDlg.h"
#include "shell/AddDeviceDlg.h"
#include "shell/ApplyMultiForm.h"
#include "shell/DeviceCommands.h"

#include <QListWidget>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace devcmdstest {

using mainwindow::Log;
using mainwindow::RecordingMainWindow;
using projecttree::CordOf;
using projecttree::TP;

/// The small project's tree with the pages folder, as node texts.
constexpr const char kSmallTree[] = "Plant\n"
                                    "  bus\n"
                                    "    AHU1(05)\n"
                                    "    AHU1(06)\n"
                                    "  Fan(03)\n"
                                    "  radio\n"
                                    "    Room(10)\n"
                                    "    Meter(11)\n"
                                    "    Node(12)\n"
                                    "Esp\n"
                                    "  Aux(21)\n"
                                    "  comm\n"
                                    "Viewer Pages\n"
                                    "  Lobby\n"
                                    "  Roof\n";

/// The prompt answers of the overwrite question, by button.
enum OverwriteAnswer : int32_t { kYes = 1176, kYesAll = 1177, kSkip = 1168, kSkipAll = 1169, kClose = 0 };

// A test queues the answers to the dialogs first and then runs the command, because the command
// opens and finishes its dialogs before it returns. Where a test then checks that
// harness.pending() is 0, it proves that each queued question was really asked. Definitions are
// looked up again by Cord after a command, since a command may have replaced or deleted the object
// a pointer named.
class DeviceCommandsTest : public mainwindow::MainWindowFixture {
public:
  // AddDeviceCmd makes the pages folder and sets projectOpen only while this switch is on. The
  // trees expected below end in "Viewer Pages", so they depend on it.
  DeviceCommandsTest() { CreateViewerMenuItem = true; }
  // The body of a destructor runs before the members are destroyed, so runTimes is still alive
  // here. The project is held by a global and would otherwise outlive the fixture, together with
  // the run times it holds.
  ~DeviceCommandsTest() override {
    // The run times the project made go before their recorder does.
    window.reset();
    theProjectMgr.reset();
  }

  /// The window over the small project, with the pages folder.
  RecordingMainWindow &OpenSmall() {
    RecordingMainWindow &w = Open();
    FillSmallProject();
    // The reference is good only until window.reset(). The tests that loop over cases therefore
    // call OpenSmall() again in each round and take a new one.
    return w;
  }
  // Dereferences the global holder on each call, so it stays right after a loop has put a fresh
  // project in with CreateProjectMgr(). A reference kept from before that reset would dangle.
  ProjectMgr &Project() { return *theProjectMgr; }

  /// The node texts of the tree, indented by depth.
  std::string Texts() {
    std::istringstream in(projecttree::TreeListing(*Tree()));
    std::string out, line;
    while (std::getline(in, line)) {
      // Each line ends in the two image numbers.
      line.erase(line.rfind(' '));
      // Cutting from the last space twice takes off exactly the two numbers and keeps spaces in
      // names and the indent: "  Fan(03) 4 5" becomes "  Fan(03) 4" and then "  Fan(03)". A
      // listing line without two spaces would make erase throw, so the format of TreeListing must
      // keep both numbers.
      line.erase(line.rfind(' '));
      out += line + "\n";
    }
    return out;
  }
  /// The tree with the lines replaced: the small tree with edits.
  static std::string Edited(const std::vector<std::pair<std::string, std::string>> &edits) {
    // The edits work in order on one copy, so a later edit sees the result of the earlier ones. An
    // empty second text removes the lines.
    std::string tree = kSmallTree;
    for (const auto &[from, to] : edits) {
      // Only the first match is replaced. A text that occurs more than once, such as "AHU1", needs
      // its address or its neighbouring lines to pick the right node. A text that is not found
      // fails the test instead of leaving the tree quietly unedited.
      const size_t at = tree.find(from);
      EXPECT_NE(at, std::string::npos) << from;
      if (at != std::string::npos)
        tree.replace(at, from.size(), to);
    }
    return tree;
  }

  /// Selects the node of the DefCord as a click does.
  void Select(const DefCord &node) {
    // The ASSERTs here leave only this helper, not the test that called it. After a failed Select
    // the test goes on with the old selection, so read the first failure and not the ones that
    // follow.
    const TreePath path = window->treeModel->FindPath(node);
    ASSERT_GT(path.depth(), 0);
    window->tree->select(path);
    // The commands work on the window's currentPath and not on the tree's own selection. This
    // checks that selecting in the tree has reached the window; without it a command could run on
    // the node selected before.
    ASSERT_TRUE(window->currentPath == path);
  }
  // Leaves nothing selected, which the commands treat as a case of its own: AddDeviceCmd offers
  // the controllers too, and PasteDefinition pastes to the top level. The path is cleared by hand,
  // so the result does not depend on what the tree reports for an empty selection.
  void SelectRoot() {
    window->tree->select(TreePath());
    window->currentPath.clear();
  }
  /// The selected node's text.
  std::string Selected() { return GetNodeDisplay(window->SelectedDefCord()).text; }

  /// Makes the controllers' run times (recording stand-ins).
  runtimefixtures::RunTimeRecorder runTimes;

  /// Answers the add-comm dialog with the row of that text (checking the rows).
  void AnswerAddComm(const std::string &row, const std::vector<std::string> &rows = {}) {
    // The arguments are captured by value because the lambda runs later, when the dialog opens,
    // and the caller's temporaries are gone by then. Only this is taken by pointer, and the
    // fixture outlives the command.
    harness.answer(kAddCommDialogId, [this, row, rows](Form &f) {
      auto *list = dynamic_cast<QListWidget *>(harness.widget(f, kAddCommList));
      ASSERT_NE(list, nullptr);
      std::vector<std::string> shown;
      for (int i = 0; i < list->count(); ++i)
        shown.push_back(list->item(i)->text().toStdString());
      // An empty list of rows means no check, for the tests that care only about the choice made.
      if (!rows.empty())
        EXPECT_EQ(shown, rows);
      // The row is looked up by its text because its index depends on the selection: eight rows
      // are offered with nothing selected and five on a network controller. A text that matches no
      // row chooses nothing, and Add is pressed all the same.
      for (size_t i = 0; i < shown.size(); ++i)
        if (shown[i] == row)
          harness.choose(f, kAddCommList, static_cast<int>(i));
      harness.press(f, kAddCommAdd);
    });
  }
  /// Answers the add-device dialog: the row, then the address text.
  void AnswerAddDevice(int row, const std::string &addresses) {
    // The row is an index into the device list, so it changes when models are added before it. The
    // addresses are typed as text: "30, 31" gives two devices, and an empty text leaves the choice
    // of the address to AddDevicesWith.
    harness.answer(kAddDeviceDialogId, [this, row, addresses](Form &f) {
      harness.choose(f, kAddDeviceList, row);
      harness.type(f, kAddDeviceAddresses, addresses);
      harness.press(f, kAddDeviceAdd);
    });
  }
  /// Answers the next OK/Cancel warning, checking its text.
  void AnswerWarning(const std::string &text, bool ok) {
    // Serves the three warnings of DeleteNode, for a device with linked devices, a comm and a
    // controller. A node that is deleted without a question must get no answer queued, or
    // pending() would not come down to 0.
    harness.answer(kOkCancelDialogId, [this, text, ok](Form &f) {
      EXPECT_EQ(f.intl()->window()->windowTitle().toStdString(), "Warning");
      EXPECT_EQ(harness.text(f, kPromptMessage), text);
      // The icon is kIconError although the caption says "Warning", because DeleteNode passes that
      // icon with each of its warnings.
      EXPECT_EQ(dynamic_cast<FrmIconType *>(f.intl()->item(kPromptIcon))->shown, kIconError);
      harness.press(f, ok ? kPromptAffirm : kPromptCancel);
    });
  }
  /// Answers the next error box, checking caption and text.
  void AnswerError(const std::string &caption, const std::string &text) {
    // Serves both captions that CommHasRoom is called with, as well as the refusals of
    // PasteDefinition. The box has to be answered for the command to return.
    harness.answer(kErrorDialogId, [this, caption, text](Form &f) {
      EXPECT_EQ(f.intl()->window()->windowTitle().toStdString(), caption);
      EXPECT_EQ(harness.text(f, kPromptMessage), text);
      harness.press(f, kPromptAffirm);
    });
  }
  /// Answers the next overwrite question about the address.
  void AnswerOverwrite(int32_t address, OverwriteAnswer answer) {
    // The text is compared letter for letter with the one AskOverwriteDevice formats, so the two
    // have to be changed together. The address in it also proves which device the question was
    // about when a list holds several taken ones.
    harness.answer(kYesSkipDialogId, [this, address, answer](Form &f) {
      EXPECT_EQ(f.intl()->window()->windowTitle().toStdString(), "Overwrite?");
      EXPECT_EQ(harness.text(f, kPromptMessage), "A device with address (" + std::to_string(address) +
                                                     ") already exist\nDo you want to overwirte");
      // kClose stands for no button, so the prompt is left through its close box.
      // AskOverwriteDevice takes this in its default branch, the same one as "Skip (All)".
      if (answer == kClose)
        harness.closebox(f);
      else
        harness.press(f, answer);
    });
  }

  // Gives null when the comm or its controller is not in the project, which the delete tests use
  // to show that it is gone. The pointer should be fetched again after a command that can remove
  // the comm.
  CommDef *Comm(const char *controller, const char *comm) { return Project().GetCommByCord(CordOf(controller, comm)); }
  DeviceDef *Device(const char *controller, const char *comm, int32_t address) {
    return Project().GetDeviceByCord(CordOf(controller, comm, address));
  }
  // Lists the addresses in the order of the comm and not sorted, so a comparison also shows where
  // a device was put: 3 added behind 10, 11 and 12 gives {10, 11, 12, 3}. The loop ends at the
  // first null that GetDevice returns.
  static std::vector<int32_t> Addresses(CommDef &comm) {
    std::vector<int32_t> out;
    for (int32_t i = 0; DeviceDef *d = comm.GetDevice(i); ++i)
      out.push_back(d->GetAddress());
    return out;
  }
  /// The device at the address of the plant's comm carries its controller
  /// of that name, which has a run time.
  void ExpectCarried(const char *comm, int32_t address, const char *owner) {
    // The controller's name is checked on the controller and on the device because CarriedDeviceOf
    // copies the one to the other before it clones. The caller must have made the name unique by
    // then, or the Cord used for the run time below would reach another controller.
    DeviceDef *d = Device("Plant", comm, address);
    ASSERT_NE(d, nullptr) << address;
    ASSERT_NE(d->GetOwnerController(), nullptr) << address;
    EXPECT_STREQ(d->GetOwnerController()->GetName(), owner);
    EXPECT_STREQ(d->GetName(), owner);
    // CarriedDeviceOf sets the flag to 0. The own device of a controller at the top level has 1
    // instead and is not shown as a node, so a flag left at 1 would hide the pasted device from
    // the tree.
    EXPECT_EQ(d->GetFlag(), 0) << "the device has a node";
    EXPECT_NE(Project().GetControllerRT(CordOf(owner)), nullptr) << owner;
  }
  /// Fills the comm's free addresses from 1 to 254 with plain devices.
  static void Fill(CommDef &comm) {
    // Taken addresses are skipped, so the devices already there keep their places. On the bus of
    // the small project 5 and 6 are taken, 252 devices are added and the comm ends with 254.
    for (int32_t a = 1; a <= 254; ++a)
      if (comm.IsAddressFree(a))
        comm.InsertDevice(CreateDeviceDef(kModelRerov5A, "Full", a, 0), -1);
  }
};

// ---- Add Device(s) ----

TEST_F(DeviceCommandsTest, AddDeviceChoosesItsDialogByTheSelectedNode) {
  RecordingMainWindow &w = OpenSmall();
  // Nothing selected: the comm kinds and the controllers; a network controller.
  SelectRoot();
  // With nothing selected AddDeviceCmd sees kDefCordNone and asks for the controllers as well as
  // the comm kinds. The whole list of rows is checked here, once for this level and once for a
  // network controller below.
  AnswerAddComm("Vexo", {"RS485", "TCP/IP Modbus Gateway", "Meshel", "Wendal Wireless", "TCP/IP Server Gateway",
                         "Vexo", "SaberE", "MARLOE"});
  ASSERT_TRUE(harness.menu(w, kCmdAddDevice));
  EXPECT_EQ(Texts(), Edited({{"Viewer Pages\n", "Controller\nViewer Pages\n"}}))
      << "the new controller's own I/O device is hidden, the pages folder stays last";
  EXPECT_EQ(Selected(), "Controller");
  ControllerDef *added = Project().GetControllerByCord(CordOf("Controller"));
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(added->GetKind(), kControllerNetwork);

  // A network controller: only the comm kinds; the comm is appended to it.
  Select(projecttree::DefCordOf("Plant"));
  ControllerDef *plant = Project().GetControllerByCord(CordOf("Plant"));
  // Has to be read before the command runs: the new comm takes this port, and the same call would
  // then name the next one.
  const std::string port = plant->NextFreeComPort();
  AnswerAddComm("RS485", {"RS485", "TCP/IP Modbus Gateway", "Meshel", "Wendal Wireless", "TCP/IP Server Gateway"});
  ASSERT_TRUE(harness.menu(w, kCmdAddDevice));
  ASSERT_EQ(plant->CommCount(), 4);
  // The plant had three comms before. InsertComm with -1 appends, so the new one is at index 3.
  CommDef *comm = plant->GetComm(3);
  EXPECT_STREQ(comm->GetName(), "comm");
  EXPECT_EQ(comm->GetPortSettings()->GetKind(), 0);
  EXPECT_EQ(comm->GetPortSettings()->GetSerial()->GetPortName(), port) << "the controller's next free port";
  EXPECT_NE(port, "");
  EXPECT_EQ(Selected(), "comm");

  // A comm: the add-device dialog, its devices on that comm.
  Select(projecttree::DefCordOf("Plant", "radio"));
  // Both addresses are free on the radio comm, so no overwrite question may come up. One would
  // find no answer queued.
  AnswerAddDevice(4, "30, 31"); // Generic Modbus Device
  ASSERT_TRUE(harness.menu(w, kCmdAddDevice));
  EXPECT_EQ(Addresses(*Comm("Plant", "radio")), (std::vector<int32_t>{10, 11, 12, 30, 31}));
  EXPECT_EQ(Device("Plant", "radio", 30)->GetModelType(), kModelMBDev);
  EXPECT_STREQ(Device("Plant", "radio", 31)->GetName(), "IO");
  // AddDevicesWith remembers the last node it made and selects it once after the loop, so the
  // selection rests on 31 and not on 30.
  EXPECT_EQ(Selected(), "IO(31)") << "the last new node";

  // A model controller: the selection moves to its second comm first.
  Select(projecttree::DefCordOf("Esp"));
  // The address text is empty, so AddDevicesWith gets an empty list and takes NextFreeAddress(1).
  // The model controller's second comm holds no device yet, which makes this address 1. Had the
  // selection stayed on the controller, the add-comm dialog would have opened and this answer
  // would have been left over.
  AnswerAddDevice(0, "");
  ASSERT_TRUE(harness.menu(w, kCmdAddDevice));
  EXPECT_EQ(Addresses(*Comm("Esp", "comm")), std::vector<int32_t>{1}) << "one device at the first free address";
  EXPECT_EQ(Selected(), "IO(01)");
  EXPECT_NE(Texts().find("Esp\n  Aux(21)\n  comm\n    IO(01)\n"), std::string::npos) << Texts();

  // A cancelled dialog adds nothing.
  Select(projecttree::DefCordOf("Plant", "bus"));
  // RunAddDeviceDlg returns false on Cancel and AddDeviceCmd leaves before it looks at the model
  // or the addresses.
  harness.answer(kAddDeviceDialogId, [this](Form &f) { harness.press(f, kAddDeviceCancel); });
  ASSERT_TRUE(harness.menu(w, kCmdAddDevice));
  EXPECT_EQ(Addresses(*Comm("Plant", "bus")), (std::vector<int32_t>{5, 6}));
}

TEST_F(DeviceCommandsTest, TheFirstAddOfAFreshWindowAddsThePagesFolder) {
  RecordingMainWindow &w = Open();
  // The folder is tied to projectOpen and not to the tree being empty. The test must therefore
  // start from a window where the flag is still false, and OpenSmall() would not do.
  ASSERT_FALSE(w.projectOpen);
  ASSERT_FALSE(MenuEnabled(kCmdSaveProject));
  AnswerAddComm("RS485");
  ASSERT_TRUE(harness.menu(w, kCmdAddDevice));
  EXPECT_TRUE(w.projectOpen);
  for (int32_t id : {kCmdCloseProject, kCmdSaveProject, kCmdSaveProjectAs})
    EXPECT_TRUE(MenuEnabled(id)) << id;
  // The comm went into the default controller, whose comms stand at the top.
  EXPECT_EQ(Texts(), "comm\nViewer Pages\n");
  EXPECT_EQ(Selected(), "comm");
  ControllerDef *defaults = Project().GetDefaultController();
  // The default controller had one comm before the command and has the new one now. It has no node
  // of its own in the tree, which is why the comm stands at the top level.
  EXPECT_EQ(defaults->CommCount(), 2);
  // A second add keeps the one folder.
  SelectRoot();
  // projectOpen is true by now, so AddDeviceCmd skips the folder. The name "comm" is taken in the
  // default controller and the second comm becomes "comm_1", placed before the folder.
  AnswerAddComm("TCP/IP Modbus Gateway");
  ASSERT_TRUE(harness.menu(w, kCmdAddDevice));
  EXPECT_EQ(Texts(), "comm\ncomm_1\nViewer Pages\n");
}

TEST_F(DeviceCommandsTest, AddNodeOfKindMakesEachKind) {
  // For a comm, portKind is the kind counted from kAddCommRS485, as AddNodeOfKind computes it for
  // CreateCommDef. The table therefore also fixes the order of the kAddComm constants: putting a
  // new one in between would shift the port kinds behind it.
  struct Case {
    int32_t kind;
    int32_t portKind; ///< a comm's port kind, -1 for a controller
    int32_t model;    ///< a model controller's own device model, 0 for none
  } cases[] = {
      {kAddNetworkController, -1, 0}, {kAddCommRS485, 0, 0},       {kAddCommModbusGateway, 1, 0},
      {kAddCommHttpGateway, 2, 0},    {kAddCommWireless, 3, 0},    {kAddCommServerGateway, 4, 0},
      {kAddSaberE, -1, kModelSaberE}, {kAddVexoE, -1, 27},         {kAddHarrowE, -1, 28},
      {kAddMarloE, -1, kModelMarloE},
  };
  RecordingMainWindow &w = OpenSmall();
  for (const Case &c : cases) {
    // The rounds share one window and their nodes pile up, so each round starts by clearing the
    // selection that the last one moved to its new node. A comm added with that node still
    // selected would go into its controller and not into the default one.
    SelectRoot();
    // The name the project's rules give the new node.
    const std::string node = c.portKind >= 0 ? Project().GetDefaultController()->MakeUniqueCommName("comm")
                             : c.model    ? Project().NewControllerNameForModel(c.model)
                                          : Project().NewControllerName();
    // The expected name is worked out above, before this call. Asked afterwards, the same rules
    // would count the new node as taken and give the next name.
    w.AddNodeOfKind(c.kind);
    EXPECT_EQ(Selected(), node) << c.kind;
    // The last top-level node before the pages folder.
    EXPECT_EQ(w.currentPath.depth(), 1) << c.kind;
    // With n nodes at the top, index n - 1 is the pages folder and n - 2 the node before it. The
    // first round goes from three top nodes to four, so the new controller is at index 2.
    EXPECT_EQ(w.currentPath.last(), w.treeModel->ChildCount(TreePath()) - 2) << c.kind;
    if (c.portKind >= 0) {
      CommDef *comm = Comm(kDefaultControllerName, node.c_str());
      ASSERT_NE(comm, nullptr) << c.kind;
      EXPECT_EQ(comm->GetPortSettings()->GetKind(), c.portKind) << c.kind;
      EXPECT_EQ(comm->GetFlag(), 0) << c.kind;
      continue;
    }
    ControllerDef *controller = Project().GetControllerByCord(CordOf(node.c_str()));
    ASSERT_NE(controller, nullptr) << c.kind;
    EXPECT_EQ(controller->GetFlag(), 0) << c.kind;
    if (!c.model) {
      EXPECT_EQ(controller->GetKind(), kControllerNetwork);
      continue;
    }
    EXPECT_EQ(controller->GetKind(), kControllerESP) << c.kind;
    DeviceDef *own = controller->GetInternalDevice();
    ASSERT_NE(own, nullptr) << c.kind;
    EXPECT_EQ(own->GetModelType(), c.model) << c.kind;
    // A model controller's own device sits at the fixed address 247 given by AddNodeOfKind. It is
    // on no shared comm, so several controllers can use the same address.
    EXPECT_EQ(own->GetAddress(), 247) << c.kind;
    EXPECT_EQ(own->GetOwnerController(), controller) << c.kind;
    // AddNodeOfKind does not call StartCarriedController, which is for devices on a comm. A
    // controller of the top level has to have its run time from being added to the project.
    EXPECT_NE(Project().GetControllerRT(CordOf(node.c_str())), nullptr) << c.kind;
    const RefHolder<FncBlkDef> sensor = own->FindBlock("SENS");
    // Checks both ways: the HarrowE model, 28, must have the block and each other model must not.
    // The cast below then yields null for the others, which skips the channel checks.
    EXPECT_EQ(static_cast<bool>(sensor), c.model == 28) << c.kind;
    if (auto *ai = dynamic_cast<AIFncBlkDef *>(sensor.get())) {
      EXPECT_EQ(ai->Channel, -17);
      EXPECT_EQ(ai->InputKind, 8);
    }
  }
  // A comm goes into the selected node's controller, with its next free port.
  Select(projecttree::DefCordOf("Plant", "radio"));
  // The selected node is a comm, yet the new comm goes beside it: GetControllerByCord on the
  // comm's Cord gives the controller it belongs to. The plant has no comm named "comm" yet, so the
  // name stays without a number.
  w.AddNodeOfKind(kAddCommRS485);
  EXPECT_NE(Comm("Plant", "comm"), nullptr);
  EXPECT_NE(Texts().find("    Node(12)\n  comm\n"), std::string::npos) << "under its controller\n" << Texts();
}

TEST_F(DeviceCommandsTest, AddDevicesAsksBeforeReplacingATakenAddress) {
  // The answers in asked are the complete list of questions for a case. A question too many finds
  // no answer and one too few leaves an answer pending, so "asks once" is tested by giving one
  // answer for several taken addresses.
  struct Case {
    const char *what;
    std::vector<int32_t> list;
    std::vector<std::pair<int32_t, OverwriteAnswer>> asked;
    std::vector<int32_t> replaced; ///< addresses now held by new devices "IO"
    std::vector<int32_t> after;    ///< the comm's addresses after
  } cases[] = {
      {"3 and 3: the second asks", {3, 3}, {{3, kYes}}, {3}, {10, 11, 12, 3}},
      {"skip keeps the old", {10, 40}, {{10, kSkip}}, {}, {10, 11, 12, 40}},
      {"yes to all asks once", {10, 11, 12}, {{10, kYesAll}}, {10, 11, 12}, {10, 11, 12}},
      {"skip all asks once", {11, 12, 41}, {{11, kSkipAll}}, {}, {10, 11, 12, 41}},
      {"closing is skip all", {12, 10}, {{12, kClose}}, {}, {10, 11, 12}},
      {"yes replaces in place", {11}, {{11, kYes}}, {11}, {10, 11, 12}},
  };
  for (const Case &c : cases) {
    RecordingMainWindow &w = OpenSmall();
    Select(projecttree::DefCordOf("Plant", "radio"));
    for (const auto &[address, answer] : c.asked)
      AnswerOverwrite(address, answer);
    // The addresses are handled one by one, each against the comm as the earlier ones left it.
    // With {3, 3} the first 3 is free and is appended, and the second finds it taken and asks.
    // With {11, 12, 41} "Skip (All)" settles 11 and 12, but 41 is free and is still added, since
    // only taken addresses reach the question.
    w.AddDevices(kModelRerov5A, c.list);
    EXPECT_EQ(harness.pending(), 0u) << c.what;
    CommDef *radio = Comm("Plant", "radio");
    // A replaced device keeps its index, so this comparison of order fails if a replacement is
    // done as a delete and an append.
    EXPECT_EQ(Addresses(*radio), c.after) << c.what;
    for (int32_t address : c.replaced) {
      DeviceDef *d = Device("Plant", "radio", address);
      EXPECT_STREQ(d->GetName(), "IO") << c.what << " " << address;
      EXPECT_EQ(d->GetModelType(), kModelRerov5A) << c.what;
      // The node shows the new device where the old one stood.
      EXPECT_GT(w.treeModel->FindPath(DefCord(CordOf("Plant", "radio", address))).depth(), 0) << c.what;
    }
    for (int32_t address : c.after) {
      char text[64];
      // The tree shows addresses with at least two digits, so 3 is looked for as "(03)". The name
      // comes from the definition, which shows that the node's text was renewed together with the
      // device.
      std::snprintf(text, sizeof text, "    %s(%02d)\n", Device("Plant", "radio", address)->GetName(), address);
      EXPECT_NE(Texts().find(text), std::string::npos) << c.what << " " << text << Texts();
    }
    // The window goes first because it shows the project, and the next round gets an empty
    // project. Devices added in one case would otherwise be taken addresses in the next.
    window.reset();
    theProjectMgr.reset(CreateProjectMgr());
  }
}

TEST_F(DeviceCommandsTest, AReplacedDeviceMarksTheProjectChanged) {
  RecordingMainWindow &w = OpenSmall();
  Select(projecttree::DefCordOf("Plant", "radio"));
  const std::string path = ::testing::TempDir() + "devcmds_changed.prj";
  // Saving is what clears the changed mark that building the project in code has left. Without it
  // the check at the end would pass whatever the replacement did.
  ASSERT_TRUE(Project().SaveAs(path.c_str(), nullptr));
  ASSERT_FALSE(Project().IsChanged());
  AnswerOverwrite(10, kYes);
  w.AddDevices(kModelRerov5A, {10});
  // ReplaceDevice alone does not report a change. The mark comes from the DeviceDefChanged call
  // with kChangeDeviceList that AddDevicesWith makes after it, and this fails if that call is
  // dropped.
  EXPECT_TRUE(Project().IsChanged()) << "a save offer must follow";
  std::remove(path.c_str());
}

TEST_F(DeviceCommandsTest, AFullCommTakesNoDeviceAndSaysSo) {
  RecordingMainWindow &w = OpenSmall();
  CommDef *bus = Comm("Plant", "bus");
  Fill(*bus);
  Select(projecttree::DefCordOf("Plant", "bus"));
  const std::string before = Texts();
  AnswerError(kCommFullCaption, "Comm bus is full: every device address from 1 to 254 is taken.");
  // An empty list is what leads to CommHasRoom. NextFreeAddress(1) returns 0 when nothing is free,
  // and using that 0 as an address would make a device at the broadcast address, which the lines
  // below rule out.
  w.AddDevices(kModelRerov5A, {});
  EXPECT_EQ(bus->DeviceCount(), 254);
  EXPECT_EQ(bus->FindDeviceIndex(0), -1) << "never the broadcast address";
  // Pasting onto it is refused the same way.
  w.deviceClipboard.Set(Device("Plant", "radio", 10));
  // The sentence is the same but the caption differs, because CommHasRoom takes the caption from
  // the command that calls it.
  AnswerError(kPasteErrorCaption, "Comm bus is full: every device address from 1 to 254 is taken.");
  w.PasteNode();
  EXPECT_EQ(bus->DeviceCount(), 254);
  EXPECT_EQ(bus->FindDeviceIndex(0), -1);
}

TEST_F(DeviceCommandsTest, AddEspDevicesCarryTheirControllersWithRunTimes) {
  RecordingMainWindow &w = OpenSmall();
  Select(projecttree::DefCordOf("Plant", "radio"));
  // The devices are made and inserted one after the other, so the first controller is already in
  // the project when the second asks for its name. Making both before inserting either could give
  // them the same one.
  w.AddEspDevices(kModelMarloE, {30, 31});
  CommDef *radio = Comm("Plant", "radio");
  ASSERT_EQ(Addresses(*radio), (std::vector<int32_t>{10, 11, 12, 30, 31}));
  std::vector<std::string> owners;
  for (int32_t address : {30, 31}) {
    DeviceDef *d = Device("Plant", "radio", address);
    ControllerDef *owner = d->GetOwnerController();
    ASSERT_NE(owner, nullptr) << address;
    owners.push_back(owner->GetName());
    EXPECT_STREQ(d->GetName(), owner->GetName());
    // The flags are the reverse of a controller at the top level: here the controller has 1 and
    // stays out of the tree, while its device has 0 and is the node that stands for both.
    EXPECT_EQ(owner->GetFlag(), 1) << "the carried controller gets no node";
    EXPECT_EQ(d->GetFlag(), 0);
    EXPECT_NE(Project().GetControllerRT(CordOf(owner->GetName())), nullptr) << address;
  }
  EXPECT_NE(owners[0], owners[1]);
  EXPECT_EQ(Selected(), owners[1] + "(31)");
  // Through the dialog: an ESP32-family model goes this way.
  Select(projecttree::DefCordOf("Plant", "bus"));
  // AddDeviceCmd sends a model that IsKelvarDeviceType accepts to AddEspDevices and the rest to
  // AddDevices. Sent the other way, the device would be on the comm but without a controller,
  // which the check below would show.
  AnswerAddDevice(5, "9"); // MARLOE, the last row of the shipped list
  ASSERT_TRUE(harness.menu(w, kCmdAddDevice));
  ASSERT_NE(Device("Plant", "bus", 9), nullptr);
  EXPECT_NE(Device("Plant", "bus", 9)->GetOwnerController(), nullptr);
}

// ---- Delete and Cut ----

TEST_F(DeviceCommandsTest, DeleteAsksByLevelAndRemovesNodeAndDefinition) {
  // The tree member holds the lines that are to vanish, and null means that the tree stays whole.
  // For a comm or a controller it includes the lines of the children, so the check also covers
  // nodes left behind.
  struct Case {
    const char *what;
    DefCord node;
    const char *warning; ///< null: no prompt
    bool ok;
    const char *tree;    ///< the tree after, from the small tree with the node's lines gone or not
    const char *selected;
  } cases[] = {
      {"a plain device", projecttree::DefCordOf("Plant", "radio", 11), nullptr, true, "    Meter(11)\n", "radio"},
      {"a reference device, cancelled", projecttree::DefCordOf("Plant", "bus", 5),
       "Warning, Device(5) has 1 linked devices, are your sure you want to delete this referance device", false,
       nullptr, "AHU1(05)"},
      {"a comm", projecttree::DefCordOf("Plant", "radio"),
       "Warning, radio has 3 devices, are your sure you want to delete this comm", true,
       "  radio\n    Room(10)\n    Meter(11)\n    Node(12)\n", "Plant"},
      {"a comm, cancelled", projecttree::DefCordOf("Plant", "bus"),
       "Warning, bus has 2 devices, are your sure you want to delete this comm", false, nullptr, "bus"},
      {"a model controller's comm: nothing at all", projecttree::DefCordOf("Esp", "comm"), nullptr, true, nullptr,
       "comm"},
      {"a controller", projecttree::DefCordOf("Esp"), "Warning, are your sure you want to delete Esp", true,
       "Esp\n  Aux(21)\n  comm\n", ""},
      {"a controller, cancelled", projecttree::DefCordOf("Plant"), "Warning, are your sure you want to delete Plant",
       false, nullptr, "Plant"},
      {"the pages folder: nothing", LevelDefCord(kDefCordPagesFolder), nullptr, true, nullptr, "Viewer Pages"},
      {"a page: Delete Page", MakePageDefCord("Roof"), nullptr, true, "  Roof\n", "Viewer Pages"},
  };
  for (const Case &c : cases) {
    RecordingMainWindow &w = OpenSmall();
    Select(c.node);
    if (c.warning)
      AnswerWarning(c.warning, c.ok);
    // The action counts as handled even when the warning is cancelled or the node is one that
    // DeleteNode ignores, such as a model controller's comm. The result says only that the command
    // is known here, and the tree shows whether something was deleted.
    EXPECT_TRUE(w.Action(kCmdDeleteDevice)) << c.what;
    EXPECT_EQ(harness.pending(), 0u) << c.what;
    const std::string expected = c.tree ? Edited({{c.tree, ""}}) : std::string(kSmallTree);
    EXPECT_EQ(Texts(), expected) << c.what;
    // After a delete the parent is selected, which for a controller is the root with its empty
    // text. After a cancelled or ignored delete the selection must not move.
    EXPECT_EQ(Selected(), c.selected) << c.what;
    const bool gone = c.tree != nullptr && c.node.GetLevel() <= kDefCordDevice;
    // Only controllers, comms and devices have a definition that GetDefByCord can find. The pages
    // folder and the pages lie beyond kDefCordDevice and are checked by the tree alone. Both
    // directions count: a cancelled delete must leave the definition in place.
    if (c.node.GetLevel() <= kDefCordDevice)
      EXPECT_EQ(Project().GetDefByCord(c.node.GetCord()) == nullptr, gone) << c.what;
    window.reset();
    theProjectMgr.reset(CreateProjectMgr());
  }
}

TEST_F(DeviceCommandsTest, DeletingAReferenceLeavesItsLinkedDevicesFollowingNothing) {
  RecordingMainWindow &w = OpenSmall();
  CommDef *bus = Comm("Plant", "bus");
  // The device at 6 already follows 5 and this one is the second, which gives the 2 in the warning
  // text.
  bus->InsertDevice(CreateDeviceDefCopy(7, *Device("Plant", "bus", 5)), -1);
  // The device was put on the comm directly and not by a window command, so the tree knows nothing
  // of it until it is rebuilt.
  w.RebuildTreeAndSelect(CordOf("Plant", "bus", 5));
  AnswerWarning("Warning, Device(5) has 2 linked devices, are your sure you want to delete this referance device", true);
  w.DeleteNode();
  ASSERT_EQ(Addresses(*bus), (std::vector<int32_t>{6, 7}));
  for (int32_t address : {6, 7}) {
    // DeleteNode passes -1 as the new address to each device that depends on 5. If the old address
    // stayed, a device added at 5 later would be taken for their source.
    EXPECT_EQ(Device("Plant", "bus", address)->GetSourceAddress(), -1) << address;
    EXPECT_FALSE(Device("Plant", "bus", address)->DependsOnDevice(5)) << address;
  }
  EXPECT_EQ(Selected(), "bus");
  // An empty comm still says how many devices it has.
  w.AddNodeOfKind(kAddCommRS485);
  // AddNodeOfKind has selected the new comm, so DeleteNode works on it without another Select. A
  // comm is asked about whatever it holds, while a device is asked about only when others are
  // linked to it.
  AnswerWarning("Warning, comm has 0 devices, are your sure you want to delete this comm", true);
  w.DeleteNode();
  EXPECT_EQ(Comm("Plant", "comm"), nullptr);
}

TEST_F(DeviceCommandsTest, DeletingACarriedEspDeviceDropsItAndItsController) {
  RecordingMainWindow &w = OpenSmall();
  Select(projecttree::DefCordOf("Plant", "radio"));
  w.AddEspDevices(kModelMarloE, {30});
  // Copied into a string because the controller goes with its device, and a pointer to its name
  // would then dangle. The name is still needed afterwards to look for the run time.
  const std::string owner = Device("Plant", "radio", 30)->GetOwnerController()->GetName();
  ASSERT_NE(Project().GetControllerRT(CordOf(owner.c_str())), nullptr);
  Select(projecttree::DefCordOf("Plant", "radio", 30));
  log.clear();
  w.DeleteNode();
  EXPECT_EQ(Device("Plant", "radio", 30), nullptr);
  EXPECT_EQ(Texts(), kSmallTree);
  EXPECT_EQ(Selected(), "radio");
  EXPECT_EQ(Project().GetControllerRT(CordOf(owner.c_str())), nullptr) << "its run time went with it";
  // The name must be free again, or the next device of this model would get a numbered name on
  // account of a controller that no longer exists.
  EXPECT_TRUE(Project().IsControllerNameFree(owner.c_str()));
}

TEST_F(DeviceCommandsTest, CutIsCopyThenDeleteAndACancelledDeleteKeepsBoth) {
  RecordingMainWindow &w = OpenSmall();
  Select(projecttree::DefCordOf("Plant", "bus", 5));
  // Cut runs CopyNode(true) and then DeleteNode, and the question belongs to the second step.
  // Cancelling it leaves the clipboard filled and the device in the project.
  AnswerWarning("Warning, Device(5) has 1 linked devices, are your sure you want to delete this referance device", false);
  ASSERT_TRUE(harness.menu(w, kCmdCutDevice));
  EXPECT_EQ(w.deviceClipboard.Kind(), kDefDevice);
  EXPECT_EQ(Texts(), kSmallTree);
  Select(projecttree::DefCordOf("Plant", "radio", 10));
  ASSERT_TRUE(harness.menu(w, kCmdCutDevice));
  EXPECT_EQ(Device("Plant", "radio", 10), nullptr);
  EXPECT_EQ(w.deviceClipboard.Kind(), kDefDevice);
  // The cut device pastes back.
  Select(projecttree::DefCordOf("Plant", "radio"));
  // Deleting has selected the comm, and the address is free again, so NextFreeAddress(10) gives 10
  // itself. Pasted while the original was still there, the device would have got 13.
  ASSERT_TRUE(harness.menu(w, kCmdPasteDevice));
  ASSERT_NE(Device("Plant", "radio", 10), nullptr);
  EXPECT_STREQ(Device("Plant", "radio", 10)->GetName(), "Room");
  EXPECT_EQ(Selected(), "Room(10)");
}

// A device cut, the project saved and the device pasted keeps its values:
// the save leaves the values files of every device of the cut (those of the
// controller a cut device carries included), and the first paste takes
// those of the keys it carries.
TEST_F(DeviceCommandsTest, ACutPastedAfterASaveKeepsItsValues) {
  const std::string path = ::testing::TempDir() + "devcmds_cut_save.prj";
  const struct {
    const char *what;
    int32_t address;
    bool carriesKey; ///< the paste carries the device's own key
  } cases[] = {{"a room", 10, true}, {"a device carrying its controller", 14, false}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    RecordingMainWindow &w = OpenSmall();
    // This device comes with a controller, so it covers the case where a cut takes more than one
    // key with it. It is added in both rounds to keep the two projects alike.
    Comm("Plant", "radio")->InsertDevice(CreateDeviceWithController(kModelMarloE, true, "Carried", 14), -1);
    w.RebuildTreeAndSelect(Cord());
    ASSERT_TRUE(Project().SaveAs(path.c_str(), nullptr));
    // Each device of the cut has its plant's values: its key.
    std::set<std::string> cut;
    DeviceDef *device = Device("Plant", "radio", c.address);
    // The keys have to be collected before the cut, as the device cannot be found by its Cord
    // afterwards. For the device that carries its controller the set is what CollectSimNVKeys
    // reports for it, not only its own key.
    CollectSimNVKeys(*device, cut);
    const std::string own = device->SimNVKey();
    const std::shared_ptr<SimNVStore> store = Project().GetController(0)->GetParent()->GetSimNVStore();
    // Takes the store's lock itself, so it must not be called by code that already holds it: a
    // std::mutex cannot be locked twice by one thread. A file that is missing or empty gives an
    // empty text, which differs from the key it is compared with.
    auto values = [&store](const std::string &key) {
      std::lock_guard<std::mutex> hold(store->Lock());
      const std::string file = store->FileName(key);
      char bytes[64] = {};
      const int64_t read = ReadRecFile(file.c_str(), bytes, sizeof bytes - 1, nullptr);
      return read > 0 ? std::string(bytes, static_cast<size_t>(read)) : std::string();
    };
    for (const std::string &key : cut) {
      std::lock_guard<std::mutex> hold(store->Lock());
      // Each file is filled with its own key as its content. A later read then shows not only that
      // the file is still there but also that it was not exchanged with that of another device.
      ASSERT_TRUE(WriteRecFile(store->FileName(key).c_str(), key.data(), static_cast<int64_t>(key.size()), nullptr));
    }

    Select(projecttree::DefCordOf("Plant", "radio", c.address));
    ASSERT_TRUE(harness.menu(w, kCmdCutDevice));
    ASSERT_EQ(Device("Plant", "radio", c.address), nullptr);
    const char *error = nullptr;
    // The save comes between the cut and the paste, at the moment when no device of the project
    // uses these keys. A save that cleared out unused values files without regard to the clipboard
    // would lose them here.
    ASSERT_TRUE(Project().Save(&error)) << error;
    for (const std::string &key : cut)
      EXPECT_EQ(values(key), key) << "the save dropped the values of the cut's device of key " << key;
    Select(projecttree::DefCordOf("Plant", "radio"));
    ASSERT_TRUE(harness.menu(w, kCmdPasteDevice));
    ASSERT_NE(Device("Plant", "radio", c.address), nullptr);
    // The key itself is compared for the plain device only. For the device with a controller the
    // test stops at the files having survived the save and the device being back at its address.
    if (c.carriesKey) {
      EXPECT_EQ(Device("Plant", "radio", c.address)->SimNVKey(), own);
      EXPECT_EQ(values(own), own) << "the pasted device's values";
    }
    window.reset();
    theProjectMgr.reset(CreateProjectMgr());
  }
  std::remove(path.c_str());
}

// ---- Paste ----

TEST_F(DeviceCommandsTest, PastingADeviceTakesFreeAddresses) {
  RecordingMainWindow &w = OpenSmall();
  Select(projecttree::DefCordOf("Plant", "radio", 10));
  ASSERT_TRUE(harness.menu(w, kCmdCopyDevice));
  Select(projecttree::DefCordOf("Plant", "radio"));
  ASSERT_TRUE(harness.menu(w, kCmdPasteDevice));
  // A paste selects the new device, and PasteDefinition accepts a device only with a comm or
  // nothing selected. Without selecting the comm again the second paste would do nothing.
  Select(projecttree::DefCordOf("Plant", "radio"));
  ASSERT_TRUE(harness.menu(w, kCmdPasteDevice));
  // The search starts at the copied device's own address: 10, 11 and 12 are taken, so the first
  // paste gets 13. The clipboard still holds address 10, and the second search runs past 13 to 14.
  EXPECT_EQ(Addresses(*Comm("Plant", "radio")), (std::vector<int32_t>{10, 11, 12, 13, 14}));
  EXPECT_STREQ(Device("Plant", "radio", 14)->GetName(), "Room");
  EXPECT_NE(Texts().find("    Node(12)\n    Room(13)\n    Room(14)\n"), std::string::npos) << Texts();
  EXPECT_EQ(Selected(), "Room(14)");
  // A device at 254 onto a comm where 254 is taken: the lowest free from 1.
  CommDef *bus = Comm("Plant", "bus");
  bus->InsertDevice(CreateDeviceDef(kModelRerov5A, "Top", 254, 0), -1);
  w.deviceClipboard.Set(bus->GetDevice(bus->FindDeviceIndex(254)));
  w.RebuildTreeAndSelect(CordOf("Plant", "bus"));
  // The search starts at 254, finds it taken and has nowhere higher to go, so it begins again at
  // 1, which is free on the bus. Stopping at the top would refuse a paste onto a comm that has
  // room.
  w.PasteNode();
  EXPECT_STREQ(Device("Plant", "bus", 1)->GetName(), "Top");
}

TEST_F(DeviceCommandsTest, PasteByClipboardKindAndSelectedNode) {
  enum Clip { kPlant, kEsp, kRadio, kRoom, kCarried };
  // Three outcomes are told apart: a node and no error for a paste that works, an error text for a
  // refusal that is shown, and neither for one that is silent. In the silent case an unexpected
  // box would find no answer queued.
  struct Case {
    const char *what;
    Clip clip;
    DefCord at; ///< the selected node (empty: nothing)
    const char *error; ///< "Paste Error" text, or null
    const char *node;  ///< the node added and selected, or null
    std::function<void(DeviceCommandsTest &)> check;
  } cases[] = {
      {"a controller at the top", kPlant, DefCord(), nullptr, "Plant_1",
       [](DeviceCommandsTest &t) {
         ControllerDef *copy = t.Project().GetControllerByCord(CordOf("Plant_1"));
         ASSERT_NE(copy, nullptr);
         // The plant, the Esp controller and the copy. The default controller is not in this
         // count.
         EXPECT_EQ(t.Project().ControllerCount(), 3);
         EXPECT_STREQ(copy->GetInternalDevice()->GetName(), "Plant_1");
       }},
      {"a model controller onto a comm: its own device, carried", kEsp, projecttree::DefCordOf("Plant", "radio"),
       nullptr, "Esp_1(20)",
       [](DeviceCommandsTest &t) { t.ExpectCarried("radio", 20, "Esp_1"); }},
      {"a network controller onto a comm", kPlant, projecttree::DefCordOf("Plant", "radio"),
       "Unable to paste device type", nullptr, nullptr},
      {"a comm at the top: into the default controller", kRadio, DefCord(), nullptr, "radio",
       [](DeviceCommandsTest &t) { EXPECT_NE(t.Comm(kDefaultControllerName, "radio"), nullptr); }},
      {"a comm onto a controller: a unique name", kRadio, projecttree::DefCordOf("Plant"), nullptr, "radio_1",
       [](DeviceCommandsTest &t) {
         CommDef *copy = t.Comm("Plant", "radio_1");
         ASSERT_NE(copy, nullptr);
         // The fourth is the carried device that the loop below adds before the clipboard is
         // filled. The whole comm is copied, including a device that has a controller.
         EXPECT_EQ(copy->DeviceCount(), 4) << "Room, Meter, Node and Carried";
       }},
      {"a comm onto a model controller: nothing", kRadio, projecttree::DefCordOf("Esp"), nullptr, nullptr, nullptr},
      {"a device at the top without an owner", kRoom, DefCord(), "No controller found in the clipboard", nullptr,
       nullptr},
      {"a carried device at the top: its controller", kCarried, DefCord(), nullptr, "Carried_1",
       [](DeviceCommandsTest &t) {
         ControllerDef *c = t.Project().GetControllerByCord(CordOf("Carried_1"));
         ASSERT_NE(c, nullptr);
         // FindController searches the project's own list, where a carried controller does not
         // stand. Index 2, behind the plant and Esp, therefore shows that the controller has
         // become one of the top level.
         EXPECT_EQ(t.Project().FindController("Carried_1"), 2) << "a top-level controller";
         EXPECT_EQ(c->GetFlag(), 0);
         EXPECT_EQ(c->GetKind(), kControllerESP);
         // PasteDefinition adds a comm when the owner has no more than its first one. AddDeviceCmd
         // puts devices on the second comm of a model controller, so without it this one could
         // take none.
         EXPECT_EQ(c->CommCount(), 2) << "with a comm for its devices";
         DeviceDef *own = c->GetInternalDevice();
         ASSERT_NE(own, nullptr);
         // The flags change places with the role: the device was a visible node with 0 while it
         // stood on a comm, and now it is the hidden own device of a controller that is shown.
         EXPECT_EQ(own->GetFlag(), 1);
         EXPECT_EQ(own->GetOwnerController(), c);
         EXPECT_STREQ(own->GetName(), "Carried_1");
       }},
      {"a carried device onto a comm: a new controller carried", kCarried, projecttree::DefCordOf("Plant", "bus"),
       nullptr, "Carried_1(14)",
       [](DeviceCommandsTest &t) {
         // 14 is free on the bus, so the address is kept. The controller gets a new name all the
         // same, because names are unique over the project and not per comm, and the original
         // still uses "Carried".
         t.ExpectCarried("bus", 14, "Carried_1");
         EXPECT_STREQ(t.Device("Plant", "radio", 14)->GetOwnerController()->GetName(), "Carried");
       }},
      {"a plain device onto a comm", kRoom, projecttree::DefCordOf("Plant", "bus"), nullptr, "Room(10)",
       [](DeviceCommandsTest &t) { EXPECT_EQ(t.Device("Plant", "bus", 10)->GetOwnerController(), nullptr); }},
  };
  for (const Case &c : cases) {
    RecordingMainWindow &w = OpenSmall();
    Comm("Plant", "radio")->InsertDevice(CreateDeviceWithController(kModelMarloE, true, "Carried", 14), -1);
    w.RebuildTreeAndSelect(Cord());
    // The clipboard is filled here and not in the table because the definitions do not exist until
    // OpenSmall() has built this round's project. The table can hold only which one is meant.
    switch (c.clip) {
    case kPlant: w.deviceClipboard.Set(Project().GetControllerByCord(CordOf("Plant"))); break;
    case kEsp: w.deviceClipboard.Set(Project().GetControllerByCord(CordOf("Esp"))); break;
    case kRadio: w.deviceClipboard.Set(Comm("Plant", "radio")); break;
    case kRoom: w.deviceClipboard.Set(Device("Plant", "radio", 10)); break;
    case kCarried: w.deviceClipboard.Set(Device("Plant", "radio", 14)); break;
    }
    if (c.at.IsEmpty())
      SelectRoot();
    else
      Select(c.at);
    const std::string before = Texts();
    if (c.error)
      AnswerError(kPasteErrorCaption, c.error);
    w.PasteNode();
    EXPECT_EQ(harness.pending(), 0u) << c.what;
    if (c.node) {
      EXPECT_EQ(Selected(), c.node) << c.what;
      EXPECT_NE(Texts(), before) << c.what;
    } else {
      // A refused paste must not leave a half-made node behind, and the tree is compared as a
      // whole for that.
      EXPECT_EQ(Texts(), before) << c.what;
    }
    if (c.check)
      c.check(*this);
    window.reset();
    theProjectMgr.reset(CreateProjectMgr());
  }
}

// ---- Copy Multi Devices and the conversion ----

TEST_F(DeviceCommandsTest, CopyMultiDevicesReplacesTheChosenTargets) {
  struct Case {
    const char *what;
    std::vector<int> rows; ///< rows of the picker chosen
    bool copyName, asLink;
    std::function<void(DeviceCommandsTest &)> check;
  } cases[] = {
      {"a deep copy keeps the target's name and address", {1}, false, false,
       [](DeviceCommandsTest &t) {
         DeviceDef *d = t.Device("Plant", "bus", 7);
         EXPECT_STREQ(d->GetName(), "Office");
         EXPECT_EQ(d->GetModelType(), kModelMarlo6);
         EXPECT_FALSE(d->IsCopy());
         EXPECT_TRUE(d->FindBlock("Extra")) << "the source's program";
         // Setting the address and the name would mark the copy as changed. CopyMultiDevices keeps
         // the stamps from before these steps and puts them back after them, so the copy carries
         // the same stamps as its source.
         EXPECT_TRUE(d->GetStamps() == t.Device("Plant", "bus", 5)->GetStamps());
         EXPECT_NE(t.Texts().find("    Office(07)\n"), std::string::npos);
       }},
      {"Copy Name Also", {1}, true, false,
       [](DeviceCommandsTest &t) {
         EXPECT_STREQ(t.Device("Plant", "bus", 7)->GetName(), "AHU1");
         EXPECT_NE(t.Texts().find("    AHU1(07)\n"), std::string::npos) << t.Texts();
       }},
      {"as a link", {1}, false, true,
       [](DeviceCommandsTest &t) {
         DeviceDef *d = t.Device("Plant", "bus", 7);
         EXPECT_TRUE(d->IsCopy());
         EXPECT_EQ(d->GetSourceAddress(), 5);
       }},
      {"to a MarloE: converted, its controller named after the target", {2}, false, false,
       [](DeviceCommandsTest &t) {
         // TransmuteDeviceDef makes the source's program fit the model of the target: a Marlo6
         // copied onto a MarloE gives a MarloE. The copy is not simply a clone of the source.
         DeviceDef *d = t.Device("Plant", "bus", 8);
         EXPECT_EQ(d->GetModelType(), kModelMarloE);
         EXPECT_STREQ(d->GetName(), "Lobby");
         ASSERT_NE(d->GetOwnerController(), nullptr);
         // "Lobby" and not "Lobby_1": the name is made unique only after the target has left the
         // comm and the new controller's own name has been cleared, so neither counts as taken.
         EXPECT_STREQ(d->GetOwnerController()->GetName(), "Lobby");
       }},
      {"none chosen", {}, true, true,
       [](DeviceCommandsTest &t) { EXPECT_STREQ(t.Device("Plant", "bus", 7)->GetName(), "Office"); }},
  };
  for (const Case &c : cases) {
    RecordingMainWindow &w = OpenSmall();
    CommDef *bus = Comm("Plant", "bus");
    // Marks the source's program with a block that the targets lack, so that a copied program can
    // be told from one that was there before.
    Device("Plant", "bus", 5)->AddBlock(RefHolder<FncBlkDef>(new AIFncBlkDef("Extra", 3)));
    projecttree::AddDevice(*bus, kModelMarlo6, "Office", 7);
    projecttree::AddDevice(*bus, kModelMarloE, "Lobby", 8);
    projecttree::AddDevice(*bus, kModelRerov5A, "Other", 9);
    w.RebuildTreeAndSelect(CordOf("Plant", "bus", 5));
    harness.answer(kApplyMultiDialogId, [&](Form &f) {
      EXPECT_EQ(harness.text(f, kApplyMultiCaption), "Copy Device \"AHU1(05)\" to ...");
      EXPECT_EQ(harness.text(f, kApplyMultiOption), "Copy Name Also");
      auto *list = dynamic_cast<QListWidget *>(harness.widget(f, kApplyMultiList));
      ASSERT_NE(list, nullptr);
      std::vector<std::string> rows;
      for (int i = 0; i < list->count(); ++i)
        rows.push_back(list->item(i)->text().toStdString());
      // The chosen rows in the table are indexes into this list: 1 is the device at 7 and 2 the
      // one at 8. The Rerov5A at 9 is left out because it is not of a similar model, and the
      // source is not offered to itself.
      EXPECT_EQ(rows, (std::vector<std::string>{"AHU1(06)", "Office(07)", "Lobby(08)"})) << c.what;
      // The first row is chosen plainly and the others with Ctrl held, which adds them to the
      // selection instead of replacing it.
      for (size_t i = 0; i < c.rows.size(); ++i)
        harness.choose(f, kApplyMultiList, c.rows[i], i ? Qt::ControlModifier : 0);
      if (c.copyName)
        harness.press(f, kApplyMultiOption);
      if (c.asLink)
        harness.press(f, kApplyMultiAsLink);
      harness.press(f, kApplyMultiApply);
    });
    ASSERT_TRUE(harness.menu(w, kCmdCopyMultiDevices));
    EXPECT_EQ(harness.pending(), 0u) << c.what;
    // Each copy goes in at the index and address of its target, so the comm reads the same as
    // before whatever was chosen.
    EXPECT_EQ(Addresses(*bus), (std::vector<int32_t>{5, 6, 7, 8, 9})) << c.what;
    c.check(*this);
    window.reset();
    theProjectMgr.reset(CreateProjectMgr());
  }
}

// On a comm of its own: "S" at 4 with its program, "M" at 9 mirroring it,
// "M2" at 11 mirroring M, and "T" at 10, all of one model. Copy Multi
// Devices on a mirror copies the program the mirror shows onto T as a
// device of its own, and never offers the devices the mirror follows.
TEST_F(DeviceCommandsTest, CopyMultiOfAMirrorCopiesTheProgramItShowsAndNeverOntoItsSource) {
  // What is offered depends on the direction of the links. M at 9 follows S, so S is left out, but
  // M2 follows M and may be overwritten. M2 at 11 follows M and through it S, which leaves only T.
  struct Case {
    int32_t selected;
    std::vector<std::string> offered;
    const char *copyName; ///< the copy's name with Copy Name Also, or null without it
  } cases[] = {
      {9, {"T(10)", "M2(11)"}, nullptr},
      {9, {"T(10)", "M2(11)"}, "M"},
      {11, {"T(10)"}, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE("selected " + std::to_string(c.selected) + (c.copyName ? ", Copy Name Also" : ""));
    RecordingMainWindow &w = OpenSmall();
    RefHolder<CommDef> line = CreateCommDef(0, false, "line");
    Project().GetControllerByCord(CordOf("Plant"))->InsertComm(line, -1);
    DeviceDef *s = projecttree::AddDevice(*line, kModelMarlo6, "S", 4);
    s->AddBlock(RefHolder<FncBlkDef>(new AVFncBlkDef("Set")));
    line->InsertDevice(CreateDeviceDefCopy(9, *s), -1);
    Device("Plant", "line", 9)->SetName("M");
    projecttree::AddDevice(*line, kModelMarlo6, "T", 10);
    // Made from the mirror at 9 and not from S, which gives a chain of two links: 11 follows 9 and
    // 9 follows 4. This shows that the filter looks beyond the direct source.
    line->InsertDevice(CreateDeviceDefCopy(11, *Device("Plant", "line", 9)), -1);
    Device("Plant", "line", 11)->SetName("M2");
    w.RebuildTreeAndSelect(CordOf("Plant", "line", c.selected));
    harness.answer(kApplyMultiDialogId, [&](Form &f) {
      auto *list = dynamic_cast<QListWidget *>(harness.widget(f, kApplyMultiList));
      ASSERT_NE(list, nullptr);
      std::vector<std::string> rows;
      for (int i = 0; i < list->count(); ++i)
        rows.push_back(list->item(i)->text().toStdString());
      EXPECT_EQ(rows, c.offered);
      for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i] == "T(10)")
          harness.choose(f, kApplyMultiList, static_cast<int>(i));
      if (c.copyName)
        harness.press(f, kApplyMultiOption);
      harness.press(f, kApplyMultiApply);
    });
    ASSERT_TRUE(harness.menu(w, kCmdCopyMultiDevices));
    EXPECT_EQ(harness.pending(), 0u);
    EXPECT_EQ(Addresses(*line), (std::vector<int32_t>{4, 9, 10, 11}));

    // The source and its mirrors are as they were.
    s = Device("Plant", "line", 4);
    EXPECT_FALSE(s->IsCopy());
    EXPECT_STREQ(s->GetName(), "S");
    EXPECT_EQ(s->GetModelType(), kModelMarlo6);
    EXPECT_TRUE(s->FindBlock("Set"));
    // The mirrors must still name the devices they named before. Copying from a mirror reads the
    // program it shows and leaves its link alone.
    EXPECT_EQ(Device("Plant", "line", 9)->GetSourceAddress(), 4);
    EXPECT_EQ(Device("Plant", "line", 11)->GetSourceAddress(), 9);

    // T holds a program of its own: what it gains, S does not.
    DeviceDef *t = Device("Plant", "line", 10);
    EXPECT_FALSE(t->IsCopy());
    EXPECT_STREQ(t->GetName(), c.copyName ? c.copyName : "T");
    EXPECT_EQ(t->GetModelType(), kModelMarlo6);
    EXPECT_TRUE(t->FindBlock("Set"));
    // The block is added after the copy was made. If T shared its program with S instead of
    // holding its own, the block would turn up in S as well.
    t->AddBlock(RefHolder<FncBlkDef>(new AVFncBlkDef("OnlyT")));
    EXPECT_TRUE(t->FindBlock("OnlyT"));
    EXPECT_FALSE(s->FindBlock("OnlyT"));
    window.reset();
    theProjectMgr.reset(CreateProjectMgr());
  }
}

TEST_F(DeviceCommandsTest, ALinkedCopyIsNotOfferedTheDeviceItFollows) {
  RecordingMainWindow &w = OpenSmall();
  CommDef *bus = Comm("Plant", "bus");
  // Put at index 0, ahead of the devices at 5 and 6, so the target does not stand behind its
  // source on the comm.
  bus->InsertDevice(CreateDeviceDef(kModelMarlo6, "Office", 7, 0), 0);
  // The source is the linked copy at 6, which follows 5: linking 5 would
  // make 6 follow itself, so only 7 is offered.
  w.RebuildTreeAndSelect(CordOf("Plant", "bus", 6));
  harness.answer(kApplyMultiDialogId, [this](Form &f) {
    auto *list = dynamic_cast<QListWidget *>(harness.widget(f, kApplyMultiList));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count(), 1);
    EXPECT_EQ(list->item(0)->text().toStdString(), "Office(07)");
    harness.choose(f, kApplyMultiList, 0);
    harness.press(f, kApplyMultiAsLink);
    harness.press(f, kApplyMultiApply);
  });
  w.CopyMultiDevices();
  EXPECT_TRUE(Device("Plant", "bus", 7)->IsCopy()) << "the target is replaced";
  // The link names the device that was selected, 6, and not the one at 5 where the chain ends. A
  // device may follow one that is itself a linked copy.
  EXPECT_EQ(Device("Plant", "bus", 7)->GetSourceAddress(), 6);
  EXPECT_FALSE(Device("Plant", "bus", 5)->IsCopy()) << "the reference stays";
  EXPECT_STREQ(Device("Plant", "bus", 5)->GetName(), "AHU1");
}

TEST_F(DeviceCommandsTest, ConvertMakesAMarloEInTheMarlo6sPlace) {
  RecordingMainWindow &w = OpenSmall();
  EXPECT_EQ(MenuText(kCmdConvertDevice), "Convert Marlo6 to MARLOE");
  Select(projecttree::DefCordOf("Plant", "bus", 5));
  ASSERT_TRUE(MenuEnabled(kCmdConvertDevice));
  // Entries written while the node was being selected would also mention the ESP32 page, so the
  // log has to be empty when the conversion starts.
  log.clear();
  ASSERT_TRUE(harness.menu(w, kCmdConvertDevice));
  CommDef *bus = Comm("Plant", "bus");
  EXPECT_EQ(Addresses(*bus), (std::vector<int32_t>{5, 6}));
  DeviceDef *d = Device("Plant", "bus", 5);
  // ReplaceDevice keeps the index, so the device at 6 that follows address 5 finds the converted
  // one in the same place and at the same address.
  EXPECT_EQ(bus->IndexOfDevice(d), 0) << "in the source's place";
  EXPECT_EQ(d->GetModelType(), kModelMarloE);
  EXPECT_STREQ(d->GetName(), "AHU1");
  ControllerDef *owner = d->GetOwnerController();
  ASSERT_NE(owner, nullptr);
  Cord ownerCord;
  owner->GetControllerCord(ownerCord);
  EXPECT_NE(Project().GetControllerRT(ownerCord), nullptr);
  EXPECT_EQ(GetNodeDisplay(w.treeModel->GetDefCord(w.currentPath)).text, "AHU1(05)");
  // The pages were cleared, then the ESP32 node page shows the owner.
  EXPECT_NE(std::find(log.begin(), log.end(), "esp setdefcord -"), log.end());
  // The page is given its Cord before ShowPage places it, so the placing must be the last entry.
  // The other order would show the page for a moment without its controller.
  EXPECT_EQ(log.back().rfind("esp place", 0), 0u) << log.back();
  EXPECT_NE(std::find(log.begin(), log.end(), "esp setdefcord " + mainwindow::CordText(ownerCord)), log.end());
  // Another model converts nothing.
  Select(projecttree::DefCordOf("Plant", "radio", 10));
  // Called directly and not through the menu, so that ConvertToMarloE's own check of the model is
  // what refuses the device.
  w.ConvertToMarloE();
  EXPECT_EQ(Device("Plant", "radio", 10)->GetModelType(), kModelRerov5A);
}

/// Where a link of the program ends: the type and channel of the block it
/// names, with the Marlo6's on-board inputs as the MarloE's.
std::string ConvertedEnd(DeviceDef &device, const char *name, bool mapOnBoard) {
  const RefHolder<FncBlkDef> block = device.FindBlock(name);
  if (!block)
    return "none";
  const auto *io = dynamic_cast<const IOFncBlkDef *>(block.get());
  // A block that is not an input or output has no channel and counts as 0. Two such blocks are
  // then told apart by their type alone.
  int32_t channel = io ? io->Channel : 0;
  if (mapOnBoard)
    channel = channel == -3 ? -20 : channel == -2 ? -19 : channel == -1 ? -31 : channel;
  return std::to_string(block->GetType()) + "@" + std::to_string(channel);
}

/// Every link and formula name of the device's program, as pairs of the
/// linking block's name and the name it uses, sorted.
std::vector<std::pair<std::string, std::string>> ProgramLinks(DeviceDef &device) {
  std::vector<std::pair<std::string, std::string>> links;
  for (int32_t i = 0; RefHolder<FncBlkDef> block = device.GetBlock(i); ++i)
    for (const RefHolder<InputLink> &link : block->GetInputLinks())
      links.emplace_back(block->GetName(), link->SourceName);
  // Sorted because the conversion may put the blocks in another order. Only which block uses which
  // name is to be compared.
  std::sort(links.begin(), links.end());
  return links;
}

// A Marlo6 whose block names are also names of the MarloE's built-in blocks
// (or cross its on-board inputs' renames) converts into a program whose
// names are unique and whose links and formulas reach the blocks they
// reached before.
TEST_F(DeviceCommandsTest, ConvertKeepsTheProgramsNamesApartFromTheMarloEsOwnBlocks) {
  // Each program is built on the Marlo6 at address 5 before the conversion, and each contains at
  // least one link, since a program without links would make the comparisons below empty.
  struct Case {
    const char *what;
    std::function<void(DeviceDef &)> program;
  } cases[] = {
      {"an input named Hum and a formula on it",
       [](DeviceDef &d) {
         d.AddBlock(RefHolder<FncBlkDef>(new AIFncBlkDef("Hum", 6)));
         auto *fx = new FXFncBlkDef("Twice");
         fx->SetFormula("Hum * 2");
         d.AddBlock(RefHolder<FncBlkDef>(fx));
         auto *ao = new AOFncBlkDef("Out", 1);
         ao->Source = "hum";
         d.AddBlock(RefHolder<FncBlkDef>(ao));
       }},
      {"the on-board inputs named PCL and Tint, crosswise",
       [](DeviceDef &d) {
         // A third name is used for the exchange, so that at no step two blocks have the same name
         // and FindBlock cannot pick the wrong one.
         d.FindBlock("Tint")->Name = "Swap";
         d.FindBlock("PCL")->Name = "Tint";
         d.FindBlock("Swap")->Name = "PCL";
         auto *fx = new FXFncBlkDef("Both");
         fx->SetFormula("PCL + Tint");
         d.AddBlock(RefHolder<FncBlkDef>(fx));
       }},
      {"the room sensor named Hum",
       [](DeviceDef &d) {
         d.FindBlock("Tint")->Name = "Hum";
         auto *fx = new FXFncBlkDef("Half");
         fx->SetFormula("Hum / 2");
         d.AddBlock(RefHolder<FncBlkDef>(fx));
       }},
      {"a value named as the SYS block, whose own is renamed",
       [](DeviceDef &d) {
         // Renaming this block frees its name for the new value, so the formula's "ADD" is meant
         // for the value and no longer for the block that had the name first.
         d.FindBlock("ADD")->Name = "Sys";
         d.AddBlock(RefHolder<FncBlkDef>(new AVFncBlkDef("add")));
         auto *fx = new FXFncBlkDef("Sum");
         fx->SetFormula("ADD + 1");
         d.AddBlock(RefHolder<FncBlkDef>(fx));
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    RecordingMainWindow &w = OpenSmall();
    DeviceDef *source = Device("Plant", "bus", 5);
    c.program(*source);
    // Links and ends have to be read now: the conversion puts another device in this one's place,
    // and source must not be used after it.
    std::vector<std::pair<std::string, std::string>> links = ProgramLinks(*source);
    ASSERT_FALSE(links.empty());
    std::vector<std::string> ends;
    for (const auto &[from, name] : links)
      ends.push_back(ConvertedEnd(*source, name.c_str(), true));

    Select(projecttree::DefCordOf("Plant", "bus", 5));
    ASSERT_TRUE(harness.menu(w, kCmdConvertDevice));
    DeviceDef *converted = Device("Plant", "bus", 5);
    ASSERT_EQ(converted->GetModelType(), kModelMarloE);

    std::set<std::string> names;
    for (int32_t i = 0; RefHolder<FncBlkDef> block = converted->GetBlock(i); ++i) {
      // Names are compared in lower case, so "Hum" and "hum" count as one name. The cast to
      // unsigned char is needed because tolower is undefined for a negative char.
      std::string lower = block->GetName();
      for (char &ch : lower)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      EXPECT_TRUE(names.insert(lower).second) << "two blocks named " << block->GetName();
    }
    // The names used by the program must be unchanged. Where one of them collides with a block of
    // the MarloE, it is the built-in block that has to give way.
    EXPECT_EQ(ProgramLinks(*converted), links);
    for (size_t i = 0; i < links.size(); ++i)
      EXPECT_EQ(ConvertedEnd(*converted, links[i].second.c_str(), false), ends[i])
          << links[i].first << " > " << links[i].second;
    // The MarloE's own inputs are all still there, each under one name.
    for (int32_t channel : {-20, -31, -19, -112}) {
      int found = 0;
      for (int32_t i = 0; RefHolder<FncBlkDef> block = converted->GetBlock(i); ++i)
        if (const auto *io = dynamic_cast<const IOFncBlkDef *>(block.get()); io && io->Channel == channel)
          ++found;
      // Exactly one, since both faults are possible: an input missing because a program block took
      // its place, or one there twice because the Marlo6's input was added beside the built-in
      // one.
      EXPECT_EQ(found, 1) << channel;
    }
    window.reset();
    theProjectMgr.reset(CreateProjectMgr());
  }
}

// Three Marlo6 devices all named "IO", as Add Device(s) names them: the
// first two converted, then the third copied onto both. Each device carries
// a controller of its own name, with a run time of its own, whose Cord
// reaches that device and its program and no other.
TEST_F(DeviceCommandsTest, DevicesOfOneNameConvertedAndCopiedCarryControllersApart) {
  RecordingMainWindow &w = OpenSmall();
  RefHolder<CommDef> line = CreateCommDef(0, false, "line");
  Project().GetControllerByCord(CordOf("Plant"))->InsertComm(line, -1);
  const char *const programs[] = {"ProgA", "ProgB", "ProgC"};
  for (int32_t a = 1; a <= 3; ++a)
    projecttree::AddDevice(*line, kModelMarlo6, "IO", a)
        ->AddBlock(RefHolder<FncBlkDef>(new AVFncBlkDef(programs[a - 1])));
  w.RebuildTreeAndSelect(Cord());
  Tree()->tree()->expandAll();

  // The devices at 1 and 2 carry controllers apart, each with the program given.
  const auto expectApart = [this](const char *step, const std::vector<std::string> &program) {
    // Sets are used so that a controller or a run time shared by both devices shows up as a
    // missing entry.
    std::set<std::string> names;
    std::set<ControllerRT *> runTimesSeen;
    for (int32_t a : {1, 2}) {
      SCOPED_TRACE(std::string(step) + ", the device at " + std::to_string(a));
      DeviceDef *d = Device("Plant", "line", a);
      ASSERT_NE(d, nullptr);
      EXPECT_STREQ(d->GetName(), "IO") << "the device keeps its name";
      ControllerDef *owner = d->GetOwnerController();
      ASSERT_NE(owner, nullptr);
      Cord ownerCord;
      owner->GetControllerCord(ownerCord);
      ControllerDef *found = Project().GetControllerByCord(ownerCord);
      // The Cord goes by name. If both controllers were named "IO", the lookup would give the same
      // one for both devices, and this comparison would fail for one of them.
      ASSERT_EQ(found, owner) << owner->GetName();
      ASSERT_NE(found->GetInternalDevice(), nullptr);
      EXPECT_EQ(found->GetInternalDevice()->GetAddress(), a);
      EXPECT_TRUE(found->GetInternalDevice()->FindBlock(program[static_cast<size_t>(a - 1)].c_str()));
      ControllerRT *runTime = Project().GetControllerRT(ownerCord);
      EXPECT_NE(runTime, nullptr);
      names.insert(owner->GetName());
      runTimesSeen.insert(runTime);
    }
    // Both devices stay "IO", but the conversion makes the controller's name unique in the
    // project: the first gets "IO" and the second "IO_1". The copy later starts from the names of
    // the targets' controllers, so the same two names are expected again.
    EXPECT_EQ(names, (std::set<std::string>{"IO", "IO_1"}));
    EXPECT_EQ(runTimesSeen.size(), 2u);
  };

  for (int32_t a : {1, 2}) {
    Select(projecttree::DefCordOf("Plant", "line", a));
    ASSERT_TRUE(harness.menu(w, kCmdConvertDevice)) << a;
  }
  expectApart("converted", {"ProgA", "ProgB"});

  const int madeBefore = runTimes.made;
  Select(projecttree::DefCordOf("Plant", "line", 3));
  harness.answer(kApplyMultiDialogId, [this](Form &f) {
    auto *list = dynamic_cast<QListWidget *>(harness.widget(f, kApplyMultiList));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->item(0)->text().toStdString(), "IO(01)");
    EXPECT_EQ(list->item(1)->text().toStdString(), "IO(02)");
    harness.choose(f, kApplyMultiList, 0);
    harness.choose(f, kApplyMultiList, 1, Qt::ControlModifier);
    harness.press(f, kApplyMultiApply);
  });
  ASSERT_TRUE(harness.menu(w, kCmdCopyMultiDevices));
  EXPECT_EQ(harness.pending(), 0u);
  expectApart("copied", {"ProgC", "ProgC"});
  // Counted as a difference because the two conversions have already made run times. Exactly two
  // new ones means that neither copy went on using the run time of the controller it replaced.
  EXPECT_EQ(runTimes.made - madeBefore, 2) << "each copy's controller gets a run time of its own";
  EXPECT_EQ(Device("Plant", "line", 3)->GetOwnerController(), nullptr) << "the source stays as it was";
}

// A controller whose name fills a Cord (47 characters) pasted at the top:
// the copy's name fits a Cord too, so its Cord, the tree walk and its run
// time reach the copy, not the original.
TEST_F(DeviceCommandsTest, AControllerPastedBesideALongNamedOneIsReachedByItsCord) {
  RecordingMainWindow &w = OpenSmall();
  const std::string longName = "Heizzentrale" + std::string(35, 'X');
  ASSERT_EQ(longName.size(), 47u);
  ControllerDef *original = projecttree::AddPlant(Project(), longName.c_str());
  w.RebuildTreeAndSelect(Cord());
  w.deviceClipboard.Set(original);
  SelectRoot();
  w.PasteNode();
  ASSERT_EQ(Project().ControllerCount(), 4);
  ControllerDef *copy = Project().GetController(3);
  ASSERT_NE(copy, original);
  const std::string copyName = copy->GetName();
  // The name is shortened to make room for the number: 45 characters and "_1" are again 47.
  // Appending without cutting would give 49, and a Cord cut back to 47 would name the original.
  EXPECT_EQ(copyName, longName.substr(0, 45) + "_1");
  EXPECT_EQ(Selected(), copyName);
  Cord copyCord, originalCord;
  copy->GetControllerCord(copyCord);
  original->GetControllerCord(originalCord);
  EXPECT_EQ(Project().GetControllerByCord(copyCord), copy);
  EXPECT_EQ(Project().GetControllerByCord(originalCord), original);
  EXPECT_EQ(Project().GetDeviceByCord(CordOf(copyName.c_str(), "bus", 5)), copy->FindComm("bus")->FindDevice(5));
  EXPECT_NE(Project().GetControllerRT(copyCord), nullptr);
  EXPECT_NE(Project().GetControllerRT(copyCord), Project().GetControllerRT(originalCord));
  std::vector<ControllerDef *> walked;
  // The limit of 10 ends a walk that runs in circles. If two controllers shared a Cord, the next
  // sibling after the second would be looked up from the first and the loop would not end by
  // itself.
  for (Cord c = Project().GetFirstChildCord(Cord()); !c.IsEmpty() && walked.size() < 10;
       c = Project().GetNextSiblingCord(c))
    walked.push_back(Project().GetControllerByCord(c));
  ASSERT_EQ(walked.size(), 4u);
  EXPECT_EQ(walked[3], copy);
}

} // namespace devcmdstest

namespace devcmdstest {

TEST_F(DeviceCommandsTest, TheOwnDeviceOfAModelControllerBringsItsOwnerAndPastesAsIt) {
  RecordingMainWindow &w = OpenSmall();
  ControllerDef *esp = Project().GetControllerByCord(CordOf("Esp"));
  DeviceDef *own = esp->GetInternalDevice();
  ASSERT_NE(own, nullptr);
  ASSERT_EQ(own->GetOwnerController(), esp);
  // The own device of a controller is hidden in the tree, so no click can select it for Copy. It
  // is put on the clipboard directly.
  w.deviceClipboard.Set(own);
  ASSERT_EQ(w.deviceClipboard.Kind(), kDefDevice);
  ASSERT_TRUE(w.deviceClipboard.HasOwner());
  EXPECT_STREQ(w.deviceClipboard.Owner()->GetName(), "Esp");
  // On the top level it comes back as a model controller of its own, twice.
  for (const char *name : {"Esp_1", "Esp_2"}) {
    // Has to be repeated in each round, as the paste selects the controller it made. With that
    // selected, a device from the clipboard would be refused, since it needs a comm or the top
    // level.
    SelectRoot();
    w.PasteNode();
    EXPECT_EQ(Selected(), name);
    ControllerDef *copy = Project().GetControllerByCord(CordOf(name));
    ASSERT_NE(copy, nullptr) << name;
    EXPECT_EQ(copy->CommCount(), 2) << name;
    EXPECT_EQ(copy->GetInternalDevice()->GetFlag(), 1) << name;
    EXPECT_STREQ(copy->GetInternalDevice()->GetName(), name);
  }
}

} // namespace devcmdstest
