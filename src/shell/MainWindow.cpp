/*
 * Builds the main window, routes its menu commands, and keeps the page area, title and edit menu
 * in step with the tree selection and the open project. The selected node decides which page is
 * shown: its level, and for controllers and devices the run mode or model, pick one of the pages
 * created in the constructor, which is given the node's cord and then placed over the page area.
 * The same selection drives the edit menu, which is switched off and then enabled by level. Pages
 * call back to refresh or add tree nodes and to enable the block commands. The splitter's control
 * factory has to be registered before the window is constructed.
 */
#include "shell/MainWindow.h"

#include "base/FileServices.h"
#include "base/ProgramFolders.h"
#include "base/TextHelpers.h"
#include "forms/CommonDialogs.h"
#include "forms/Formintl.h"
#include "forms/FrmTreeType.h"
#include "forms/ItemDef.h"
#include "pages/PageDef.h"
#include "project/AppSelections.h"
#include "project/ControllerDef.h"
#include "project/DeviceDef.h"
#include "project/DeviceModels.h"
#include "project/ProjectMgr.h"
#include "shell/MainWindowPages.h"
#include "shell/ProgressDialogs.h"
#include "shellcore/OemConfig.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Set by CreateMainWindow once the constructor has returned, so code that runs during
// construction, including opening the command line's project, does not find the new window here.
// The destructor resets it.
QNMainForm *theMainForm = nullptr;
uint8_t theCloudSaveFlag = 1;

namespace {

/// The main window's item definitions: the tree with its 64 images and the
/// group box framing it stretch vertically, the page area both ways, the
/// splitter vertically without following the right edge.
const TreeItemDef kMainTreeDef(kMainTree, 103, 64, kAnchorStretchVertical);
const AnyItemDef kMainTreeBoxDef(kMainTreeBox, kAnchorStretchVertical);
const AnyItemDef kMainPageAreaDef(kMainPageArea, kAnchorStretchVertical | kAnchorStretchHorizontal);
const AnyItemDef kMainSplitterDef(kMainSplitter, kAnchorStretchVertical);
// The list ends with a null pointer, so a new definition goes before it.
const ItemDef *const kMainWindowDefs[] = {&kMainTreeDef, &kMainTreeBoxDef, &kMainPageAreaDef, &kMainSplitterDef,
                                          nullptr};

/// Model codes of the device conversion (its menu text names their short names).
constexpr int32_t kConvertFromModel = 19;
// UpdateEditMenu offers the conversion only for a device whose model is kConvertFromModel; both
// codes also index ShortHwCoreNames for the menu text.
constexpr int32_t kConvertToModel = 31;
/// The generic Modbus device.
constexpr int32_t kModbusDeviceModel = 21;

/// The menu items the menu update disables before it enables by level.
constexpr int32_t kEditMenuItems[] = {
    kCmdAddDevice,        kCmdDeleteDevice,    kCmdCutDevice,       kCmdCopyDevice,   kCmdDevice67,
    kCmdPasteDevice,      kCmdCopyMultiDevices, kCmdConvertDevice,  kCmdExportModbus, kCmdExportBlockList,
    kCmdExportDeviceBlocks, kCmdImportDevice,  kCmdPrintProgram,    kCmdExportProgram, kCmdNewPage,
    kCmdRenamePage,       kCmdEditPageTitle,   kCmdDuplicatePage,   kCmdDeletePage,   kCmdPageItems64,
    kCmdPageItems66,      kCmdExportPage,      kCmdImportPage,
};

// Registered by address, so it has static storage and outlives each window that uses it.
HSplitterqnFactory theMainSplitterFactory;

} // namespace

// A null application name selects the ordinary dialog; the test comes first because strcmp must
// not be given a null pointer.
int32_t ChooseMainDialog() {
  return ApplicationBaseName && std::strcmp(ApplicationBaseName, "Tessel") == 0 ? kTesselMainDialog : kMainDialog;
}

// The result ends with a slash because callers append a bare file name to it: a setting of
// "/opt/res" becomes "/opt/res/". A variable that is set but empty counts as unset, which also
// keeps the back() call below valid.
std::string InstalledResourceFolder() {
  if (const char *set = std::getenv("QUILLON_RESOURCES"); set && *set) {
    std::string folder = set;
    if (folder.back() != '/')
      folder += '/';
    return folder;
  }
  return QCoreApplication::applicationDirPath().toStdString() + "/resources/";
}

