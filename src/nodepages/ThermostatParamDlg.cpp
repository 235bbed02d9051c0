// The parameter dialog of a touch-thermostat display page: one value of the
// device shown on the thermostat, analog with its range, bands and units,
// digital in one of three styles, or a text.
#include "nodepages/ThermostatDialogs.h"

#include "base/FieldText.h"
#include "base/TextHelpers.h"
#include "blocks/FncBlkDef.h"
#include "compiler/DefUtils.h"
#include "forms/Form.h"
#include "forms/FormValue.h"
#include "forms/ItemDef.h"
#include "project/DeviceDef.h"
#include "project/MarloEDisplayDef.h"
// The dialogs' and their controls' ids (namespace thermostat), named in the script.
#include "resources/quillon/thermostat_ids.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>

namespace thermostat {
namespace {

/// The dialog's Close button.
constexpr int32_t kClose = 2;

// The row picked is stored unchanged in Decimals, so the order matters: "##.#" is row 1 and stores
// 1.
const char *const kDecimalTexts[] = {"####", "##.#", "#.##", nullptr};
/// The second part of a text parameter's input list, value kinds 2 to 6.
constexpr std::array<const char *, 5> kTextFormats = {"Time: HH:MM PM", "Date: 2017-01-25", "Date: 01/25/2017",
                                                      "Date: 25-Jan-2017", "IP: ###.###.###.###"};
constexpr int32_t kFirstTextFormat = 2;
// The kinds of kTextFormats must stay below this one: entry 4 has kind 6, so a sixth entry would
// take 7 and be read as a block.
constexpr int32_t kTextBlockKind = 7;
constexpr int32_t kAllBlocks = 63;

// In the order of param_.Colours: a button's position here is the index of the colour it changes.
constexpr std::array<int32_t, 3> kColourButtons = {kColour1, kColour2, kColour3};
constexpr std::array<int32_t, 7> kStyleControls = {kStyleGroup,    kStyle1,        kStyle2,       kStyle3,
                                                   kStylePicture1, kStylePicture2, kStylePicture3};
// Refresh shows these for the analog type alone, so the read-only and block definition boxes are
// hidden for digital and text too.
constexpr std::array<int32_t, 21> kAnalogControls = {
    kLimitsGroup, kColour1,     kColour2,  kColour3,  kSeparator1, kSeparator2,   kMinimumShown,
    kMaximumShown, kLimit1,     kLimit2,   kFormatGroup, kUseBlockDefs, kMinimum,  kMaximum,
    kUnits,       kDecimals,    kReadOnly, kDegreesF, kMinimumLabel, kMaximumLabel, kUnitsLabel};

const ComboItemDef kDecimalsDef(kDecimals, kDecimalTexts);
const RadioGrpDef kTypeGroupDef(kDigitalType, kTextType);
const RadioGrpDef kStyleGroupDef(kStyle1, kStyle3);
const ItemDef *const kPramDefs[] = {&kDecimalsDef, &kTypeGroupDef, &kStyleGroupDef, nullptr};

// A number as the user would write it; a blank value (a limit not set)
// empties the edit.
std::string NumberText(double value) {
  if (IsFormBlankDouble(value))
    return {};
  char text[32];
  // Six significant digits without trailing zeros: 21.50 shows as 21.5, 1234567 as 1.23457e+06.
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

// A text into its fixed field, cut between characters.
template <size_t N> void CopyText(char (&field)[N], const char *text) {
  CopyFieldText(field, text, static_cast<int>(N));
}

// Edits the caller's parameter in place: the event methods write each change straight to param_,
// and Refresh sets the controls from it again where a change affects other controls. There is no
// working copy to drop, so closing keeps whatever was entered.
class MarloEPramDlg : public Form {
public:
  MarloEPramDlg(Form &parent, DeviceDef &device, HomePageParam &param)
      : Form(kPramDialog, kPramDefs, &parent, true), device_(device), param_(param) {
    Refresh();
  }

  bool newselect(int32_t id, int32_t sx, int32_t select) override {
    switch (id) {
    case kAnalogType:
    case kDigitalType:
    case kTextType:
      // Only the button being switched on counts; an event with select zero changes nothing here.
      if (select) {
        // The text type makes the value read-only.
        param_.SetParamType(id == kAnalogType ? HomePageParam::kAnalog
                            : id == kDigitalType ? HomePageParam::kDigital
                                                 : HomePageParam::kText);
        // The type decides which blocks the input list offers and which controls show, so
        // everything is filled again.
        Refresh();
      }
      break;
    case kUseBlockDefs:
      param_.UseBlockDefinitions = select ? 1 : 0;
      // Switching the box on copies the block's values over the parameter's own. Switching it off
      // leaves the last ones in place and lets the user edit them.
      ReadBlockDefs("");
      break;
    case kReadOnly: param_.ReadOnly = select ? 1 : 0; break;
    case kDegreesF: param_.TemperatureUnit = select ? 1 : 0; break;
    // Refresh sets this list to row -1 while no input is chosen; that must not replace the stored
    // decimals.
    case kDecimals:
      if (sx >= 0)
        param_.Decimals = sx;
      break;
    case kStyle1:
    case kStyle2:
    case kStyle3:
      if (select) {
        // Relies on the three style ids being consecutive, as Refresh does when it turns the style
        // back into a button: kStyle3 stores 2.
        param_.DisplayStyle = id - kStyle1;
        Refresh();
      }
      break;
    default: break;
    }
    return true;
  }

  bool newvalue(int32_t id, FormValue *value, int32_t sx) override {
    if (!value)
      return true;
    switch (id) {
    case kInputList:
      if (param_.ParamType == HomePageParam::kText) {
        // For a text parameter the row alone tells a block from a format, so a value without a row
        // is ignored.
        if (sx < 0)
          break;
        if (sx < textBlocks_) {
          param_.ValueKind = kTextBlockKind;
          param_.Input = value->text();
        } else {
          // Rows after the blocks are formats. With 3 text blocks, row 5 gives 5 - 3 + 2 = 4,
          // "Date: 01/25/2017". Input keeps its former block name, which Refresh then leaves
          // unselected.
          param_.ValueKind = sx - textBlocks_ + kFirstTextFormat;
        }
      } else {
        // Taken before Input is overwritten, since ReadBlockDefs needs the old name to tell
        // whether the label was merely following it.
        const std::string previous = param_.Input.Text();
        param_.Input = value->text();
        ReadBlockDefs(previous);
      }
      break;
    case kLabel: CopyText(param_.Label, value->text()); break;
    case kUnits: CopyText(param_.Units, value->text()); break;
    case kMinimum: param_.Minimum = value->getfloat(); break;
    case kMaximum: param_.Maximum = value->getfloat(); break;
    case kLimit1: param_.LimitLow = value->getfloat(); break;
    case kLimit2: param_.LimitHigh = value->getfloat(); break;
    default: break;
    }
    return true;
  }

  bool Action(int32_t id) override {
    for (size_t i = 0; i < kColourButtons.size(); ++i)
      if (id == kColourButtons[i]) {
        uint32_t &colour = param_.Colours[i];
        // Each press steps 0, 1, 2 and back to 0; a stored value above 2 also returns to 0.
        colour = colour >= 2 ? 0 : colour + 1;
        setnum(id, ThermostatColourBitmap(static_cast<int32_t>(colour)));
        return true;
      }
    if (id == kClose)
      close();
    return true;
  }

private:
  static bool IsTextBlock(const FncBlkDef &block) { return block.GetType() == kBlkTXT; }

  // The block's units, range and decimals when its definitions are used; the
  // type follows the block; a label the user did not type follows the input.
  void ReadBlockDefs(const std::string &previous) {
    // The holder keeps its reference while found is in use. A name that matches no block leaves
    // found null: nothing is copied and the type becomes analog.
    RefHolder<FncBlkDef> block = device_.FindBlock(param_.Input.Text());
    const FncBlkDef *found = block.get();
    if (found && param_.UseBlockDefinitions) {
      CopyText(param_.Units, found->Format.GetUnits());
      param_.Minimum = found->Format.GetMin();
      param_.Maximum = found->Format.GetMax();
      param_.Decimals = found->Format.GetDecimals();
    }
    // Text is no outcome here, because newvalue handles the inputs of a text parameter without
    // calling this method.
    param_.SetParamType(found && found->IsDigital() ? HomePageParam::kDigital : HomePageParam::kAnalog);
    // With previous "Temp1", a label "Temp1" changes to the new input's name, while a label "Hall"
    // stays.
    if (param_.Label[0] == 0 || previous == param_.Label) {
      CopyText(param_.Label, param_.Input.Text());
      settext(kLabel, param_.Label);
    }
    Refresh();
  }

  // Lists the blocks that fit the type and, for text, the formats after them. The count left in
  // textBlocks_ is what newvalue uses to decode a row, so the blocks must come first and both must
  // change together.
  void FillInputs() {
    clear(kInputList);
    textBlocks_ = 0;
    const int32_t type = param_.ParamType;
    const int32_t count = device_.BlockCount(kAllBlocks);
    for (int32_t i = 0; i < count; ++i) {
      RefHolder<FncBlkDef> holder = device_.GetBlock(i);
      const FncBlkDef *block = holder.get();
      if (!block)
        continue;
      const bool text = IsTextBlock(*block);
      const bool fits = type == HomePageParam::kAnalog    ? IsNonDigitalBlock(*block) && !text
                        : type == HomePageParam::kDigital ? block->IsDigital()
                                                          : text;
      if (!fits)
        continue;
      settext(kInputList, block->GetName(), -2);
      if (text)
        ++textBlocks_;
    }
    if (type != HomePageParam::kText)
      return;
    for (const char *format : kTextFormats)
      settext(kInputList, format, -2);
    // The reverse of the sum in newvalue: kind 4 with 3 text blocks selects row 3 + 4 - 2 = 5.
    if (param_.ValueKind >= kFirstTextFormat && param_.ValueKind < kTextBlockKind)
      setnum(kInputList, textBlocks_ + param_.ValueKind - kFirstTextFormat);
  }

  // Sets the controls from param_ without changing it. The list is filled first because filling
  // clears it, and the current input can only be selected afterwards.
  void Refresh() {
    FillInputs();
    const bool textFormat = param_.ParamType == HomePageParam::kText && param_.ValueKind >= kFirstTextFormat &&
                            param_.ValueKind < kTextBlockKind;
    // With no input the edits are only shown empty; the numbers stored in param_ stay as they are.
    if (IsBlankText(param_.Input.Text())) {
      for (int32_t id : {kLabel, kUnits, kMinimum, kMinimumShown, kMaximum, kMaximumShown})
        settext(id, "");
      setnum(kDecimals, -1);
    } else {
      // A text format chosen stays selected whatever block name the slot
      // still holds.
      if (!textFormat)
        settext(kInputList, param_.Input.Text(), -1);
      settext(kLabel, param_.Label);
      settext(kUnits, param_.Units);
      settext(kMinimum, NumberText(param_.Minimum).c_str());
      settext(kMinimumShown, NumberText(param_.Minimum).c_str());
      settext(kMaximum, NumberText(param_.Maximum).c_str());
      settext(kMaximumShown, NumberText(param_.Maximum).c_str());
      setnum(kDecimals, param_.Decimals);
    }
    setnum(kUseBlockDefs, param_.UseBlockDefinitions);

    // While the block's definitions are used, these four come from the block and are locked
    // against typing.
    const bool own = !param_.UseBlockDefinitions;
    for (int32_t id : {kUnits, kMinimum, kMaximum, kDecimals})
      enable(id, own);
    for (int32_t id : {kMaximumShown, kLimit2, kLimit1, kMinimumShown, kReadOnly, kDegreesF, kInputList, kLabel,
                       kUseBlockDefs})
      enable(id, true);

    for (size_t i = 0; i < kColourButtons.size(); ++i)
      setnum(kColourButtons[i], ThermostatColourBitmap(static_cast<int32_t>(param_.Colours[i])));
    settext(kLimit1, NumberText(param_.LimitLow).c_str());
    settext(kLimit2, NumberText(param_.LimitHigh).c_str());
    setnum(kReadOnly, param_.ReadOnly);
    setnum(kDegreesF, param_.TemperatureUnit);
    // The clamp keeps a stored style outside 0 to 2 from addressing a control that is not a style
    // button.
    setnum(kStyle1 + std::clamp(param_.DisplayStyle, 0, 2), 1);
    setnum(param_.ParamType == HomePageParam::kDigital ? kDigitalType
           : param_.ParamType == HomePageParam::kText  ? kTextType
                                                       : kAnalogType,
           1);

    const bool analog = param_.ParamType == HomePageParam::kAnalog;
    const bool digital = param_.ParamType == HomePageParam::kDigital;
    for (int32_t id : kStyleControls)
      show(id, digital);
    for (int32_t id : kAnalogControls)
      show(id, analog);
    // Has to come after the enabling above, which would otherwise switch these controls on again
    // for a text parameter.
    if (param_.ParamType == HomePageParam::kText) {
      for (int32_t id : {kUnits, kMinimum, kMaximum, kDecimals, kMaximumShown, kLimit2, kLimit1, kMinimumShown,
                         kReadOnly, kDegreesF, kUseBlockDefs})
        enable(id, false);
      enable(kInputList, true);
      enable(kLabel, true);
    }
  }

  DeviceDef &device_;
  // Belongs to the caller and must outlive the dialog.
  HomePageParam &param_;
  /// Text blocks at the top of a text parameter's input list.
  int32_t textBlocks_ = 0;
};

} // namespace
} // namespace thermostat

// Colours outside 0 to 2 take the nearest picture, so 7 gives the third and the table is never
// read past its end.
int32_t ThermostatColourBitmap(int32_t colour) {
  static constexpr std::array<int32_t, 3> kBitmaps = {1514, 244, 243};
  return kBitmaps[static_cast<size_t>(std::clamp(colour, 0, 2))];
}

// Returns nothing: once the modal run ends, the user's changes are already in param.
void RunMarloEPramDlg(Form &parent, DeviceDef &device, HomePageParam &param) {
  thermostat::MarloEPramDlg dialog(parent, device, param);
  dialog.showform();
  dialog.domodal();
}
