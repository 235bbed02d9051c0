// The main window's commands on the project as a whole and on its viewer
// pages: opening a project file (with the backup of an old one), New, Open,
// Close, Save and Save As with their save offer, leaving the program, the
// page commands with the page export and import, and sorting.
#include "shell/MainWindow.h"

#include "base/FilePath.h"
#include "base/FileServices.h"
#include "base/NameList.h"
#include "base/TextHelpers.h"
#include "base/pStreamRecord.h"
#include "forms/CommonDialogs.h"
#include "pages/PageDef.h"
#include "pages/PageFile.h"
#include "project/CommDef.h"
#include "project/ControllerDef.h"
#include "project/ProjectFile.h"
#include "project/ProjectMgr.h"
#include "shell/DeviceExportFiles.h"
#include "shellcore/OemConfig.h"
#include "webviewer/ViewerSiteBuild.h"

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

/// The file dialogs' filters: pairs of description and pattern.
constexpr char kProjectFilter[] = "Project Files (*.PRJ)\0*.prj\0";
constexpr char kViewerPageFilter[] = "Viewer Page Def (*.VPD)\0*.vpd\0";
/// Project files of this version and older are converted when loaded.
constexpr uint32_t kLastV2xxVersion = 706;
constexpr const char kCantOpenProject[] = "Can't open project";
constexpr const char kDefaultControllerName[] = "DefaultController";
/// The length the Parts' fixed buffers give paths and page names.
constexpr size_t kMaxPathChars = 255;

/// Drive and folder of a path, with the trailing separator.
std::string FolderOfPath(const std::string &path) { return FilePath(path.c_str()).Text(kPathDrive | kPathFolder); }

bool HasExtension(const std::string &path) { return !FilePath(path.c_str()).Extension().empty(); }

/// Some top-level controller of the project data is not the default one.
bool HasNetworkControllers(const ProjectData &data) {
  for (const RefHolder<ControllerDef> &controller : data.Controllers)
    if (controller && std::strcmp(controller->GetName(), kDefaultControllerName) != 0)
      return true;
  return false;
}

/// Copies the file to target through a temporary file renamed over it.
bool CopyProjectFile(const uint8_t *bytes, int64_t size, const std::string &target) {
  AtomicFile file(target.c_str());
  if (!file.File())
    return false;
  return file.Write(bytes, static_cast<size_t>(size)) && file.Commit();
}

} // namespace

// ---- helpers ----

std::string QNMainFormImpl::ProjectPath() const {
  ProjectMgr *project = theProjectMgr.get();
  const char *path = project ? project->GetPath() : nullptr;
  return std::string(path ? path : "").substr(0, kMaxPathChars);
}

void QNMainFormImpl::EnableProjectCommands(bool on) {
  enable(-1, on, kCmdSaveProject);
  enable(-1, on, kCmdSaveProjectAs);
  enable(-1, on, kCmdCloseProject);
}

void QNMainFormImpl::AddRecentProject(const char *path) {
  if (auto *editor = dynamic_cast<StartPageEditor *>(startPage))
    editor->AddRecentProject(path);
}

void QNMainFormImpl::EmptyTree() {
  // Nothing selected first: the tree then reports the empty selection, and
  // keeps no path into the nodes that go.
  if (tree)
    tree->select(TreePath());
  if (treeModel)
    treeModel->ClearChildren(TreePath());
  treeModel = RefHolder<DefCordTree>(NewDefCordTree(tree));
  nodes_.SetTreeModel(treeModel);
  currentPath.clear();
  currentCord = Cord();
}

bool ProjectFileHasNetworkControllers(const uint8_t *bytes, int64_t size) {
  // The top-level record as the loader sees it: a file past 2 GiB is read
  // too, so it is checked too.
  ProjectData scratch;
  pStreamReader top = TopLevelRecord(bytes, size);
  return ReadProject(top, scratch, nullptr, nullptr) && HasNetworkControllers(scratch);
}

// ---- StartPageParent ----