// The order matters: the project comes first, then the controls, the tree model built on the tree,
// and the pages, before anything is shown or a menu item is updated. A project named on the
// command line is opened last, when all of these exist.
QNMainFormImpl::QNMainFormImpl(const char *commandLine)
    : Form(ChooseMainDialog(), kMainWindowDefs, nullptr, false, false), nodes_(*this) {
  ReplaceOpenProject(RefHolder<ProjectMgr>(CreateProjectMgr()));
  GetSettingBool("CloudSaveSetting", theCloudSaveFlag, 1);
  projectFolder = exportFolder = blockListFolder = programExportFolder = DataFolder();

  // A dynamic_cast gives null if the control is missing or of another type, which is why later
  // code tests tree before using it.
  tree = dynamic_cast<TreeControl *>(getcontrol(kMainTree, static_cast<TreeControlParent *>(this)));
  splitter = dynamic_cast<HSplitterqn *>(getcontrol(kMainSplitter, static_cast<HSplitterqnParent *>(this)));
  treeModel = RefHolder<DefCordTree>(NewDefCordTree(tree));
  // The node helper works on the same model as the window, so both are given it here and both
  // release it in the destructor.
  nodes_.SetTreeModel(treeModel);

  MainWindowPages &pages = TheMainWindowPages();
  services_ = pages;
  // A page without a registered factory gets a titled placeholder, so the window still opens and
  // the node's page area has something to show.
  startPage = pages.startPage ? pages.startPage(*this, *this) : NewPlaceholderPage(*this, "Start page");
  auto make = [this](const std::function<QNDevPage *(Form &)> &factory, const char *title) {
    return factory ? factory(*this) : NewPlaceholderPage(*this, title);
  };
  controllerPage = make(pages.controllerPage, "Controller page");
  espPage = make(pages.espPage, "ESP32 node page");
  commPage = make(pages.commPage, "Comm page");
  projectPage = make(pages.projectPage, "Project page");
  ioDevicePage = make(pages.ioDevicePage, "I/O device page");
  modbusDevicePage = make(pages.modbusDevicePage, "Modbus device page");
  viewerPage = pages.viewerPage ? pages.viewerPage(*this) : NewPlaceholderViewerPage(*this);

  ShowPage(startPage);
  UpdateTitle();
  EnableBlockCommands(false);
  // Paste is set apart from the cut, copy and delete commands because it depends on what a
  // clipboard holds, not on what is selected in the page.
  enable(-1, false, kCmdPasteBlocks);
  UpdateEditMenu();

  if (!SaveBinProgram)
    clear(-1, kCmdExportProgram);
  if (!HelpMenu) {
    clear(-1, kCmdQuickStart);
    clear(-1, kCmdHelpContents);
  }
  // UpdateEditMenu leaves these two items alone when CreateViewerMenuItem is not set, so disabling
  // them once here is enough.
  if (!CreateViewerMenuItem) {
    enable(-1, false, kCmdCreateViewer);
    enable(-1, false, kCmdCreateWebSite);
  }
  char convert[64];
  // snprintf cuts the text to the buffer, so long model names shorten the menu text and do not
  // overrun it.
  std::snprintf(convert, sizeof convert, "Convert %s to %s", ShortHwCoreNames[kConvertFromModel],
                ShortHwCoreNames[kConvertToModel]);
  settext(-1, convert, kCmdConvertDevice);
  enable(-1, false, kCmdSaveProject);
  enable(-1, false, kCmdSaveProjectAs);
  enable(-1, false, kCmdCloseProject);

  // The hook captures this window, so it must not outlive it; the destructor removes it before
  // anything else.
  SetRetryAfterResyncHook([this](const Cord &cord, ControllerRT &rt, const StatusResult &status) {
    return RetryAfterResync(cord, rt, status);
  });
  if (!IsBlankText(commandLine))
    OpenProject(commandLine);
}

