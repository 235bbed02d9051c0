// DisplayEditorBase: what the segment-display editor and the touch-thermostat
// editor share over their two kinds of display list: the option boxes and
// seconds edits, the list buttons, the scroll section's fill and selected
// line, the display blocks kept in step with the options, the copy of the
// list to other devices and the size remembered for the next opening.
#pragma once

#include "blocks/DOFncBlkDef.h"
#include "blocks/DSPFncBlkDef.h"
#include "blocks/LCDADMINFncBlkDef.h"
#include "blocks/LCDBRIGHTNESSFncBlkDef.h"
#include "forms/Form.h"
#include "forms/FormValue.h"
#include "forms/Formintl.h"
#include "project/CommDef.h"
#include "project/ControllerDef.h"
#include "project/DeviceDef.h"
#include "project/DeviceModels.h"
#include "project/DisplayParmList.h"
#include "project/ProjectMgr.h"
#include "shell/ApplyMultiForm.h"
// The editors' dialog and control ids (namespace displayeditor), named in the script.
#include "resources/quillon/thermostat_editors_ids.h"

#include <QWidget>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace displayeditor {

/// The editors' Close buttons that are not in the script, and the list's
/// columns.
enum Control : int32_t {
  kCloseHidden = 2,
  kCloseOther = 5,
  kItemColumn = 5001,
  kBlockColumn = 5002,
};

constexpr int32_t kLine = 65536;
constexpr int32_t kDistIcon = 2071;
constexpr int32_t kDisplayChanged = 4;
constexpr const char *kCopyTitle = "Display Parameters List";

/// The size an editor had when last resized in this run (0: none yet).
struct SavedSize {
  int32_t width = 0;
  int32_t height = 0;
};

/// Every device of the open project but this one and the devices of the
/// comm "InternalComm" of the controller "DefaultController".
inline DeviceDefList OtherProjectDevices(DeviceDef &self) {
  DeviceDefList out;
  ProjectMgr *project = theProjectMgr.get();
  if (!project)
    return out;
  for (int32_t c = 0; c < project->ControllerCount(); ++c) {
    ControllerDef *controller = project->GetController(c);
    if (!controller)
      continue;
    const bool isDefault = std::strcmp(controller->GetName(), "DefaultController") == 0;
    for (int32_t k = 0; k < controller->CommCount(); ++k) {
      CommDef *comm = controller->GetComm(k);
      if (!comm || (isDefault && std::strcmp(comm->GetName(), "InternalComm") == 0))
        continue;
      for (int32_t d = 0; d < comm->DeviceCount(); ++d) {
        RefHolder<DeviceDef> device = comm->GetDeviceHolder(d);
        if (device.get() && device.get() != &self)
          out.push_back(device);
      }
    }
  }
  return out;
}