void QNMainFormImpl::OpenProject(const char *path) {
  ProjectMgr *project = theProjectMgr.get();
  if (!project)
    return;
  // A file too short for a record header holds no project to convert.
  int64_t size = 0;
  std::unique_ptr<uint8_t[]> bytes;
  if (std::FILE *file = IsBlankText(path) ? nullptr : OpenFile(path, "rb")) {
    bytes = ReadWholeFile(file, size);
    std::fclose(file);
  }
  if (!bytes || size < kRecordHeaderSize) {
    ErrorDialog(kCantOpenProject, kCantOpenProject, this, 0);
    return;
  }
  if (pStreamHeader::Decode(bytes.get()).version <= kLastV2xxVersion) {
    const FilePath parts(path);
    const std::string backupName = parts.Name() + "_V2xx.prj";
    const std::string backup = parts.Text(kPathDrive | kPathFolder) + backupName;
    char text[265];
    std::snprintf(text, sizeof text,
                  "This project will be upgraded to the new %s V3xx format but a backup file (%s) will be created "
                  "first.",
                  ApplicationName ? ApplicationName : "", backupName.c_str());
    if (!OkCancelDialog("Create V2xx backup ?", kSaveQuestionIcon, text, this, 0, "OK", "Cancel"))
      return;
    if (!CopyProjectFile(bytes.get(), size, backup)) {
      ErrorDialog("Can't make back up", "Can't make back up file, aborting opperation", this, 0);
      return;
    }
  }
  // The devices are checked on a scratch copy before the open replaces
  // anything, so a refused file never reaches the project (where a later
  // Save would write it). A file the scratch read refuses goes on to the
  // loader, which says why.
  if (!NetworkControllerNodes && ProjectFileHasNetworkControllers(bytes.get(), size)) {
    char text[kMaxPathChars + 64];
    std::snprintf(text, sizeof text, "Project file %s Contains unsupported devices ", path);
    ErrorDialog(kCantOpenProject, text, this, 0);
    return;
  }
  // The pages let go of the project's nodes while these are still there:
  // hiding a page or closing its editors may still read them.
  if (currentPage)
    currentPage->hide();
  currentPage = nullptr;
  ResetPages(kDefCordNone);
  const char *error = nullptr;
  if (!project->OpenProject(path, 1, &error)) {
    // The project stays as it was: its selected node shows again.
    ErrorDialog(kCantOpenProject, error ? error : "", this, 0);
    ShowPageForSelection();
    return;
  }
  projectFolder = FolderOfPath(path);
  AddRecentProject(path);
  currentPath.clear();
  nodes_.RebuildTreeFrom(DefCord(), TreePath());
  if (tree) {
    TreePath first;
    first.push(0);
    tree->select(first);
    tree->expand(first);
  }
  EnableProjectCommands(true);
  UpdateTitle();
}

// ---- project file commands ----

bool QNMainFormImpl::AskSaveProject() {
  ProjectMgr *project = theProjectMgr.get();
  if (!project || !project->IsChanged())
    return true;
  switch (YesNoCancelDialog(kSaveQuestionIcon, "Save Project?",
                            "The contents of the project has changed.\n\nDo you want to save the changes?", this,
                            140)) {
  case 0:
    // Going on after a save that did not happen would lose the changes.
    return SaveProject();
  case 1:
    return true;
  default:
    return false;
  }
}

bool QNMainFormImpl::SaveProject() {
  ProjectMgr *project = theProjectMgr.get();
  if (!project)
    return false;
  if (IsBlankText(project->GetPath()))
    return SaveProjectAs();
  const char *error = nullptr;
  const bool saved = project->Save(&error);
  if (!saved)
    ErrorDialog("Error", error ? error : "", this, 0);
  UpdateTitle();
  return saved;
}