// Takes down in reverse dependency: first the hook that could call into this window, then the
// pages, then the tree model. The pages are deleted while the Form base still exists, since a base
// destructor runs after this body.
QNMainFormImpl::~QNMainFormImpl() {
  SetRetryAfterResyncHook(nullptr);
  // Cleared only if it still points to this window, so that destroying one window does not drop
  // another's registration.
  if (theMainForm == this)
    theMainForm = nullptr;
  // It points to one of the pages deleted below and would otherwise dangle while they go.
  currentPage = nullptr;
  delete controllerPage;
  delete espPage;
  delete commPage;
  delete projectPage;
  delete ioDevicePage;
  delete modbusDevicePage;
  delete viewerPage;
  delete startPage;
  deviceClipboard.Clear();
  nodes_.SetTreeModel(RefHolder<DefCordTree>());
  treeModel = RefHolder<DefCordTree>();
}

// Repeated calls do nothing, so a second window does not register the splitter factory twice.
void RegisterMainWindowControls() {
  static bool registered = false;
  if (!registered) {
    RegisterCctrlFactory(&theMainSplitterFactory, kMainSplitter);
    registered = true;
  }
}

QNMainForm *CreateMainWindow(const char *commandLine) {
  RegisterMainWindowControls();
  auto *window = new QNMainFormImpl(commandLine);
  theMainForm = window;
  return window;
}

// ---- Form ----

bool QNMainFormImpl::Action(int32_t id) {
  // DeviceCommand gets each command first; the switch sees only those it declines. A true result
  // means that the command was handled here, and false that the id is unknown to this window.
  if (DeviceCommand(id))
    return true;
  switch (id) {
  case kMainCancel:
  case kCmdExit:
    ExitProgram();
    return true;
  case kCmdNewPage:
    NewPageCmd();
    return true;
  case kCmdCloseProject:
    CloseProject();
    return true;
  case kCmdSaveProject:
    SaveProject();
    return true;
  case kCmdSaveProjectAs:
    SaveProjectAs();
    return true;
  case kCmdDuplicatePage:
    DuplicatePageCmd();
    return true;
  case kCmdNewProject:
    // A new project is started only when CloseProject reports success; otherwise the present one
    // stays open.
    if (CloseProject())
      NewProject();
    return true;
  case kCmdDeletePage:
    DeletePageCmd();
    return true;
  case kCmdOpenProject:
    OpenProjectCmd();
    return true;
  case kCmdHelpContents:
    OpenHelpFile("config.chm");
    return true;
  case kCmdQuickStart:
    OpenHelpFile("QuickTutorial.chm");
    return true;
  case kCmdSortByName:
    SortCmd(true);
    return true;
  case kCmdSortByAddress:
    SortCmd(false);
    return true;
  case kCmdCreateWebSite:
    // A service that is not set makes the command do nothing, yet it still counts as handled.
    if (services_.webSites)
      services_.webSites(*this);
    return true;
  case kCmdLogin:
    if (services_.login)
      services_.login(*this);
    return true;
  case kCmdLogout:
    if (services_.logout)
      services_.logout();
    return true;
  case kCmdExportPage:
    ExportPageCmd();
    return true;
  case kCmdImportPage:
    ImportPageCmd();
    return true;
  case kCmdPageProperties:
    PagePropertiesCmd();
    return true;
  case kCmdCreateViewer:
    if (services_.createViewerDialog)
      services_.createViewerDialog(*this, currentPageName.c_str());
    return true;
  case kCmdExportBlockList:
  case kCmdExportModbus:
  case kCmdExportDeviceBlocks:
  case kCmdImportDevice:
  case kCmdPrintProgram:
  case kCmdExportProgram:
  case kCmdExportFieldUtility:
    return ExportCommand(id);
  // The device and about commands are carried out by their own changes;
  // they are the window's commands already.
  case kCmdAddDevice:
  case kCmdDeleteDevice:
  case kCmdCopyMultiDevices:
  case kCmdAbout:
  case kCmdCutDevice:
  case kCmdCopyDevice:
  case kCmdPasteDevice:
  case kCmdConvertDevice:
    return true;
  case kCmdCutBlocks:
  case kCmdCopyBlocks:
  case kCmdPasteBlocks:
  case kCmdDeleteBlocks:
    // The same four commands serve blocks and page items; the page shown decides what the id means
    // for it.
    if (currentPage)
      currentPage->editcmd(id);
    return true;
  default:
    return false;
  }
}

