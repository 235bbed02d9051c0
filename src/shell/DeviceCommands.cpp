// The main window's device commands: Add Device(s) with the add-comm and
// add-device dialogs, Delete, Cut, Copy and Paste Device through the device
// clipboard, Copy Multi Devices, the conversion of a Marlo6 into a MarloE,
// and About. Each works on the node at currentPath and keeps the project
// tree in step with the project.
#include "shell/DeviceCommands.h"

#include "blocks/AIFncBlkDef.h"
#include "forms/CommonDialogs.h"
#include "project/CommDef.h"
#include "project/ControllerDef.h"
#include "project/ControllerRTFactory.h"
#include "project/DeviceDef.h"
#include "project/DeviceDefCopy.h"
#include "project/DeviceModels.h"
#include "project/ProjectMgr.h"
#include "project/SimNVKeys.h"
#include "project/SimNVStore.h"
#include "project/TransmuteDevice.h"
#include "shell/AboutForm.h"
#include "shell/AddCommDlg.h"
#include "shell/AddDeviceDlg.h"
#include "shell/ApplyMultiForm.h"
#include "shell/DeviceExportFiles.h"
#include "shell/MainWindow.h"
#include "shellcore/OemConfig.h"

#include <cstdio>
#include <set>
#include <string>
#include <vector>

namespace {

/// Model controllers and where their own device sits.
constexpr int32_t kModelControllerAddress = 247;
constexpr int32_t kHarrowEModel = 28;
/// The HarrowE's own sensor input.
constexpr const char kHarrowSensorName[] = "SENS";
constexpr int32_t kHarrowSensorChannel = -17;
constexpr int32_t kHarrowSensorInputKind = 8;
/// The comm of a model controller that Add Device(s) works on.
constexpr int32_t kModelControllerDeviceComm = 1;
/// The change a new linked copy is marked with.
constexpr int32_t kLinkedCopyChange = 2;
/// CommDef::GetPortMode of a simulated comm.
constexpr int32_t kSimulatedPortMode = 2;

/// The model of each add-comm kind that makes a model controller; 0 for the others.
int32_t ModelOfAddKind(int32_t kind) {
  switch (kind) {
  case kAddSaberE:
    return kModelSaberE;
  case kAddVexoE:
    return 27;
  case kAddHarrowE:
    return kHarrowEModel;
  case kAddMarloE:
    return kModelMarloE;
  default:
    return 0;
  }
}

/// The Cord of a definition by its level.
Cord CordOfDefinition(QNDef &def) {
  Cord cord;
  switch (def.GetDefType()) {
  case kDefController:
    static_cast<ControllerDef &>(def).GetControllerCord(cord);
    break;
  case kDefComm:
    static_cast<CommDef &>(def).GetCommCord(cord);
    break;
  case kDefDevice:
    static_cast<DeviceDef &>(def).GetDeviceCord(cord);
    break;
  default:
    break;
  }
  return cord;
}

/// The device of a device node of the open project and its comm; false
/// for another node or when either is missing.
bool DeviceOfNode(const DefCord &node, DeviceDef *&device, CommDef *&comm) {
  ProjectMgr *project = theProjectMgr.get();
  if (!project || node.GetLevel() != kDefCordDevice)
    return false;
  device = project->GetDeviceByCord(node.GetCord());
  comm = project->GetCommByCord(node.GetCord());
  return device && comm;
}

Cord DeviceCordOf(DeviceDef &device) {
  Cord cord;
  device.GetDeviceCord(cord);
  return cord;
}

/// A device standing for the owner controller, as one carried on a comm:
/// the device is copied with its controller, which the controller service
/// then keeps for as long as the device is in the project. The copy keeps
/// the keys of the owner's devices: the clipboard gave a pasted copy new
/// ones, and the first paste of a cut the keys of what was cut.
RefHolder<DeviceDef> CarriedDeviceOf(ControllerDef &owner, int32_t address) {
  DeviceDef *own = owner.GetInternalDevice();
  if (!own)
    return {};
  own->SetName(owner.GetName());
  own->SetOwnerController(&owner);
  own->SetFlag(0);
  own->SetAddress(address);
  return DeviceDefClone(*own);
}

/// Copy Multi Devices onto a device that carries its controller: the copy
/// stands in the target's place and keeps the target's values (the comm gave
/// it the target's key), and so does each device its controller carries in
/// the place of one the target's controller carried; the others are new and
/// start without values, never with the source's.
void KeepTargetKeys(DeviceDef &made, ControllerDef &owner, ControllerDef *targetOwner) {
  const std::string own = made.SimNVKey();
  RenewSimNVKeys(owner);
  made.SetSimNVKey(own);
  if (!targetOwner)
    return;
  for (int32_t c = 1; c < owner.CommCount(); ++c) {
    CommDef *comm = owner.GetComm(c);
    CommDef *theirs = comm ? targetOwner->FindComm(comm->GetName()) : nullptr;
    for (int32_t d = 0; theirs && d < comm->DeviceCount(); ++d)
      if (DeviceDef *device = comm->GetDevice(d))
        if (DeviceDef *before = theirs->FindDevice(device->GetAddress()))
          device->SetSimNVKey(before->SimNVKey());
  }
}

/// The keys of the simulated values of every device of the project.
std::set<std::string> SimNVKeysOf(ProjectMgr &project) {
  std::set<std::string> keys;
  for (int32_t i = 0; i < project.ControllerCount(); ++i)
    if (ControllerDef *controller = project.GetController(i))
      CollectSimNVKeys(*controller, keys);
  return keys;
}

/// A pasted definition shares no key with a device of the project (a cut
/// pasted after the project it was cut from was opened again is a copy).
template <class Def> void KeepPastedKeysApart(ProjectMgr &project, Def &pasted) {
  std::set<std::string> taken = SimNVKeysOf(project);
  RenewTakenSimNVKeys(pasted, taken);
}

} // namespace

