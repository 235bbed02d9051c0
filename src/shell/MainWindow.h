// QNMainFormImpl: the main program's one top-level window. The project tree
// on the left, the splitter, and on the right the editor page of the
// selected node; the menu bar of the main dialog. It holds the state the menu
// commands work on (the selected node, the device clipboard, the folders of
// the file dialogs) and offers QNMainForm to the rest of the program. GUI
// thread only.
#pragma once

#include "base/RefHolder.h"
#include "forms/Form.h"
#include "forms/HSplitterqn.h"
#include "forms/PopupMenu.h"
#include "forms/TreePath.h"
#include "project/ProjectFile.h"
#include "shell/AppPage.h"
#include "shell/DefCord.h"
#include "shell/DefCordTree.h"
#include "shell/DeviceClipboard.h"
#include "shell/MainWindowPages.h"
#include "shell/ProjectTreeNodes.h"
#include "shell/QNMainForm.h"
// The main dialogs, their menus, controls and commands and the question
// icons, named in the script.
#include "resources/quillon/quillon_ids.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class CommDef;
class ControllerDef;
class DeviceDef;
class ImportList;
class PageDef;
class QNDef;

/// The program's version text (the title, the About dialog and the viewer's
/// banner show it): the one the project files are stamped with.
inline constexpr const char *kMainVersionText = kProjectSavedBy;

/// The main dialog the OEM configuration chooses: 622 for the base name
/// "Tessel", else 128.
int32_t ChooseMainDialog();

/// Registers the custom controls of the main dialogs (the splitter, 1069);
/// once per program, later calls do nothing.
void RegisterMainWindowControls();

/// The folder of the installed read-only resources (help files):
/// $QUILLON_RESOURCES when set, else "resources/" beside the program.
std::string InstalledResourceFolder();

/// Opens a help file of the installed resource folder with the desktop's
/// program for it; warns in a box owned by owner when the file is missing
/// or nothing could open it.
void OpenHelpFile(Form &owner, const char *name);

/// Whether the project record at the start of a project file's bytes (read
/// as the loader reads it, whatever the size) has a controller other than
/// "DefaultController"; false when the bytes hold no readable project.
bool ProjectFileHasNetworkControllers(const uint8_t *bytes, int64_t size);

/// The process-wide cloud-save flag, read from the settings file
/// ("CloudSaveSetting", default on) when the main window is built.
extern uint8_t theCloudSaveFlag;

/// The items of the tree's popup menu for a node of the level; empty for a
/// block, and for a level outside 1 ... 6. clipboardKind is the device
/// clipboard's kind (Paste Device is offered by it).
std::vector<PopupMenuItem> TreeContextMenu(int32_t level, int32_t clipboardKind);