bool QNMainFormImpl::newvalue(int32_t, FormValue *, int32_t) { return true; }

bool QNMainFormImpl::newselect(int32_t, int32_t, int32_t) { return true; }

// ---- pages ----

void QNMainFormImpl::ShowPage(AppPage *page) {
  // A page that is already shown is neither hidden nor placed again; callers that need it to show
  // another node set its cord first.
  if (page == currentPage)
    return;
  // The page takes over the page area's present rectangle, so a page that was hidden while the
  // splitter moved gets the right size when it is shown.
  const int32_t x = left(kMainPageArea), y = top(kMainPageArea);
  const int32_t w = width(kMainPageArea), h = height(kMainPageArea);
  if (currentPage)
    currentPage->hide();
  currentPage = page;
  if (currentPage)
    currentPage->place(x, y, w, h);
}

// The Kelvar test comes first, so such a model gets the ESP page whatever its code; of the others,
// only model 21 gets the Modbus page.
QNDevPage *QNMainFormImpl::DevicePage(int32_t model) {
  if (IsKelvarDeviceType(model))
    return espPage;
  return model == kModbusDeviceModel ? modbusDevicePage : ioDevicePage;
}

// Looks the node up in the project again on each call. With no project, or a definition the
// project lacks, controller, device and page nodes end with no page shown.
void QNMainFormImpl::ShowPageForSelection() {
  const DefCord node = SelectedDefCord();
  ProjectMgr *project = theProjectMgr.get();
  QNDevPage *page = nullptr;
  switch (node.GetLevel()) {
  case kDefCordController: {
    // A node whose definition the project lacks shows no page.
    ControllerDef *controller = project ? project->GetControllerByCord(node.GetCord()) : nullptr;
    if (controller)
      page = controller->GetRunMode() == kControllerESP ? espPage : controllerPage;
    break;
  }
  case kDefCordComm:
    page = commPage;
    break;
  case kDefCordDevice: {
    DeviceDef *device = project ? project->GetDeviceByCord(node.GetCord()) : nullptr;
    if (device)
      page = DevicePage(device->GetModelType());
    break;
  }
  // Selecting a block leaves the present page as it is.
  case kDefCordBlock:
    return;
  case kDefCordPage: {
    // Kept in a member because the create viewer command passes it on later.
    currentPageName = node.GetName();
    const int32_t index = project ? project->FindPage(currentPageName.c_str()) : -1;
    PageDef *def = index >= 0 ? project->GetPage(index) : nullptr;
    // A page name the project does not know leaves the switch with no page chosen, so the area is
    // emptied below.
    if (!def)
      break;
    // The viewer page takes a page definition instead of a cord, so it is filled here and this
    // case returns before the common ending.
    if (viewerPage)
      viewerPage->setpage(def);
    ShowPage(viewerPage);
    return;
  }
  default:
    break;
  }
  if (!page) {
    if (currentPage)
      currentPage->hide();
    currentPage = nullptr;
    return;
  }
  // Set even when the page is already shown: going from one I/O device to another keeps the same
  // page, ShowPage returns at once, and this line alone changes the device.
  page->setdefcord(node.GetCord());
  ShowPage(page);
}

// Clears pages by giving them an empty cord; it neither hides them nor changes which one is
// current. Levels without a case clear nothing.
void QNMainFormImpl::ResetPages(int32_t level) {
  // The Modbus device page shows a device as the I/O device page does, so it
  // is cleared with it: otherwise it would keep a deleted device. A
  // controller goes with its comms and devices, so their pages are cleared
  // with the controller's.
  std::vector<QNDevPage *> pages;
  switch (level) {
  case kDefCordNone:
  case kDefCordController:
    pages = {espPage, controllerPage, commPage, ioDevicePage, modbusDevicePage};
    break;
  case kDefCordComm:
    pages = {commPage, ioDevicePage, modbusDevicePage};
    break;
  case kDefCordDevice:
    pages = {ioDevicePage, modbusDevicePage};
    break;
  default:
    break;
  }
  for (QNDevPage *page : pages)
    if (page)
      page->setdefcord(Cord());
}