bool AskOverwriteDevice(int32_t address, bool &skipAll, bool &yesToAll, Form *parent) {
  if (skipAll)
    return false;
  if (yesToAll)
    return true;
  char text[256];
  std::snprintf(text, sizeof text, "A device with address (%d) already exist\nDo you want to overwirte", address);
  switch (YesSkipDialog("Overwrite?", text, parent)) {
  case 0:
    return true;
  case 1:
    yesToAll = true;
    return true;
  case 2:
    return false;
  default: // "Skip (All)", Escape or the close box
    skipAll = true;
    return false;
  }
}

bool QNMainFormImpl::DeviceCommand(int32_t id) {
  switch (id) {
  case kCmdAddDevice:
    AddDeviceCmd();
    return true;
  case kCmdDeleteDevice:
    DeleteNode();
    return true;
  case kCmdCutDevice:
    CopyNode(true);
    DeleteNode();
    return true;
  case kCmdCopyDevice:
    CopyNode();
    return true;
  case kCmdPasteDevice:
    PasteNode();
    return true;
  case kCmdCopyMultiDevices:
    CopyMultiDevices();
    return true;
  case kCmdConvertDevice:
    ConvertToMarloE();
    return true;
  case kCmdAbout:
    RunAboutForm(this);
    return true;
  default:
    return false;
  }
}

void QNMainFormImpl::SelectNode(const TreePath &path) {
  if (tree)
    tree->select(path);
  currentPath = path;
  currentCord = SelectedDefCord().GetCord();
}

bool QNMainFormImpl::CommHasRoom(CommDef &comm, const char *caption) {
  if (comm.NextFreeAddress(1) != 0)
    return true;
  // Address 0 would be Modbus's broadcast address: no device may have it.
  char text[400];
  std::snprintf(text, sizeof text, "Comm %s is full: every device address from 1 to 254 is taken.", comm.GetName());
  ErrorDialog(caption, text, this, 0);
  return false;
}

// ---- Add Device(s) ----