template <class List> class DisplayEditorBase : public Form {
protected:
  /// lineControls: the line control ids of the section's columns, for the
  /// highlight of the selected line.
  DisplayEditorBase(int32_t dialogId, const ItemDef *const *defs, Form &parent, DeviceDef &device, List &list,
                    SavedSize &saved, std::vector<int32_t> lineControls)
      : Form(dialogId, defs, &parent, true), device_(device), list_(list), saved_(saved),
        lineControls_(std::move(lineControls)), model_(device.GetModelType()),
        kind_(DisplayEditorKind(device.GetModelType())) {}

  /// Fills the controls of one visible line from the list.
  virtual void FillLine(int32_t line) = 0;

  // ---- opening ----
  void ShowOptions() {
    setnum(kList, list_.Count(), -10);
    setnum(kBlankDisplay, list_.BlankDisplay);
    setnum(kBacklightOff, list_.BacklightOff);
    setnum(kRotateDisplay, list_.RotateDisplay);
    setnum(kDisplayControlBlock, list_.DisplayControlBlock);
    setnum(kKeypadLockoutBlock, list_.KeypadLockoutBlock);
    setnum(kReturnToDefault, list_.ReturnToDefault);
    setnum(kAdminLockoutBlock, list_.AdminLockoutBlock);
    setnum(kBrightnessBlock, list_.BrightnessBlock);
    setnum(kBlankSeconds, list_.BlankDelay);
    setnum(kBacklightSeconds, list_.BacklightDelay);
    setnum(kRotateSeconds, list_.RotatePeriod);
    setnum(kReturnSeconds, list_.ReturnDelay);
    // The backlight has no time-out on the displays of kind 0, only
    // programmable models have a keypad lockout, only kind 1 a brightness.
    for (int32_t id : {kBacklightOff, kBacklightSeconds, kBacklightSecLabel})
      show(id, kind_ != 0);
    show(kKeypadLockoutBlock, IsProgrammableDeviceType2(model_));
    show(kBrightnessBlock, kind_ == 1);
    EnableTimeouts();
    EnableListButtons();
  }

  /// Takes the size of the last editor of this kind resized in this run.
  void ApplySavedSize() {
    if (saved_.width > 0 && saved_.height > 0)
      if (QWidget *w = intl() ? intl()->window() : nullptr)
        w->resize(saved_.width, saved_.height);
  }

  // ---- handlers the editors share; each answers whether it took the event ----
  bool OptionSelected(int32_t id, bool on) {
    switch (id) {
    case kBlankDisplay: list_.BlankDisplay = on; break;
    case kBacklightOff: list_.BacklightOff = on; break;
    case kRotateDisplay: list_.RotateDisplay = on; break;
    case kReturnToDefault:
      list_.ReturnToDefault = on;
      EnableTimeouts();
      break;
    case kDisplayControlBlock:
      list_.DisplayControlBlock = on;
      SyncBlock("LCD", on, [] { return new DSPFncBlkDef(); });
      break;
    case kKeypadLockoutBlock:
      list_.KeypadLockoutBlock = on;
      SyncBlock("Klock", on, [] { return new DOFncBlkDef("Klock", -11); });
      break;
    case kAdminLockoutBlock:
      list_.AdminLockoutBlock = on;
      SyncBlock("Admin", on, [] { return new LCDADMINFncBlkDef(); });
      break;
    case kBrightnessBlock:
      list_.BrightnessBlock = on;
      SyncBlock("LBR", on, [] { return new LCDBRIGHTNESSFncBlkDef(); });
      break;
    default: return false;
    }
    return true;
  }

  bool SecondsEntered(int32_t id, FormValue &value) {
    int32_t *field = id == kBlankSeconds       ? &list_.BlankDelay
                     : id == kBacklightSeconds ? &list_.BacklightDelay
                     : id == kRotateSeconds    ? &list_.RotatePeriod
                     : id == kReturnSeconds    ? &list_.ReturnDelay
                                               : nullptr;
    if (!field)
      return false;
    *field = value.getint();
    return true;
  }

  /// The five list buttons on the selected line; false for another id.
  bool ListButton(int32_t id) {
    const int32_t s = selected_;
    switch (id) {
    case kMoveUp:
      if (s > 0) {
        list_.MoveUp(s);
        setnum(kList, s - 1, -11);
      }
      break;
    case kMoveDown:
      if (s >= 0 && s < list_.Count() - 1) {
        list_.MoveDown(s);
        setnum(kList, s + 1, -11);
      }
      break;
    case kInsert:
      if (s >= 0) {
        list_.InsertEntry(s);
        setnum(kList, list_.Count(), -10);
      }
      break;
    case kAppend:
      if (s >= 0) {
        list_.InsertEntry(s + 1);
        setnum(kList, list_.Count(), -10);
        Refill();
        setnum(kList, s + 1, -11);
      }
      break;
    case kDelete:
      list_.DeleteEntry(s);
      setnum(kList, list_.Count(), -10);
      break;
    default: return false;
    }
    Refill();
    EnableListButtons();
    return true;
  }

  /// The selected line's controls carry colour scheme 1.
  void SelectLine(int32_t line) {
    if (line < 0) {
      if (selected_ >= 0)
        Highlight(selected_, 0);
    } else {
      Highlight(line, 1);
    }
    selected_ = line;
    EnableListButtons();
  }

  /// Lets the user choose devices of the project and gives each one copies
  /// of this list's entries and every option field; the blocks of those
  /// devices are not touched. Each device that took the copy reports its
  /// change, so that it is saved and uploaded.
  void CopyToDevices(const std::function<List &(DeviceDef &)> &listOf, Form *pickerParent) {
    const DeviceDefList chosen = PickCopyTargets(kCopyTitle, OtherProjectDevices(device_), pickerParent);
    for (const RefHolder<DeviceDef> &target : chosen) {
      if (!target.get() || target.get() == &device_)
        continue;
      List &other = listOf(*target);
      other.SetEntries(list_);
      static_cast<DisplayOptions &>(other) = static_cast<const DisplayOptions &>(list_);
      target->Changed(kDisplayChanged);
    }
  }

  /// Adds the block when it is wanted and none has the name; deletes the
  /// block of that name when it is not wanted.
  void SyncBlock(const char *name, bool wanted, const std::function<FncBlkDef *()> &make) {
    const int32_t index = device_.FindBlockIndex(name);
    if (wanted && index < 0)
      device_.AddBlock(RefHolder<FncBlkDef>(make()));
    else if (!wanted && index >= 0)
      device_.RemoveBlock(index);
  }

  void RememberSize() {
    if (QWidget *w = intl() ? intl()->window() : nullptr) {
      saved_.width = w->width();
      saved_.height = w->height();
    }
  }

  /// Fills every visible line.
  void Refill() {
    ScrollInfo *info = getscroll(kList);
    if (!info)
      return;
    const int32_t top = info->top();
    const int32_t shown = info->len();
    for (int32_t line = top; line < top + shown; ++line)
      FillLine(line);
  }

  void EnableTimeouts() {
    const bool on = list_.ReturnToDefault != 0;
    for (int32_t id : {kBlankDisplay, kBacklightOff, kRotateDisplay, kBlankSeconds, kBacklightSeconds, kRotateSeconds})
      enable(id, on);
  }

  void EnableListButtons() {
    const int32_t s = selected_;
    enable(kMoveUp, s > 0);
    enable(kMoveDown, s >= 0 && s < list_.Count() - 1);
    enable(kInsert, s >= 0);
    enable(kAppend, s >= 0);
    enable(kDelete, s >= 0);
  }

  void Highlight(int32_t line, int32_t scheme) {
    for (int32_t column : lineControls_)
      setscheme(line * kLine + column, scheme);
  }

  DeviceDef &device_;
  List &list_;
  SavedSize &saved_;
  const std::vector<int32_t> lineControls_;
  const int32_t model_;
  const int32_t kind_;
  int32_t selected_ = -1;
};

} // namespace displayeditor