// A missing project or null path gives empty parentheses at the end of the title, and a null
// application name gives an empty start; a std::string must not be built from a null pointer.
void QNMainFormImpl::UpdateTitle() {
  ProjectMgr *project = theProjectMgr.get();
  const char *path = project ? project->GetPath() : "";
  std::string title = std::string(ApplicationName ? ApplicationName : "") + " " + kMainVersionText +
                      " Device Configurator (" + (path ? path : "") + ")";
  settext(0, title.c_str());
}

void OpenHelpFile(Form &owner, const char *name) {
  const std::string path = InstalledResourceFolder() + name;
  if (!FileExists(path.c_str())) {
    owner.message(("The help file " + path + " is not installed.").c_str(), "Help");
    return;
  }
  if (!OpenWithDesktop(path))
    owner.message(("No program could open the help file " + path + ".").c_str(), "Help");
}

// The leading :: is needed: without it the name would be looked up in the class first and find
// this one-argument member.
void QNMainFormImpl::OpenHelpFile(const char *name) { ::OpenHelpFile(*this, name); }

// ---- splitter ----

bool QNMainFormImpl::SplitterMoving(int32_t dx) {
  // Permits a move only if the tree keeps at least 2 units of width and the page area at least
  // 200. With a page area 500 wide, dx = 300 leaves 200 and is allowed; dx = 301 leaves 199 and is
  // refused.
  return width(kMainTree) + dx > 1 && width(kMainPageArea) - dx > 199;
}

// What the tree and its box gain, the page area loses, and its left edge shifts by the same
// amount, so the right edge stays put. With dx = 40, an area at left 210 and width 600 goes to
// left 250 and width 560, ending at 810 both times. The shown page is placed last, from the area's
// new rectangle.
void QNMainFormImpl::SplitterMoved(int32_t dx) {
  resize(kMainTreeBox, width(kMainTreeBox) + dx, height(kMainTreeBox));
  resize(kMainTree, width(kMainTree) + dx, height(kMainTree));
  resize(kMainPageArea, width(kMainPageArea) - dx, height(kMainPageArea));
  move(kMainPageArea, left(kMainPageArea) + dx, top(kMainPageArea));
  if (currentPage)
    currentPage->place(left(kMainPageArea), top(kMainPageArea), width(kMainPageArea), height(kMainPageArea));
}

// ---- QNMainForm ----
// The synchronisation, device verification and non-volatile values are in
// MainWindowSync.cpp.

void QNMainFormImpl::EnableBlockCommands(bool on) {
  enable(-1, on, kCmdCutBlocks);
  enable(-1, on, kCmdCopyBlocks);
  enable(-1, on, kCmdDeleteBlocks);
}

void QNMainFormImpl::EnablePasteBlocks() { enable(-1, true, kCmdPasteBlocks); }

void QNMainFormImpl::RefreshNode(Cord cord) {
  // A page refreshes the node it shows: a definition of another level
  // would turn the node into one that its commands no longer find.
  const DefCord node(cord);
  if (node.GetLevel() != SelectedDefCord().GetLevel())
    return;
  nodes_.UpdateTreeNode(currentPath, node);
}

// Writes a page definition at the current path, so a page node should be the selected one when
// this is called.
void QNMainFormImpl::RefreshPageNode(const char *pageName) {
  nodes_.UpdateTreeNode(currentPath, MakePageDefCord(pageName));
}

void QNMainFormImpl::AddNode(Cord cord) {
  // The node goes under its parent definition's node, which is not always
  // the selected one: a page that adds several devices finds the first
  // added selected when it adds the next.
  TreePath parent = currentPath;
  // The parent is settled in three steps: a definition without an owner goes to the root, one
  // whose owner is selected goes under the current path, and for others the owner is searched in
  // the tree. If the search finds nothing, the current path stays.
  if (treeModel && cord.GetLevel() > 0) {
    const DefCord owner(cord.Parent());
    if (owner.GetLevel() <= 0)
      parent = TreePath();
    else if (!(treeModel->GetDefCord(currentPath) == owner))
      if (const TreePath found = treeModel->FindPath(owner); found.depth() > 0)
        parent = found;
  }
  // Counting the children before and after shows whether a node was really added; if the count is
  // the same, the expansion and selection are left as they were.
  const int32_t before = treeModel ? treeModel->ChildCount(parent) : 0;
  const TreePath added = nodes_.AddTreeNode(parent, DefCord(cord));
  if (!treeModel || treeModel->ChildCount(parent) == before)
    return;
  ExpandTreeNode(parent);
  if (tree)
    tree->select(added);
}

