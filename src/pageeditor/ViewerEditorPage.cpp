// The viewer editor page: tool bars, clipboard commands, page properties,
// file watches and the browser preview.
#include "pageeditor/ViewerEditorPage.h"

#include "base/AppMsgLog.h"
#include "base/Blob.h"
#include "base/FilePath.h"
#include "base/FileServices.h"
#include "base/TextHelpers.h"
#include "cloud/ServerHosts.h"
#include "forms/CommonDialogs.h"
#include "forms/ItemDef.h"
#include "forms/PopupMenu.h"
#include "pages/ImageKind.h"
#include "pages/PageDef.h"
#include "pages/PageItemDef.h"
#include "project/ControllerRTFactory.h"
#include "project/ProjectMgr.h"
#include "shell/MainWindow.h"
#include "shell/QNMainForm.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

/// File watches run every 42nd tick of the page's 50 ms timer.
constexpr int32_t kWatchTicks = 40;
// Shared by all editor pages and not reset when a page is set, so the first watch after that can
// come sooner than a full round.
int32_t theWatchTicks = 0;

// The first number of each button's entry. Commands of push buttons are handled in Action, and
// those of radio buttons in newselect.
constexpr int32_t kPush = 1, kRadio = 3;

// {kind, image, command, string} per item tool bar button.
constexpr int32_t kItemButtons[] = {
    kPush,  0,  kCmdEditorPageProperties, 0,  kRadio, 13, kCmdPreview,        1,  kRadio, 1,  kCmdPointer,       2,
    kRadio, 2,  kItemBarGraph,      3,  kRadio, 20, kItemHBarGraph,     4,  kRadio, 9,  kItemNumeric,      5,
    kRadio, 18, kItemGauge,         6,  kRadio, 3,  kItemLED,           7,  kRadio, 24, kItemOnOffSwitch,  8,
    kRadio, 25, kItemValve,         9,  kRadio, 26, kItemVerticalValve, 10, kRadio, 28, kItemPump,         11,
    kRadio, 22, kItemFan,           12, kRadio, 23, kItemHeat,          13, kRadio, 21, kItemCool,         14,
    kRadio, 27, kItemAlarm,         15, kRadio, 4,  kItemGraph,         16, kRadio, 30, kItemSmallGraph,   17,
    kRadio, 6,  kItemText,          18, kRadio, 29, kItemDnyText,       19, kRadio, 19, kItemGroupBox,     20,
    kRadio, 31, kItemImage,         21, kRadio, 32, kItemCustomDigital, 22, kRadio, 8,  kItemLink,         23,
    0};
// Four numbers for each button and a closing 0. ItemToolbarCommand reads the table by this layout,
// so a button added without raising kItemToolbarButtons stops the build here.
static_assert(std::size(kItemButtons) == kItemToolbarButtons * 4 + 1);
const int32_t *const kItemSets[] = {kItemButtons, nullptr};
// The names are separated by zero bytes and picked by the fourth number of a button, so their
// order must follow the table. The picture number is independent of it: Pointer has picture 1 but
// name 2.
const ToolBarItemDef kItemToolbarDef(kItemToolbarId, kItemToolbarBitmap, kItemToolbarImages,
                                     "Page Properties\0Run Mode\0Pointer\0Bargraph\0Horizontal Bargraph\0Numeric\0"
                                     "Gauge\0LED\0On/Off Switch\0Valve\0Vertical Valve\0Pump\0Fan\0Heating\0"
                                     "Cooling\0Alarm\0Graph\0Small Graph\0Text\0Dny Text\0Group Box\0Image\0"
                                     "Dny Image\0Link\0",
                                     kItemSets, kAnchorStretchHorizontal);

// Alignment buttons: image i + 1 runs the command at i.
constexpr int32_t kAlignCommands[] = {kCmdAlignTop,
                                      kCmdAlignCenterHorizontally,
                                      kCmdAlignBottom,
                                      kCmdAlignRight,
                                      kCmdAlignCenterVertically,
                                      kCmdAlignLeft,
                                      kCmdDistributeHorizontally,
                                      kCmdDistributeVertically,
                                      kCmdSameWidth,
                                      kCmdSameHeight};
