// AboutForm: the "About" dialog (177): the program's picture, its display
// name and version, and the developer line of the OEM configuration.
#pragma once

#include <cstdint>

class Form;

/// The dialog and its controls.
inline constexpr int32_t kAboutDialogId = 177;
enum AboutControl : int32_t {
  kAboutClose = 2,
  kAboutNameVersion = 1024,
  kAboutIcon = 1201,
  kAboutNote = 1202,
  kAboutDeveloper = 1204,
  kAboutPicture = 1215,
};
/// The picture the dialog shows (a bitmap resource).
inline constexpr int32_t kAboutPictureId = 255;

/// Runs the dialog modally until "Close", Escape or the close box.
void RunAboutForm(Form *parent);
