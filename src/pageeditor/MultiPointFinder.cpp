// The graph item's editor.
#include "pageeditor/MultiPointFinder.h"

#include "base/TextHelpers.h"
#include "blocks/FncBlkDef.h"
#include "forms/Form.h"
#include "forms/FormValue.h"
#include "forms/ItemDef.h"
#include "forms/TreePath.h"
#include "pageeditor/ItemDialogs.h"
#include "pageeditor/PointLists.h"
#include "pageeditor/RecListPicker.h"
#include "project/ControllerDef.h"
#include "project/DeviceDef.h"
#include "project/ProjectMgr.h"
#include "shell/DefCordTree.h"
#include "shell/DefCordTreeFiller.h"


#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

// Runs a modal editor for the curves, the time span and the label of a graph item. A node selected
// in the project tree fills the block list, adding turns the selected blocks into curves, and
// selecting a curve loads its properties into edits that write back to it. chosen_ holds the
// distinct points behind the rows of the curve list while working_ holds the curves themselves, so
// the two are matched by point and not by index. ShowMultiPointFinder() runs the form and hands
// the results to its caller, who sees the changes only if the form was accepted.
constexpr int32_t kGraphLabelSize = 256;
// The index of an entry is stored as the curve's Decimals, so "##.#" stands for 1 and the order
// must not change. The null ends the list.
const char *const kFormats[] = {"####", "##.#", "#.##", nullptr};

const TreeItemDef kGraphTreeDef(kGraphTree, kProjectTreeBitmap, kProjectTreeImages);
const ListItemDef kGraphBlocksDef(kGraphBlocks, "Block", 16, kPointIcons);
const ListItemDef kGraphCurvesDef(kGraphCurves, "Curve", 16, kPointIcons);
const ComboItemDef kCurveFormatDef(kCurveFormat, kFormats);
// Reporting every change lets newvalue() keep the data up to date while the user types, so closing
// needs no extra pass over the edits.
const EditItemDef kGraphLabelDef(kGraphLabel, EditItemDef::kReportEveryChange);
const EditItemDef kGraphSpanDef(kGraphSpan, EditItemDef::kReportEveryChange);
const EditItemDef kCurveLabelDef(kCurveLabel, EditItemDef::kReportEveryChange);
const EditItemDef kCurveDescriptionDef(kCurveDescription, EditItemDef::kReportEveryChange);
const EditItemDef kCurveMinimumDef(kCurveMinimum, EditItemDef::kReportEveryChange);
const EditItemDef kCurveMaximumDef(kCurveMaximum, EditItemDef::kReportEveryChange);
const EditItemDef kCurveUnitsDef(kCurveUnits, EditItemDef::kReportEveryChange);
const ItemDef *const kGraphDefs[] = {&kGraphTreeDef,     &kGraphBlocksDef,      &kGraphCurvesDef, &kCurveFormatDef,
                                     &kGraphLabelDef,    &kGraphSpanDef,        &kCurveLabelDef,  &kCurveDescriptionDef,
                                     &kCurveMinimumDef,  &kCurveMaximumDef,     &kCurveUnitsDef,  nullptr};

/// The Cord of a curve's point.
Cord CurveCord(const vItemCommon &curve) {
  Cord cord;
  // The device part of a point is kept as text but addressed by number; atoi gives 0 for text that
  // does not start with one.
  cord.Set(curve.PointPath.controller, curve.PointPath.comm, std::atoi(curve.PointPath.device), curve.PointPath.point);
  return cord;
}