void QNMainFormImpl::AddDeviceCmd() {
  ProjectMgr *project = theProjectMgr.get();
  if (!project)
    return;
  // A model controller takes its devices on its second comm.
  if (ControllerDef *controller = project->GetControllerByCord(SelectedDefCord().GetCord());
      controller && controller->GetKind() == kControllerESP) {
    if (CommDef *comm = controller->GetComm(kModelControllerDeviceComm); comm && treeModel) {
      Cord cord;
      comm->GetCommCord(cord);
      const TreePath path = treeModel->FindPath(DefCord(cord));
      if (path.depth() > 0) {
        if (tree)
          tree->expand(path);
        SelectNode(path);
      }
    }
  }
  if (CreateViewerMenuItem && !projectOpen) {
    const TreePath folder = nodes_.AddTreeNode(currentPath, LevelDefCord(kDefCordPagesFolder));
    ExpandTreeNode(folder);
    EnableProjectCommands(true);
    projectOpen = true;
  }
  const int32_t level = SelectedDefCord().GetLevel();
  if (level == kDefCordNone || level == kDefCordController) {
    int32_t kind = 0;
    if (RunAddCommDlg(this, kind, level == kDefCordNone))
      AddNodeOfKind(kind);
    return;
  }
  // Devices go onto a comm; the menu offers the command nowhere else.
  if (level != kDefCordComm)
    return;
  int32_t model = 0;
  std::vector<int32_t> addresses;
  if (!RunAddDeviceDlg(this, model, addresses))
    return;
  if (IsKelvarDeviceType(model))
    AddEspDevices(model, addresses);
  else
    AddDevices(model, addresses);
}

void QNMainFormImpl::AddNodeOfKind(int32_t kind) {
  ProjectMgr *project = theProjectMgr.get();
  if (!project)
    return;
  const DefCord selected = SelectedDefCord();
  Cord cord;
  if (kind == kAddNetworkController) {
    ControllerDef *controller =
        project->AddController(CreateControllerDef(kControllerNetwork, false, project->NewControllerName()));
    if (!controller)
      return;
    controller->GetControllerCord(cord);
  } else if (kind >= kAddCommRS485 && kind <= kAddCommServerGateway) {
    ControllerDef *controller = selected.IsEmpty() ? project->GetDefaultController()
                                                   : project->GetControllerByCord(selected.GetCord());
    if (!controller)
      return;
    RefHolder<CommDef> comm = CreateCommDef(kind - kAddCommRS485, false, controller->NewCommName(0));
    if (!comm)
      return;
    if (COMMPortDef *port = comm->GetPortSettings())
      port->GetSerial()->SetPortName(controller->NextFreeComPort());
    controller->InsertComm(comm, -1);
    comm->GetCommCord(cord);
  } else if (const int32_t model = ModelOfAddKind(kind); model != 0) {
    RefHolder<DeviceDef> own = CreateDeviceWithController(model, false, project->NewControllerNameForModel(model),
                                                          kModelControllerAddress);
    RefHolder<ControllerDef> controller = own ? GetOwnerControllerHolder(*own) : RefHolder<ControllerDef>();
    if (!controller)
      return;
    if (model == kHarrowEModel) {
      auto *sensor = new AIFncBlkDef(kHarrowSensorName, kHarrowSensorChannel);
      sensor->SetInputKind(kHarrowSensorInputKind);
      own->AddBlock(RefHolder<FncBlkDef>(sensor));
    }
    project->AddController(controller);
    controller->GetControllerCord(cord);
  } else {
    return;
  }
  AddNode(cord);
  UpdateEditMenu();
}

