// The main window's export, import and print commands of the Device menu:
// the node each acts on, the names and folders its file dialog offers, the
// files written (checked against xxd, cmp, Python and pdfinfo), what a
// failure shows, and what an import does to the project.
#include "shell/MainWindowFixtures_test.h"

#include "base/FilePath.h"
#include "base/TestPeer.h"
#include "base/ErrorHandler.h"
#include "blocks/DIFncBlkDef.h"
#include "blocks/FncBlkDef.h"
#include "compiler/CompileDeviceProgram.h"
#include "compiler/qnProgParent.h"
#include "forms/CommonDialogs.h"
#include "forms/DrawContext.h"
#include "forms/PopupMenu.h"
#include "project/BlockTableCSV.h"
#include "project/CommDef.h"
#include "project/ControllerDef.h"
#include "project/ControllerRT.h"
#include "project/ControllerRTDummy.h"
#include "project/ControllerRTFactory.h"
#include "project/DeviceDef.h"
#include "project/DeviceModels.h"
#include "project/ProjectMgr.h"
#include "project/RunTimeFixtures_test.h"
#include "shell/DeviceExportFiles.h"
#include "shell/ProgramPrint.h"

#include <QApplication>
#include <QCursor>
#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPageLayout>
#include <QPageSize>
#include <QPrintDialog>
#include <QPrinter>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