// Builds the button entries at compile time from kAlignCommands, in the same layout of four
// numbers and a closing 0. The entry at i = 2 is a push button with picture 3, kCmdAlignBottom and
// name 2, so reordering the commands means reordering the names and pictures too.
struct AlignTable {
  int32_t entries[std::size(kAlignCommands) * 4 + 1] = {};
  constexpr AlignTable() {
    int32_t *e = entries;
    for (size_t i = 0; i < std::size(kAlignCommands); ++i) {
      *e++ = kPush;
      *e++ = static_cast<int32_t>(i) + 1;
      *e++ = kAlignCommands[i];
      *e++ = static_cast<int32_t>(i);
    }
    *e = 0;
  }
};
constexpr AlignTable kAlignButtons;
const int32_t *const kAlignSets[] = {kAlignButtons.entries, nullptr};
const ToolBarItemDef kAlignToolbarDef(kAlignToolbarId, kAlignToolbarBitmap, kAlignToolbarImages,
                                      "Align Top\0Align Center Horizontally\0Align Bottom\0Align Right\0"
                                      "Align Center Vertically\0Align Left\0Distribute Horizontally\0"
                                      "Distribute Vertically\0Same Width\0Smae Height\0",
                                      kAlignSets, kAnchorFollowRight);
const CctrlItemDef kCanvasDef(kPageCanvasId, 0, kAnchorStretchHorizontal | kAnchorStretchVertical);
const AnyItemDef kNoticeDef(kRunModeNotice, kAnchorStretchHorizontal | kAnchorStretchVertical);
// The status line stays under the canvas as the page grows.
const AnyItemDef kStatusDef(kItemStatusLine, kAnchorFollowBottom);
// The list ends with a null pointer, and the definitions it names are static, so they remain valid
// for as long as a form uses them.
const ItemDef *const kPageDefs[] = {&kItemToolbarDef, &kAlignToolbarDef, &kCanvasDef, &kNoticeDef, &kStatusDef,
                                    nullptr};

// The slash stays in the result: "a/b/c.png" gives "a/b/", and a bare file name gives an empty
// string.
std::string FolderPart(const std::string &path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

} // namespace

// Hands out the counter itself, so a caller can set it as well as read it.
int32_t &ViewerEditorWatchTicks() { return theWatchTicks; }

// Takes the third number of the button's entry: button 2 reads element 10, which is kCmdPointer. A
// button outside the table gives 0, which is no command.
int32_t ItemToolbarCommand(int32_t button) {
  if (button < 0 || button >= kItemToolbarButtons)
    return 0;
  return kItemButtons[button * 4 + 2];
}

ViewerEditorMainForm::ViewerEditorMainForm(Form &parent)
    : Form(kViewerEditorDialog, kPageDefs, &parent, true), MsgBase("ViewerEditorMainForm") {
  // The cast gives null if the control is not an editor canvas, which is why canvas_ is tested
  // before each use.
  canvas_ = dynamic_cast<ViewEditorqn *>(getcontrol(kPageCanvasId, static_cast<ViewqnParent *>(this)));
  // The canvas's home position is kept because StartPreview moves the canvas away and ReturnToEdit
  // has to bring it back.
  canvasX_ = left(kPageCanvasId);
  canvasY_ = top(kPageCanvasId);
  if (qnViewerServerMgr *server = TheViewerServerMgr())
    server->SetParent(this);
  settext(kItemStatusLine, "");
}

ViewerEditorMainForm::~ViewerEditorMainForm() {
  if (qnViewerServerMgr *server = TheViewerServerMgr()) {
    // The server is stopped here only if this page has a preview running, but its parent is
    // cleared in either case, as it would otherwise point to a form that is gone.
    if (preview_)
      server->Stop();
    server->SetParent(nullptr);
  }
  if (canvas_)
    canvas_->SetPage(nullptr);
}