void QNMainFormImpl::ExpandTreeNode(const TreePath &path) {
  if (tree)
    tree->expand(path);
}

// Rebuilds from an empty definition at the root path, that is, the whole tree. The node's path is
// looked up only afterwards, because a path found earlier may lead elsewhere in the rebuilt tree.
// expandFirst decides whether the node is expanded before or after it is selected.
void QNMainFormImpl::RebuildAndSelect(const DefCord &node, bool expandFirst) {
  nodes_.RebuildTreeFrom(DefCord(), TreePath());
  const TreePath path = treeModel ? treeModel->FindPath(node) : TreePath();
  if (!tree)
    return;
  if (expandFirst)
    tree->expand(path);
  tree->select(path);
  if (!expandFirst)
    tree->expand(path);
}

void QNMainFormImpl::RebuildTreeAndSelect(Cord cord) { RebuildAndSelect(DefCord(cord), false); }

const char *QNMainFormImpl::ProjectFileName() {
  // The name between the last separator and the last dot after it, from a
  // path of any length.
  ProjectMgr *project = theProjectMgr.get();
  const std::string path = project && project->GetPath() ? project->GetPath() : "";
  const size_t slash = path.find_last_of("/\\");
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  // Only the last dot counts, and only within the file name: "/jobs.old/plant.v2.cfg" gives
  // "plant.v2", and a name without a dot stays whole.
  if (const size_t dot = name.rfind('.'); dot != std::string::npos)
    name.erase(dot);
  // Held in a member so that the returned pointer stays valid after the call; the next call
  // overwrites the text.
  projectFileName = name.substr(0, 255);
  return projectFileName.c_str();
}

void QNMainFormImpl::SelectPageNode(const char *pageName) {
  if (tree && treeModel)
    tree->select(treeModel->FindPath(MakePageDefCord(pageName)));
}

// Makes the selected node's page read its definition again after a change. Among controllers only
// those in ESP run mode are reloaded; for a device the page is chosen anew from its model, so a
// changed model can bring up a different page.
void QNMainFormImpl::ReloadNodePage() {
  const DefCord node = SelectedDefCord();
  ProjectMgr *project = theProjectMgr.get();
  if (!project)
    return;
  if (node.GetLevel() == kDefCordController) {
    ControllerDef *controller = project->GetControllerByCord(node.GetCord());
    if (controller && controller->GetRunMode() == kControllerESP && espPage)
      espPage->setdefcord(node.GetCord());
    return;
  }
  if (node.GetLevel() != kDefCordDevice)
    return;
  DeviceDef *device = project->GetDeviceByCord(node.GetCord());
  if (!device)
    return;
  QNDevPage *page = DevicePage(device->GetModelType());
  if (!page)
    return;
  page->setdefcord(node.GetCord());
  if (page != espPage)
    ShowPage(page);
}

// ---- edit menu state ----