bool QNMainFormImpl::SaveProjectAs() {
  ProjectMgr *project = theProjectMgr.get();
  if (!project)
    return false;
  std::string path = ProjectPath();
  if (!savefile(path, kProjectFilter, projectFolder.c_str()))
    return false;
  if (!HasExtension(path))
    path += ".prj";
  const char *error = nullptr;
  const bool saved = project->SaveAs(path.c_str(), &error);
  if (!saved)
    ErrorDialog("Error", error ? error : "", this, 0);
  projectFolder = FolderOfPath(path);
  // A file that was not written is no project to open again; the project
  // kept its own file, which the title goes on naming.
  if (saved)
    AddRecentProject(path.c_str());
  UpdateTitle();
  return saved;
}

void QNMainFormImpl::OpenProjectCmd() {
  if (!AskSaveProject())
    return;
  std::string path = ProjectPath();
  if (!openfile(path, kProjectFilter, projectFolder.c_str(), false))
    return;
  OpenProject(path.c_str());
}

bool QNMainFormImpl::CloseProject() {
  if (!AskSaveProject())
    return false;
  if (services_.newItemClipboard)
    services_.newItemClipboard();
  if (viewerPage) {
    // The viewer editor stops what runs on its page (a preview) first.
    viewerPage->shutdown();
    viewerPage->ClearPage();
  }
  ResetPages(kDefCordNone);
  projectOpen = false;
  EmptyTree();
  UpdateEditMenu();
  ReplaceOpenProject(RefHolder<ProjectMgr>(CreateProjectMgr()));
  ShowPage(startPage);
  UpdateTitle();
  EnableProjectCommands(false);
  return true;
}

void QNMainFormImpl::NewProject() {
  ReplaceOpenProject(RefHolder<ProjectMgr>(CreateProjectMgr()));
  EmptyTree();
  EnableProjectCommands(true);
  if (CreateViewerMenuItem) {
    const TreePath folder = nodes_.AddTreeNode(currentPath, LevelDefCord(kDefCordPagesFolder));
    ExpandTreeNode(folder);
  }
  if (tree)
    tree->select(TreePath());
  projectOpen = true;
  UpdateTitle();
  ShowPageForSelection();
}

void QNMainFormImpl::ExitProgram() {
  if (!CloseProject())
    return;
  ReplaceOpenProject(RefHolder<ProjectMgr>());
  if (startPage)
    startPage->shutdown();
  deleteonclose = 1;
  close();
}

// ---- viewer page commands ----

PageDef *QNMainFormImpl::SelectedPage(int32_t *index) {
  const DefCord node = SelectedDefCord();
  ProjectMgr *project = theProjectMgr.get();
  if (!project || node.GetLevel() != kDefCordPage)
    return nullptr;
  const int32_t at = project->FindPage(node.GetName());
  if (index)
    *index = at;
  return at >= 0 ? project->GetPage(at) : nullptr;
}

bool QNMainFormImpl::AskPageName(std::string &name) {
  const bool ok = services_.newPageDialog ? services_.newPageDialog(*this, name) : inputtext("Page name", name);
  if (name.size() > kMaxPathChars)
    name.resize(kMaxPathChars);
  if (!ok)
    return false;
  // The tree finds a page by its name: a second page of a name would be
  // edited and deleted in the place of the first.
  const bool blank = IsBlankText(name.c_str());
  if (blank || !theProjectMgr->IsPageNameFree(name.c_str())) {
    ErrorDialog("Error",
                blank ? "A page needs a name"
                      : "That page name already exists in the project, please choose another page name",
                this, 0);
    return false;
  }
  return true;
}

void QNMainFormImpl::AddPageNode(const PageDef &page) {
  const TreePath added = nodes_.AddTreeNode(currentPath, MakePageDefCord(page.GetName()));
  ExpandTreeNode(currentPath);
  if (tree)
    tree->select(added);
  UpdateEditMenu();
}

void QNMainFormImpl::NewPageCmd() {
  ProjectMgr *project = theProjectMgr.get();
  std::string name = "Untitled";
  if (!project || !AskPageName(name))
    return;
  PageDef *page = project->NewPage(name.c_str());
  if (!page)
    return;
  AddPageNode(*page);
}