namespace {

using mainwindow::Log;
using projecttree::DefCordOf;

// Reads in binary mode, so CR LF pairs arrive as written and can be compared byte by byte. A file
// that cannot be opened gives an empty string, not an error, so callers that need the file to
// exist must check for that themselves.
std::string ExpCmdFileBytes(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

/// The device names (the third column) of a block table's rows.
std::set<std::string> ExpCsvDevices(const std::string &path) {
  // The set holds names, whatever the variable is called, and repeats collapse: a table with many
  // rows for one device gives one entry.
  std::set<std::string> addresses;
  std::istringstream in(ExpCmdFileBytes(path));
  std::string line;
  std::getline(in, line); // the header
  while (std::getline(in, line)) {
    size_t at = 0;
    // Each step jumps over one separator of three characters, quote comma quote, and lands behind
    // the opening quote of the next field. In a row starting "Plant","bus","AHU1" the position
    // goes from 0 to 9 to 15, and the text from 15 to the next quote is AHU1. A row with fewer
    // than two separators is left out.
    for (int field = 0; field < 2 && at != std::string::npos; ++field)
      at = line.find("\",\"", at) == std::string::npos ? std::string::npos : line.find("\",\"", at) + 3;
    if (at != std::string::npos)
      addresses.insert(line.substr(at, line.find('"', at) - at));
  }
  return addresses;
}

/// A print target that writes down its calls and draws on an image of the
/// printable size; StartDocument fails with a text when one is set.
class ExpRecordingPrintTarget : public ProgramPrintTarget {
public:
  // The log is held by reference and must outlive the target, which is handed to the print command
  // as a unique_ptr. The size is just reported through PrintableSize; the image drawn on stays 64
  // by 64 pixels, so the layout can be checked for large pages without an image of that size.
  ExpRecordingPrintTarget(Log &log, QSize size, std::string failure = "")
      : log_(log), size_(size), failure_(std::move(failure)), image_(64, 64, QImage::Format_RGB32) {}
  bool StartDocument(const char *name, std::string &error) override {
    log_.push_back(std::string("StartDocument ") + name);
    // The one string serves both results: an empty failure clears the error and returns true, a
    // set one becomes the error text and returns false.
    error = failure_;
    return failure_.empty();
  }
  QSize PrintableSize() override { return size_; }
  DrawContext &StartPage() override {
    log_.push_back("StartPage");
    // The context is kept by the target because the caller gets a reference to it. That reference
    // holds until EndDocument or the next StartPage replaces the object.
    context_ = std::make_unique<DrawContext>(&image_);
    return *context_;
  }
  void EndPage() override { log_.push_back("EndPage"); }
  bool EndDocument(std::string &) override {
    context_.reset();
    log_.push_back("EndDocument");
    return true;
  }

private:
  Log &log_;
  QSize size_;
  std::string failure_;
  QImage image_;
  // Declared after image_, so it is destroyed before the image it draws on, also when the document
  // was never ended.
  std::unique_ptr<DrawContext> context_;
};

class ExportCommandsTest : public mainwindow::MainWindowFixture {
protected:
  ExportCommandsTest() {
    // Replaces opening a file on the desktop by a note in opened, so tests can check what would
    // have been shown to the user. Returning true reports the opening as done.
    SetDesktopOpener([this](const std::string &path) {
      opened.push_back(path);
      return true;
    });
  }
  // The hooks are global and their lambdas point into this fixture or into locals of a test. They
  // are put back here, while the members still exist, so that neither a late call nor the next
  // test reaches a dead object.
  ~ExportCommandsTest() override {
    SetDesktopOpener(nullptr);
    TheProgramPrinting() = ProgramPrinting();
  }

  /// The window over the small project, the device "AHU1" (bus, 5) given a
  /// password.
  void OpenSmall() {
    Open();
    FillSmallProject();
    Device("Plant", "bus", 5)->SetPassword("pw12");
  }
  DeviceDef *Device(const char *controller, const char *comm, int32_t address) {
    // Looks the device up in the project at each call. An import that changes something replaces
    // the whole controller, so a pointer taken before it must not be used afterwards; tests call
    // this again instead.
    return theProjectMgr->GetDeviceByCord(projecttree::CordOf(controller, comm, address));
  }
  void Select(const DefCord &node) { window->tree->select(window->treeModel->FindPath(node)); }
  /// Chooses path in the next file dialog; shown gets the name it offered
  /// and folder the folder it started in.
  void ChooseExport(const std::string &path, std::string *shown = nullptr, std::string *folder = nullptr,
                    const std::string &removeAfter = "") {
    // The answer is queued here and runs when the next dialog opens, so this comes before the
    // Action that opens it, and several answers are queued in the order their dialogs appear. The
    // strings behind shown and folder must live until that Action has returned. Inside this method
    // folder is the parameter, not the fixture's temporary folder.
    harness.answerdialog([path, shown, folder, removeAfter](QDialog &d) {
      auto *files = dynamic_cast<QFileDialog *>(&d);
      ASSERT_TRUE(files);
      if (shown)
        *shown = d.findChild<QLineEdit *>("fileNameEdit")->text().toStdString();
      // Read before the choice is made, which would change the dialog. The slash is added because
      // Qt gives the path without one, while the window's remembered folders end with it.
      if (folder)
        *folder = files->directory().absolutePath().toStdString() + "/";
      EXPECT_TRUE(FormHarness::choosefiles(d, {path})) << path;
      // A folder that goes after the choice: the file can no longer be made.
      if (!removeAfter.empty())
        std::filesystem::remove_all(removeAfter);
    });
  }
  void CancelExport() {
    harness.answerdialog([](QDialog &d) { d.reject(); });
  }
  /// Answers the next message box, checking caption and that the text holds part.
  void ExpectMessage(const std::string &caption, const std::string &part) {
    // The caption must match exactly, but part may sit at any position in the text. An empty part
    // is found in every string, so passing "" checks the caption and leaves the wording open.
    harness.answerdialog([caption, part](QDialog &d) {
      auto *box = dynamic_cast<QMessageBox *>(&d);
      ASSERT_TRUE(box);
      EXPECT_EQ(box->windowTitle().toStdString(), caption);
      EXPECT_NE(box->text().toStdString().find(part), std::string::npos) << box->text().toStdString();
      box->accept();
    });
  }
  // This box is one of the program's own forms and is answered by its dialog id, unlike the
  // QMessageBox that ExpectMessage handles. A test has to use the one that fits the command: the
  // text and table exports and the import report here, while program export, field utility and
  // printing use the message box.
  void ExpectErrorBox(const std::string &caption, const std::string &part) {
    harness.answer(kErrorDialogId, [this, caption, part](Form &f) {
      EXPECT_EQ(f.intl()->window()->windowTitle().toStdString(), caption);
      EXPECT_NE(harness.text(f, kPromptMessage).find(part), std::string::npos) << harness.text(f, kPromptMessage);
      harness.press(f, kPromptAffirm);
    });
  }

  TempFolder folder;
  Log opened;
};

// ---- block list and Modbus addresses ----

TEST_F(ExportCommandsTest, TextExportsWriteTheSelectedOrTheControllersOwnDevice) {
  OpenSmall();
  // The cases run in order on one project. The third saves it as plant.prj, which puts "plant" in
  // front of the block list name: "plant" + "Room" + "_BLOCKS.txt" gives plantRoom_BLOCKS.txt. It
  // stays saved for the later cases, whose Modbus names are made of comm, device and address and
  // show no project name. The chosen names cover the suffix rule: "out" becomes out.txt, while
  // out.dat and mb2.TXT keep what was typed.
  struct Case {
    int32_t command;
    DefCord node;
    const char *savedAs; ///< the project file, or null for a project never saved
    const char *offered;
    const char *chosen;
    const char *written;
    std::string QNMainFormImpl::*folder;
    const char *comm;
    int32_t address;
  } cases[] = {
      {kCmdExportBlockList, DefCordOf("Plant", "bus", 5), nullptr, "AHU1_BLOCKS.txt", "out", "out.txt",
       &QNMainFormImpl::blockListFolder, "bus", 5},
      {kCmdExportBlockList, DefCordOf("Plant"), nullptr, "AHU1_BLOCKS.txt", "out.dat", "out.dat",
       &QNMainFormImpl::blockListFolder, "bus", 5},
      {kCmdExportBlockList, DefCordOf("Plant", "radio", 10), "plant.prj", "plantRoom_BLOCKS.txt", "room",
       "room.txt", &QNMainFormImpl::blockListFolder, "radio", 10},
      {kCmdExportModbus, DefCordOf("Plant", "radio", 10), nullptr, "radio_Room_10_Modbus.txt", "mb", "mb.txt",
       &QNMainFormImpl::exportFolder, "radio", 10},
      {kCmdExportModbus, DefCordOf("Plant"), nullptr, "bus_AHU1_5_Modbus.txt", "mb2.TXT", "mb2.TXT",
       &QNMainFormImpl::exportFolder, "bus", 5},
  };
  int n = 0;
  for (const Case &c : cases) {
    // A folder of its own for each case makes the remembered folder change every time. The second
    // case must start in c0/, where the first one wrote, and leave c1/ behind.
    const std::string where = folder / ("c" + std::to_string(n++) + "/");
    std::filesystem::create_directories(where);
    if (c.savedAs)
      ASSERT_TRUE(theProjectMgr->SaveAs((where + c.savedAs).c_str(), nullptr));
    Select(c.node);
    opened.clear();
    // Taken before the command, which overwrites the folder on success. The member pointer picks
    // the right one: block lists and Modbus lists remember their folders separately.
    const std::string before = (*window).*c.folder;
    std::string shown, started;
    ChooseExport(where + c.chosen, &shown, &started);
    EXPECT_TRUE(window->Action(c.command));
    EXPECT_EQ(shown, c.offered) << c.offered;
    EXPECT_EQ(started, before) << c.offered;
    DeviceDef *device = Device("Plant", c.comm, c.address);
    CommDef *comm = theProjectMgr->GetCommByCord(projecttree::CordOf("Plant", c.comm));
    // The expected text comes from the functions that build these exports, so this test proves
    // which device and comm were used and that the bytes reach the file unchanged. It does not
    // check the wording of the lists.
    const std::string expected = c.command == kCmdExportBlockList ? BlockListText(*device, *comm)
                                                                   : ModbusAddressText(*device, *comm);
    EXPECT_EQ(ExpCmdFileBytes(where + c.written), expected) << c.offered;
    EXPECT_EQ(opened, Log({where + c.written})) << c.offered;
    EXPECT_EQ((*window).*c.folder, where) << c.offered;
  }
}

TEST_F(ExportCommandsTest, DefaultNamesCannotLeadIntoAnotherFolder) {
  OpenSmall();
  // The name holds both kinds of separator. The offered name must contain neither, and the
  // backslash between "up" and "AHU1" has to come out as an underscore, which the search for
  // up_AHU1 checks.
  Device("Plant", "bus", 5)->SetName("../up\\AHU1");
  Select(DefCordOf("Plant", "bus", 5));
  for (int32_t command : {kCmdExportBlockList, kCmdExportModbus, kCmdExportProgram}) {
    std::string shown;
    harness.answerdialog([&shown](QDialog &d) {
      shown = d.findChild<QLineEdit *>("fileNameEdit")->text().toStdString();
      // The dialog is cancelled once its name has been read, so no file is written. The command
      // still returns true, and nothing may be opened.
      d.reject();
    });
    EXPECT_TRUE(window->Action(command));
    EXPECT_EQ(shown.find('/'), std::string::npos) << shown;
    EXPECT_EQ(shown.find('\\'), std::string::npos) << shown;
    EXPECT_NE(shown.find("up_AHU1"), std::string::npos) << shown;
  }
  EXPECT_EQ(opened, Log{});
}

TEST_F(ExportCommandsTest, OtherLevelsAndMissingDevicesDoNothing) {
  OpenSmall();
  const int32_t commands[] = {kCmdExportBlockList, kCmdExportModbus, kCmdPrintProgram, kCmdExportProgram};
  bool printerAsked = false;
  // Returning no target is what a cancelled chooser does, so a print command that wrongly got this
  // far would end quietly. The flag is what makes such a call visible.
  TheProgramPrinting().choosePrinter = [&](Form &) {
    printerAsked = true;
    return std::unique_ptr<ProgramPrintTarget>();
  };
  const DefCord nodes[] = {DefCordOf("Plant", "bus"), MakePageDefCord("Lobby"), LevelDefCord(kDefCordPagesFolder)};
  for (const DefCord &node : nodes) {
    Select(node);
    for (int32_t command : commands)
      EXPECT_TRUE(window->Action(command)) << command; // no dialog: the harness would record it
  }
  // An empty path clears the selection, so the commands run with no node at all.
  window->tree->select(TreePath());
  for (int32_t command : commands)
    EXPECT_TRUE(window->Action(command)) << command;
  // A node whose device the project no longer has.
  Select(DefCordOf("Plant", "radio", 10));
  // The device is deleted from the project behind the window's back and the tree is not rebuilt.
  // The selection therefore still names (radio, 10), and the commands must cope with a lookup that
  // finds no device. The result tells which kind of thing was deleted.
  ASSERT_EQ(theProjectMgr->DeleteByCord(projecttree::CordOf("Plant", "radio", 10)), kDefDevice);
  for (int32_t command : commands)
    EXPECT_TRUE(window->Action(command)) << command;
  EXPECT_FALSE(printerAsked);
  EXPECT_EQ(opened, Log{});
}

TEST_F(ExportCommandsTest, AFileThatCannotBeCreatedIsReportedAndNotOpened) {
  OpenSmall();
  Select(DefCordOf("Plant", "bus", 5));
  std::filesystem::create_directories(folder / "gone");
  struct Case {
    int32_t command;
    std::string QNMainFormImpl::*folder;
  } cases[] = {{kCmdExportBlockList, &QNMainFormImpl::blockListFolder},
               {kCmdExportModbus, &QNMainFormImpl::exportFolder},
               {kCmdExportDeviceBlocks, &QNMainFormImpl::exportFolder}};
  for (const Case &c : cases) {
    // Made again on every pass, because the queued answer removes the folder after choosing the
    // file in it.
    std::filesystem::create_directories(folder / "gone");
    const std::string before = (*window).*c.folder;
    ChooseExport(folder / "gone/out.txt", nullptr, nullptr, folder / "gone");
    // The block list and Modbus errors must name the file. For the table export the empty part
    // accepts whatever text the box shows.
    ExpectErrorBox("Export Error", c.command == kCmdExportDeviceBlocks ? "" : folder / "gone/out.txt");
    EXPECT_TRUE(window->Action(c.command));
    EXPECT_FALSE(std::filesystem::exists(folder / "gone/out.txt"));
    // The folder is remembered after a successful write and not on the choice alone, so a failed
    // export leaves the next dialog starting where it did before.
    EXPECT_EQ((*window).*c.folder, before) << c.command;
  }
  EXPECT_EQ(opened, Log{});
}

// ---- block-table CSV ----

TEST_F(ExportCommandsTest, DeviceBlocksExportTheScopeOfTheSelectedLevel) {
  OpenSmall();
  ControllerDef *plant = theProjectMgr->GetControllerByCord(projecttree::CordOf("Plant"));
  CommDef *radio = plant->GetComm(plant->FindCommIndex("radio"));
  // An ESP32 device on a comm stands for its own controller.
  radio->InsertDevice(CreateDeviceWithController(kModelMarloE, true, "Kel", 40), -1);
  // The device was inserted straight into the project, so the tree needs rebuilding before Select
  // can find its node.
  window->RebuildTreeAndSelect(Cord());
  ControllerDef *kel = Device("Plant", "radio", 40)->GetOwnerController();
  ASSERT_TRUE(kel);
  // The last two members are indexes, not addresses, and -1 stands for no restriction: -1, -1 is
  // the whole controller and a comm index with -1 is the whole comm. The device at 40 is found
  // under radio in the tree, but its table is that of its own controller, where it is device 0 on
  // comm 0.
  struct Case {
    DefCord node;
    const char *offered;
    ControllerDef *controller;
    int32_t comm;
    int32_t device;
  } cases[] = {
      {DefCordOf("Plant"), "Plant_BlockExport.csv", plant, -1, -1},
      {DefCordOf("Plant", "radio"), "Plant_radio_BlockExport.csv", plant, plant->FindCommIndex("radio"), -1},
      {DefCordOf("Plant", "radio", 10), "Plant_radio_Room(10)_BlockExport.csv", plant, plant->FindCommIndex("radio"),
       radio->FindDeviceIndex(10)},
      {DefCordOf("Plant", "radio", 40), "Esp_Kel(40)_BlockExport.csv", kel, 0, 0},
      // A MarloE without a controller of its own is exported as any device.
      {DefCordOf("Plant", "radio", 12), "Esp_Node(12)_BlockExport.csv", plant, plant->FindCommIndex("radio"),
       radio->FindDeviceIndex(12)},
      {DefCordOf("Esp"), "Esp_BlockExport.csv",
       theProjectMgr->GetControllerByCord(projecttree::CordOf("Esp")), -1, -1},
  };
  int n = 0;
  for (const Case &c : cases) {
    Select(c.node);
    // Makes sure the selection really landed on the node. Otherwise a case could export a
    // neighbouring level and fail much later with a puzzling difference.
    ASSERT_EQ(std::string(window->SelectedDefCord().GetCord().ToText()), c.node.GetCord().ToText());
    const std::string chosen = folder / ("t" + std::to_string(n++));
    std::string shown;
    opened.clear();
    ChooseExport(chosen, &shown);
    EXPECT_TRUE(window->Action(kCmdExportDeviceBlocks));
    EXPECT_EQ(shown, c.offered);
    std::string error;
    // The reference table is written by calling the exporter directly with the expected scope. The
    // comparison thus tests how the window turns a node into controller, comm and device, and the
    // check on device names below tests the scope without relying on the exporter's own idea of
    // it.
    ASSERT_TRUE(ExportBlockTable((folder / "expected.csv").c_str(), c.controller, c.comm, c.device, error)) << error;
    EXPECT_EQ(ExpCmdFileBytes(chosen + ".csv"), ExpCmdFileBytes(folder / "expected.csv")) << c.offered;
    if (c.node.GetLevel() == kDefCordDevice) // the selected device's rows, and no other device's
      EXPECT_EQ(ExpCsvDevices(chosen + ".csv"),
                std::set<std::string>({theProjectMgr->GetDeviceByCord(c.node.GetCord())->GetName()}))
          << c.offered;
    EXPECT_EQ(opened, Log({chosen + ".csv"}));
    EXPECT_EQ(window->exportFolder, folder.Path());
  }
  // Page nodes and nothing selected do nothing.
  Select(MakePageDefCord("Lobby"));
  EXPECT_TRUE(window->Action(kCmdExportDeviceBlocks));
  EXPECT_TRUE(window->Action(kCmdImportDevice));
}

/// Network controllers get a stand-in run time while it lives.
struct ExpStandInRunTimes {
  // Must be in place before the project gets its run times, so tests create it as their first
  // local. It needs a name: an unnamed temporary would end with its statement and take the
  // factories away again.
  ExpStandInRunTimes() {
    ControllerRTFactories factories;
    factories.ControllerRTRemoteDirectFactory = [](const char *, int32_t, const char *) {
      return CreateControllerRTDummy();
    };
    factories.ControllerRTESPFactory = [](const char *, int32_t, const char *, bool) {
      return CreateControllerRTDummy();
    };
    SetControllerRTFactories(factories);
  }
  // Puts back a default set of factories, not the set that was there before, so these objects must
  // not be nested.
  ~ExpStandInRunTimes() { SetControllerRTFactories(ControllerRTFactories()); }
  // A copy would reset the factories when it is destroyed, while the first object still counts on
  // them.
  ExpStandInRunTimes(const ExpStandInRunTimes &) = delete;
  ExpStandInRunTimes &operator=(const ExpStandInRunTimes &) = delete;
};

class ImportDeviceTest : public ExportCommandsTest {
protected:
  /// The small project with AHU1 (bus, 5) selected; the name of its first block.
  std::string OpenAtDevice() {
    OpenSmall();
    Select(DefCordOf("Plant", "bus", 5));
    // Returned as a string of its own, since the import replaces the controller together with the
    // block that held the name.
    return Device("Plant", "bus", 5)->GetBlock(0)->GetName();
  }
  std::string WriteCsv(const std::string &body) {
    const std::string path = folder / "in.csv";
    // The header has a single value column, DESCRIPTION, so a row can change nothing else. The
    // temporary stream is closed at the end of the statement, which means the file is complete
    // before its path is returned. The file is rewritten on each call, and body has to bring its
    // own line ends.
    std::ofstream(path, std::ios::binary) << "CONTROLLER_NAME,COMM_NAME,DEVICE_ADDRESS,BLOCK_NAME,DESCRIPTION\r\n"
                                          << body;
    return path;
  }
  // Compares the whole summary text, so the number of blocks must be exact. In these tests button
  // 1112 goes ahead with the import and 5 cancels it.
  void AnswerSummary(const std::string &text, int32_t button) {
    harness.answer(kOkCancelDialogId, [this, text, button](Form &f) {
      EXPECT_EQ(f.intl()->window()->windowTitle().toStdString(), "Import Summary");
      EXPECT_EQ(harness.text(f, kPromptMessage), text);
      harness.press(f, button);
    });
  }
};

TEST_F(ImportDeviceTest, OkReplacesTheControllerInPlaceWithANewRunTimeAndSelectsIt) {
  const ExpStandInRunTimes standIns;
  const std::string block = OpenAtDevice();
  ASSERT_TRUE(theProjectMgr->GetControllerRT(projecttree::CordOf("Plant")));
  // An ESP32 device on a comm of the controller, with the controller it carries.
  theProjectMgr->GetCommByCord(projecttree::CordOf("Plant", "radio"))
      ->InsertDevice(CreateDeviceWithController(kModelMarloE, true, "Kel", 40), -1);
  // The carried controller gets its run time separately here. The test needs one to show further
  // down that replacing Plant does not leave Kel without a run time.
  theProjectMgr->AddControllerRT(Device("Plant", "radio", 40)->GetOwnerController());
  ASSERT_TRUE(theProjectMgr->GetControllerRT(projecttree::CordOf("Kel")));
  window->RebuildTreeAndSelect(projecttree::CordOf("Plant", "bus", 5));
  const std::string listing = projecttree::TreeListing(*Tree());
  ControllerDef *before = theProjectMgr->GetControllerByCord(projecttree::CordOf("Plant"));
  // Held, so the new run time cannot take the old one's freed address.
  RefHolder<ControllerRT> runTimeBefore = theProjectMgr->HoldControllerRT("Plant");
  ASSERT_TRUE(runTimeBefore);
  // The position is noted because the imported controller must take the old one's place in the
  // list, not be added at its end.
  const int32_t index = theProjectMgr->FindController("Plant");
  const std::string csv = WriteCsv("Plant,bus,5," + block + ",Edited by import\r\n");
  ChooseExport(csv);
  AnswerSummary("1 Blocks Updated", 1112);
  EXPECT_TRUE(window->Action(kCmdImportDevice));
  ControllerDef *after = theProjectMgr->GetControllerByCord(projecttree::CordOf("Plant"));
  EXPECT_NE(after, before);
  EXPECT_EQ(theProjectMgr->FindController("Plant"), index);
  // The count covers Plant and Esp. Kel hangs on a device of Plant and is not part of it, and a
  // third controller here would mean that the import had added one instead of replacing Plant.
  EXPECT_EQ(theProjectMgr->ControllerCount(), 2);
  EXPECT_EQ(Device("Plant", "bus", 5)->FindBlock(block.c_str())->Description, "Edited by import");
  ControllerRT *runTime = theProjectMgr->GetControllerRT(projecttree::CordOf("Plant"));
  EXPECT_TRUE(runTime);
  EXPECT_NE(runTime, runTimeBefore.get());
  EXPECT_TRUE(theProjectMgr->GetControllerRT(projecttree::CordOf("Kel")));
  // The import was started from a device node, but it replaces the whole controller, so the
  // selection moves up to the controller.
  EXPECT_EQ(window->SelectedDefCord().GetLevel(), kDefCordController);
  EXPECT_STREQ(window->SelectedDefCord().GetCord().GetControllerName(), "Plant");
  EXPECT_EQ(projecttree::TreeListing(*Tree()), listing);
  EXPECT_EQ(window->exportFolder, folder.Path());
}

// A network controller switched to Simulate in this session: the imported
// controller that replaces it simulates too, its comms keep the simulated
// port, and its new run time is again the locally hosted one that runs the
// simulation, not a connection to the controller's address.
TEST_F(ImportDeviceTest, ASimulatedControllerStaysSimulatedWithASimulatingRunTime) {
  runtimefixtures::RunTimeRecorder runTimes;
  const std::string block = OpenAtDevice();
  // Looks the comm up afresh at each use, because the one seen before the import is gone with the
  // old controller.
  const auto bus = [] { return theProjectMgr->GetCommByCord(projecttree::CordOf("Plant", "bus")); };
  ControllerDef *before = theProjectMgr->GetControllerByCord(projecttree::CordOf("Plant"));
  before->SetSimulating(true);
  Cord plant;
  before->GetControllerCord(plant);
  // Setting the flag changes the definition; the run time is made anew here. The factory call
  // checked below proves that the simulated state was truly reached before the import starts.
  theProjectMgr->RecreateControllerRT(plant);
  window->RebuildTreeAndSelect(projecttree::CordOf("Plant", "bus", 5));
  const std::string listing = projecttree::TreeListing(*Tree());
  ASSERT_EQ(bus()->GetPortSettings()->GetKind(), kPortSimulated);
  ASSERT_EQ(runTimes.FactoryCalls().back(), "Local(Plant, 0)");
  // Empties the recorder, so the later comparison sees the import's calls alone. It expects
  // exactly one, Local(Plant, 0); a connection by address or a second creation would show up as a
  // different list.
  runTimes.log.clear();

  ChooseExport(WriteCsv("Plant,bus,5," + block + ",Edited by import\r\n"));
  AnswerSummary("1 Blocks Updated", 1112);
  EXPECT_TRUE(window->Action(kCmdImportDevice));
  ControllerDef *after = theProjectMgr->GetControllerByCord(projecttree::CordOf("Plant"));
  ASSERT_NE(after, before);
  EXPECT_EQ(Device("Plant", "bus", 5)->FindBlock(block.c_str())->Description, "Edited by import");
  EXPECT_TRUE(after->IsSimulating());
  EXPECT_EQ(after->GetRunMode(), kControllerHosted);
  EXPECT_EQ(bus()->GetPortSettings()->GetKind(), kPortSimulated);
  EXPECT_EQ(runTimes.FactoryCalls(), (std::vector<std::string>{"Local(Plant, 0)"}));
  EXPECT_NE(theProjectMgr->GetControllerRT(projecttree::CordOf("Plant")), nullptr);
  EXPECT_EQ(projecttree::TreeListing(*Tree()), listing) << "the node still shows a simulated controller";
  // The run times go before the recorder that made them.
  window.reset();
  theProjectMgr.reset();
}

// The table is a text export of the main window: every line ends with CR LF.
// Import Device takes it back whether its lines end so or, as another
// program may write it, with LF alone.
TEST_F(ImportDeviceTest, ExportedTableEndsEachLineWithCrLfAndImportReadsEitherLineEnd) {
  const ExpStandInRunTimes standIns;
  const std::string block = OpenAtDevice();
  // A known text that can be found again in the exported file, which makes it possible to edit one
  // field without parsing the table.
  Device("Plant", "bus", 5)->FindBlock(block.c_str())->Description = "Before edit";
  const std::string exported = folder / "table.csv";
  ChooseExport(exported);
  EXPECT_TRUE(window->Action(kCmdExportDeviceBlocks));
  const std::string text = ExpCmdFileBytes(exported);
  ASSERT_FALSE(text.empty());
  size_t lines = 0;
  // Counts the line feeds while checking that a CR stands before each of them. The count must be
  // one row for each block plus the header, so a missing or doubled line end would be noticed too.
  for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1), ++lines)
    EXPECT_TRUE(at > 0 && text[at - 1] == '\r') << "a line end without CR at " << at;
  EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
  EXPECT_EQ(lines, static_cast<size_t>(Device("Plant", "bus", 5)->BlockCount(63)) + 1);
  const size_t description = text.find("\"Before edit\"");
  ASSERT_NE(description, std::string::npos) << text;
  std::string edited = text;
  // 13 is the length of "Before edit" with its two quotes: 11 characters and 2 quotes.
  edited.replace(description, 13, "\"After edit\"");
  for (const bool crlf : {true, false}) {
    std::string input = edited;
    if (!crlf)
      for (size_t at = input.find("\r\n"); at != std::string::npos; at = input.find("\r\n", at))
        input.erase(at, 1);
    // Puts the old text back, so that "After edit" can only come from the import of this pass. The
    // table holds a row for every block of the device, yet the summary says 1: it counts blocks
    // whose values change, not rows read.
    Device("Plant", "bus", 5)->FindBlock(block.c_str())->Description = "Before edit";
    const std::string path = folder / "edited.csv";
    std::ofstream(path, std::ios::binary | std::ios::trunc) << input;
    ChooseExport(path);
    AnswerSummary("1 Blocks Updated", 1112);
    EXPECT_TRUE(window->Action(kCmdImportDevice)) << crlf;
    EXPECT_EQ(Device("Plant", "bus", 5)->FindBlock(block.c_str())->Description, "After edit") << crlf;
  }
}

