// The View dialog: the program canvas's magnification and page width, each
// change applied at once so the user watches the canvas while choosing.
#include "progeditor/ProgramPage.h"

#include "forms/Form.h"
#include "forms/FormValue.h"
#include "forms/ItemDef.h"

#include <cstdlib>

namespace {

// Radio entries run in the order of their control ids from kViewMagFirstRadio: 0 to 4 index
// kFixed, 5 is the custom value, 6 and 7 are the two fits. Moving a radio in the dialog means
// moving its entry here too.
constexpr int32_t kEntries = 8;
constexpr int32_t kCustomEntry = 5;
constexpr int32_t kFitWidthEntry = 6;
constexpr int32_t kFitAllEntry = 7;
constexpr int32_t kFixed[] = {200, 150, 100, 75, 50};
constexpr int32_t kMinCustom = 25;
constexpr int32_t kMinWidth = 33000;
constexpr int32_t kWidthSpan = 167000;

const EditItemDef kCustomDef(kViewMagCustomEdit, EditItemDef::kReportEveryChange);
const SliderItemDef kSliderDef(kViewMagSlider, 0, 0, 100, 10);
const ItemDef *const kViewMagDefs[] = {&kCustomDef, &kSliderDef, nullptr};

class ViewMagDlg : public Form {
public:
  // Turns the caller's zoom back into a radio entry: 0 is fit width, -1 is fit all, and anything
  // else starts as custom until a fixed value matches. A zoom of 150 ends as entry 1, with 150
  // still shown in the disabled custom edit.
  ViewMagDlg(Form &owner, ViewMagParent &parent, int32_t zoom, int32_t pageWidth)
      : Form(kViewMagDialog, kViewMagDefs, &owner), parent_(parent) {
    if (zoom == 0) {
      entry_ = kFitWidthEntry;
    } else if (zoom == -1) {
      entry_ = kFitAllEntry;
    } else {
      entry_ = kCustomEntry;
      custom_ = zoom;
      for (int32_t i = 0; i < kCustomEntry; ++i)
        if (zoom == kFixed[i])
          entry_ = i;
    }
    position_ = ViewSliderOfWidth(pageWidth);
    setnum(kViewMagFirstRadio + entry_, 1);
    settext(kViewMagCustomEdit, std::to_string(custom_).c_str());
    setnum(kViewMagSlider, position_);
    enable(kViewMagCustomEdit, entry_ == kCustomEntry);
  }

  bool Action(int32_t id) override {
    if (id == kViewMagApply) {
      Apply();
      return true;
    }
    // Closing takes nothing back, because the parent already has every change applied so far.
    if (id == 2) {
      close();
      return true;
    }
    return false;
  }

  bool newselect(int32_t id, int32_t /*sx*/, int32_t select) override {
    // The radio being switched off is ignored, so one click applies once, with the new entry.
    if (id < kViewMagFirstRadio || id >= kViewMagFirstRadio + kEntries || !select)
      return false;
    enable(kViewMagCustomEdit, id == kViewMagFirstRadio + kCustomEntry);
    entry_ = id - kViewMagFirstRadio;
    Apply();
    return true;
  }

  // The typed number is kept even below the minimum, and Apply raises only what it sends: 15 goes
  // out as 25, and 150 as 150.
  bool newvalue(int32_t id, FormValue *value, int32_t /*sx*/) override {
    if (!value)
      return false;
    if (id == kViewMagSlider) {
      position_ = value->getint();
      Apply();
      return true;
    }
    if (id == kViewMagCustomEdit) {
      // What the user typed stays in the edit; too small or not a number
      // applies the smallest magnification.
      custom_ = std::atoi(value->text());
      Apply();
      return true;
    }
    return false;
  }

private:
  void Apply() {
    int32_t zoom = 100;
    if (entry_ < kCustomEntry)
      zoom = kFixed[entry_];
    else if (entry_ == kCustomEntry)
      zoom = custom_ < kMinCustom ? kMinCustom : custom_;
    else if (entry_ == kFitWidthEntry)
      zoom = 0;
    else
      zoom = -1;
    parent_.ViewChanged(zoom, ViewWidthOfSlider(position_));
  }

  ViewMagParent &parent_;
  int32_t entry_ = 2;
  int32_t custom_ = 100;
  int32_t position_ = 0;
};

} // namespace

// The 64-bit step keeps the multiplication by 100 from overflowing. Division rounds down and
// widths below 33000 give 0: 100000 gives 67000 * 100 / 167000 = 40.
int32_t ViewSliderOfWidth(int32_t pageWidth) {
  const int64_t over = static_cast<int64_t>(pageWidth) - kMinWidth;
  return static_cast<int32_t>((over < 0 ? 0 : over) * 100 / kWidthSpan);
}

// One slider step is 1670 of width, so 40 gives 99800 and 100 gives 200000. A position survives
// the trip to a width and back unchanged, while a width between two steps comes back as the lower
// step.
int32_t ViewWidthOfSlider(int32_t position) {
  return static_cast<int32_t>(static_cast<int64_t>(position) * kWidthSpan / 100 + kMinWidth);
}

std::unique_ptr<Form> CreateViewMagDlg(Form &owner, ViewMagParent &parent, int32_t zoom, int32_t pageWidth) {
  return std::make_unique<ViewMagDlg>(owner, parent, zoom, pageWidth);
}

// Blocks until the dialog closes; the parent is held by reference and is called during that time.
void ShowViewMagDlg(Form &owner, ViewMagParent &parent, int32_t zoom, int32_t pageWidth) {
  ViewMagDlg dialog(owner, parent, zoom, pageWidth);
  dialog.domodal();
}