class MultiPointFinderForm final : public Form, public TreeControlParent {
public:
  // result_ starts as a copy of the caller's curves and is replaced only on acceptance, so a form
  // left any other way gives back what it was given.
  MultiPointFinderForm(Form *parent, const std::vector<vItemCommon> &curves, float spanSeconds, const char *label)
      : Form(kMultiPointFinderDialogId, kGraphDefs, parent, true), working_(curves), result_(curves),
        spanSeconds_(spanSeconds) {
    SafeStrCopy(label_, label ? label : "", kGraphLabelSize);
    FitListColumn(*this, kGraphBlocks);
    FitListColumn(*this, kGraphCurves);
    setnum(kGraphAnalog, 1);
    setnum(kGraphDigital, 1);
    // The span in the largest unit it exceeds.
    unit_ = spanSeconds_ > 172800.0f ? 3 : spanSeconds_ > 3600.0f ? 2 : 1;
    // A span of 7200 seconds shows as 2 hours. The limits themselves stay in the smaller unit:
    // 3600 seconds show as 60 minutes and 172800 as 48 hours.
    spanValue_ = spanSeconds_ / UnitSeconds(unit_);
    ShowUnit();
    // The shortest text that gives the value back: "%f" would push the
    // first digits out of the narrow edits.
    ShowItemFloat(*this, kGraphSpan, static_cast<float>(spanValue_));
    settext(kGraphLabel, label_);
    for (const vItemCommon &curve : working_) {
      const Cord cord = CurveCord(curve);
      // Several curves of one point share a single entry, so chosen_ can be shorter than working_.
      if (FindEntry(chosen_, cord) < 0)
        chosen_.push_back(PickEntry{cord, false, curve.Digital == 0});
    }
    RefreshCurves();
    // The cast picks the TreeControlParent side of this form, through which the tree reports to
    // treeselect().
    tree_ = dynamic_cast<TreeControl *>(getcontrol(kGraphTree, static_cast<TreeControlParent *>(this)));
    model_.reset(NewDefCordTree(tree_));
    FillDefCordTree(*model_, nullptr);
    // The tree opens at the device of the last entry. Truncating to three levels drops the point
    // and leaves the address of its device.
    if (!chosen_.empty() && theProjectMgr)
      if (DeviceDef *device = theProjectMgr->GetDeviceByCord(Cord::Truncate(chosen_.back().cord, 3))) {
        Cord own;
        device->GetDeviceCord(own);
        SelectNode(own);
      }
    // No curve is current yet, so this empties and disables the property edits.
    RefreshProperties();
  }

  bool accepted() const { return accepted_; }
  const std::vector<vItemCommon> &result() const { return result_; }
  // Only the number and the unit are kept, so changing the unit changes the span: 10 minutes
  // switched to hours become 36000 seconds.
  float spanSeconds() const { return static_cast<float>(spanValue_ * UnitSeconds(unit_)); }
  const char *label() const { return label_; }

  void treeselect(int32_t /*id*/, const TreePath &path) override {
    // Kept because the analog and digital filters rebuild the block list later for the same node.
    path_ = path;
    RefreshBlocks();
  }

  bool Action(int32_t id) override {
    switch (id) {
    case kGraphAdd:
    case kGraphBlocks:
      AddCurves();
      break;
    case kGraphRemove:
    case kGraphCurves:
      RemoveCurves();
      break;
    case kGraphClose:
    case 2:
      accepted_ = true;
      // The only place where the edited curves become the result. It comes before close(), after
      // which the caller reads them.
      result_ = working_;
      close();
      break;
    default:
      break;
    }
    return true;
  }

  bool newselect(int32_t id, int32_t sx, int32_t select) override {
    switch (id) {
    case kGraphAnalog:
    case kGraphDigital:
      (id == kGraphAnalog ? analog_ : digital_) = select != 0;
      // The rebuild makes new entries, so selections in the block list are lost when a filter
      // changes.
      RefreshBlocks();
      break;
    case kGraphMinutes:
    case kGraphHours:
    case kGraphDays:
      // Only the button being switched on sets the unit; a report of one going off is ignored.
      if (select) {
        // Relies on the three ids following one another, minutes first: kGraphDays is
        // kGraphMinutes + 2 and gives unit 3.
        unit_ = id - kGraphMinutes + 1;
        ShowUnit();
      }
      break;
    case kGraphBlocks:
      if (sx >= 0 && static_cast<size_t>(sx) < listing_.size())
        listing_[static_cast<size_t>(sx)].selected = select != 0;
      break;
    case kGraphCurves:
      CurveSelected(sx, select != 0);
      break;
    case kCurveFormat:
      if (vItemCommon *curve = Current(); curve && select)
        curve->Decimals = sx;
      break;
    case kCurveUseBlockLabel:
    case kCurveUseBlockFormat:
      UseBlockDefs(id, select != 0);
      break;
    default:
      break;
    }
    return true;
  }

  bool newvalue(int32_t id, FormValue *value, int32_t) override {
    const char *text = value->text();
    // The label and the span belong to the graph and not to a curve, so they are taken before the
    // check for a current curve.
    if (id == kGraphLabel) {
      SafeStrCopy(label_, text, kGraphLabelSize);
      return true;
    }
    if (id == kGraphSpan) {
      // Text without a number, such as an emptied edit, gives 0.
      spanValue_ = std::strtod(text, nullptr);
      return true;
    }
    vItemCommon *curve = Current();
    // RefreshProperties() sets the flag while it fills the edits, so that texts put there by the
    // program are not taken for typing and written back into the curve.
    if (!curve || refreshing_)
      return true;
    switch (id) {
    case kCurveLabel: SafeStrCopy(curve->Label, text, vItemCommon::kLabelSize); break;
    case kCurveDescription: SafeStrCopy(curve->Description, text, vItemCommon::kDescriptionSize); break;
    case kCurveMinimum: curve->Minimum = std::strtof(text, nullptr); break;
    case kCurveMaximum: curve->Maximum = std::strtof(text, nullptr); break;
    case kCurveUnits: SafeStrCopy(curve->Units, text, vItemCommon::kUnitsSize); break;
    default: break;
    }
    return true;
  }

private:
  static double UnitSeconds(int32_t unit) { return unit == 3 ? 86400.0 : unit == 2 ? 3600.0 : 60.0; }