TEST_F(ImportDeviceTest, CancelOrAnImportErrorLeavesTheProjectUntouched) {
  const std::string block = OpenAtDevice();
  const std::string image = mainwindow::ProjectImage(*theProjectMgr);
  ControllerDef *before = theProjectMgr->GetControllerByCord(projecttree::CordOf("Plant"));
  // Kept to show that the folder is remembered after a completed import alone. The second attempt
  // does choose and read a file, but is cancelled at the summary and must not move it.
  const std::string startFolder = window->exportFolder;
  // The file dialog cancelled.
  CancelExport();
  EXPECT_TRUE(window->Action(kCmdImportDevice));
  // The summary cancelled, although the file was read.
  ChooseExport(WriteCsv("Plant,bus,5," + block + ",Edited\r\n"));
  // The summary appears before anything is applied, so cancelling here has nothing to undo. The
  // pointer and the project image compared at the end would both reveal an import that had already
  // been carried out.
  AnswerSummary("1 Blocks Updated", 5);
  EXPECT_TRUE(window->Action(kCmdImportDevice));
  // A row the importer refuses.
  ChooseExport(WriteCsv("Plant,bus,5," + block + ",\"a quote never closed\r\n"));
  ExpectErrorBox("Import Error", "");
  EXPECT_TRUE(window->Action(kCmdImportDevice));
  EXPECT_EQ(theProjectMgr->GetControllerByCord(projecttree::CordOf("Plant")), before);
  EXPECT_EQ(mainwindow::ProjectImage(*theProjectMgr), image);
  EXPECT_EQ(window->exportFolder, startFolder);
}