void QNMainFormImpl::UpdateEditMenu() {
  // Each listed command is switched off first, so it ends enabled only if the case for the
  // selected level turns it on. A new level-dependent command therefore has to be added to
  // kEditMenuItems as well as to its cases.
  const DefCord node = SelectedDefCord();
  for (int32_t id : kEditMenuItems)
    enable(-1, false, id);
  ProjectMgr *project = theProjectMgr.get();
  if (CreateViewerMenuItem) {
    // Viewer and web site creation depend on the project having at least one page, not on the
    // selected node.
    const bool pages = project && project->PageCount() > 0;
    enable(-1, pages, kCmdCreateViewer);
    enable(-1, pages, kCmdCreateWebSite);
  }
  const int32_t kind = deviceClipboard.Kind();
  const Cord &cord = node.GetCord();
  auto on = [this](std::initializer_list<int32_t> ids) {
    for (int32_t id : ids)
      enable(-1, true, id);
  };
  switch (node.GetLevel()) {
  case kDefCordNone:
    on({kCmdAddDevice});
    // What may be pasted depends on the target: controllers, comms or a clipboard with an owner at
    // the root, comms on a controller, devices or controllers on a comm.
    if (kind == kDefController || kind == kDefComm || deviceClipboard.HasOwner())
      on({kCmdPasteDevice});
    break;
  case kDefCordController:
    on({kCmdAddDevice, kCmdExportModbus, kCmdDeleteDevice, kCmdCutDevice, kCmdCopyDevice, kCmdExportDeviceBlocks,
        kCmdImportDevice, kCmdExportBlockList, kCmdExportProgram});
    if (kind == kDefComm)
      on({kCmdPasteDevice});
    break;
  case kDefCordComm: {
    on({kCmdAddDevice, kCmdCopyDevice, kCmdExportDeviceBlocks, kCmdImportDevice});
    ControllerDef *controller = project ? project->GetControllerByCord(cord) : nullptr;
    // The comm of a controller of the ESP kind can be copied but not cut or deleted; the same
    // holds when the controller is not found.
    if (controller && controller->GetKind() != kControllerESP)
      on({kCmdDeleteDevice, kCmdCutDevice});
    if (kind == kDefDevice || kind == kDefController)
      on({kCmdPasteDevice});
    break;
  }
  case kDefCordDevice: {
    on({kCmdExportModbus, kCmdDeleteDevice, kCmdCopyMultiDevices, kCmdExportBlockList, kCmdExportDeviceBlocks,
        kCmdImportDevice, kCmdPrintProgram, kCmdExportProgram});
    DeviceDef *device = project ? project->GetDeviceByCord(cord) : nullptr;
    // A device that is a copy can be deleted but neither cut nor copied.
    if (device && !device->IsCopy())
      on({kCmdCutDevice, kCmdCopyDevice});
    if (device && device->GetModelType() == kConvertFromModel)
      on({kCmdConvertDevice});
    // The block commands are not in kEditMenuItems, so their state is set here. Their menu items
    // are shared with page nodes and are renamed for blocks here and for items there.
    settext(-1, "Cut Blocks\tCtrl+X", kCmdCutBlocks);
    settext(-1, "Copy Blocks\tCtrl+C", kCmdCopyBlocks);
    settext(-1, "Paste Blocks\tCtrl+V", kCmdPasteBlocks);
    settext(-1, "Delete Blocks", kCmdDeleteBlocks);
    // Paste follows the block clipboard here and the item clipboard on a page node. Cut, copy and
    // delete start disabled on each update, until EnableBlockCommands is called with true.
    enable(-1, BlockClipboard().HoldsItems(), kCmdPasteBlocks);
    EnableBlockCommands(false);
    break;
  }
  case kDefCordPagesFolder:
    on({kCmdNewPage, kCmdPageItems66, kCmdImportPage});
    break;
  case kDefCordPage:
    on({kCmdEditPageTitle, kCmdRenamePage, kCmdDuplicatePage, kCmdDeletePage, kCmdPageItems64, kCmdExportPage});
    settext(-1, "Cut Items\tCtrl+X", kCmdCutBlocks);
    settext(-1, "Copy Items\tCtrl+C", kCmdCopyBlocks);
    settext(-1, "Paste Items\tCtrl+V", kCmdPasteBlocks);
    settext(-1, "Delete Items", kCmdDeleteBlocks);
    enable(-1, ItemClipboard().HoldsItems(), kCmdPasteBlocks);
    EnableBlockCommands(false);
    break;
  default:
    break;
  }
}

// Returns true for any nonzero answer of the dialog. A very long controller name cuts the end of
// the question off at the buffer size.
bool QNMainFormImpl::AskSyncController(ControllerDef &controller) {
  // The controller's display name is its own name.
  char text[512];
  std::snprintf(text, sizeof text, "Vexo(%s) is not in-sync with your project.\n\nDo you want to sync your project?",
                controller.GetName());
  return OkCancelDialog("Controller upload ?", kSyncQuestionIcon, text, this, 0, "OK", "Cancel") != 0;
}

// Hands back the dialog's answer unchanged, so the caller has to tell yes, no and cancel apart.
int32_t QNMainFormImpl::AskSendHistory() {
  return YesNoCancelDialog(kSyncQuestionIcon, "Send history data?",
                           "Syncing may cause history data loss. Send history data now to avoid history data loss. "
                           "\n\nDo you want to send history before syncing?",
                           this, 100);
}
