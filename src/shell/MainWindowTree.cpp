// The main window as the owner of its project tree: selection, the Delete
// key, the context menus and moving devices and comms by dragging.
#include "shell/MainWindow.h"

#include "project/CommDef.h"
#include "project/ControllerDef.h"
#include "project/DeviceDef.h"
#include "project/ProjectMgr.h"

std::vector<PopupMenuItem> TreeContextMenu(int32_t level, int32_t clipboardKind) {
  const PopupMenuItem sep = PopupSeparator();
  // Rename Page, Edit Page Title and Update Web Viewer have no command
  // behind them: they show, disabled.
  const PopupMenuItem createViewer{kCmdCreateViewer, "Create Viewer..."};
  const PopupMenuItem updateWebViewer{kCmdUpdateWebViewer, "Update Web Viewer", false};
  std::vector<PopupMenuItem> items;
  switch (level) {
  case kDefCordController:
  case kDefCordComm: {
    items = {{kCmdAddDevice, "Add Device(s)..."}, {kCmdDeleteDevice, "Delete Device"}, sep,
             {kCmdCutDevice, "Cut Device"},       {kCmdCopyDevice, "Copy Device"}};
    // A controller takes a comm, a comm takes a device.
    if (clipboardKind == (level == kDefCordController ? kDefComm : kDefDevice))
      items.push_back({kCmdPasteDevice, "Paste Device"});
    items.push_back(sep);
    if (level == kDefCordComm)
      items.push_back({kCmdSortByAddress, "Sort By Address"});
    items.push_back({kCmdSortByName, "Sort By Name"});
    break;
  }
  case kDefCordDevice:
    items = {{kCmdDeleteDevice, "Delete Device"},
             {kCmdCutDevice, "Cut Device"},
             {kCmdCopyDevice, "Copy Device"},
             sep,
             {kCmdCopyMultiDevices, "Copy Multi Devices ..."},
             {kCmdExportBlockList, "Export Block List ..."},
             {kCmdExportModbus, "Export Modbus Addresses..."},
             {kCmdPrintProgram, "Print Program"},
             {kCmdExportProgram, "Export Program ..."}};
    break;
  case kDefCordPagesFolder:
    items = {{kCmdNewPage, "New Page"}, sep, createViewer, updateWebViewer};
    break;
  case kDefCordPage:
    items = {{kCmdRenamePage, "Rename Page", false},
             sep,
             {kCmdDuplicatePage, "Duplicate Page"},
             {kCmdDeletePage, "Delete Page"},
             {kCmdEditPageTitle, "Edit Page Title...", false},
             sep,
             createViewer,
             updateWebViewer};
    break;
  default: // a block shows an empty menu
    break;
  }
  return items;
}

void QNMainFormImpl::treeselect(int32_t, const TreePath &path) {
  currentPath = path;
  currentCord = SelectedDefCord().GetCord();
  UpdateEditMenu();
  ShowPageForSelection();
}

void QNMainFormImpl::treedelete(int32_t) { Action(kCmdDeleteDevice); }

void QNMainFormImpl::treerclick(int32_t, const TreePath &path) {
  if (path.depth() == 0 || !treeModel)
    return;
  const DefCord node = treeModel->GetDefCord(path);
  const int32_t level = node.GetLevel();
  if (level < kDefCordController || level > kDefCordPage)
    return;
  contextLevel = level;
  currentCord = node.GetCord();
  TrackPopupMenu(*this, TreeContextMenu(level, deviceClipboard.Kind()));
}

bool QNMainFormImpl::treebegindrag(int32_t, int32_t *, const TreePath &path) {
  if (path.depth() == 0 || !treeModel)
    return false;
  const int32_t level = treeModel->GetDefCord(path).GetLevel();
  if (level != kDefCordComm && level != kDefCordDevice)
    return false;
  dragSourcePath = path;
  return true;
}

bool QNMainFormImpl::MoveDevice(const Cord &dragged, const Cord &target) {
  ProjectMgr *project = theProjectMgr.get();
  // A comm's Cord names no device: a comm dropped on a device has nothing to move.
  if (dragged.GetLevel() != kDefCordDevice)
    return false;
  CommDef *comm = project->GetCommByCord(target);
  DeviceDef *device = project->GetDeviceByCord(dragged);
  if (!comm || !device || comm != project->GetCommByCord(dragged))
    return false;
  RefHolder<DeviceDef> copy = DeviceDefClone(*device);
  const int32_t from = comm->FindDeviceIndex(dragged.GetDevAddr());
  if (!copy || from < 0)
    return false;
  comm->RemoveDevice(from);
  comm->InsertDevice(copy, comm->FindDeviceIndex(target.GetDevAddr()));
  return true;
}

bool QNMainFormImpl::MoveComm(const Cord &dragged, const Cord &target) {
  ProjectMgr *project = theProjectMgr.get();
  ControllerDef *controller = project->GetControllerByCord(target);
  CommDef *comm = project->GetCommByCord(dragged);
  if (!controller || !comm || controller != project->GetControllerByCord(dragged))
    return false;
  // A model controller's comms keep their order: its own device is the first
  // device of its first comm, and devices are added to its second.
  if (controller->GetKind() == kControllerESP)
    return false;
  RefHolder<CommDef> copy = CommDefClone(*comm);
  const int32_t from = controller->FindCommIndex(dragged.GetCommName());
  if (!copy || from < 0)
    return false;
  controller->RemoveComm(from);
  controller->InsertComm(copy, controller->FindCommIndex(target.GetCommName()));
  return true;
}

bool QNMainFormImpl::treedrop(int32_t, const int32_t *, const TreePath &path) {
  if (!treeModel || !theProjectMgr || path.depth() == 0 || dragSourcePath.depth() == 0)
    return false;
  const DefCord source = treeModel->GetDefCord(dragSourcePath);
  const DefCord target = treeModel->GetDefCord(path);
  bool moved = false;
  if (target.GetLevel() == kDefCordDevice)
    moved = MoveDevice(source.GetCord(), target.GetCord());
  else if (target.GetLevel() == kDefCordComm)
    moved = MoveComm(source.GetCord(), target.GetCord());
  if (!moved)
    return false;
  // The moved definitions are copies: no page may keep the ones that went.
  ResetPages(kDefCordNone);
  RebuildAndSelect(source, true);
  return true;
}