/// The small project with the ESP32 device "Kel" at 40 on the plant's comm
/// "radio", carrying its own controller, which has a run time.
void AddCarriedKel() {
  theProjectMgr->GetCommByCord(projecttree::CordOf("Plant", "radio"))
      ->InsertDevice(CreateDeviceWithController(kModelMarloE, true, "Kel", 40), -1);
  theProjectMgr->AddControllerRT(
      theProjectMgr->GetDeviceByCord(projecttree::CordOf("Plant", "radio", 40))->GetOwnerController());
}

// An ESP32 device that carries its own controller exports that controller's
// table; Import Device on the same node takes the edited table back into
// it. The device's controller gets a new run time; the plant keeps its own.
TEST_F(ImportDeviceTest, AnEsp32DevicesExportedTableImportsBackFromItsOwnNode) {
  const ExpStandInRunTimes standIns;
  OpenSmall();
  AddCarriedKel();
  window->RebuildTreeAndSelect(projecttree::CordOf("Plant", "radio", 40));
  Tree()->tree()->expandAll();
  const std::string listing = projecttree::TreeListing(*Tree());
  ControllerDef *plant = theProjectMgr->GetControllerByCord(projecttree::CordOf("Plant"));
  // Holding both run times keeps their addresses in use, so a pointer that compares equal later is
  // the same object and one that differs is a new one.
  const RefHolder<ControllerRT> plantRunTime = theProjectMgr->HoldControllerRT("Plant");
  const RefHolder<ControllerRT> kelRunTime = theProjectMgr->HoldControllerRT("Kel");
  ASSERT_TRUE(plantRunTime && kelRunTime);
  Device("Plant", "radio", 40)->FindBlock("Hum")->Description = "Before edit";

  const std::string exported = folder / "kel.csv";
  ChooseExport(exported);
  EXPECT_TRUE(window->Action(kCmdExportDeviceBlocks));
  std::string text = ExpCmdFileBytes(exported);
  // The export was started at Plant, radio, 40, but the rows name Kel and its InternalComm. The
  // import has to match them against the device's own controller; looked up under Plant they would
  // fit nothing.
  ASSERT_NE(text.find("\"Kel\",\"InternalComm\""), std::string::npos) << text;
  const size_t description = text.find("\"Before edit\"");
  ASSERT_NE(description, std::string::npos) << text;
  text.replace(description, 13, "\"After edit\"");
  const std::string edited = folder / "kel_edited.csv";
  std::ofstream(edited, std::ios::binary) << text;

  ChooseExport(edited);
  AnswerSummary("1 Blocks Updated", 1112);
  EXPECT_TRUE(window->Action(kCmdImportDevice));
  DeviceDef *kel = Device("Plant", "radio", 40);
  ASSERT_TRUE(kel);
  EXPECT_EQ(kel->FindBlock("Hum")->Description, "After edit");
  ControllerDef *owner = kel->GetOwnerController();
  ASSERT_TRUE(owner);
  EXPECT_STREQ(owner->GetName(), "Kel");
  // The device can be reached by two cords, (Plant, radio, 40) and (Kel, InternalComm, 40). After
  // the replacement both must lead to the same new objects, or the tree and the controller list
  // would show different devices.
  EXPECT_EQ(theProjectMgr->GetControllerByCord(projecttree::CordOf("Kel")), owner);
  EXPECT_EQ(theProjectMgr->GetDeviceByCord(projecttree::CordOf("Kel", "InternalComm", 40)), kel);
  ControllerRT *kelNow = theProjectMgr->GetControllerRT(projecttree::CordOf("Kel"));
  EXPECT_TRUE(kelNow);
  EXPECT_NE(kelNow, kelRunTime.get());
  EXPECT_EQ(theProjectMgr->GetControllerByCord(projecttree::CordOf("Plant")), plant);
  EXPECT_EQ(theProjectMgr->GetControllerRT(projecttree::CordOf("Plant")), plantRunTime.get());
  // The selection stays on the device, unlike an import into Plant, which ends on the controller:
  // here the device's node is the one the replaced controller belongs to.
  EXPECT_EQ(window->SelectedDefCord().GetLevel(), kDefCordDevice);
  EXPECT_EQ(window->SelectedDefCord().GetCord().GetDevAddr(), 40);
  EXPECT_EQ(projecttree::TreeListing(*Tree()), listing);
  EXPECT_EQ(window->exportFolder, folder.Path());
}