  static int32_t FindEntry(const std::vector<PickEntry> &list, const Cord &cord) {
    for (size_t i = 0; i < list.size(); ++i)
      if (list[i].cord.Equals(cord))
        return static_cast<int32_t>(i);
    return -1;
  }

  vItemCommon *Current() {
    // The pointer leads into working_ and goes stale when curves are added or removed, so it is
    // fetched anew for each use and not stored.
    return current_ >= 0 && static_cast<size_t>(current_) < working_.size() ? &working_[static_cast<size_t>(current_)]
                                                                           : nullptr;
  }

  void ShowUnit() {
    setnum(kGraphMinutes, unit_ == 1 ? 1 : 0);
    setnum(kGraphHours, unit_ == 2 ? 1 : 0);
    setnum(kGraphDays, unit_ == 3 ? 1 : 0);
  }

  void SelectNode(const Cord &cord) {
    // A path of depth 0 means that the tree has no such node; the selection then stays where it
    // is.
    const TreePath at = model_->FindPath(DefCord(cord));
    if (at.depth() > 0 && tree_) {
      tree_->expand(at.parent());
      tree_->select(at);
    }
  }

  /// The device a node stands for: a controller's internal device, a device,
  /// nothing for a comm.
  DeviceDef *NodeDevice(const DefCord &node) {
    if (!theProjectMgr)
      return nullptr;
    if (node.GetLevel() == 1) {
      ControllerDef *controller = theProjectMgr->GetControllerByCord(node.GetCord());
      return controller ? controller->GetInternalDevice() : nullptr;
    }
    return node.GetLevel() == 3 ? theProjectMgr->GetDeviceByCord(node.GetCord()) : nullptr;
  }

  void RefreshBlocks() {
    clear(kGraphBlocks);
    // newselect() finds an entry by its row number, so the entries have to go together with the
    // rows, even when no device follows to refill them.
    listing_.clear();
    DeviceDef *device = model_ ? NodeDevice(model_->GetDefCord(path_)) : nullptr;
    if (!device)
      return;
    const std::vector<std::string> sorted = SortedBlockNames(*device);
    for (const std::string &name : sorted) {
      // The names are sorted for display, so the position in the sorted list says nothing about
      // the block's index in the device and has to be looked up.
      const int32_t index = device->FindBlockIndex(name.c_str());
      RefHolder<FncBlkDef> block = device->GetBlock(index);
      if (!block)
        continue;
      const bool digital = block->IsDigital();
      if ((digital && !digital_) || (!digital && !analog_))
        continue;
      AddPointRow(*this, kGraphBlocks, name.c_str(), digital ? 1 : 0);
      Cord cord;
      device->GetBlockCord(cord, index);
      if (FindEntry(listing_, cord) < 0)
        listing_.push_back(PickEntry{cord, false, !digital});
    }
  }

  void RefreshCurves() {
    clear(kGraphCurves);
    CordList cords;
    for (const PickEntry &entry : chosen_)
      cords.push_back(entry.cord);
    // The leading parts of the address that all entries share are left out of the rows. One entry
    // more or less can change that level, which is why the whole list is rebuilt each time.
    const int32_t first = CommonCordLevel(cords);
    for (const PickEntry &entry : chosen_) {
      char text[256] = {};
      // Without a project the row is still added, with an empty text, so that row numbers keep
      // matching chosen_.
      if (theProjectMgr)
        theProjectMgr->GetCordText(text, sizeof text, entry.cord, first);
      AddPointRow(*this, kGraphCurves, text, entry.analog ? 0 : 1);
    }
  }