// ---- the main window's page ----

void ViewerEditorMainForm::show() {
  visible_ = true;
  showform();
}

void ViewerEditorMainForm::place(int32_t x, int32_t y, int32_t width, int32_t height) {
  moveform(x, y);
  resize(0, width, height);
  show();
}

// The canvas loses its page before ReturnToEdit runs, so the check made there no longer works on
// it. page_ itself is kept; show() does not give it back to the canvas, setpage() does.
void ViewerEditorMainForm::hide() {
  if (canvas_)
    canvas_->SetPage(nullptr);
  ReturnToEdit(true);
  visible_ = false;
  hideform();
}

// The result says whether the command was handled, not whether it changed the page: a copy, or a
// paste that adds nothing, still gives true. Only a real change is followed by a check of the
// canvas and a report.
bool ViewerEditorMainForm::editcmd(int32_t command) {
  if (!canvas_)
    return false;
  bool changed = false;
  switch (command) {
  case kCmdCutBlocks:
    changed = canvas_->Cut();
    break;
  case kCmdCopyBlocks:
    canvas_->Copy();
    break;
  case kCmdPasteBlocks:
    changed = canvas_->Paste();
    break;
  case kCmdDeleteBlocks:
    changed = canvas_->Delete();
    break;
  default:
    return false;
  }
  if (changed) {
    canvas_->CheckPage();
    ReportPageChange();
  }
  return true;
}

// Forgets the page before anything else, so nothing done afterwards can report a change to it.
void ViewerEditorMainForm::shutdown() {
  page_ = nullptr;
  if (canvas_)
    canvas_->SetPage(nullptr);
  if (qnViewerServerMgr *server = TheViewerServerMgr())
    server->Stop();
  preview_ = false;
}

void ViewerEditorMainForm::ClearPage() {
  shutdown();
  pageName_.clear();
  imageStamps_.clear();
  settext(kItemStatusLine, "");
}

void ViewerEditorMainForm::setpage(PageDef *page) {
  page_ = page;
  // The stamps are kept by item position, so those of the previous page would be matched with the
  // wrong items.
  imageStamps_.clear();
  if (page_) {
    const char *file = page_->GetBackgroundImageName();
    // Tracking is switched off for a file that is missing. The write time taken next is the
    // starting point for WatchBackground, which then reloads after a later change and not at once.
    if (!FileExists(file))
      page_->SetTrackBackground(false);
    backgroundStamp_ = FileWriteTime(file);
    pageName_ = std::string(page_->GetName()).substr(0, 255);
  } else {
    pageName_.clear();
  }
  if (canvas_)
    canvas_->SetPage(page_);
  ReturnToEdit(true);
}

// ---- tool bars and commands ----

bool ViewerEditorMainForm::newselect(int32_t id, int32_t sx, int32_t select) {
  if (id != kItemToolbarId)
    return true;
  // Choosing the preview must not reach ReturnToEdit below, which would end it again.
  if (sx == kCmdPreview && select) {
    StartPreview();
    return true;
  }
  // Ends a running preview without selecting the pointer, since that would undo the tool button
  // just pressed.
  ReturnToEdit(false);
  if (canvas_)
    canvas_->SetTool(sx);
  return true;
}

bool ViewerEditorMainForm::Action(int32_t id) {
  if (id == kCmdEditorPageProperties) {
    ShowPageProperties();
    return false;
  }
  // The range test relies on the alignment commands lying between kCmdAlignTop and kCmdSameHeight.
  // A number in that range without a case leaves through the default, before a change is reported.
  if (!canvas_ || id < kCmdAlignTop || id > kCmdSameHeight)
    return false;
  switch (id) {
  case kCmdAlignTop: canvas_->AlignTop(); break;
  case kCmdAlignCenterHorizontally: canvas_->AlignCenterHorizontally(); break;
  case kCmdAlignBottom: canvas_->AlignBottom(); break;
  case kCmdAlignRight: canvas_->AlignRight(); break;
  case kCmdAlignCenterVertically: canvas_->AlignCenterVertically(); break;
  case kCmdAlignLeft: canvas_->AlignLeft(); break;
  case kCmdDistributeHorizontally: canvas_->DistributeHorizontally(); break;
  case kCmdDistributeVertically: canvas_->DistributeVertically(); break;
  case kCmdSameWidth: canvas_->SameWidth(); break;
  case kCmdSameHeight: canvas_->SameHeight(); break;
  default: return false;
  }
  // Without a page the tool bars are not in use: nothing to report.
  ReportPageChange();
  return false;
}