void QNMainFormImpl::DuplicatePageCmd() {
  int32_t index = -1;
  PageDef *page = SelectedPage(&index);
  if (!page)
    return;
  std::string name = page->GetName();
  if (!AskPageName(name))
    return;
  PageDef *copy = theProjectMgr->CopyPage(index, name.c_str());
  if (!copy)
    return;
  const TreePath added = nodes_.AddTreeNode(currentPath.parent(), MakePageDefCord(copy->GetName()));
  if (tree)
    tree->select(added);
  UpdateEditMenu();
}

void QNMainFormImpl::DeletePageCmd() {
  int32_t index = -1;
  if (!SelectedPage(&index))
    return;
  // The editor lets go of the page before the project deletes it.
  if (viewerPage)
    viewerPage->ClearPage();
  theProjectMgr->DeletePage(index);
  const TreePath parent = currentPath.parent();
  if (treeModel)
    treeModel->RemoveNode(currentPath);
  if (tree)
    tree->select(parent);
  UpdateEditMenu();
}

void QNMainFormImpl::PagePropertiesCmd() {
  PageDef *page = SelectedPage();
  if (!page)
    return;
  if (services_.pageSizeDialog && viewerPage)
    services_.pageSizeDialog(*viewerPage, *page);
  nodes_.UpdateTreeNode(currentPath, MakePageDefCord(page->GetName()));
}

void QNMainFormImpl::ExportPageCmd() {
  PageDef *page = SelectedPage();
  if (!page)
    return;
  std::string path = (FolderOfPath(ProjectPath()) + FileNameStem(page->GetName()) + ".vpd").substr(0, kMaxPathChars);
  if (!savefile(path, kViewerPageFilter, projectFolder.c_str()))
    return;
  if (!HasExtension(path))
    path += ".vpd";
  const std::unique_ptr<vPageDef> site = BuildViewerSitePage(*page);
  // The importer takes the page's proportions from the view size, which the
  // editor's canvas rounded to its pixels: the file carries them whole.
  int32_t width = 0, height = 0;
  page->GetSize(width, height);
  FitViewSizeToPage(*site, width, height);
  std::vector<PageFileImage> images;
  std::unique_ptr<MutableNameList> names(theProjectMgr->GetBlobNames());
  for (int32_t i = 0; names && i < names->Count(); ++i)
    images.emplace_back(names->Name(i), theProjectMgr->GetBlob(names->Name(i)));
  const char *error = nullptr;
  if (!WriteViewerPageFile(path.c_str(), *site, images, &error)) {
    ErrorDialog("Error", error ? error : "", this, 0);
    return;
  }
  projectFolder = FolderOfPath(path);
}

void QNMainFormImpl::ImportPageCmd() {
  ProjectMgr *project = theProjectMgr.get();
  if (!project)
    return;
  std::string path = "*.VPD";
  if (!openfile(path, kViewerPageFilter, projectFolder.c_str(), false) || IsBlankText(path.c_str())) {
    ErrorDialog("Error", "file_open error", this, 0);
    return;
  }
  const char *error = nullptr;
  PageDef *page = project->ImportPageFile(path.c_str(), &error);
  if (!page) {
    ErrorDialog("Error", error ? error : "", this, 0);
    return;
  }
  AddPageNode(*page);
}

// ---- sorting ----

void QNMainFormImpl::SortCmd(bool byName) {
  ProjectMgr *project = theProjectMgr.get();
  if (!project)
    return;
  if (byName && contextLevel == kDefCordController) {
    ControllerDef *controller = project->GetControllerByCord(currentCord);
    if (!controller)
      return;
    controller->SortComms();
  } else {
    CommDef *comm = currentCord.GetLevel() >= kDefCordComm ? project->GetCommByCord(currentCord) : nullptr;
    if (!comm)
      return;
    if (byName)
      comm->SortByName();
    else
      comm->SortByAddress();
  }
  const Cord sorted = currentCord;
  RebuildAndSelect(DefCord(sorted), false);
}