void QNMainFormImpl::AddDevicesWith(const std::vector<int32_t> &addresses,
                                    const std::function<RefHolder<DeviceDef>(int32_t)> &make) {
  ProjectMgr *project = theProjectMgr.get();
  CommDef *comm = project ? project->GetCommByCord(SelectedDefCord().GetCord()) : nullptr;
  if (!comm)
    return;
  std::vector<int32_t> list = addresses;
  if (list.empty()) {
    if (!CommHasRoom(*comm, kCommFullCaption))
      return;
    list.push_back(comm->NextFreeAddress(1));
  }
  bool yesToAll = false, skipAll = false;
  TreePath last;
  for (int32_t address : list) {
    if (comm->IsAddressFree(address)) {
      RefHolder<DeviceDef> device = make(address);
      if (!device)
        continue;
      comm->InsertDevice(device, -1);
      StartCarriedController(*comm, *device);
      last = nodes_.AddTreeNode(currentPath, DefCord(DeviceCordOf(*device)));
      continue;
    }
    if (!AskOverwriteDevice(address, skipAll, yesToAll, this))
      continue;
    const int32_t index = comm->FindDeviceIndex(address);
    if (index < 0)
      continue;
    const TreePath old = treeModel ? treeModel->FindPath(DefCord(DeviceCordOf(*comm->GetDevice(index))))
                                   : TreePath();
    RefHolder<DeviceDef> device = make(address);
    if (!device)
      continue;
    comm->ReplaceDevice(device, index);
    // A new device, not the one it overwrote: it starts without its values.
    device->SetSimNVKey(SimNVStore::NewKey());
    // The replacement reaches no owner by itself; the project has changed.
    comm->DeviceDefChanged(kChangeDeviceList, address, nullptr);
    StartCarriedController(*comm, *device);
    if (old.depth() > 0) {
      nodes_.UpdateTreeNode(old, DefCord(DeviceCordOf(*device)));
      last = old;
    }
  }
  if (last.depth() > 0) {
    ExpandTreeNode(currentPath);
    SelectNode(last);
  }
  UpdateEditMenu();
}

void QNMainFormImpl::AddDevices(int32_t model, const std::vector<int32_t> &addresses) {
  AddDevicesWith(addresses, [model](int32_t address) { return CreateDeviceDef(model, "IO", address, 0); });
}

RefHolder<DeviceDef> CreateEspDeviceWithController(int32_t model, int32_t address) {
  ProjectMgr *project = theProjectMgr.get();
  if (!project)
    return RefHolder<DeviceDef>();
  return CreateDeviceWithController(model, true, project->NewControllerNameForModel(model), address);
}

void StartCarriedController(CommDef &comm, DeviceDef &device) {
  ProjectMgr *project = theProjectMgr.get();
  ControllerDef *owner = device.GetOwnerController();
  if (!project || !owner)
    return;
  // The run time of a controller carried on a simulated comm is the
  // carrier's, which simulates the device with the comm's others: it takes
  // the device now, as it would at the next Simulate.
  if (comm.GetPortMode() == kSimulatedPortMode)
    if (ControllerDef *carrier = comm.GetController())
      SyncHostedComm(*project, *carrier, comm);
  project->AddControllerRT(owner);
}

void QNMainFormImpl::AddEspDevices(int32_t model, const std::vector<int32_t> &addresses) {
  AddDevicesWith(addresses, [model](int32_t address) { return CreateEspDeviceWithController(model, address); });
}

// ---- Delete, Cut and Copy ----

