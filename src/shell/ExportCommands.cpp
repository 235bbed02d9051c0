// The main window's commands that take a device's program out of the
// project: the block list and Modbus address exports, the block-table CSV
// export and import, the program export as hexadecimal text, the
// field-utility file and printing the program diagram.
#include "shell/MainWindow.h"

#include "base/FilePath.h"
#include "compiler/CompileDeviceProgram.h"
#include "compiler/qnProgParent.h"
#include "forms/CommonDialogs.h"
#include "forms/DrawContext.h"
#include "project/BlockTableCSV.h"
#include "project/CommDef.h"
#include "project/ControllerDef.h"
#include "project/DeviceDef.h"
#include "project/DeviceModels.h"
#include "project/ProjectMgr.h"
#include "shell/DeviceExportFiles.h"
#include "shell/ProgramPrint.h"

#include <QApplication>

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr char kTextExportFilter[] = "Text Files (*.TXT)\0*.txt\0";
constexpr char kCsvExportFilter[] = "Modbus Export Files (*.CSV)\0*.csv\0";
constexpr char kBinExportFilter[] = "Bin Files (*.BIN)\0*.bin\0";
constexpr const char kPrintErrorCaption[] = "Print Error ... ";
/// The length of the file dialog's name buffer, without its terminator.
constexpr size_t kExportNameChars = 255;
/// The size of the import summary buffer.
constexpr int32_t kImportSummarySize = 256;

/// A default file name from the formatted text: cut to the name buffer and
/// kept inside the folder the dialog starts in.
std::string ExportDefaultName(const std::string &text) { return FileNameStem(text.substr(0, kExportNameChars)); }

/// The chosen path with the extension added when it has none.
std::string WithExportExtension(const std::string &path, const char *extension) {
  return FilePath(path.c_str()).Extension().empty() ? path + extension : path;
}

/// Drive and folder of a path, with the trailing separator.
std::string ExportFolderOf(const std::string &path) { return FilePath(path.c_str()).Text(kPathDrive | kPathFolder); }

/// The hourglass over the program's windows while a command works without
/// the loop turning. It first lets the windows repaint what a dialog just
/// closed left on them (input stays queued), since the work that follows
/// keeps them from it; the hourglass goes with it.
class BusyCursor {
public:
  BusyCursor() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  }
  ~BusyCursor() { QApplication::restoreOverrideCursor(); }
  BusyCursor(const BusyCursor &) = delete;
  BusyCursor &operator=(const BusyCursor &) = delete;
};

/// The device of a node with its comm: a device node's device on the comm
/// of its parent Cord, a controller node's own device (the first device of
/// its first comm). False for other levels and for a device the project
/// does not have.
bool ExportDeviceOf(const DefCord &node, DeviceDef *&device, CommDef *&comm) {
  ProjectMgr *project = theProjectMgr.get();
  device = nullptr;
  comm = nullptr;
  if (!project)
    return false;
  if (node.GetLevel() == kDefCordController) {
    ControllerDef *controller = project->GetControllerByCord(node.GetCord());
    comm = controller ? controller->GetComm(0) : nullptr;
    device = comm ? comm->GetDevice(0) : nullptr;
  } else if (node.GetLevel() == kDefCordDevice) {
    device = project->GetDeviceByCord(node.GetCord());
    comm = project->GetCommByCord(node.GetCord().Parent());
  }
  return device && comm;
}

/// The upload's capacity check for every device the project file carries
/// (those of the project's controllers and of the controllers its ESP32
/// devices stand for), each compiled for the newest version as Export
/// Program does: false with the first refused device and the upload's words.
bool FieldUtilityProgramsFit(ProjectMgr &project, const char *projectName, std::string &error) {
  qnProgParentImpl parent(theProjectMgr);
  std::vector<ControllerDef *> controllers;
  for (int32_t i = 0; i < project.ControllerCount(); ++i)
    controllers.push_back(project.GetController(i));
  std::set<ControllerDef *> seen;
  std::set<DeviceDef *> compiled;
  for (size_t k = 0; k < controllers.size(); ++k) {
    ControllerDef *controller = controllers[k];
    if (!controller || !seen.insert(controller).second)
      continue;
    for (int32_t c = 0; c < controller->CommCount(); ++c) {
      CommDef *comm = controller->GetComm(c);
      for (int32_t d = 0; comm && d < comm->DeviceCount(); ++d) {
        DeviceDef *device = comm->GetDevice(d);
        if (!device || !compiled.insert(device).second)
          continue;
        if (ControllerDef *owner = device->GetOwnerController())
          controllers.push_back(owner);
        const std::unique_ptr<qnHwProg> image(CompileDeviceProgram(projectName, device, 0, &parent, "", false));
        ResourceUsageRecord usage;
        if (image)
          image->ResourceUsage(usage);
        if (image && ExceedsDeviceCapacity(usage)) {
          error = DeviceDisplayName(*device) + ": " + kProgramTooLargeText;
          return false;
        }
      }
    }
  }
  return true;
}

} // namespace