class QNMainFormImpl : public Form,
                       public TreeControlParent,
                       public HSplitterqnParent,
                       public QNMainForm,
                       public StartPageParent,
                       private ProjectTreeNodesParent {
public:
  /// Builds the window over the main dialog and opens the command line as a
  /// project when it is not blank.
  explicit QNMainFormImpl(const char *commandLine);
  ~QNMainFormImpl() override;

  // ---- Form ----
  bool Action(int32_t id) override;
  bool newvalue(int32_t id, FormValue *value, int32_t sx) override;
  bool newselect(int32_t id, int32_t sx, int32_t select) override;
  void timer() override {}

  // ---- TreeControlParent ----
  void treeselect(int32_t id, const TreePath &path) override;
  void treedelete(int32_t id) override;
  void treerclick(int32_t id, const TreePath &path) override;
  bool treebegindrag(int32_t id, int32_t *data, const TreePath &path) override;
  bool treedrop(int32_t id, const int32_t *data, const TreePath &path) override;

  // ---- HSplitterqnParent ----
  void SplitterMoved(int32_t dx) override;
  bool SplitterMoving(int32_t dx) override;

  // ---- QNMainForm ----
  bool RetryAfterResync(Cord cord, ControllerRT &rt, const StatusResult &status) override;
  bool BeginResync(Cord cord, ControllerRT &rt, const StatusResult &status, ResyncReads &reads) override;
  bool EndResync(const DefinitionSend &send) override;
  bool EndHistoryResync(const HistoryRead &history) override;
  bool BeginUpload(ControllerRT &rt, Cord cord, std::shared_ptr<UploadPrecheckReads> &reads) override;
  bool EndUpload(UploadPrecheckReads &reads) override;
  bool Sync(ControllerRT &rt, Cord cord, int32_t kind) override;
  bool VerifyDevice(ControllerRT &rt, ControllerRT *ownerRt, DeviceDef &device) override;
  bool SaveNVInfo(ControllerRT &rt, DeviceDef &device, StatusResult &out) override;
  bool RestoreNVInfo(ControllerRT &rt, DeviceDef &device, StatusResult &out) override;
  bool ClearNV(ControllerRT &rt, DeviceDef &device, StatusResult &out) override;
  void EnableBlockCommands(bool on) override;
  void EnablePasteBlocks() override;
  void RefreshNode(Cord cord) override;
  void AddNode(Cord cord) override;
  void Reserved() override {}
  void RebuildTreeAndSelect(Cord cord) override;
  const char *ProjectFileName() override;
  void SelectPageNode(const char *pageName) override;
  bool AskSaveProject() override;
  void RefreshPageNode(const char *pageName) override;
  bool SyncParentController(ControllerRT &rt, Cord deviceCord, char *errorText) override;
  std::shared_ptr<ParentCheck> ParentControllerCheck(ControllerRT &rt, Cord deviceCord) override;
  void ReloadNodePage() override;

  // ---- StartPageParent ----
  void OpenProject(const char *path) override;

  // ---- the window's own operations ----
  void ShowPage(AppPage *page);
  void ShowPageForSelection();
  void ResetPages(int32_t level);
  void UpdateTitle();
  void OpenHelpFile(const char *name);
  void UpdateEditMenu();
  bool AskSyncController(ControllerDef &controller);
  int32_t AskSendHistory();

  // ---- project file commands ----
  /// Saves the project, through SaveProjectAs when it has no file yet; true
  /// when it was written.
  bool SaveProject();
  /// Saves under a name the user chooses; true when it was written.
  bool SaveProjectAs();
  void OpenProjectCmd();
  /// Offers to save, then replaces the project by an empty one; false when
  /// the user cancelled (or the offered save did not succeed).
  bool CloseProject();
  void NewProject();
  /// Leaving the program: Close Project, then the window closes and goes.
  void ExitProgram();

  // ---- viewer page commands and sorting ----
  void NewPageCmd();
  void DuplicatePageCmd();
  void DeletePageCmd();
  void PagePropertiesCmd();
  void ExportPageCmd();
  void ImportPageCmd();
  void SortCmd(bool byName);
  DefCord SelectedDefCord() { return nodes_.SelectedDefCord(currentPath); }

  // ---- exports, imports and printing of a device's program ----
  /// Carries out an export, import or print command; false for other ids.
  bool ExportCommand(int32_t id);
  void ExportBlockList();
  void ExportModbusAddresses();
  void ExportDeviceBlocks();
  void ImportDevice();
  void PrintProgramCmd();
  /// False with the text for the "Export Program error" box; a cancelled
  /// file dialog answers true.
  bool ExportProgram(std::string &error);
  bool ExportForFieldUtility(std::string &error);

  // ---- device commands (DeviceCommands.cpp) ----
  /// Runs Add, Delete, Cut, Copy, Paste, Copy Multi and Convert Device and
  /// About; false for any other command.
  bool DeviceCommand(int32_t id);
  void AddDeviceCmd();
  /// Adds a controller or comm of an add-comm kind (AddNodeKind).
  void AddNodeOfKind(int32_t kind);
  /// New devices of the model at the addresses on the selected comm; an
  /// empty list adds one at the first free address.
  void AddDevices(int32_t model, const std::vector<int32_t> &addresses);
  /// The same for an ESP32-family model: each device carries its controller.
  void AddEspDevices(int32_t model, const std::vector<int32_t> &addresses);
  void DeleteNode();
  /// cut: the node leaves its place next (Cut Device).
  void CopyNode(bool cut = false);
  void PasteNode();
  /// Adds the clipboard's content to the project at the selected node and
  /// returns what the node is made for; null when nothing was pasted.
  QNDef *PasteDefinition();
  void CopyMultiDevices();
  void ConvertToMarloE();

  // ---- state, read by the commands and by tests ----
  TreePath currentPath;
  TreePath dragSourcePath;
  TreeControl *tree = nullptr;
  HSplitterqn *splitter = nullptr;
  RefHolder<DefCordTree> treeModel;
  AppPage *currentPage = nullptr;
  AppPage *startPage = nullptr;
  QNDevPage *controllerPage = nullptr;
  QNDevPage *espPage = nullptr;
  QNDevPage *commPage = nullptr;
  QNDevPage *projectPage = nullptr;
  QNDevPage *ioDevicePage = nullptr;
  QNDevPage *modbusDevicePage = nullptr;
  QNViewerPage *viewerPage = nullptr;
  DeviceClipboard deviceClipboard;
  Cord currentCord;
  int32_t contextLevel = 0;
  std::string projectFileName;
  bool projectOpen = false;
  std::string currentPageName;
  std::string projectFolder;
  std::string exportFolder;
  std::string blockListFolder;
  std::string programExportFolder;

private:
  // ---- ProjectTreeNodesParent ----
  void ExpandTreeNode(const TreePath &path) override;
  void SetProjectOpen() override { projectOpen = true; }

  /// The page of a device node by its model.
  QNDevPage *DevicePage(int32_t model);
  /// A drop's move on the project; false when the drop is refused.
  bool MoveDevice(const Cord &dragged, const Cord &target);
  bool MoveComm(const Cord &dragged, const Cord &target);
  /// Rebuilds the tree, then finds, expands and selects the node.
  void RebuildAndSelect(const DefCord &node, bool expandFirst);
  /// Selects the node at the path and makes it current.
  void SelectNode(const TreePath &path);
  /// Makes a device at each address of the list on the selected comm
  /// (AddDevices, AddEspDevices).
  void AddDevicesWith(const std::vector<int32_t> &addresses, const std::function<RefHolder<DeviceDef>(int32_t)> &make);
  /// False, after saying so, when the comm has no free address left.
  bool CommHasRoom(CommDef &comm, const char *caption);
  /// Empties the tree under a new model and makes the root current.
  void EmptyTree();
  /// The selected node's page and its index, or null.
  PageDef *SelectedPage(int32_t *index = nullptr);
  /// Adds the page's node as the last child of the selected node, expands
  /// that and selects the new one.
  void AddPageNode(const PageDef &page);
  /// Asks for a page name starting from name; false on Cancel, and for a
  /// blank name or one a page has already (the user is told).
  bool AskPageName(std::string &name);
  /// Hands the path to the start page's recent-project list.
  void AddRecentProject(const char *path);
  /// The project's file (at most 255 characters), "" when none.
  std::string ProjectPath() const;
  void EnableProjectCommands(bool on);
  /// Runs the text file dialog from path in folder, writes the text to the
  /// chosen file, remembers its folder and opens it; false when cancelled
  /// or not written (an error box said why).
  bool WriteTextExport(std::string path, const std::string &text, std::string &folder);
  /// Runs the file dialog, imports the chosen block table into the working
  /// list and asks with its summary; true when the user agreed (the folder
  /// is then remembered), with updated the number of blocks changed.
  bool RunBlockTableImport(ImportList &working, int32_t &updated);
  /// Import Device on an ESP32 device that carries its own controller: the
  /// table goes into a copy of that controller, which replaces it with the
  /// device when a block changed.
  void ImportCarriedController(DeviceDef &device, CommDef &comm);

  /// The dialogs and services the commands run, as the program set them.
  MainWindowPages services_;

  ProjectTreeNodes nodes_;

  /// Counts the resynchronisation of an out-of-step answer: false for any
  /// other answer, or after "Sync Error." once the same answer came back
  /// three times in a row.
  bool CountResync(const Cord &cord, const StatusResult &status);
  /// After a resynchronisation of the node of cord: the comm page or the I/O
  /// device page that is shown reads its own node's definitions again.
  void ShowResynced(const Cord &cord);
  /// The device definition's resynchronisation up to its sending: the
  /// question (unless the controller is "DefaultController") and the copy
  /// to send; null when refused or without the device.
  std::shared_ptr<DefinitionSend> PrepareDeviceSync(ControllerRT &rt, const Cord &cord);
  /// A controller's resynchronisation up to the read of its history: the
  /// question (unless it is "DefaultController"), then whether the history
  /// question needs the controller's recording state first.
  enum class ControllerSyncStart { kRefused, kSend, kReadHistory };
  ControllerSyncStart BeginControllerSync(ControllerDef &controller);
  /// The rest of it, once the recording state is known: the history
  /// question when the controller records, the history sent when the user
  /// asked for it, then the definition under the upload dialog.
  bool FinishControllerSync(ControllerRT &rt, ControllerDef &controller, bool recording);

  /// The out-of-step answer resynchronised last and how many times in a row.
  Cord resyncCord_;
  int32_t resyncCode_ = 0;
  int32_t resyncRun_ = 0;
};
