// The page properties dialog.
#include "pageeditor/PageSizeDlg.h"

#include "base/FilePath.h"
#include "base/FileServices.h"
#include "base/ProgramFolders.h"
#include "base/TextHelpers.h"
#include "forms/Form.h"
#include "forms/FormValue.h"
#include "forms/ItemDef.h"
#include "shell/StaticTables.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

// Shows a page's properties and hands edits to the page through a ViewPageSizeParent, keeping its
// own copy of size, scale and colour so that a change to one component can be sent with the
// others. The constructor fills the controls from PageSizeValues; afterwards Action takes button
// presses, newselect takes choices in boxes, and newvalue takes typed text and slider moves. Text
// the dialog writes into its own number edits goes through Quietly, so that it isn't taken for
// typing. Typed widths and heights wait for Apply, while a preset is sent at once. The free
// functions at the end convert between scale, slider position and the text beside the slider.
constexpr char kImageFilter[] = "Image Files (*.PNG)(*.GIF)\0*.png;*.gif\0";
// The tests compare this text letter for letter, so a change here has to be made there too.
constexpr char kRecommendedFormat[] = "Background Image Recomened Size: %s";

struct SizePreset {
  const char *name;
  int32_t width;
  int32_t height;
  const char *recommended;
  double scale;
};
// The recommended sizes are fixed texts, not worked out from width and height. The last row only
// supplies a name for the box: ChoosePreset returns before it would use that row's zero size and
// scale.
constexpr SizePreset kPresets[] = {
    {"Wide Screen", 1700, 900, "850x450", 1.0},
    {"Ultra Wide Screen", 2400, 900, "1200x450", 1.0},
    {"Standard Phone Screen", 720, 1480, "450x800", 2.0},
    {"Samsung S8", 720, 1560, "720x1480", 2.0},
    {"iPhone XS", 1125, 2436, "720x1560", 2.0},
    {"Extra Tall", 900, 4000, "720x3200", 2.0},
    {"Custom size", 0, 0, "Custom size", 0.0},
};
// The header's constant is both the index of the custom row and the bound of the preset searches,
// so the custom row must stay last and the constant must move when a preset is added.
static_assert(std::size(kPresets) == kCustomSizePreset + 1);