bool QNMainFormImpl::ExportCommand(int32_t id) {
  switch (id) {
  case kCmdExportBlockList:
    ExportBlockList();
    return true;
  case kCmdExportModbus:
    ExportModbusAddresses();
    return true;
  case kCmdExportDeviceBlocks:
    ExportDeviceBlocks();
    return true;
  case kCmdImportDevice:
    ImportDevice();
    return true;
  case kCmdPrintProgram:
    PrintProgramCmd();
    return true;
  case kCmdExportProgram:
  case kCmdExportFieldUtility: {
    std::string error;
    if (!(id == kCmdExportProgram ? ExportProgram(error) : ExportForFieldUtility(error)))
      message(error.c_str(), "Export Program error");
    return true;
  }
  default:
    return false;
  }
}

// ---- text exports ----

bool QNMainFormImpl::WriteTextExport(std::string path, const std::string &text, std::string &folder) {
  if (!savefile(path, kTextExportFilter, folder.c_str()))
    return false;
  path = WithExportExtension(path, ".txt");
  std::string error;
  if (!WriteExportFile(path, text, error)) {
    ErrorDialog("Export Error", error.c_str(), this, 0);
    return false;
  }
  folder = ExportFolderOf(path);
  OpenWithDesktop(path);
  return true;
}

void QNMainFormImpl::ExportBlockList() {
  DeviceDef *device = nullptr;
  CommDef *comm = nullptr;
  if (!ExportDeviceOf(SelectedDefCord(), device, comm))
    return;
  const std::string name = std::string(ProjectFileName()) + device->GetName() + "_BLOCKS.txt";
  WriteTextExport(ExportDefaultName(name), BlockListText(*device, *comm), blockListFolder);
}

void QNMainFormImpl::ExportModbusAddresses() {
  DeviceDef *device = nullptr;
  CommDef *comm = nullptr;
  if (!ExportDeviceOf(SelectedDefCord(), device, comm))
    return;
  const std::string name = std::string(comm->GetName()) + "_" + device->GetName() + "_" +
                           std::to_string(device->GetAddress()) + "_Modbus.txt";
  WriteTextExport(ExportDefaultName(name), ModbusAddressText(*device, *comm), exportFolder);
}

// ---- block-table CSV ----

void QNMainFormImpl::ExportDeviceBlocks() {
  const DefCord node = SelectedDefCord();
  ProjectMgr *project = theProjectMgr.get();
  const Cord &cord = node.GetCord();
  ControllerDef *controller = project ? project->GetControllerByCord(cord) : nullptr;
  if (!controller)
    return;
  int32_t commIndex = -1;
  int32_t deviceIndex = -1;
  std::string name;
  switch (node.GetLevel()) {
  case kDefCordController:
    name = std::string(controller->GetName()) + "_BlockExport.csv";
    break;
  case kDefCordComm: {
    CommDef *comm = project->GetCommByCord(cord);
    if (!comm)
      return;
    commIndex = controller->FindCommIndex(comm->GetName());
    name = std::string(controller->GetName()) + "_" + comm->GetName() + "_BlockExport.csv";
    break;
  }
  case kDefCordDevice: {
    DeviceDef *device = project->GetDeviceByCord(cord);
    CommDef *comm = project->GetCommByCord(cord.Parent());
    if (!device || !comm)
      return;
    const std::string display = DeviceDisplayName(*device);
    ControllerDef *owner = device->GetOwnerController();
    if (IsKelvarDeviceType(device->GetModelType()) && owner) {
      // An ESP32 device stands for its own controller, whose table holds
      // the device first.
      controller = owner;
      commIndex = 0;
      deviceIndex = 0;
      name = "Esp_" + display + "_BlockExport.csv";
    } else {
      commIndex = controller->FindCommIndex(comm->GetName());
      deviceIndex = comm->FindDeviceIndex(device->GetAddress());
      if (IsKelvarDeviceType(device->GetModelType()))
        name = "Esp_" + display + "_BlockExport.csv";
      else
        name = std::string(controller->GetName()) + "_" + comm->GetName() + "_" + display + "_BlockExport.csv";
    }
    break;
  }
  default:
    return;
  }
  std::string path = ExportDefaultName(name);
  if (!savefile(path, kCsvExportFilter, exportFolder.c_str()))
    return;
  path = WithExportExtension(path, ".csv");
  std::string error;
  if (!ExportBlockTable(path.c_str(), controller, commIndex, deviceIndex, error)) {
    ErrorDialog("Export Error", error.c_str(), this, 0);
    return;
  }
  exportFolder = ExportFolderOf(path);
  OpenWithDesktop(path);
}