void ViewerEditorMainForm::ShowPageProperties() {
  if (!page_)
    return;
  // The dialog gets a copy of the values as they are now, so it does not read the page while the
  // user is editing.
  PageSizeValues v;
  v.scale = page_->GetScale();
  page_->GetSize(v.width, v.height);
  v.backgroundFile = page_->GetBackgroundImageName();
  v.trackChanges = page_->GetTrackBackground();
  v.name = page_->GetName();
  v.title = page_->GetTitle();
  page_->GetBackColor(v.red, v.green, v.blue);
  ShowPageSizeDialog(this, this, v);
}

void ViewerEditorMainForm::ReportPageChange() {
  if (page_)
    page_->PageItemChanged();
}

// ---- the canvas's owner ----

void ViewerEditorMainForm::ToolDone() { setnum(kItemToolbarId, 1, kPointerButton); }

void ViewerEditorMainForm::CloseEditorPage() { close(); }

void ViewerEditorMainForm::CanvasResized() {
  if (canvas_)
    canvas_->CheckPage();
}

// The line moves sideways to stand at the given x but keeps its height. A null text clears it.
void ViewerEditorMainForm::ShowItemText(const char *text, int32_t x) {
  settext(kItemStatusLine, text ? text : "");
  move(kItemStatusLine, x, top(kItemStatusLine));
}

// ---- preview ----

std::string ViewerEditorMainForm::PreviewAddress() const {
  // Encoding keeps a name with spaces or slashes in one part of the path: "Main Lobby" becomes
  // "Main%20Lobby".
  const QByteArray name = QUrl::toPercentEncoding(QString::fromStdString(pageName_));
  char address[1024];
  std::snprintf(address, sizeof address, "http://127.0.0.1:%d/PREVIEW/PROJECT/SITENAME/%s/",
                static_cast<int>(GetLocalHttpPort()), name.constData());
  return address;
}

void ViewerEditorMainForm::StartPreview() {
  // The canvas is moved far out of view, not destroyed, so its model survives the preview.
  move(kPageCanvasId, 3000, 3000);
  Form::show(kRunModeNotice, true);
  settext(kRunModeNotice, kPreviewNotice);
  noBrowser_ = false;
  setfont(kRunModeNotice, "arial", 140, 0);
  if (theProjectMgr && !pageName_.empty())
    theProjectMgr->RefreshPagePoints(pageName_.c_str());
  // Devices added or changed since the hosted controllers' run times were
  // made are served too.
  if (theProjectMgr)
    SyncHostedRunTimes(*theProjectMgr);
  qnViewerServerMgr *server = TheViewerServerMgr();
  // This message is used when there is no server at all; Start can replace it with its own reason
  // through the pointer.
  const char *error = "The local web viewer is not running";
  if (!server || !server->Start(&error)) {
    ErrorDialog("Error", error ? error : "", this, 0);
    return;
  }
  preview_ = true;
  // The number tells this preview from later ones, so that a question still waiting from an
  // earlier launch can be recognised and dropped.
  ++previews_;
  launch_ = LaunchWebAddress(PreviewAddress());
  // A launch that has already settled is handled here, without waiting for the next timer tick.
  FollowBrowserLaunch();
}