// Keeps the trailing slash: "/a/b.png" gives "/a/", and "b.png" gives an empty text.
std::string FolderOfPath(const std::string &path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

/// The colour box shows the shared colour table with its first entry, the
/// one that is no colour, as "Custom Color".
const char *ColorName(size_t index) { return index == 0 ? "Custom Color" : kNamedColors[index].name; }

const EditItemDef kNameDef(kPageSizeName, EditItemDef::kReportEveryChange);
const EditItemDef kTitleDef(kPageSizeTitle, EditItemDef::kReportEveryChange);
const EditItemDef kWidthDef(kPageSizeWidth, EditItemDef::kReportEveryChange);
const EditItemDef kHeightDef(kPageSizeHeight, EditItemDef::kReportEveryChange);
const EditItemDef kRedDef(kPageSizeRed, EditItemDef::kReportEveryChange);
const EditItemDef kGreenDef(kPageSizeGreen, EditItemDef::kReportEveryChange);
const EditItemDef kBlueDef(kPageSizeBlue, EditItemDef::kReportEveryChange);
// The range 0 to 100 is the one PageSliderOfScale and PageScaleOfSlider calculate with; change all
// three together.
const SliderItemDef kSliderDef(kPageSizeSlider, SliderItemDef::kLive, 0, 100, 10);
// The list is passed without a count, so the nullptr has to stay at its end.
const ItemDef *const kDefs[] = {&kNameDef,  &kTitleDef, &kWidthDef,  &kHeightDef, &kRedDef,
                                &kGreenDef, &kBlueDef,  &kSliderDef, nullptr};

// ShowGroup shows one of these two lists and hides the other. The two radio buttons are in
// neither, so they stay put when the group changes.
constexpr int32_t kImageControls[] = {kPageSizeImageName, kPageSizeChooseImage, kPageSizeTrack,
                                      kPageSizeClearImage, kPageSizeSaveImage,  kPageSizeRecommended};
constexpr int32_t kColorControls[] = {kPageSizeColor,    kPageSizeRed,      kPageSizeGreen,    kPageSizeBlue,
                                      kPageSizeRedLabel, kPageSizeGreenLabel, kPageSizeBlueLabel};

class PageSizeDlg final : public Form {
public:
  // Copies the values it needs later, but keeps callback as a bare pointer: it must outlive the
  // dialog, and may be null, since it is tested before each use.
  PageSizeDlg(Form *parent, ViewPageSizeParent *callback, const PageSizeValues &v)
      : Form(kPageSizeDialogId, kDefs, parent), callback_(callback), scale_(v.scale), width_(v.width),
        height_(v.height), red_(v.red), green_(v.green), blue_(v.blue), file_(v.backgroundFile) {
    // Colours: the entry of the page's colour, else "Custom Color" with
    // the R, G and B edits open.
    int32_t colour = 0;
    // The loop fills the box as well as searching, so it runs to the end; if two entries have the
    // same colour, the later one is selected.
    for (size_t i = 0; i < kNamedColors.size(); ++i) {
      settext(kPageSizeColor, ColorName(i), -2);
      if (kNamedColors[i].r == red_ && kNamedColors[i].g == green_ && kNamedColors[i].b == blue_)
        colour = static_cast<int32_t>(i);
    }
    select(kPageSizeColor, colour);
    EnableRgb(colour == 0);
    ShowRgb();
    setnum(kPageSizeTrack, v.trackChanges ? 1 : 0);
    ShowScale(PageSliderOfScale(scale_));
    settext(kPageSizeName, v.name.c_str());
    settext(kPageSizeTitle, v.title.c_str());
    int32_t preset = kCustomSizePreset;
    // The search stops short of the custom row, so a page of 0x0 still ends as custom, through the
    // starting value of preset.
    for (int32_t i = 0; i < kCustomSizePreset; ++i)
      if (kPresets[i].width == width_ && kPresets[i].height == height_) {
        preset = i;
        break;
      }
    for (const SizePreset &p : kPresets)
      settext(kPageSizePreset, p.name, -2);
    select(kPageSizePreset, preset);
    if (preset == kCustomSizePreset)
      ShowCustomRecommended();
    else
      ShowRecommended(kPresets[preset].recommended);
    EnableCustom(preset == kCustomSizePreset);
    // The folder outlives the dialog, so the data folder is put in only while none is known; a
    // folder from an earlier dialog stays.
    if (PageImageFolder().empty())
      PageImageFolder() = DataFolder();
    ShowSize();
    const bool blank = IsBlankText(file_.c_str());
    setnum(blank ? kPageSizeColorRadio : kPageSizeImageRadio, 1);
    if (FileExists(file_.c_str())) {
      enable(kPageSizeTrack, true);
      settext(kPageSizeImageName, file_.c_str());
    } else {
      enable(kPageSizeClearImage, false);
      settext(kPageSizeImageName, blank ? "" : "File Not On Disk");
    }
    if (!blank) {
      PageImageFolder() = FolderOfPath(file_);
      enable(kPageSizeSaveImage, true);
      // The image can be cleared whether its file is on disk or not.
      enable(kPageSizeClearImage, true);
      ShowGroup(true);
    } else {
      enable(kPageSizeTrack, false);
      enable(kPageSizeSaveImage, false);
      ShowGroup(false);
    }
  }

  bool Action(int32_t id) override {
    switch (id) {
    case kPageSizeOk:
    case 2:
    case 5:
      close();
      return true;
    case kPageSizeApply:
      // Sends the size last typed, which newvalue has kept in width_ and height_. The scale is not
      // part of Apply.
      if (callback_)
        callback_->SetPageSize(width_, height_);
      return true;
    case kPageSizeChooseImage:
      ChooseImage();
      return true;
    case kPageSizeClearImage:
      enable(kPageSizeSaveImage, false);
      enable(kPageSizeClearImage, false);
      enable(kPageSizeTrack, false);
      if (callback_)
        callback_->SetBackgroundImage("");
      return true;
    case kPageSizeSaveImage:
      SaveImage();
      return true;
    default:
      return false;
    }
  }

  bool newselect(int32_t id, int32_t sx, int32_t select) override {
    switch (id) {
    case kPageSizePreset:
      ChoosePreset(sx);
      return true;
    case kPageSizeColor:
      ChooseColour(sx);
      return true;
    case kPageSizeImageRadio:
      // Only the button being switched on acts. Switching groups changes which controls show and
      // tells the page nothing.
      if (select)
        ShowGroup(true);
      return true;
    case kPageSizeColorRadio:
      if (select)
        ShowGroup(false);
      return true;
    case kPageSizeTrack:
      if (callback_)
        callback_->SetTrackChanges(select != 0);
      return true;
    default:
      return false;
    }
  }

  bool newvalue(int32_t id, FormValue *value, int32_t) override {
    // Drops what arrives while Quietly is writing; otherwise the dialog's own text would be
    // handled as an edit and sent to the page.
    if (!value || quiet_)
      return true;
    switch (id) {
    case kPageSizeName:
      if (callback_)
        callback_->RenamePage(value->text());
      return true;
    case kPageSizeTitle:
      if (callback_)
        callback_->SetTitle(value->text());
      return true;
    case kPageSizeSlider: {
      const int32_t position = value->getint();
      // Scale and text come from the same position by different formulas: position 30 gives scale
      // 1.40 and the text "3.10".
      scale_ = PageScaleOfSlider(position);
      settext(kPageSizeScaleText, PageSliderText(position).c_str());
      if (callback_)
        callback_->SetScale(scale_);
      return true;
    }
    case kPageSizeWidth:
    case kPageSizeHeight: {
      // Text that doesn't start with a number counts as 0 and is written back as "0"; "12ab"
      // becomes "12". Nothing is sent to the page here.
      const int32_t n = std::atoi(value->text());
      (id == kPageSizeWidth ? width_ : height_) = n;
      Quietly([&] { settext(id, std::to_string(n).c_str()); });
      ShowCustomRecommended();
      return true;
    }
    case kPageSizeRed:
    case kPageSizeGreen:
    case kPageSizeBlue: {
      const long typed = std::strtol(value->text(), nullptr, 10);
      // Clamped as long before it is narrowed, since a huge number cut to 32 bits first could land
      // inside 0 to 255. "300" becomes 255, "-5" becomes 0.
      const auto n = static_cast<int32_t>(std::clamp(typed, 0L, 255L));
      (id == kPageSizeRed ? red_ : id == kPageSizeGreen ? green_ : blue_) = n;
      // Only a value outside 0 to 255 is written back: a text still being
      // typed ("-", "") stays as it is.
      if (n != typed)
        Quietly([&] { settext(id, std::to_string(n).c_str()); });
      if (callback_)
        callback_->SetBackColor(red_, green_, blue_);
      return true;
    }
    default:
      return true;
    }
  }

private:
  // Not made to nest: an inner call would clear quiet_ while the outer one is still writing.
  template <typename F> void Quietly(F f) {
    quiet_ = true;
    f();
    quiet_ = false;
  }

  // Takes the unrounded position. Scale 1.0 is 16.67: the slider is set to 16, but the text is
  // made from 16.67 and reads "1.77", not "1.70".
  void ShowScale(double position) {
    setnum(kPageSizeSlider, static_cast<int32_t>(position));
    settext(kPageSizeScaleText, PageSliderText(position).c_str());
  }

  void ShowSize() {
    Quietly([&] {
      settext(kPageSizeWidth, std::to_string(width_).c_str());
      settext(kPageSizeHeight, std::to_string(height_).c_str());
    });
  }

  void ShowRgb() {
    Quietly([&] {
      settext(kPageSizeRed, std::to_string(red_).c_str());
      settext(kPageSizeGreen, std::to_string(green_).c_str());
      settext(kPageSizeBlue, std::to_string(blue_).c_str());
    });
  }

  void EnableRgb(bool on) {
    for (int32_t id : {kPageSizeRed, kPageSizeGreen, kPageSizeBlue})
      enable(id, on);
  }

  void EnableCustom(bool on) {
    for (int32_t id : {kPageSizeWidth, kPageSizeHeight, kPageSizeApply})
      enable(id, on);
  }

  void ShowRecommended(const char *size) {
    char text[128];
    std::snprintf(text, sizeof text, kRecommendedFormat, size);
    settext(kPageSizeRecommended, text);
  }

  void ShowCustomRecommended() {
    char size[64];
    // Widened before multiplying, because 50 times a large typed size doesn't fit in 32 bits. A
    // page of 1000 by 600 shows "50000x30000".
    std::snprintf(size, sizeof size, "%lldx%lld", static_cast<long long>(width_) * 50,
                  static_cast<long long>(height_) * 50);
    ShowRecommended(size);
  }

  void ShowGroup(bool image) {
    for (int32_t id : kImageControls)
      show(id, image);
    for (int32_t id : kColorControls)
      show(id, !image);
  }

  void ChoosePreset(int32_t index) {
    if (index < 0 || index > kCustomSizePreset)
      return;
    // Going to custom only opens the edits and Apply. Size and scale stay those of the preset
    // before, as a starting point, and the page is not called.
    if (index == kCustomSizePreset) {
      EnableCustom(true);
      return;
    }
    EnableCustom(false);
    const SizePreset &p = kPresets[index];
    width_ = p.width;
    height_ = p.height;
    scale_ = p.scale;
    if (callback_) {
      callback_->SetPageSize(width_, height_);
      callback_->SetScale(scale_);
    }
    ShowScale(PageSliderOfScale(scale_));
    ShowSize();
    ShowRecommended(p.recommended);
  }

  void ChooseColour(int32_t index) {
    if (index < 0 || index >= static_cast<int32_t>(kNamedColors.size()))
      return;
    // "Custom Color" opens the edits on the present components; the page hears nothing until one
    // of them changes.
    if (index == 0) {
      EnableRgb(true);
      return;
    }
    EnableRgb(false);
    const NamedColor &c = kNamedColors[static_cast<size_t>(index)];
    red_ = c.r;
    green_ = c.g;
    blue_ = c.b;
    ShowRgb();
    if (callback_)
      callback_->SetBackColor(red_, green_, blue_);
  }

  void ChooseImage() {
    std::string path;
    // A cancelled file dialog leaves the folder, the controls and the page as they were.
    if (!openfile(path, kImageFilter, PageImageFolder().c_str()))
      return;
    PageImageFolder() = FolderOfPath(path);
    if (callback_)
      callback_->SetBackgroundImage(path.c_str());
    settext(kPageSizeImageName, path.c_str());
    enable(kPageSizeSaveImage, true);
    enable(kPageSizeClearImage, true);
    enable(kPageSizeTrack, true);
  }

  void SaveImage() {
    std::string path = file_;
    // The text FolderOfPath returns is a temporary that lives until the whole condition is
    // evaluated, so its c_str() stays valid throughout savefile.
    if (!savefile(path, kImageFilter, file_.empty() ? PageImageFolder().c_str() : FolderOfPath(file_).c_str()))
      return;
    settext(kPageSizeImageName, path.c_str());
    if (callback_)
      callback_->SaveBackgroundImage(path.c_str());
  }

  ViewPageSizeParent *callback_;
  double scale_;
  int32_t width_;
  int32_t height_;
  int32_t red_;
  int32_t green_;
  int32_t blue_;
  std::string file_;
  // True only inside Quietly.
  bool quiet_ = false;
};

} // namespace