bool QNMainFormImpl::RunBlockTableImport(ImportList &working, int32_t &updated) {
  updated = 0;
  std::string path;
  if (!openfile(path, kCsvExportFilter, exportFolder.c_str(), false))
    return false;
  char summary[kImportSummarySize] = {};
  std::string error;
  if (!ImportBlockTable(path.c_str(), working, summary, kImportSummarySize, error, &updated)) {
    ErrorDialog("Import Error", error.c_str(), this, 0);
    return false;
  }
  if (!OkCancelDialog("Import Summary", kSaveQuestionIcon, summary, this, 0, "OK", "Cancel"))
    return false;
  exportFolder = ExportFolderOf(path);
  return true;
}

void QNMainFormImpl::ImportDevice() {
  const DefCord node = SelectedDefCord();
  ProjectMgr *project = theProjectMgr.get();
  if (!project || node.GetLevel() < kDefCordController || node.GetLevel() > kDefCordDevice)
    return;
  if (node.GetLevel() == kDefCordDevice) {
    // An ESP32 device that carries its own controller exports that
    // controller's table: the table comes back into it.
    DeviceDef *device = project->GetDeviceByCord(node.GetCord());
    CommDef *comm = project->GetCommByCord(node.GetCord().Parent());
    if (device && comm && IsKelvarDeviceType(device->GetModelType()) && device->GetOwnerController()) {
      ImportCarriedController(*device, *comm);
      return;
    }
  }
  ControllerDef *controller = project->GetControllerByCord(node.GetCord());
  // Only a controller of the project's list can be replaced by its import.
  const int32_t index = controller ? project->FindController(controller->GetName()) : -1;
  if (index < 0)
    return;
  const std::string controllerName = controller->GetName();
  // Simulate is a switch of the session, which the copies through the
  // project's records do not carry.
  const bool simulating = controller->IsSimulating();
  ImportList working;
  working.AddCopy(controller);
  int32_t updated = 0;
  // A table that changed no block leaves the controller and its run time be.
  if (!RunBlockTableImport(working, updated) || updated == 0)
    return;
  const RefHolder<ControllerDef> imported = working.Find(controllerName.c_str());
  RefHolder<ControllerDef> copy = imported ? ControllerDefClone(*imported) : RefHolder<ControllerDef>();
  if (!copy)
    return;
  // The imported controller simulates as the one it replaces did, so its
  // new run time goes on simulating.
  copy->SetSimulating(simulating);
  // The pages may show definitions of the controller that goes.
  ResetPages(kDefCordNone);
  // In place: the tree keeps its order, and inserting makes the new run time.
  project->ReplaceController(index, copy);
  // The controllers its ESP32 devices carry lost their run times with the
  // controller that went.
  for (int32_t c = 0; c < copy->CommCount(); ++c) {
    CommDef *comm = copy->GetComm(c);
    for (int32_t d = 0; comm && d < comm->DeviceCount(); ++d) {
      DeviceDef *device = comm->GetDevice(d);
      ControllerDef *owner = device ? device->GetOwnerController() : nullptr;
      Cord ownerCord;
      if (owner)
        owner->GetControllerCord(ownerCord);
      if (owner && owner != copy.get() && !project->GetControllerRT(ownerCord))
        project->AddControllerRT(owner);
    }
  }
  Cord controllerCord;
  copy->GetControllerCord(controllerCord);
  RebuildTreeAndSelect(controllerCord);
}