void ViewerEditorMainForm::FollowBrowserLaunch() {
  if (!launch_ || launch_->state() == WebAddressLaunch::State::kPending)
    return;
  // The launch is taken out of the member, so its outcome is handled once, while the local pointer
  // keeps it alive for the reason written to the log.
  const std::shared_ptr<const WebAddressLaunch> launch = std::move(launch_);
  launch_.reset();
  if (!preview_ || launch->state() != WebAddressLaunch::State::kFailed)
    return;
  const std::string address = PreviewAddress();
  qnViewerServerMgr *server = TheViewerServerMgr();
  if (server && server->PageServed()) {
    // The opener gave up, yet a browser has the page: nothing to ask.
    AppLogPrintf(kAppLogW, "Preview", "The opener of %s gave up (%s), but the page was fetched from it", address.c_str(),
                 launch->why().c_str());
    return;
  }
  settext(kRunModeNotice, ("No browser opened the preview. Open in a browser:\n" + address).c_str());
  // Lets FollowPageServed restore the normal notice if a browser fetches the page later on.
  noBrowser_ = true;
  // The box has room for two lines: what to do comes first, and the
  // opener's reason (often a browser's long error line) goes to the log.
  AppLogPrintf(kAppLogW, "Preview", "No browser opened %s: %s", address.c_str(), launch->why().c_str());
  // Asked from the event loop: a box opened inside the timer would hold the
  // timer, and with it the end of the preview when its tab closes.
  QTimer::singleShot(0, QCoreApplication::instance(),
                     [this, alive = intl() ? intl()->alive() : std::weak_ptr<bool>(), preview = previews_] {
                       // The form may be gone by the time the event loop gets here. The token is
                       // tested before this is used; a form without one has an expired token and
                       // asks nothing.
                       if (!alive.expired())
                         AskToOpenPreview(preview);
                     });
}

void ViewerEditorMainForm::AskToOpenPreview(uint32_t preview) {
  // Not for a preview that has ended, nor once a browser has the page.
  qnViewerServerMgr *server = TheViewerServerMgr();
  // If preview 1 failed and the user has since started preview 2, the numbers differ and the old
  // question is dropped.
  if (!preview_ || preview != previews_ || (server && server->PageServed()))
    return;
  const std::string prompt =
      "No browser opened the preview. Open this address in a browser; it can be copied from here:";
  char text[256];
  SafeStrCopy(text, PreviewAddress().c_str(), static_cast<int>(sizeof text));
  // The box is remembered together with its token, so ClosePreviewBox can tell whether it still
  // exists.
  AskForString(this, kPreviewAddressCaption, text, prompt.c_str(), [this](Form &box) {
    previewBox_ = &box;
    previewBoxAlive_ = box.intl() ? box.intl()->alive() : std::weak_ptr<bool>();
  });
}

void ViewerEditorMainForm::FollowPageServed() {
  qnViewerServerMgr *server = TheViewerServerMgr();
  if (!preview_ || !noBrowser_ || !server || !server->PageServed())
    return;
  // Cleared first, so the notice is restored and the box closed once and not on every tick.
  noBrowser_ = false;
  settext(kRunModeNotice, kPreviewNotice);
  ClosePreviewBox();
}

// Copies both members and clears them before closing, so a call made during close() finds nothing
// left to close. An expired token means that the box is already gone, and its pointer is then not
// used.
void ViewerEditorMainForm::ClosePreviewBox() {
  Form *box = previewBox_;
  const bool up = !previewBoxAlive_.expired();
  previewBox_ = nullptr;
  previewBoxAlive_.reset();
  if (up && box)
    box->close();
}

void ViewerEditorMainForm::ReturnToEdit(bool selectPointer) {
  // Clearing the flag and the launch makes a late browser failure or a waiting question come to
  // nothing. Most setters end here as well, so it must also work when no preview is running.
  preview_ = false;
  noBrowser_ = false;
  launch_.reset();
  // The address it gives no longer answers.
  ClosePreviewBox();
  if (qnViewerServerMgr *server = TheViewerServerMgr())
    server->Stop();
  move(kPageCanvasId, canvasX_, canvasY_);
  Form::show(kRunModeNotice, false);
  if (canvas_)
    canvas_->CheckPage();
  if (selectPointer)
    ToolDone();
}