  void AddCurves() {
    for (const PickEntry &entry : listing_) {
      // A point already among the curves is not added twice.
      if (!entry.selected || FindEntry(chosen_, entry.cord) >= 0)
        continue;
      DeviceDef *device = theProjectMgr ? theProjectMgr->GetDeviceByCord(entry.cord) : nullptr;
      // The listed blocks all come from one device, so if it cannot be found for one entry there
      // is no use in trying the others.
      if (!device)
        break;
      // An entry and its curve are added together; one without the other would be a row without
      // properties or a curve that cannot be removed.
      chosen_.push_back(PickEntry{entry.cord, false, entry.analog});
      vItemCommon curve;
      curve.PointPath.SetByAddress(entry.cord.GetControllerName(), entry.cord.GetCommName(), entry.cord.GetDevAddr(),
                                   entry.cord.GetBlockName());
      // If the block is not found, the curve is still added with its address and keeps the default
      // values for the rest.
      if (RefHolder<FncBlkDef> block = device->FindBlock(entry.cord.GetBlockName())) {
        curve.Digital = block->IsDigital() ? 1 : 0;
        SafeStrCopy(curve.Label, block->GetName(), vItemCommon::kLabelSize);
        SafeStrCopy(curve.Description, block->Description.c_str(), vItemCommon::kDescriptionSize);
        curve.Minimum = block->Format.GetMin();
        curve.Maximum = block->Format.GetMax();
        curve.Decimals = block->Format.GetFormatIndex();
        SafeStrCopy(curve.Units, block->Format.GetUnits(), vItemCommon::kUnitsSize);
      }
      working_.push_back(curve);
    }
    RefreshCurves();
  }

  // The curves of a chosen entry's point go with it: opening folds curves of
  // one point into one entry, so entries and curves are matched by point,
  // not by index.
  void RemoveCurves() {
    for (size_t i = chosen_.size(); i-- > 0;) {
      if (!chosen_[i].selected)
        continue;
      const Cord point = chosen_[i].cord;
      working_.erase(std::remove_if(working_.begin(), working_.end(),
                                    [&](const vItemCommon &curve) { return CurveCord(curve).Equals(point); }),
                     working_.end());
    }
    // Rebuilding the list can report selection changes; while this is set, CurveSelected() does
    // not take a deselection from them into the entries.
    busy_ = true;
    // Erasing shifts the curves, so the old index could now point at another one.
    current_ = -1;
    // The entries go only after their curves, because the loop above needs the selected flags and
    // the points to find them.
    chosen_.erase(std::remove_if(chosen_.begin(), chosen_.end(), [](const PickEntry &e) { return e.selected; }),
                  chosen_.end());
    RefreshProperties();
    RefreshCurves();
    busy_ = false;
  }

  void CurveSelected(int32_t sx, bool select) {
    if (sx < 0 || static_cast<size_t>(sx) >= chosen_.size()) {
      if (select)
        current_ = -1;
      return;
    }
    if (!busy_)
      chosen_[static_cast<size_t>(sx)].selected = select;
    // Deselecting a row leaves the properties of the current curve on display.
    if (!select)
      return;
    chosen_[static_cast<size_t>(sx)].selected = true;
    // The curve of the entry's point (the first, when opening folded several).
    current_ = -1;
    for (size_t i = 0; i < working_.size() && current_ < 0; ++i)
      if (CurveCord(working_[i]).Equals(chosen_[static_cast<size_t>(sx)].cord))
        current_ = static_cast<int32_t>(i);
    RefreshProperties();
    vItemCommon *curve = Current();
    if (!curve || !theProjectMgr)
      return;
    const Cord cord = CurveCord(*curve);
    Cord own;
    // Points on the internal comm belong to the controller's own device, which has no device node
    // here; the controller's node stands for it, as in NodeDevice().
    if (std::strcmp(cord.GetCommName(), kInternalComm) == 0) {
      if (ControllerDef *controller = theProjectMgr->GetControllerByCord(cord))
        controller->GetControllerCord(own);
    } else if (DeviceDef *device = theProjectMgr->GetDeviceByCord(cord)) {
      device->GetDeviceCord(own);
    }
    if (!own.IsEmpty())
      SelectNode(own);
  }