// A table that changes no block (its rows name no controller, comm, device
// or block of the import, or leave every value blank) is summed up as such,
// and OK then leaves the project and its run times as they were.
TEST_F(ImportDeviceTest, ATableThatChangesNoBlockLeavesTheProjectAndItsRunTimesBe) {
  const ExpStandInRunTimes standIns;
  const std::string block = OpenAtDevice();
  AddCarriedKel();
  window->RebuildTreeAndSelect(projecttree::CordOf("Plant", "bus", 5));
  const std::string image = mainwindow::ProjectImage(*theProjectMgr);
  ControllerDef *plant = theProjectMgr->GetControllerByCord(projecttree::CordOf("Plant"));
  ControllerDef *kel = theProjectMgr->GetControllerByCord(projecttree::CordOf("Kel"));
  const RefHolder<ControllerRT> plantRunTime = theProjectMgr->HoldControllerRT("Plant");
  const RefHolder<ControllerRT> kelRunTime = theProjectMgr->HoldControllerRT("Kel");
  // The first four rows each have one wrong part: controller, comm, address, block. The last two
  // name real blocks but leave the description empty, which means no change and does not erase the
  // text.
  const std::string rows[] = {
      "Other,bus,5," + block + ",Edited\r\n",
      "Plant,nobus,5," + block + ",Edited\r\n",
      "Plant,bus,77," + block + ",Edited\r\n",
      "Plant,bus,5,NoSuchBlock,Edited\r\n",
      "Plant,bus,5," + block + ",\r\n",
      "Kel,InternalComm,40,Hum,\r\n",
  };
  // Every row is tried from every node, 3 times 6 imports on the same project. That works because
  // none of them may change it, so each starts from the state the first one found.
  for (const DefCord &node : {DefCordOf("Plant", "bus", 5), DefCordOf("Plant", "radio", 40), DefCordOf("Plant")})
    for (const std::string &row : rows) {
      SCOPED_TRACE(std::string(node.GetCord().ToText()) + ": " + row);
      Select(node);
      ChooseExport(WriteCsv(row));
      AnswerSummary("0 Blocks Updated", 1112);
      EXPECT_TRUE(window->Action(kCmdImportDevice));
      EXPECT_EQ(theProjectMgr->GetControllerByCord(projecttree::CordOf("Plant")), plant);
      EXPECT_EQ(theProjectMgr->GetControllerByCord(projecttree::CordOf("Kel")), kel);
      EXPECT_EQ(theProjectMgr->GetControllerRT(projecttree::CordOf("Plant")), plantRunTime.get());
      EXPECT_EQ(theProjectMgr->GetControllerRT(projecttree::CordOf("Kel")), kelRunTime.get());
      EXPECT_EQ(mainwindow::ProjectImage(*theProjectMgr), image);
    }
}

// ---- program export ----

/// The image Export Program writes for the device.
std::string ExpectedProgramImage(DeviceDef &device, bool withPassword) {
  // Declared before the image, so it is still there when the image is destroyed.
  qnProgParentImpl parent(theProjectMgr);
  std::unique_ptr<qnHwProg> image(CompileDeviceProgram("", &device, 0, &parent, "", false));
  if (!image)
    return "";
  // The password goes into the finished image as a separate step after compiling. This lets the
  // caller build the same program without it and compare the two.
  if (withPassword)
    image->SetPassword(device.GetPassword());
  // Copied by length and not as a C string, since the image is binary and may contain zero bytes.
  return std::string(reinterpret_cast<const char *>(image->Data()), static_cast<size_t>(image->Size()));
}

