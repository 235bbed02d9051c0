// ProgramPage: the program tab of the device and node editors (IODEVProg):
// the program canvas under a block toolbar, bound to one device at a time.
// A worker thread reads the live values of the monitored blocks and the
// auto/manual flags from the node's run time whenever the canvas asks, and
// makes every other run-time call of the page (the values and manual flags
// written back for the model, the checks of run mode); the page forwards the
// Edit menu's block commands and opens the View dialog.
#pragma once

#include "shell/AppPage.h"

#include <cstdint>
#include <memory>

class Form;

/// The page's dialog and its controls.
inline constexpr int32_t kProgramPageDialog = 564;
inline constexpr int32_t kBlockToolbarId = 1020;
/// The toolbar's images (bitmap resource, one strip).
inline constexpr int32_t kBlockToolbarBitmap = 101;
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

/// The View dialog (153) and its controls.
inline constexpr int32_t kViewMagDialog = 153;
inline constexpr int32_t kViewMagCustomEdit = 1099;
inline constexpr int32_t kViewMagFirstRadio = 1100;
inline constexpr int32_t kViewMagSlider = 1027;
inline constexpr int32_t kViewMagApply = 1011;

/// Runs the View dialog modally over the owner with the current
/// magnification and page width; every change goes to the parent at once.
void ShowViewMagDlg(Form &owner, ViewMagParent &parent, int32_t zoom, int32_t pageWidth);

/// The slider position (0 ... 100) of a page width, and back.
int32_t ViewSliderOfWidth(int32_t pageWidth);
int32_t ViewWidthOfSlider(int32_t position);

/// The View dialog made over the owner without running it (ShowViewMagDlg
/// runs it modally).
std::unique_ptr<Form> CreateViewMagDlg(Form &owner, ViewMagParent &parent, int32_t zoom, int32_t pageWidth);