  void UseBlockDefs(int32_t id, bool on) {
    vItemCommon *curve = Current();
    if (!curve)
      return;
    (id == kCurveUseBlockLabel ? curve->UseBlockLabel : curve->UseBlockFormat) = on ? 1 : 0;
    const Cord cord = CurveCord(*curve);
    DeviceDef *device = theProjectMgr ? theProjectMgr->GetDeviceByCord(cord) : nullptr;
    if (!device)
      return;
    // Switching off copies nothing: the curve keeps the values taken from the block, and the user
    // can edit them from there.
    if (on)
      if (RefHolder<FncBlkDef> block = device->FindBlock(cord.GetBlockName())) {
        if (id == kCurveUseBlockLabel) {
          SafeStrCopy(curve->Label, block->GetName(), vItemCommon::kLabelSize);
          SafeStrCopy(curve->Description, block->Description.c_str(), vItemCommon::kDescriptionSize);
        } else {
          curve->Minimum = block->Format.GetMin();
          curve->Maximum = block->Format.GetMax();
          curve->Decimals = block->Format.GetFormatIndex();
          SafeStrCopy(curve->Units, block->Format.GetUnits(), vItemCommon::kUnitsSize);
        }
      }
    // Shows the values just copied and locks or frees the edits to match the flag.
    RefreshProperties();
  }

  void RefreshProperties() {
    refreshing_ = true;
    vItemCommon *curve = Current();
    const int32_t texts[] = {kCurveLabel, kCurveDescription, kCurveMinimum, kCurveMaximum, kCurveUnits};
    const int32_t format[] = {kCurveMinimum, kCurveMaximum, kCurveUnits, kCurveFormat};
    // With no current curve everything is emptied and disabled, and the flag is cleared before
    // this early return as well; left set, it would make newvalue() ignore all later typing.
    if (!curve) {
      for (int32_t c : {kCurveDescription, kCurveLabel, kCurveMinimum, kCurveMaximum, kCurveUnits, kCurveFormat,
                        kCurveUseBlockFormat, kCurveUseBlockLabel})
        enable(c, false);
      for (int32_t c : texts)
        settext(c, "");
      settext(kCurveFormat, "", -1); // no entry chosen
      setnum(kCurveUseBlockLabel, 0);
      refreshing_ = false;
      return;
    }
    settext(kCurveLabel, curve->Label);
    settext(kCurveDescription, curve->Description);
    ShowItemFloat(*this, kCurveMinimum, curve->Minimum);
    ShowItemFloat(*this, kCurveMaximum, curve->Maximum);
    settext(kCurveUnits, curve->Units);
    select(kCurveFormat, curve->Decimals);
    setnum(kCurveUseBlockFormat, curve->UseBlockFormat);
    setnum(kCurveUseBlockLabel, curve->UseBlockLabel);
    // Values that follow the block cannot be edited. The format flag covers range, units and
    // decimals, the label flag the label and the description.
    for (int32_t c : format)
      enable(c, !curve->UseBlockFormat);
    enable(kCurveLabel, !curve->UseBlockLabel);
    enable(kCurveDescription, !curve->UseBlockLabel);
    enable(kCurveUseBlockFormat, true);
    enable(kCurveUseBlockLabel, true);
    // A digital curve has no range, units or decimals to set, so these controls are hidden for it
    // and not just disabled.
    for (int32_t c : {kCurveFormatLabel, kCurveFormatGroup, kCurveMinimumLabel, kCurveMaximumLabel, kCurveMinimum,
                      kCurveMaximum, kCurveUnits, kCurveFormat, kCurveUseBlockFormat})
      show(c, curve->Digital == 0);
    refreshing_ = false;
  }

  std::vector<vItemCommon> working_;
  std::vector<vItemCommon> result_;
  std::vector<PickEntry> listing_;
  // One entry for each distinct point, in the order of the rows in the curve list.
  std::vector<PickEntry> chosen_;
  float spanSeconds_;
  // The span as a number of unit_, where 1 is minutes, 2 hours and 3 days.
  double spanValue_ = 0.0;
  int32_t unit_ = 1;
  char label_[kGraphLabelSize] = {};
  bool analog_ = true;
  bool digital_ = true;
  bool busy_ = false;
  bool refreshing_ = false;
  bool accepted_ = false;
  // An index into working_, not into chosen_; -1 when no curve is current.
  int32_t current_ = -1;
  TreeControl *tree_ = nullptr;
  std::unique_ptr<DefCordTree> model_;
  TreePath path_;
};

} // namespace

void ShowMultiPointFinder(Form *parent, std::vector<vItemCommon> &curves, float &spanSeconds, char *label) {
  auto editor = std::make_unique<MultiPointFinderForm>(parent, curves, spanSeconds, label);
  editor->domodal();
  // Done whether or not the form was accepted, since result() then still holds the curves passed
  // in.
  curves = editor->result();
  if (editor->accepted()) {
    spanSeconds = editor->spanSeconds();
    // The copy may fill up to kGraphLabelSize bytes, so a caller who passes a label needs a buffer
    // of that size; null means that no label is wanted back.
    if (label)
      SafeStrCopy(label, editor->label(), kGraphLabelSize);
  }
}