void ViewerEditorMainForm::timer() {
  if (!visible_)
    return;
  // The old value is compared and then raised: 41 ticks see 0 to 40, and the next sees 41, runs
  // the watches and starts again. Ticks while the page is hidden do not count.
  if (theWatchTicks++ > kWatchTicks) {
    theWatchTicks = 0;
    WatchBackground();
    WatchImages();
  }
  if (canvas_)
    canvas_->Tick();
  // The failed launch is looked at before the served page, so both can be settled in the same
  // tick. The preview's end comes last and reads preview_ afresh, because a watch above may
  // already have ended it.
  FollowBrowserLaunch();
  FollowPageServed();
  if (preview_) {
    qnViewerServerMgr *server = TheViewerServerMgr();
    if (!server || !server->IsViewerOpen()) {
      ReturnToEdit(true);
      bringtofront();
    }
  }
}

// ---- file watches ----

void ViewerEditorMainForm::WatchBackground() {
  if (!page_ || !page_->GetTrackBackground())
    return;
  // Copied into a string because the reload sets the page's image name, and the pointer from the
  // page need not survive that.
  const std::string file = page_->GetBackgroundImageName();
  if (IsBlankText(file.c_str()))
    return;
  const FILETIME stamp = FileWriteTime(file.c_str());
  if (stamp == backgroundStamp_)
    return;
  SetBackgroundImage(file.c_str());
  // SetBackgroundImage stores a newer time of its own. Putting back the time read before loading
  // means that a write made in between is seen at the next watch.
  backgroundStamp_ = stamp;
}

void ViewerEditorMainForm::WatchImages() {
  if (!page_)
    return;
  // Every position is watched, however many items the page holds.
  for (int32_t i = 0; page_ && i < page_->ItemCount(); ++i) {
    PageItemDef *item = page_->Item(i);
    if (!item || item->GetVDef().Kind != kItemImage)
      continue;
    vImgItemDef &image = static_cast<ImgItemDef &>(*item).GetVDef();
    if (IsBlankText(image.Path))
      continue;
    if (!FileExists(image.Path)) {
      image.TrackChanges = 0;
      continue;
    }
    if (!image.TrackChanges)
      continue;
    const FILETIME stamp = FileWriteTime(image.Path);
    const auto known = imageStamps_.find(i);
    if (known != imageStamps_.end() && known->second == stamp)
      continue;
    // Noted before the file is read, so a file that cannot be read is not tried again until its
    // time changes.
    imageStamps_[i] = stamp;
    std::vector<uint8_t> bytes;
    // Blob sizes are 32 bit signed numbers, so a file too big for one is left out before the size
    // is converted.
    if (!theProjectMgr || !ReadFileBytes(image.Path, bytes) || bytes.size() >= static_cast<size_t>(INT32_MAX))
      continue;
    // The stamps start afresh whenever the page is shown: only a file that
    // differs from the image the project holds changes the project.
    const auto size = static_cast<int32_t>(bytes.size());
    if (Blob *held = theProjectMgr->GetBlob(image.BlobName);
        held && held->Size() == size && std::equal(bytes.begin(), bytes.end(), held->Data()))
      continue;
    // The new bytes go under the same blob name, so the item needs no change. Setting the page on
    // the canvas again makes it pick them up.
    theProjectMgr->SetBlob(image.BlobName, CreateBlobCopy(bytes.data(), size));
    ReportPageChange();
    if (canvas_)
      canvas_->SetPage(page_);
    ReturnToEdit(true);
  }
}

// ---- the page properties ----

void ViewerEditorMainForm::SetScale(double scale) {
  if (page_)
    page_->SetScale(scale);
  ReturnToEdit(true);
}