TEST_F(ExportCommandsTest, ExportProgramWritesTheCompiledImageWithItsPasswordAsHexLines) {
  SKIP_WITHOUT_PEER(RunPeer("command -v xxd >/dev/null").has_value(), "xxd");
  OpenSmall();
  DeviceDef *ahu = Device("Plant", "bus", 5);
  const std::string expected = ExpectedProgramImage(*ahu, true);
  ASSERT_FALSE(expected.empty());
  // Guards the comparison further down. If the password left no trace in the image, an export that
  // forgot it would pass unnoticed.
  ASSERT_NE(expected, ExpectedProgramImage(*ahu, false)) << "the password must show in the image";
  struct Case {
    DefCord node;
    const char *chosen;
    const char *written;
  } cases[] = {{DefCordOf("Plant", "bus", 5), "prog", "prog.txt"}, {DefCordOf("Plant"), "ctl.hex", "ctl.hex"}};
  for (const Case &c : cases) {
    Select(c.node);
    opened.clear();
    std::string shown, started;
    const std::string startFolder = window->programExportFolder;
    ChooseExport(folder / c.chosen, &shown, &started);
    EXPECT_TRUE(window->Action(kCmdExportProgram));
    EXPECT_EQ(shown, "AHU1_PROG.txt");
    EXPECT_EQ(started, startFolder);
    EXPECT_EQ(window->programExportFolder, folder.Path());
    // What gets opened here is the folder, whereas the text and table exports open the file
    // itself.
    EXPECT_EQ(opened, Log({folder.Path()}));
    const std::string text = ExpCmdFileBytes(folder / c.written);
    EXPECT_EQ(text, ProgramHexText(reinterpret_cast<const uint8_t *>(expected.data()),
                                   static_cast<int32_t>(expected.size())));
    // Turns the hex text back into bytes with a tool that shares no code with the program: tr
    // joins the lines and xxd reads them as plain hex. The check above relies on ProgramHexText,
    // so a mistake in that function would show up here and not there.
    ASSERT_TRUE(RunPeer("tr -d '\\r\\n' < " + (folder / c.written) + " | xxd -r -p > " + (folder / "back.bin"))
                    .has_value());
    EXPECT_EQ(ExpCmdFileBytes(folder / "back.bin"), expected) << c.written;
  }
  // Cancelled: true, nothing written, nothing shown.
  std::filesystem::remove(folder / "prog.txt");
  CancelExport();
  std::string error;
  // Called directly instead of through Action to see the result itself: a cancel counts as success
  // with an empty error, which is why no message box follows.
  EXPECT_TRUE(window->ExportProgram(error));
  EXPECT_EQ(error, "");
  EXPECT_FALSE(std::filesystem::exists(folder / "prog.txt"));
}

TEST_F(ExportCommandsTest, ExportsThatCannotCreateTheirFileShowTheExportProgramErrorBox) {
  OpenSmall();
  Select(DefCordOf("Plant", "bus", 5));
  for (int32_t command : {kCmdExportProgram, kCmdExportFieldUtility}) {
    std::filesystem::create_directories(folder / "gone");
    ChooseExport(folder / "gone/p.bin", nullptr, nullptr, folder / "gone");
    ExpectMessage("Export Program error", folder / "gone/p.bin");
    EXPECT_TRUE(window->Action(command));
    EXPECT_FALSE(std::filesystem::exists(folder / "gone/p.bin"));
  }
  EXPECT_EQ(opened, Log{});
}

// ---- field-utility file ----

TEST_F(ExportCommandsTest, FieldUtilityFileHoldsTheSavedProjectWhateverIsSelected) {
  SKIP_WITHOUT_PEER(RunPeer("command -v cmp >/dev/null").has_value(), "cmp");
  OpenSmall();
  // Never saved: the name starts with the suffix.
  std::string shown;
  harness.answerdialog([&shown](QDialog &d) {
    shown = d.findChild<QLineEdit *>("fileNameEdit")->text().toStdString();
    d.reject();
  });
  std::string error;
  EXPECT_TRUE(window->ExportForFieldUtility(error));
  EXPECT_EQ(shown, "_PROG.bin");
  ASSERT_TRUE(theProjectMgr->SaveAs((folder / "plant.prj").c_str(), nullptr));
  const DefCord nodes[] = {DefCord(), DefCordOf("Plant"), DefCordOf("Plant", "bus"), DefCordOf("Plant", "bus", 5),
                           MakePageDefCord("Lobby")};
  int n = 0;
  for (const DefCord &node : nodes) {
    // A level of none stands for an empty selection, which Select cannot look up as a node.
    if (node.GetLevel() == kDefCordNone)
      window->tree->select(TreePath());
    else
      Select(node);
    const std::string name = "f" + std::to_string(n++);
    ChooseExport(folder / name, &shown);
    EXPECT_TRUE(window->Action(kCmdExportFieldUtility));
    EXPECT_EQ(shown, "plant_PROG.bin");
    // Each file is compared with the first one, so the selection must have no influence at all.
    // The first pass compares f0.bin with itself; its contents are checked after the loop.
    EXPECT_EQ(ExpCmdFileBytes(folder / (name + ".bin")), ExpCmdFileBytes(folder / "f0.bin")) << name;
  }
  EXPECT_EQ(window->programExportFolder, folder.Path());
  // The image after the record's 16 bytes is the project file itself.
  EXPECT_TRUE(RunPeer("tail -c +17 " + (folder / "f0.bin") + " | cmp - " + (folder / "plant.prj")).has_value());
  const std::string file = ExpCmdFileBytes(folder / "f0.bin");
  EXPECT_EQ(file.substr(16), mainwindow::ProjectImage(*theProjectMgr));
  EXPECT_EQ(opened, Log{});
}

TEST_F(ExportCommandsTest, FieldUtilityRefusesAProgramTheUploadRefusesAndWritesNothing) {
  OpenSmall();
  ASSERT_TRUE(theProjectMgr->SaveAs((folder / "plant.prj").c_str(), nullptr));
  // A model-5 device on the controller's "bus", and the Esp controller's own
  // ESP32 device: 43 inputs are one more than the input table holds.
  CommDef *bus = theProjectMgr->GetCommByCord(projecttree::CordOf("Plant", "bus"));
  // Address 7 appears in the message as 07, padded to two digits, as in "Five(07)".
  DeviceDef *five = projecttree::AddDevice(*bus, 5, "Five", 7);
  ControllerDef *esp = theProjectMgr->GetControllerByCord(projecttree::CordOf("Esp"));
  ASSERT_TRUE(esp);
  CommDef *internal = esp->GetComm(0);
  DeviceDef *own = internal->GetDevice(internal->FindDeviceIndex(20));
  ASSERT_TRUE(own);
  struct Case {
    DeviceDef *device;
    const char *shown;
  } cases[] = {{five, "Five(07): Program exceeds device capacity."},
               {own, "Esp(20): Program exceeds device capacity."}};
  for (const Case &c : cases) {
    // Removes the first block until none is left. The device then holds nothing but the 43 inputs
    // added next, so these alone decide the size of the program.
    while (c.device->BlockCount(63) > 0)
      c.device->RemoveBlock(0);
    for (int i = 0; i < 43; ++i)
      c.device->AddBlock(RefHolder<FncBlkDef>(new DIFncBlkDef(("In" + std::to_string(i)).c_str(), 3)));
    // The upload's own check refuses the device's program with these words.
    qnProgParentImpl parent(theProjectMgr);
    const std::unique_ptr<qnHwProg> image(CompileDeviceProgram("plant", c.device, 0, &parent, "", false));
    ASSERT_TRUE(image);
    EXPECT_TRUE(dynamic_cast<const qnHwProgBase &>(*image).Overflowed());
    ErrorHandler errors;
    // The check gives the bare sentence. The export must put the device's name and address in
    // front of it, because it goes through the whole project and the user has to learn which
    // device is meant.
    EXPECT_FALSE(CheckDeviceCapacity(*image, errors));
    EXPECT_STREQ(errors.ErrorText(), "Program exceeds device capacity.");

    // No file dialog: the message box comes at once, and no file appears.
    ExpectMessage("Export Program error", c.shown);
    EXPECT_TRUE(window->Action(kCmdExportFieldUtility));
    // An unexpected dialog would be listed as a failure, and an answer nobody asked for would stay
    // pending. Both being empty proves that the message box came and the file dialog did not.
    EXPECT_EQ(harness.failures(), std::vector<std::string>{});
    EXPECT_EQ(harness.pending(), 0u);
    EXPECT_FALSE(std::filesystem::exists(folder / "plant_PROG.bin"));

    // With the inputs gone the program fits and the file is written.
    while (c.device->BlockCount(63) > 0)
      c.device->RemoveBlock(0);
    ChooseExport(folder / "plant_PROG.bin");
    EXPECT_TRUE(window->Action(kCmdExportFieldUtility));
    EXPECT_TRUE(std::filesystem::exists(folder / "plant_PROG.bin"));
    // The next case checks that no such file exists after the refusal, so this one has to go.
    std::filesystem::remove(folder / "plant_PROG.bin");
  }
  EXPECT_EQ(opened, Log{});
}

