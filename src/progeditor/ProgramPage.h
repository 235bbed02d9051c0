// ProgramPage: the program tab of the device and node editors (IODEVProg):
// the program canvas under a block toolbar, bound to one device at a time.
// A worker thread reads the live values of the monitored blocks and the
// auto/manual flags from the node's run time whenever the canvas asks, and
// makes every other run-time call of the page (the values and manual flags
// written back for the model, the checks of run mode); the page forwards the
// Edit menu's block commands and opens the View dialog.
#pragma once

#include "shell/AppPage.h"
// The page's and the View dialog's ids, named in the script.
#include "resources/quillon/progpage_ids.h"

#include <cstdint>
#include <memory>

class Form;

/// The number of images of the toolbar's strip (the page's dialog, its
/// toolbar and the strip are named in the script).
inline constexpr int32_t kBlockToolbarImages = 37;
/// The toolbar's buttons: 0 "Adjust View", 1 "Run Mode", 2 "Edit Mode",
/// 3 "Page Scroll", 4 ... 34 "Add Block".
inline constexpr int32_t kBlockToolbarButtons = 35;
/// Narrower than this many pixels per visible button, the toolbar takes two
/// rows.
inline constexpr int32_t kToolbarPixelsPerButton = 39;
/// Commands of the toolbar's buttons.
enum ProgramPageCommand : int32_t {
  kCmdAdjustView = 8000,
  kCmdRunMode = 9001,
  kCmdEditMode = 9002,
  kCmdPageScroll = 9003,
};
/// The command of toolbar button i (an "Add Block" button is 9001 plus the
/// block type).
int32_t BlockToolbarCommand(int32_t button);

/// Makes the page on the parent editor's form; the editor deletes it
/// through the interface.
QNDevPage *CreateIODEVProg(Form &parent);

/// The View dialog's callback: a new magnification (per cent; 0 fits the
/// width, -1 fits all) and page width.
class ViewMagParent {
public:
  virtual void ViewChanged(int32_t zoom, int32_t pageWidth) = 0;

protected:
  ~ViewMagParent() = default;
};

/// Runs the View dialog modally over the owner with the current
/// magnification and page width; every change goes to the parent at once.
void ShowViewMagDlg(Form &owner, ViewMagParent &parent, int32_t zoom, int32_t pageWidth);

/// The slider position (0 ... 100) of a page width, and back.
int32_t ViewSliderOfWidth(int32_t pageWidth);
int32_t ViewWidthOfSlider(int32_t position);

/// The View dialog made over the owner without running it (ShowViewMagDlg
/// runs it modally).
std::unique_ptr<Form> CreateViewMagDlg(Form &owner, ViewMagParent &parent, int32_t zoom, int32_t pageWidth);