// A blank path removes the image. A file that is missing or cannot be read leaves the old image in
// place, switches tracking off and reports no change.
void ViewerEditorMainForm::SetBackgroundImage(const char *path) {
  if (!page_)
    return;
  if (IsBlankText(path)) {
    page_->SetBackgroundImage("", nullptr, 0, kImageNone);
  } else {
    if (!FileExists(path)) {
      page_->SetTrackBackground(false);
      return;
    }
    Blob *bytes = ReadFileBlob(path);
    if (!bytes) {
      page_->SetTrackBackground(false);
      return;
    }
    // The blob holds a zero byte after the file's bytes.
    page_->SetBackgroundImage(path, bytes->Data(), bytes->Size() - 1, ImageKindFromFileName(path));
    // The blob is freed right after the call, so the page must not keep a pointer to its bytes.
    delete bytes;
    backgroundStamp_ = FileWriteTime(path);
  }
  ReportPageChange();
  if (canvas_)
    canvas_->SetPage(page_);
  ReturnToEdit(true);
}

void ViewerEditorMainForm::SetPageSize(int32_t width, int32_t height) {
  ReportPageChange();
  if (page_)
    page_->SetSize(width, height);
  // The canvas learns of the new size through the CheckPage call made there.
  ReturnToEdit(true);
}

void ViewerEditorMainForm::SetBackColor(int32_t red, int32_t green, int32_t blue) {
  ReportPageChange();
  if (page_)
    page_->SetBackColor(red, green, blue);
  ReturnToEdit(true);
}

bool ViewerEditorMainForm::RenamePage(const char *name) {
  // A blank name would leave the page without one: the old name stays
  // until a name is typed.
  if (!page_ || IsBlankText(name))
    return false;
  ReportPageChange();
  char newName[PageDef::kTextSize];
  SafeStrCopy(newName, name, PageDef::kTextSize);
  const std::string oldName = page_->GetName();
  if (theProjectMgr) {
    // The page's own name is not taken by another page.
    const int32_t found = theProjectMgr->FindPage(newName);
    // Finding the page itself, as when its name is typed again unchanged, is no clash and keeps
    // the name.
    if (found >= 0 && theProjectMgr->GetPage(found) != page_) {
      char text[PageDef::kTextSize];
      // A separate copy is passed on, so that newName is not read and overwritten at the same
      // time.
      SafeStrCopy(text, newName, PageDef::kTextSize);
      SafeStrCopy(newName, theProjectMgr->MakeUniquePageName(text), PageDef::kTextSize);
    }
    // Links follow to the final name, which may differ from the one typed if that was taken.
    theProjectMgr->RenamePageLinks(oldName.c_str(), newName);
  }
  page_->SetName(newName);
  // The preview opens the page by this name from now on.
  pageName_ = newName;
  ReturnToEdit(true);
  if (theMainForm)
    theMainForm->RefreshPageNode(newName);
  return true;
}

void ViewerEditorMainForm::SetTitle(const char *text) {
  ReportPageChange();
  if (page_)
    page_->SetTitle(text ? text : "");
  ReturnToEdit(true);
}

void ViewerEditorMainForm::SaveBackgroundImage(const char *path) {
  if (!page_ || !path)
    return;
  // The folder must exist before the file can be written.
  MakeFolders(FolderPart(path).c_str());
  int32_t kind = 0;
  // The holder keeps the image alive until it is written. A page without an image writes a file of
  // no bytes.
  RefHolder<Blob> bytes = page_->GetBackgroundImage(kind);
  const void *data = bytes ? bytes->Data() : nullptr;
  const size_t count = bytes ? static_cast<size_t>(bytes->Size()) : 0;
  if (!WriteWholeFile(path, data ? data : "", count)) {
    SetTrackChanges(false);
    message("FileError", "Unable to open file for writing");
    return;
  }
  // Loads the file just written, so the page's image name becomes this path and the stamp matches
  // the file; the next watch then finds nothing new.
  SetBackgroundImage(path);
}

void ViewerEditorMainForm::SetTrackChanges(bool track) {
  if (page_)
    page_->SetTrackBackground(track);
}

QNViewerPage *CreateViewerEditorMainForm(Form &parent) { return new ViewerEditorMainForm(parent); }