// ---- printing ----

/// The value of a "Key:   value" line of pdfinfo's report.
std::string ExpPdfField(const std::string &info, const std::string &key) {
  // The key is looked for right behind a line feed, so that it cannot match in the middle of
  // another line. Callers put a line feed in front of the report to let its first line be found as
  // well.
  const size_t at = info.find("\n" + key + ":");
  if (at == std::string::npos)
    return "(none)";
  // The 2 skips the line feed in front of the key and the colon behind it. For "Pages" found at 0
  // the search starts at 7, runs over the blanks and returns the rest of the line, for instance
  // "1".
  const size_t start = info.find_first_not_of(' ', at + key.size() + 2);
  return info.substr(start, info.find('\n', start) - start);
}

class PrintProgramTest : public ExportCommandsTest {
protected:
  /// The printer chooser answers a recording target, the contents and the
  /// diagram printer write down what they get.
  void RecordPrinting(QSize size, std::string startFailure = "", bool drawOk = true) {
    // These replacements stay in force until they are set again or the fixture is destroyed, so a
    // test may call this more than once or exchange single hooks afterwards.
    TheProgramPrinting().choosePrinter = [this, size, startFailure](Form &) -> std::unique_ptr<ProgramPrintTarget> {
      return std::make_unique<ExpRecordingPrintTarget>(printLog, size, startFailure);
    };
    TheProgramPrinting().createContents = [this](DeviceDef &device, int32_t flags) {
      printLog.push_back(std::string("CreateProqnContents ") + device.GetName() + " " + std::to_string(flags));
      // Kept for comparing addresses. The device may be a copy that lives no longer than the print
      // command, so the pointer must not be followed later.
      contentsDevice = &device;
      return std::make_unique<ProgramPrintContents>();
    };
    TheProgramPrinting().print = [this, drawOk](DrawContext &, const QRect &r, const char *title, ProgramPrintContents &) {
      char text[128];
      // QRect's right and bottom name the last pixel inside, so 1 is added to log the edges as
      // left plus width and top plus height.
      std::snprintf(text, sizeof text, "PrintProgram (%d, %d, %d, %d) %s", r.left(), r.top(), r.right() + 1,
                    r.bottom() + 1, title);
      printLog.push_back(text);
      return drawOk;
    };
  }
  /// The printer chooser answers a Qt printer writing the PDF file.
  static void PrintToPdf(const std::string &file) {
    TheProgramPrinting().choosePrinter = [file](Form &) {
      // A new printer is made on each call, because the target takes it over and it goes with the
      // document. The drawing hooks are left alone, so the program's real drawing goes into the
      // file unless a test replaces it.
      auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
      printer->setOutputFormat(QPrinter::PdfFormat);
      printer->setOutputFileName(QString::fromStdString(file));
      return NewQPrinterTarget(std::move(printer));
    };
  }
  Log printLog;
  DeviceDef *contentsDevice = nullptr;
};

TEST_F(PrintProgramTest, ACopyOfTheDeviceIsPrintedIntoTheReducedPrintableArea) {
  OpenSmall();
  RecordPrinting(QSize(4800, 6600));
  const std::string image = mainwindow::ProjectImage(*theProjectMgr);
  const bool changed = theProjectMgr->IsChanged();
  for (const DefCord &node : {DefCordOf("Plant", "bus", 5), DefCordOf("Plant")}) {
    Select(node);
    printLog.clear();
    EXPECT_TRUE(window->Action(kCmdPrintProgram));
    // The numbers follow from the printable 4800 by 6600: right and bottom are 95 percent, 4560
    // and 6270; left is 5 percent of that right edge, 228, and top is 10 percent of that bottom
    // edge, 627. Both nodes must print AHU1, since the controller node stands for its own device.
    EXPECT_EQ(printLog, Log({"StartDocument prog_print", "StartPage", "CreateProqnContents AHU1 0",
                             "PrintProgram (228, 627, 4560, 6270) AHU1(05)", "EndPage", "EndDocument"}));
    EXPECT_NE(contentsDevice, Device("Plant", "bus", 5)) << "a copy, not the project's device";
  }
  EXPECT_EQ(mainwindow::ProjectImage(*theProjectMgr), image);
  EXPECT_EQ(theProjectMgr->IsChanged(), changed);
}

TEST_F(PrintProgramTest, FailuresWarnAndStillEndThePageAndDocument) {
  OpenSmall();
  Select(DefCordOf("Plant", "bus", 5));
  // The drawing fails.
  RecordPrinting(QSize(1000, 1000), "", false);
  ExpectMessage("Print Error ... ", "");
  EXPECT_TRUE(window->Action(kCmdPrintProgram));
  // EndPage and EndDocument must follow although the drawing failed, so that the printer is not
  // left with an open document. For 1000 by 1000 the left edge is 5 percent of 950, which is 47.5
  // and is cut to 47.
  EXPECT_EQ(printLog, Log({"StartDocument prog_print", "StartPage", "CreateProqnContents AHU1 0",
                           "PrintProgram (47, 95, 950, 950) AHU1(05)", "EndPage", "EndDocument"}));
  // The document cannot be started.
  printLog.clear();
  RecordPrinting(QSize(1000, 1000), "Printer on fire");
  ExpectMessage("Print Error ... ", "Printer on fire");
  EXPECT_TRUE(window->Action(kCmdPrintProgram));
  // When the start fails there is nothing to close, so neither a page nor an EndDocument may
  // follow.
  EXPECT_EQ(printLog, Log({"StartDocument prog_print"}));
  // The print dialog cancelled ends silently.
  printLog.clear();
  TheProgramPrinting().choosePrinter = [](Form &) { return std::unique_ptr<ProgramPrintTarget>(); };
  EXPECT_TRUE(window->Action(kCmdPrintProgram));
  EXPECT_EQ(printLog, Log{});
}

TEST_F(PrintProgramTest, PrintedToAPdfFilePdfinfoReadsOnePageNamedProgPrint) {
  SKIP_WITHOUT_PEER(RunPeer("command -v pdfinfo >/dev/null").has_value(), "pdfinfo");
  OpenSmall();
  Select(DefCordOf("Plant", "bus", 5));
  const std::string pdf = folder / "program.pdf";
  PrintToPdf(pdf);
  EXPECT_TRUE(window->Action(kCmdPrintProgram));
  const std::optional<std::string> info = RunPeer("pdfinfo " + pdf);
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(ExpPdfField("\n" + *info, "Pages"), "1") << *info;
  EXPECT_EQ(ExpPdfField("\n" + *info, "Title"), "prog_print") << *info;
  // A file that cannot be written: the warning names it.
  const std::string gone = folder / "missing/program.pdf";
  PrintToPdf(gone);
  ExpectMessage("Print Error ... ", gone);
  EXPECT_TRUE(window->Action(kCmdPrintProgram));
  EXPECT_FALSE(std::filesystem::exists(gone));
}