void QNMainFormImpl::ImportCarriedController(DeviceDef &device, CommDef &comm) {
  ProjectMgr *project = theProjectMgr.get();
  // The import works on a copy of the device with a copy of its controller;
  // the copy takes the device's place once the user agrees.
  RefHolder<DeviceDef> copy = DeviceDefClone(device);
  RefHolder<ControllerDef> owner = copy ? GetOwnerControllerHolder(*copy) : RefHolder<ControllerDef>();
  if (!owner)
    return;
  owner->SetSimulating(device.GetOwnerController()->IsSimulating());
  ImportList working;
  working.Add(owner);
  int32_t updated = 0;
  const bool agreed = RunBlockTableImport(working, updated);
  const int32_t index = comm.IndexOfDevice(&device);
  if (!agreed || updated == 0 || index < 0) {
    copy.reset();
    owner.reset();
    ReleaseUnusedOwnerControllers();
    return;
  }
  ResetPages(kDefCordNone);
  comm.ReplaceDevice(copy, index);
  // The copy's controller gets a run time of its own under the same name;
  // the controller that went leaves with its device after its run time.
  project->AddControllerRT(owner.get());
  ReleaseUnusedOwnerControllers();
  comm.DeviceDefChanged(kChangeDeviceList, copy->GetAddress(), nullptr);
  Cord deviceCord;
  copy->GetDeviceCord(deviceCord);
  RebuildTreeAndSelect(deviceCord);
}

// ---- program export and field-utility file ----

bool QNMainFormImpl::ExportProgram(std::string &error) {
  DeviceDef *device = nullptr;
  CommDef *comm = nullptr;
  if (!ExportDeviceOf(SelectedDefCord(), device, comm))
    return true;
  const std::string projectName = ProjectFileName();
  qnProgParentImpl parent(theProjectMgr);
  const std::unique_ptr<qnHwProg> image(CompileDeviceProgram(projectName.c_str(), device, 0, &parent, "", false));
  if (!image) {
    error = "HW Device's version not supported";
    return false;
  }
  image->SetPassword(device->GetPassword());
  std::string path = ExportDefaultName(projectName + device->GetName() + "_PROG.txt");
  if (!savefile(path, kTextExportFilter, programExportFolder.c_str()))
    return true;
  path = WithExportExtension(path, ".txt");
  programExportFolder = ExportFolderOf(path);
  if (!WriteExportFile(path, ProgramHexText(image->Data(), image->Size()), error))
    return false;
  OpenWithDesktop(ExportFolderOf(path));
  return true;
}

bool QNMainFormImpl::ExportForFieldUtility(std::string &error) {
  ProjectMgr *project = theProjectMgr.get();
  if (!project)
    return true;
  // The field utility loads the file with no capacity check of its own: a
  // program the upload would refuse is not written.
  if (!FieldUtilityProgramsFit(*project, ProjectFileName(), error))
    return false;
  std::string path = ExportDefaultName(std::string(ProjectFileName()) + "_PROG.bin");
  if (!savefile(path, kBinExportFilter, programExportFolder.c_str()))
    return true;
  path = WithExportExtension(path, ".bin");
  programExportFolder = ExportFolderOf(path);
  uint8_t *data = nullptr;
  int32_t length = 0;
  project->SaveToMemory(&data, &length);
  const std::unique_ptr<uint8_t[]> image(data);
  if (!image) {
    error = "Can't create file " + path + ": out of memory";
    return false;
  }
  return WriteFieldUtilityFile(path, image.get(), length, error);
}

// ---- printing ----

void QNMainFormImpl::PrintProgramCmd() {
  DeviceDef *device = nullptr;
  CommDef *comm = nullptr;
  if (!ExportDeviceOf(SelectedDefCord(), device, comm))
    return;
  // A copy attached to its comm: the printout never touches the project.
  RefHolder<DeviceDef> copy = DeviceDefClone(*device);
  if (!copy)
    return;
  copy->SetParent(comm);
  std::unique_ptr<ProgramPrintTarget> target = ChooseProgramPrinter(*this);
  if (!target)
    return;
  std::string error;
  if (!target->StartDocument(kProgramPrintDocName, error)) {
    message(error.c_str(), kPrintErrorCaption);
    return;
  }
  bool drawn = false;
  bool ended = false;
  {
    // Drawing the page and writing it out takes a moment, in which the
    // window shows that it works.
    const BusyCursor busy;
    const QRect rect = ProgramPrintRect(target->PrintableSize());
    DrawContext &dc = target->StartPage();
    const std::string title = DeviceDisplayName(*copy);
    std::unique_ptr<ProgramPrintContents> contents = CreateProqnContents(*copy, 0);
    drawn = contents && PrintProgram(dc, rect, title.c_str(), *contents);
    target->EndPage();
    ended = target->EndDocument(error);
  }
  if (!drawn)
    message("The program diagram could not be drawn.", kPrintErrorCaption);
  else if (!ended)
    message(error.c_str(), kPrintErrorCaption);
}