void QNMainFormImpl::DeleteNode() {
  ProjectMgr *project = theProjectMgr.get();
  const DefCord node = SelectedDefCord();
  const Cord cord = node.GetCord();
  const int32_t level = node.GetLevel();
  if (level == kDefCordPage) {
    DeletePageCmd();
    return;
  }
  if (!project || level < kDefCordController || level > kDefCordDevice)
    return;
  char text[600];
  if (level == kDefCordDevice) {
    DeviceDef *device = nullptr;
    CommDef *comm = nullptr;
    if (!DeviceOfNode(node, device, comm))
      return;
    const int32_t address = device->GetAddress();
    if (const int32_t links = comm->CountDependents(address); links > 0) {
      std::snprintf(text, sizeof text,
                    "Warning, Device(%d) has %d linked devices, are your sure you want to delete this referance "
                    "device",
                    address, links);
      if (!OkCancelDialog("Warning", kIconError, text, this, 0, "OK", "Cancel"))
        return;
      // The linked devices are left following no device.
      for (int32_t i = 0; DeviceDef *d = comm->GetDevice(i); ++i)
        if (d->DependsOnDevice(address))
          d->OnDeviceAddressChanged(address, -1);
    }
    if (IsKelvarDeviceType(device->GetModelType())) {
      // The device answers for its own Cord through its parent: make that
      // the comm its node stands under before the definition goes.
      const DefCord parentNode = treeModel ? treeModel->GetDefCord(currentPath.parent()) : DefCord();
      if (CommDef *parentComm = project->GetCommByCord(parentNode.GetCord()))
        device->SetParent(parentComm);
      project->DeleteByCord(DeviceCordOf(*device));
      const TreePath parent = currentPath.parent();
      ResetPages(level);
      if (treeModel)
        treeModel->RemoveNode(currentPath);
      SelectNode(parent);
      UpdateEditMenu();
      return;
    }
  } else if (level == kDefCordComm) {
    ControllerDef *controller = project->GetControllerByCord(cord);
    CommDef *comm = project->GetCommByCord(cord);
    // A model controller's comms are fixed.
    if (!comm || (controller && controller->GetKind() == kControllerESP))
      return;
    std::snprintf(text, sizeof text, "Warning, %s has %d devices, are your sure you want to delete this comm",
                  comm->GetName(), comm->DeviceCount());
    if (!OkCancelDialog("Warning", kIconError, text, this, 0, "OK", "Cancel"))
      return;
  } else {
    // Only a controller of the project's own list has a node of its own; a
    // controller that a device carries goes with its device's node.
    ControllerDef *controller = project->GetControllerByCord(cord);
    if (!controller || project->FindController(controller->GetName()) < 0)
      return;
    std::snprintf(text, sizeof text, "Warning, are your sure you want to delete %s", controller->GetName());
    if (!OkCancelDialog("Warning", kIconError, text, this, 0, "OK", "Cancel"))
      return;
  }
  const TreePath parent = currentPath.parent();
  ResetPages(level);
  if (treeModel)
    treeModel->RemoveNode(currentPath);
  project->DeleteByCord(cord);
  SelectNode(parent);
  UpdateEditMenu();
}

void QNMainFormImpl::CopyNode(bool cut) {
  ProjectMgr *project = theProjectMgr.get();
  const DefCord node = SelectedDefCord();
  if (!project || node.GetLevel() < kDefCordController || node.GetLevel() > kDefCordDevice)
    return;
  QNDef *def = project->GetDefByCord(node.GetCord());
  if (!def)
    return;
  deviceClipboard.Set(def, cut);
  UpdateEditMenu();
}

// ---- Paste ----

void QNMainFormImpl::PasteNode() {
  QNDef *def = PasteDefinition();
  if (!def)
    return;
  AddNode(CordOfDefinition(*def));
  UpdateEditMenu();
}

