// The page properties dialog of a viewer page: name, title, item scale,
// page size (a preset or a custom size), background colour and background
// image. It keeps no result: every change goes to its parent, the editor
// page, at once; "OK" only closes it.
#pragma once

// The dialog's and controls' ids, named in the script.
#include "resources/quillon/pageeditor_ids.h"

#include <cstdint>
#include <memory>
#include <string>

class Form;

/// The preset of the "Aspect Ratio" box that stands for a custom size.
inline constexpr int32_t kCustomSizePreset = 6;

/// What the dialog changes on the page (the editor page).
class ViewPageSizeParent {
public:
  virtual void SetScale(double scale) = 0;
  /// A blank path removes the page's image.
  virtual void SetBackgroundImage(const char *path) = 0;
  virtual void SetPageSize(int32_t width, int32_t height) = 0;
  virtual void SetBackColor(int32_t red, int32_t green, int32_t blue) = 0;
  /// A name another page has becomes the project's unique variant of it.
  virtual bool RenamePage(const char *name) = 0;
  virtual void SetTitle(const char *text) = 0;
  /// Writes the page's stored image to the path and makes it the page's
  /// image file.
  virtual void SaveBackgroundImage(const char *path) = 0;
  virtual void SetTrackChanges(bool track) = 0;

protected:
  ~ViewPageSizeParent() = default;
};

/// What the dialog opens on.
struct PageSizeValues {
  double scale = 1.0;
  int32_t width = 0;
  int32_t height = 0;
  std::string backgroundFile;
  bool trackChanges = false;
  std::string name;
  std::string title;
  int32_t red = 0;
  int32_t green = 0;
  int32_t blue = 0;
};

/// Runs the dialog modally over parent.
void ShowPageSizeDialog(Form *parent, ViewPageSizeParent *callback, const PageSizeValues &values);
/// The dialog made over parent without running it.
std::unique_ptr<Form> CreatePageSizeDlg(Form *parent, ViewPageSizeParent *callback, const PageSizeValues &values);

/// The track bar position of a scale (0.5 to 3.5 over 0 to 100), unrounded.
double PageSliderOfScale(double scale);
/// The scale of a track bar position.
double PageScaleOfSlider(int32_t position);
/// The text of the box beside the track bar: position / 10 + 0.1.
std::string PageSliderText(double position);

/// The folder the image file dialogs start in (the per-user data folder
/// until an image was chosen), for the program's run.
std::string &PageImageFolder();
