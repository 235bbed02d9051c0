/*
 * Asks which devices of a list a setting or copy goes to. The form tracks the selection by row and
 * writes into a result owned by RunApplyMultiForm, which passes it on only after Apply.
 * PickCopyTargets turns the returned rows back into devices.
 */
#include "shell/ApplyMultiForm.h"

#include "base/TextHelpers.h"
#include "forms/Form.h"
#include "forms/FormValue.h"

#include <cstdio>
#include <string>

namespace {

/// What the dialog hands back.
struct ApplyMultiResult {
  bool applied = false;
  bool option = false;
  bool asLink = false;
  std::vector<int32_t> rows;
};

class ApplyMultiForm : public Form {
public:
  ApplyMultiForm(Form *parent, const DeviceDefList &devices, const char *caption, const char *optionText,
                 ApplyMultiResult &result)
      : Form(kApplyMultiDialogId, nullptr, parent, true), result_(result), selected_(devices.size(), false) {
    settext(kApplyMultiCaption, caption ? caption : "");
    settext(kApplyMultiOption, optionText ? optionText : "");
    show(kApplyMultiOption, !IsBlankText(optionText));
    // An empty holder still gets a row, "(00)", so that row numbers stay equal to device indices.
    // A device "Pump" at address 5 reads "Pump(05)".
    for (const RefHolder<DeviceDef> &device : devices) {
      char row[300];
      std::snprintf(row, sizeof row, "%s(%02d)", device ? device->GetName() : "", device ? device->GetAddress() : 0);
      settext(kApplyMultiList, row);
    }
  }

  bool Action(int32_t id) override {
    if (id == kApplyMultiApply) {
      result_.applied = true;
      // Turns the flags into ascending indices: {false, true, true} gives rows 1 and 2.
      for (size_t i = 0; i < selected_.size(); ++i)
        if (selected_[i])
          result_.rows.push_back(static_cast<int32_t>(i));
      close();
    } else if (id == kApplyMultiCancel) {
      close();
    }
    return true;
  }

  // Each report of the list replaces all flags, so deselected rows are cleared too.
  bool newvalue(int32_t id, FormValue *value, int32_t) override {
    const FormSelectList *rows = value ? value->selectlist() : nullptr;
    if (id == kApplyMultiList && rows)
      for (size_t i = 0; i < selected_.size(); ++i)
        selected_[i] = rows->at(static_cast<int32_t>(i));
    return true;
  }

  // The boxes are stored at once, even if the user cancels later; the applied flag keeps them from
  // the caller then.
  bool newselect(int32_t id, int32_t, int32_t select) override {
    if (id == kApplyMultiOption)
      result_.option = select != 0;
    else if (id == kApplyMultiAsLink)
      result_.asLink = select != 0;
    return true;
  }

private:
  // Refers to the caller's result, which must outlive the form.
  ApplyMultiResult &result_;
  std::vector<bool> selected_;
};

} // namespace

std::vector<int32_t> RunApplyMultiForm(const DeviceDefList &devices, const char *caption, const char *optionText,
                                       bool &option, bool &asLink, Form *parent) {
  ApplyMultiResult result;
  {
    ApplyMultiForm form(parent, devices, caption, optionText, result);
    form.domodal();
  }
  if (!result.applied)
    return {};
  option = result.option;
  asLink = result.asLink;
  return result.rows;
}

// The rows index the same list the dialog was given, so they need no range check. Apply with
// nothing selected gives an empty list, just as Cancel does.
DeviceDefList PickCopyTargets(const char *name, const DeviceDefList &devices, Form *parent) {
  char caption[300];
  std::snprintf(caption, sizeof caption, "Copy \"%s\" to ...", name ? name : "");
  bool option = false, asLink = false;
  DeviceDefList chosen;
  for (int32_t row : RunApplyMultiForm(devices, caption, "", option, asLink, parent))
    chosen.push_back(devices[static_cast<size_t>(row)]);
  return chosen;
}