// Scales below 0.5 give 0, but there is no upper limit: 3.5 gives 100 and 4.0 about 116.7.
double PageSliderOfScale(double scale) { return 100.0 * std::max(scale - 0.5, 0.0) / 3.0; }

// Undoes PageSliderOfScale only for an unrounded position. Scale 1.0 sits at slider position 16,
// which converts back to 0.98, so the constructor keeps the given scale instead of reading it off
// the slider.
double PageScaleOfSlider(int32_t position) { return position * 3.0 / 100.0 + 0.5; }

std::string PageSliderText(double position) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", position / 10.0 + 0.1);
  return text;
}

// Returned by reference so that the dialog can assign to it; the one static text is shared by all
// dialogs of the run.
std::string &PageImageFolder() {
  static std::string folder;
  return folder;
}

std::unique_ptr<Form> CreatePageSizeDlg(Form *parent, ViewPageSizeParent *callback, const PageSizeValues &values) {
  return std::make_unique<PageSizeDlg>(parent, callback, values);
}

// The dialog lives on the stack and is gone when this returns, so callback is needed only for the
// length of the call.
void ShowPageSizeDialog(Form *parent, ViewPageSizeParent *callback, const PageSizeValues &values) {
  PageSizeDlg dialog(parent, callback, values);
  dialog.domodal();
}