QNDef *QNMainFormImpl::PasteDefinition() {
  ProjectMgr *project = theProjectMgr.get();
  if (!project)
    return nullptr;
  const DefCord node = SelectedDefCord();
  const Cord &selected = node.GetCord();
  switch (deviceClipboard.Kind()) {
  case kDefController: {
    if (node.GetLevel() == kDefCordComm) {
      // A model controller pasted onto a comm is carried there by its own device.
      CommDef *comm = project->GetCommByCord(selected);
      RefHolder<ControllerDef> copy = deviceClipboard.Controller();
      if (!copy) {
        ErrorDialog(kPasteErrorCaption, "Unable to paste device type", this, 0);
        return nullptr;
      }
      DeviceDef *own = copy->GetInternalDevice();
      if (!comm || !own || !CommHasRoom(*comm, kPasteErrorCaption))
        return nullptr;
      copy->SetName(project->MakeUniqueName(copy->GetName()));
      RefHolder<DeviceDef> device = CarriedDeviceOf(*copy, comm->NextFreeAddress(own->GetAddress()));
      // Only an ESP32-family device can carry its controller.
      if (!device || !device->GetOwnerController()) {
        ErrorDialog(kPasteErrorCaption, "Unable to paste device type", this, 0);
        return nullptr;
      }
      KeepPastedKeysApart(*project, *device);
      // The run time follows where the device is: made once it is on the comm.
      comm->InsertDevice(device, -1);
      StartCarriedController(*comm, *device);
      return device.get();
    }
    // A controller goes to the project's top level, and only from there.
    RefHolder<ControllerDef> copy = node.IsEmpty() ? deviceClipboard.Controller() : RefHolder<ControllerDef>();
    if (!copy)
      return nullptr;
    copy->SetName(project->MakeUniqueName(copy->GetName()));
    if (DeviceDef *own = copy->GetInternalDevice()) {
      own->SetOwnerController(copy.get());
      own->SetName(copy->GetName());
    }
    KeepPastedKeysApart(*project, *copy);
    return project->AddController(copy);
  }
  case kDefComm: {
    // A comm goes onto a controller, or on the top level into the default one.
    if (node.GetLevel() != kDefCordNone && node.GetLevel() != kDefCordController)
      return nullptr;
    ControllerDef *controller =
        node.IsEmpty() ? project->GetDefaultController() : project->GetControllerByCord(selected);
    if (!controller || controller->GetKind() == kControllerESP)
      return nullptr;
    RefHolder<CommDef> copy = deviceClipboard.Comm();
    if (!copy)
      return nullptr;
    copy->SetName(controller->MakeUniqueCommName(copy->GetName()));
    KeepPastedKeysApart(*project, *copy);
    controller->InsertComm(copy, -1);
    return copy.get();
  }
  case kDefDevice: {
    if (node.IsEmpty()) {
      // On the root the device comes back as the model controller it stands for.
      RefHolder<ControllerDef> owner = deviceClipboard.Owner();
      if (!owner) {
        ErrorDialog(kPasteErrorCaption, "No controller found in the clipboard", this, 0);
        return nullptr;
      }
      owner->SetName(project->MakeUniqueName(owner->GetName()));
      owner->SetFlag(0);
      if (owner->CommCount() <= 1)
        owner->InsertComm(CreateCommDef(0, false, "comm"), -1);
      if (DeviceDef *own = owner->GetInternalDevice()) {
        own->SetFlag(1);
        own->SetOwnerController(owner.get());
        own->SetName(owner->GetName());
      }
      KeepPastedKeysApart(*project, *owner);
      return project->AddController(owner);
    }
    CommDef *comm = node.GetLevel() == kDefCordComm ? project->GetCommByCord(selected) : nullptr;
    if (!comm || !CommHasRoom(*comm, kPasteErrorCaption))
      return nullptr;
    if (deviceClipboard.HasOwner()) {
      RefHolder<ControllerDef> owner = deviceClipboard.Owner();
      DeviceDef *own = owner ? owner->GetInternalDevice() : nullptr;
      if (!own)
        return nullptr;
      owner->SetName(project->MakeUniqueName(owner->GetName()));
      RefHolder<DeviceDef> device = CarriedDeviceOf(*owner, comm->NextFreeAddress(own->GetAddress()));
      if (!device || !device->GetOwnerController())
        return nullptr;
      KeepPastedKeysApart(*project, *device);
      comm->InsertDevice(device, -1);
      StartCarriedController(*comm, *device);
      return device.get();
    }
    RefHolder<DeviceDef> device = deviceClipboard.Device(*comm);
    if (!device)
      return nullptr;
    device->SetAddress(comm->NextFreeAddress(device->GetAddress()));
    KeepPastedKeysApart(*project, *device);
    comm->InsertDevice(device, -1);
    return device.get();
  }
  default:
    return nullptr;
  }
}

// ---- Copy Multi Devices and the conversion ----

