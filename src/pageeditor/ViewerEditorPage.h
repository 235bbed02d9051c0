// ViewerEditorMainForm: the main window's page that edits one viewer page:
// the page canvas under a tool bar of item kinds and modes, a tool bar of
// alignment commands on the right, a status line with the hovered item's
// text and the run mode notice. It carries the tool bars' commands and the
// main window's clipboard commands to the canvas, opens the page properties
// dialog and applies its changes, reloads the background image and the
// image items whose files change on disk, and runs the preview: the local
// web viewer serves the page and the user's browser shows it.
#pragma once

#include "base/FileTime.h"
#include "base/MsgBase.h"
#include "forms/Form.h"
#include "forms/PopupMenu.h"
#include "pageeditor/PageSizeDlg.h"
#include "pageeditor/ViewEditorqn.h"
#include "shell/AppPage.h"
#include "webviewer/ViewerServer.h"
// The page's dialog, controls and tool bar images, named in the script.
#include "resources/quillon/pageeditor_ids.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

class PageDef;

/// The number of images of each tool bar's strip (the page's dialog, its
/// controls and the strips are named in the script).
inline constexpr int32_t kItemToolbarImages = 33;
inline constexpr int32_t kAlignToolbarImages = 11;
/// Commands of the item tool bar beside the item kinds; button 2 is the
/// Pointer.
enum ViewerEditorCommand : int32_t {
  kCmdEditorPageProperties = 174,
  kCmdPreview = 3847,
  kCmdPointer = 3848,
  // the alignment tool bar's (no 39516)
  kCmdAlignTop = 39510,
  kCmdAlignCenterHorizontally = 39511,
  kCmdAlignBottom = 39512,
  kCmdAlignRight = 39513,
  kCmdAlignCenterVertically = 39514,
  kCmdAlignLeft = 39515,
  kCmdDistributeHorizontally = 39517,
  kCmdDistributeVertically = 39518,
  kCmdSameWidth = 39519,
  kCmdSameHeight = 39520,
};
inline constexpr int32_t kPointerButton = 2;
inline constexpr int32_t kItemToolbarButtons = 24;
/// The command of item tool bar button i.
int32_t ItemToolbarCommand(int32_t button);

/// The notice shown while the preview runs.
inline constexpr char kPreviewNotice[] = "See your browser for preview";
/// The caption of the box that shows the preview's address when no browser
/// opened it.
inline constexpr char kPreviewAddressCaption[] = "Preview";

class ViewerEditorMainForm : public Form,
                             public qnViewerServerMgrParent,
                             public MsgBase,
                             public ViewqnParent,
                             public QNViewerPage,
                             public ViewPageSizeParent {
public:
  explicit ViewerEditorMainForm(Form &parent);
  ~ViewerEditorMainForm() override;

  // AppPage, QNViewerPage
  void show() override;
  void place(int32_t x, int32_t y, int32_t width, int32_t height) override;
  void hide() override;
  bool editcmd(int32_t command) override;
  void shutdown() override;
  void setpage(PageDef *page) override;
  void ClearPage() override;

  // Form
  bool Action(int32_t id) override;
  bool newselect(int32_t id, int32_t sx, int32_t select) override;
  void timer() override;

  // ViewqnParent
  void ToolDone() override;
  void CloseEditorPage() override;
  void CanvasResized() override;
  void ShowItemText(const char *text, int32_t x) override;

  // ViewPageSizeParent
  void SetScale(double scale) override;
  void SetBackgroundImage(const char *path) override;
  void SetPageSize(int32_t width, int32_t height) override;
  void SetBackColor(int32_t red, int32_t green, int32_t blue) override;
  bool RenamePage(const char *name) override;
  void SetTitle(const char *text) override;
  void SaveBackgroundImage(const char *path) override;
  void SetTrackChanges(bool track) override;

  // qnViewerServerMgrParent
  void ViewerServerChanged() override {}

  /// The page properties dialog on the page (the tool bar's button and the
  /// main window's "Page Properties...").
  void ShowPageProperties();
  /// The address the preview of the page opens.
  std::string PreviewAddress() const;

  // ---- state, for the tests ----
  ViewEditorqn *Canvas() const { return canvas_; }
  PageDef *Page() const { return page_; }
  bool Previewing() const { return preview_; }
  bool Visible() const { return visible_; }
  const std::string &PageName() const { return pageName_; }

private:
  void StartPreview();
  /// Once the browser's opening has an outcome: a failure shows the address
  /// to open by hand, in the notice and in a box it can be copied from
  /// (none when a browser has fetched the page meanwhile). The box comes
  /// from the event loop, never from inside the timer, so that the watch
  /// on the browser's tab goes on while it is up.
  void FollowBrowserLaunch();
  void AskToOpenPreview(uint32_t preview);
  /// Takes the box with the address away, when it is up.
  void ClosePreviewBox();
  /// Once a browser has the page, the notice no longer says none opened it,
  /// and the box with the address goes.
  void FollowPageServed();
  void ReturnToEdit(bool selectPointer);
  void ReportPageChange();
  void WatchBackground();
  void WatchImages();

  ViewEditorqn *canvas_ = nullptr;
  PageDef *page_ = nullptr;
  bool visible_ = false;
  bool preview_ = false;
  /// Counts the previews started: a box asked for one that has ended is
  /// not shown.
  uint32_t previews_ = 0;
  /// The browser's opening of the running preview, until it has an outcome.
  std::shared_ptr<const WebAddressLaunch> launch_;
  /// The notice says that no browser opened the running preview: it is the
  /// usual one again once a browser has fetched the page.
  bool noBrowser_ = false;
  /// The box with the address of the running preview while it is up: it
  /// goes when the preview ends.
  Form *previewBox_ = nullptr;
  std::weak_ptr<bool> previewBoxAlive_;
  FILETIME backgroundStamp_ = 0;
  /// The last-write time of the image file of the image item at each
  /// position of the page.
  std::map<int32_t, FILETIME> imageStamps_;
  std::string pageName_;
  int32_t canvasX_ = 0;
  int32_t canvasY_ = 0;
};

/// Makes the page on the main window's form; the main window deletes it
/// through the interface.
QNViewerPage *CreateViewerEditorMainForm(Form &parent);

/// The tick counter of the file watches, shared by all editor pages (for
/// the tests).
int32_t &ViewerEditorWatchTicks();