// The page is drawn and written out at the printer's resolution, which takes
// a while: meanwhile the hourglass shows, the file printed to is not there
// half-written (an older one stays whole), and it appears complete at the end.
TEST_F(PrintProgramTest, APdfFileAppearsOnlyWhenCompleteAndTheHourglassShowsMeanwhile) {
  SKIP_WITHOUT_PEER(RunPeer("command -v pdfinfo >/dev/null").has_value(), "pdfinfo");
  OpenSmall();
  Select(DefCordOf("Plant", "bus", 5));
  const std::string pdf = folder / "program.pdf";
  // Lists whatever lies beside the printout, leaving out the printout itself and project files.
  // Compared with the list taken before, it shows a temporary file while printing and proves its
  // removal afterwards.
  const auto others = [&] {
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(folder.Path()))
      if (entry.path().filename() != "program.pdf" && entry.path().extension() != ".prj")
        names.push_back(entry.path().filename().string());
    return names;
  };
  const std::vector<std::string> before = others();
  for (const bool replacing : {false, true}) {
    if (replacing)
      std::ofstream(pdf) << "the printout of last week";
    // Empty in the first pass, where the file does not exist, and the old text in the second. The
    // same comparison inside the print hook therefore covers both: no new file yet, or an old one
    // still whole.
    const std::string old = ExpCmdFileBytes(pdf);
    // Set by the hook and checked after the command. The expectations inside the hook would count
    // for nothing if it were never called.
    bool drawn = false;
    PrintToPdf(pdf);
    TheProgramPrinting().print = [&](DrawContext &dc, const QRect &r, const char *, ProgramPrintContents &) {
      drawn = true;
      EXPECT_TRUE(QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::WaitCursor)
          << "the hourglass shows while the page is printed";
      // Plenty to write out, as a real diagram has.
      for (int i = 0; i < 2000; ++i)
        dc.textout(r.left() + (i % 40) * 100, r.top() + (i / 40) * 100, "AHU1 Setpoint 21.5");
      EXPECT_EQ(ExpCmdFileBytes(pdf), old) << "no part of the new printout in the file yet";
      EXPECT_EQ(others().size(), before.size() + 1) << "it is written beside the file, under another name";
      return true;
    };
    EXPECT_TRUE(window->Action(kCmdPrintProgram));
    EXPECT_TRUE(drawn);
    const std::optional<std::string> info = RunPeer("pdfinfo " + pdf);
    ASSERT_TRUE(info.has_value()) << (replacing ? "replacing" : "new");
    EXPECT_EQ(ExpPdfField("\n" + *info, "Pages"), "1") << *info;
    EXPECT_EQ(others(), before) << "nothing left beside it";
    // Lets waiting events run before the cursor is checked.
    harness.settle();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the hourglass goes when printing is done";
  }
}

/// Counts the paint events of the widget it watches.
class ExpPaintCounter : public QObject {
public:
  bool eventFilter(QObject *, QEvent *event) override {
    // The comparison adds 1 for a paint event and 0 for others. Returning false passes the event
    // on, so the widget still paints as usual.
    paints += event->type() == QEvent::Paint;
    return false;
  }
  int paints = 0;
};

// The print dialog closes and leaves part of a window to repaint: that is
// painted before the page is drawn (the loop does not turn while it is), the
// hourglass showing, and the hourglass goes with the command.
TEST_F(PrintProgramTest, WindowsRepaintWhereThePrintDialogWasBeforeThePageIsDrawn) {
  OpenSmall();
  Select(DefCordOf("Plant", "bus", 5));
  QWidget behind;
  behind.resize(300, 200);
  behind.show();
  // The paint events caused by showing the widget are dealt with before the counter is installed,
  // so it starts at 0 and sees later repaints alone.
  harness.settle();
  ExpPaintCounter counter;
  behind.installEventFilter(&counter);
  RecordPrinting(QSize(1000, 1000));
  TheProgramPrinting().choosePrinter = [&](Form &) -> std::unique_ptr<ProgramPrintTarget> {
    // update() merely queues a paint event. It is delivered when events are processed, so the
    // count can rise before the drawing only if the command lets that happen between the chooser
    // and the page.
    behind.update(); // what the closing dialog uncovered
    return std::make_unique<ExpRecordingPrintTarget>(printLog, QSize(1000, 1000));
  };
  // Starts below zero, so a hook that never ran fails the check just like one that ran before the
  // repaint.
  int paintsWhenDrawn = -1;
  bool hourglass = false;
  TheProgramPrinting().print = [&](DrawContext &, const QRect &, const char *, ProgramPrintContents &) {
    paintsWhenDrawn = counter.paints;
    hourglass = QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::WaitCursor;
    return true;
  };
  EXPECT_TRUE(window->Action(kCmdPrintProgram));
  EXPECT_GT(paintsWhenDrawn, 0) << "repainted before the page was drawn";
  EXPECT_TRUE(hourglass);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "no hourglass left once printed";
  // There is no PrintProgram line because the hook that writes it was replaced above, while the
  // other calls are still recorded.
  EXPECT_EQ(printLog, Log({"StartDocument prog_print", "StartPage", "CreateProqnContents AHU1 0", "EndPage",
                           "EndDocument"}));
}

// A printer at its high resolution prints the page at the program's print
// resolution, which keeps the faces' pictures small; a lower one is kept.
TEST_F(PrintProgramTest, APrinterAboveThePrintResolutionIsBroughtDownToIt) {
  // 0 means the printer keeps the high resolution it was created with. The remaining values test
  // the limit from both sides: one above it is lowered, the limit itself and 100 stay.
  for (const auto &[asked, used] : {std::pair{0, kProgramPrintResolution}, std::pair{1200, kProgramPrintResolution},
                                    std::pair{kProgramPrintResolution + 1, kProgramPrintResolution},
                                    std::pair{kProgramPrintResolution, kProgramPrintResolution}, std::pair{100, 100}}) {
    auto printer = std::make_unique<QPrinter>(asked ? QPrinter::ScreenResolution : QPrinter::HighResolution);
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setOutputFileName(QString::fromStdString(folder / "page.pdf"));
    printer->setPageSize(QPageSize(QPageSize::A4));
    if (asked)
      printer->setResolution(asked);
    // Measured in inches, which do not depend on the resolution, and before the printer is moved
    // into the target. The expected size is inches times the resolution used: a printable width of
    // 8 inches at 100 gives 800 pixels. The tolerance of 2 allows for rounding.
    const QRectF paper = printer->pageLayout().paintRect(QPageLayout::Inch);
    std::unique_ptr<ProgramPrintTarget> target = NewQPrinterTarget(std::move(printer));
    std::string error;
    ASSERT_TRUE(target->StartDocument(kProgramPrintDocName, error)) << error;
    const QSize size = target->PrintableSize();
    EXPECT_NEAR(size.width(), paper.width() * used, 2) << asked;
    EXPECT_NEAR(size.height(), paper.height() * used, 2) << asked;
    target->StartPage();
    target->EndPage();
    EXPECT_TRUE(target->EndDocument(error)) << error;
  }
}

TEST_F(PrintProgramTest, ThePrintDialogOffersAPdfFileAndItsCancelEndsSilently) {
  SKIP_WITHOUT_PEER(RunPeer("command -v pdfinfo >/dev/null").has_value(), "pdfinfo");
  OpenSmall();
  Select(DefCordOf("Plant", "bus", 5));
  harness.answerdialog([](QDialog &d) {
    EXPECT_TRUE(dynamic_cast<QPrintDialog *>(&d));
    d.reject();
  });
  EXPECT_TRUE(window->Action(kCmdPrintProgram));
  // Without a default printer the dialog starts on a PDF file in the home folder.
  const std::string home = std::getenv("HOME");
  // Stays empty when the dialog began on a real printer and was cancelled, and the checks on the
  // file are then skipped.
  std::string file;
  harness.answerdialog([&file](QDialog &d) {
    auto *dialog = dynamic_cast<QPrintDialog *>(&d);
    ASSERT_TRUE(dialog);
    // A machine with a default printer starts on it: nothing is printed there.
    if (dialog->printer()->outputFormat() != QPrinter::PdfFormat) {
      d.reject();
      return;
    }
    file = dialog->printer()->outputFileName().toStdString();
    d.accept();
  });
  EXPECT_TRUE(window->Action(kCmdPrintProgram));
  if (!file.empty()) {
    // The path is normalised before comparing, so a home folder that ends with a slash does not
    // cause a difference.
    EXPECT_EQ(std::filesystem::path(file), std::filesystem::path(home + "/prog_print.pdf").lexically_normal());
    const std::optional<std::string> info = RunPeer("pdfinfo " + file);
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(ExpPdfField("\n" + *info, "Pages"), "1") << *info;
    // This printout lies in the home folder and not in the temporary one, so the test has to
    // remove it itself.
    std::filesystem::remove(file);
  }
}

} // namespace