void QNMainFormImpl::CopyMultiDevices() {
  DeviceDef *source = nullptr;
  CommDef *comm = nullptr;
  if (!DeviceOfNode(SelectedDefCord(), source, comm))
    return;
  ProjectMgr *project = theProjectMgr.get();
  DeviceDefList candidates;
  comm->CollectSimilarDevices(candidates, source, true);
  // A mirror is never copied onto the devices it follows: that would copy
  // a device onto itself.
  std::erase_if(candidates, [source](const RefHolder<DeviceDef> &d) { return !d || FollowsDevice(*source, *d); });
  char caption[400];
  std::snprintf(caption, sizeof caption, "Copy Device \"%s\" to ...", DeviceDisplayName(*source).c_str());
  bool copyName = false, asLink = false;
  const std::vector<int32_t> rows = RunApplyMultiForm(candidates, caption, "Copy Name Also", copyName, asLink, this);
  // A device that carries its controller is that controller on the comm: a
  // read-only copy following it would be a second controller of one
  // definition, with no link of its own to reach.
  if (asLink && !rows.empty() && IsKelvarDeviceType(source->GetModelType())) {
    char text[600];
    std::snprintf(text, sizeof text,
                  "%s carries its own controller and cannot be linked.\nUntick Copy As Link to copy it instead.",
                  DeviceDisplayName(*source).c_str());
    ErrorDialog(kCopyAsLinkCaption, text, this, 0);
    return;
  }
  for (int32_t row : rows) {
    // Held here: the comm lets go of the target when the copy takes its place.
    const RefHolder<DeviceDef> target = candidates[static_cast<size_t>(row)];
    const int32_t index = comm->IndexOfDevice(target.get());
    if (index < 0)
      continue;
    const TreePath path = treeModel ? treeModel->FindPath(DefCord(DeviceCordOf(*target))) : TreePath();
    RefHolder<DeviceDef> made;
    if (asLink) {
      made = CreateDeviceDefCopy(target->GetAddress(), *source);
      made->Changed(kLinkedCopyChange);
      // A source that follows the target would end up following itself.
      if (source->DependsOnDevice(target->GetAddress()))
        return;
    } else {
      made = TransmuteDeviceDef(*source, *target);
      if (!made)
        continue;
    }
    // A controller the copy carries takes the place of the target's: its
    // name (or the target's, when it carried none), made unique once the
    // target has left the comm, and a run time of its own.
    ControllerDef *targetOwner = target->GetOwnerController();
    const std::string ownerName = targetOwner ? targetOwner->GetName() : target->GetName();
    const DefStamps stamps = made->GetStamps();
    made->SetAddress(target->GetAddress());
    made->SetParent(comm);
    comm->ReplaceDevice(made, index);
    if (!copyName)
      made->SetName(target->GetName());
    if (ControllerDef *owner = made->GetOwnerController()) {
      // A controller of its own, not the source's: nothing of it runs on
      // the source's values.
      KeepTargetKeys(*made, *owner, targetOwner);
      owner->SetName(""); // now in the project: its own name must not count as taken
      owner->SetName(project->MakeUniqueName(ownerName.c_str()));
    }
    made->SetStamps(stamps);
    comm->DeviceDefChanged(kChangeDeviceList, made->GetAddress(), nullptr);
    StartCarriedController(*comm, *made);
    if (treeModel && path.depth() > 0)
      treeModel->UpdateNode(path, DefCord(DeviceCordOf(*made)));
  }
}

void QNMainFormImpl::ConvertToMarloE() {
  DeviceDef *source = nullptr;
  CommDef *comm = nullptr;
  if (!DeviceOfNode(SelectedDefCord(), source, comm) || source->GetModelType() != kModelMarlo6)
    return;
  ProjectMgr *project = theProjectMgr.get();
  const int32_t index = comm->IndexOfDevice(source);
  RefHolder<DeviceDef> converted;
  {
    // The controller is named after the source, made unique in the project:
    // two devices of one name carry two controllers.
    RefHolder<DeviceDef> target = CreateDeviceWithController(
        kModelMarloE, true, project->MakeUniqueName(source->GetName()), kModelControllerAddress);
    if (target)
      converted = TransmuteDeviceDef(*source, *target);
  }
  // The model device the conversion was made for is not kept.
  ReleaseUnusedOwnerControllers();
  ControllerDef *owner = converted ? converted->GetOwnerController() : nullptr;
  if (!owner || index < 0)
    return;
  converted->SetName(source->GetName());
  converted->SetAddress(source->GetAddress());
  ResetPages(kDefCordNone);
  comm->ReplaceDevice(converted, index);
  comm->DeviceDefChanged(kChangeDeviceList, converted->GetAddress(), nullptr);
  // Made once the device is on the comm, through which its controller is
  // reached (or simulated).
  StartCarriedController(*comm, *converted);
  nodes_.UpdateTreeNode(currentPath, DefCord(DeviceCordOf(*converted)));
  Cord ownerCord;
  owner->GetControllerCord(ownerCord);
  if (espPage) {
    espPage->setdefcord(ownerCord);
    ShowPage(espPage);
  }
}
