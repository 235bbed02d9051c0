// The record list picker: one group of chosen points per device of the
// controller, the device's other blocks offered beside them.
#include "pageeditor/RecListPicker.h"

#include "base/TextHelpers.h"
#include "blocks/FncBlkDef.h"
#include "forms/Form.h"
#include "forms/ItemDef.h"
#include "forms/TreePath.h"
#include "pageeditor/PointLists.h"
#include "project/CommDef.h"
#include "project/ControllerDef.h"
#include "project/DeviceDef.h"
#include "project/ProjectMgr.h"
#include "shell/DefCordTree.h"
#include "shell/DefCordTreeFiller.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// The defs are handed to Form as a list ended by null.
const TreeItemDef kPickerTreeDef(kPickerTree, kProjectTreeBitmap, kProjectTreeImages);
const ListItemDef kOfferedDef(kPickerOffered, "Block", 16, kPointIcons);
const ListItemDef kChosenDef(kPickerChosen, "Block", 16, kPointIcons);
const ItemDef *const kPickerDefs[] = {&kPickerTreeDef, &kOfferedDef, &kChosenDef, nullptr};

// Keeps the chosen points in groups_ and shows one group at a time. Selecting a tree node sets
// current_ and device_ in LoadNode, which refills both lists; rows selected there are marked in
// the entries through newselect, and Action moves the marked entries and refills again. The
// caller's list is replaced only on Ok.
class RecListPickerForm final : public Form, public TreeControlParent {
public:
  // The controller is kept by reference and must outlive the dialog. result_ starts as a copy of
  // points, so closing without Ok hands back the same list.
  RecListPickerForm(Form *parent, ControllerDef &controller, const CordList &points, bool topicMode,
                    const char *topicBase)
      : Form(kRecListPickerDialogId, kPickerDefs, parent), controller_(controller), topicMode_(topicMode),
        result_(points) {
    // 1, 2: both filters on (their boxes stay hidden); the topic or the caption.
    FitListColumn(*this, kPickerOffered);
    FitListColumn(*this, kPickerChosen);
    setnum(kPickerAnalog, 1);
    setnum(kPickerDigital, 1);
    topicBase_ = topicBase ? topicBase : "";
    show(kPickerTopicEdit, topicMode_);
    show(kPickerTopicLabel, topicMode_);
    show(kPickerCloudCaption, !topicMode_);
    // 3: one group per device, filled from the caller's list.
    CommDef *first = controller_.CommCount() > 0 ? controller_.GetComm(0) : nullptr;
    // Without a first device groups_ stays empty, CurrentGroup is then null for any Cord, and
    // Cancel is the only action that has an effect.
    DeviceDef *firstDevice = first && first->DeviceCount() > 0 ? first->GetDevice(0) : nullptr;
    if (firstDevice) {
      Cord own;
      firstDevice->GetDeviceCord(own);
      internal_ = std::strcmp(own.GetCommName(), kInternalComm) == 0;
      // The groups are made in the order in which GroupOf counts, null devices included, so that
      // its index fits. A controller that is not internal gets them too but uses only group 0.
      for (int32_t c = 0; c < controller_.CommCount(); ++c)
        if (CommDef *comm = controller_.GetComm(c))
          for (int32_t d = 0; d < comm->DeviceCount(); ++d)
            groups_.emplace_back();
    }
    // Points that belong to no device of the controller are left out, and so are repeats of a Cord
    // already in the group.
    for (const Cord &cord : points) {
      const int32_t g = GroupOf(cord);
      if (g >= 0 && FindEntry(groups_[static_cast<size_t>(g)], cord) < 0)
        groups_[static_cast<size_t>(g)].push_back(PickEntry{cord, false, true});
    }
    // nodeLevel_ is still 0, so no rows are added yet; they come when a node is selected.
    RefreshChosen();
    // 4: the controller alone in the tree, its first children opened.
    tree_ = dynamic_cast<TreeControl *>(getcontrol(kPickerTree, static_cast<TreeControlParent *>(this)));
    model_.reset(NewDefCordTree(tree_));
    if (internal_) {
      FillDefCordTree(*model_, controller_.GetName());
    } else {
      Cord own;
      controller_.GetControllerCord(own);
      FillDefCordSubtree(*model_, own);
    }
    TreePath path;
    path.push(0);
    // Walks down the first children, {0}, {0,0}, {0,0,0} and so on, expanding each, until a node
    // has no children or carries an empty Cord.
    while (tree_ && model_->ChildCount(path.parent()) > 0 && !model_->GetDefCord(path).GetCord().IsEmpty()) {
      tree_->expand(path);
      path.push(0);
    }
    // 5: the device of the last chosen point of the first group.
    if (!groups_.empty() && !groups_[0].empty() && theProjectMgr) {
      // Level 3 cuts the block off the Cord and leaves its device. Selecting that device's node
      // below brings up its lists; when the first group is empty or the node is not found, no node
      // is selected here.
      current_ = Cord::Truncate(groups_[0].back().cord, 3);
      if (DeviceDef *device = theProjectMgr->GetDeviceByCord(current_)) {
        Cord own;
        device->GetDeviceCord(own);
        const TreePath at = model_->FindPath(DefCord(own));
        if (at.depth() > 0 && tree_) {
          tree_->expand(at.parent());
          tree_->select(at);
        }
      }
    }
  }

  bool ok() const { return ok_; }
  const CordList &result() const { return result_; }

  void treeselect(int32_t /*id*/, const TreePath &path) override {
    path_ = path;
    // LoadNode refills the lists with nothing selected, so both boxes for selecting all go off as
    // well.
    setnum(kPickerOfferedAll, 0);
    setnum(kPickerChosenAll, 0);
    LoadNode();
    // LoadNode returns early on a node without a device, before RefreshChosen could renew the
    // topic, so it is renewed here in any case.
    if (topicMode_)
      ShowTopic();
  }

  bool Action(int32_t id) override {
    // Cancel comes before the group check so that the dialog can be left with no device selected.
    // Everything after the check, Ok included, has no effect until there is a current group.
    if (id == 2) {
      close();
      return true;
    }
    std::vector<PickEntry> *group = CurrentGroup();
    if (!group)
      return true;
    switch (id) {
    // An action on the list itself does the same as its button; the chosen list and Remove are
    // paired likewise.
    case kPickerAdd:
    case kPickerOffered:
      for (const PickEntry &entry : listing_)
        if (entry.selected && FindEntry(*group, entry.cord) < 0)
          group->push_back(PickEntry{entry.cord, false, entry.analog});
      // The chosen list is refilled without selection, then the offered one is built anew from the
      // changed group, which takes out the blocks just added.
      RefreshChosen();
      RefreshOffered();
      break;
    case kPickerRemove:
    case kPickerChosen:
      // Runs from the end so that erasing does not shift entries still to be visited: with rows 1
      // and 2 of three selected, 2 goes, then 1, and 0 stays. For an empty group the test fails
      // before i is used.
      for (size_t i = group->size(); i-- > 0;)
        if ((*group)[i].selected)
          group->erase(group->begin() + static_cast<std::ptrdiff_t>(i));
      RefreshChosen();
      RefreshOffered();
      break;
    case kPickerOk:
      ok_ = true;
      // The result is put together group by group, so it is ordered by device and, within a
      // device, by when a point was added, not as the caller's list was.
      result_.clear();
      for (const std::vector<PickEntry> &g : groups_)
        for (const PickEntry &entry : g)
          result_.push_back(entry.cord);
      close();
      break;
    default:
      break;
    }
    return true;
  }

  bool newselect(int32_t id, int32_t sx, int32_t select) override {
    std::vector<PickEntry> *group = CurrentGroup();
    if (!group)
      return true;
    switch (id) {
    case kPickerOffered:
      // Rows and entries share their index, so the row number finds the entry to mark; a number
      // outside the list is ignored.
      if (sx >= 0 && static_cast<size_t>(sx) < listing_.size())
        listing_[static_cast<size_t>(sx)].selected = select != 0;
      setnum(kPickerOfferedAll, 0);
      break;
    case kPickerChosen:
      if (sx >= 0 && static_cast<size_t>(sx) < group->size()) {
        (*group)[static_cast<size_t>(sx)].selected = select != 0;
        setnum(kPickerChosenAll, 0);
        if (topicMode_)
          ShowTopic();
      }
      break;
    case kPickerAnalog:
      analog_ = select != 0;
      RefreshOffered();
      break;
    case kPickerDigital:
      digital_ = select != 0;
      RefreshOffered();
      break;
    case kPickerOfferedAll:
      if (select) {
        // The parameter select hides the form's method of that name, hence the qualified call. The
        // box is set after the rows because a newselect for a single row puts it back to 0.
        Form::select(kPickerOffered, kIndexAll);
        setnum(kPickerOfferedAll, 1);
      } else {
        // Refilling is how the selection is dropped: the rows and their entries are made anew,
        // unselected.
        RefreshOffered();
      }
      break;
    case kPickerChosenAll:
      if (select) {
        Form::select(kPickerChosen, kIndexAll);
        setnum(kPickerChosenAll, 1);
        if (topicMode_)
          ShowTopic();
      } else {
        RefreshChosen();
      }
      break;
    default:
      break;
    }
    return true;
  }

private:
  /// The group of a Cord: 0 for every Cord of a controller that is not
  /// internal; otherwise the running index of the device at its comm and
  /// address; -1 for none.
  int32_t GroupOf(const Cord &cord) {
    if (groups_.empty())
      return -1;
    // Any Cord will do here, even an empty one, so such a controller has a current group before a
    // node is selected and Ok works at once.
    if (!internal_)
      return 0;
    int32_t index = 0;
    for (int32_t c = 0; c < controller_.CommCount(); ++c) {
      CommDef *comm = controller_.GetComm(c);
      if (!comm)
        continue;
      // index runs on across the comms: with two devices on the first comm, the first device of
      // the second has index 2.
      for (int32_t d = 0; d < comm->DeviceCount(); ++d, ++index) {
        DeviceDef *device = comm->GetDevice(d);
        // The comm's name is compared as well as the address, since an address identifies a device
        // only within its comm.
        if (device && device->GetAddress() == cord.GetDevAddr() &&
            std::strcmp(comm->GetName(), cord.GetCommName()) == 0)
          return index;
      }
    }
    return -1;
  }

  static int32_t FindEntry(const std::vector<PickEntry> &list, const Cord &cord) {
    for (size_t i = 0; i < list.size(); ++i)
      if (list[i].cord.Equals(cord))
        return static_cast<int32_t>(i);
    return -1;
  }

  // The pointer stays valid while points are added and removed, because groups_ itself grows only
  // in the constructor.
  std::vector<PickEntry> *CurrentGroup() {
    const int32_t g = GroupOf(current_);
    return g < 0 ? nullptr : &groups_[static_cast<size_t>(g)];
  }

  void ShowListControls(bool on) {
    for (int32_t id : {kPickerChosen, kPickerRemove, kPickerAdd, kPickerOffered, kPickerOfferedAll, kPickerChosenAll})
      show(id, on);
    show(kPickerCloudCaption, on && !topicMode_);
  }

  // Finds the device behind the selected node: a controller node stands for its internal device, a
  // device node for itself, and other levels have none and hide the lists. current_, nodeLevel_
  // and device_ must all be set before the two refreshes, which read them.
  void LoadNode() {
    const DefCord node = model_->GetDefCord(path_);
    current_ = node.GetCord();
    nodeLevel_ = node.GetLevel();
    device_ = nullptr;
    if (theProjectMgr) {
      if (nodeLevel_ == 1) {
        if (ControllerDef *controller = theProjectMgr->GetControllerByCord(current_))
          device_ = controller->GetInternalDevice();
        // GroupOf goes by comm and address, so the controller's Cord is replaced by that of its
        // device.
        if (device_)
          device_->GetDeviceCord(current_);
      } else if (nodeLevel_ == 3) {
        device_ = theProjectMgr->GetDeviceByCord(current_);
      }
    }
    if (!device_) {
      ShowListControls(false);
      return;
    }
    ShowListControls(true);
    // Remembered before device_ moves on to the source. A copy at 6 of the device at 5 turns
    // current_ into address 5, so the lists show the source's points, but disabled: they are
    // changed only at the source.
    const bool copy = device_->IsCopy();
    if (copy) {
      current_.SetDevAddr(device_->GetSourceAddress());
      device_ = theProjectMgr->GetDeviceByCord(current_);
    }
    for (int32_t id : {kPickerRemove, kPickerAdd, kPickerOfferedAll, kPickerChosenAll})
      enable(id, !copy);
    EnableList(*this, kPickerChosen, !copy);
    EnableList(*this, kPickerOffered, !copy);
    RefreshChosen();
    RefreshOffered();
  }

  void RefreshChosen() {
    clear(kPickerChosen);
    // The level is checked because CurrentGroup answers for every node of a controller that is not
    // internal; without it a comm node would list points too.
    std::vector<PickEntry> *group = (nodeLevel_ == 1 || nodeLevel_ == 3) ? CurrentGroup() : nullptr;
    if (group)
      for (PickEntry &entry : *group) {
        // The new rows come up unselected, so the marks are cleared to match.
        entry.selected = false;
        AddPointRow(*this, kPickerChosen, entry.cord.GetBlockName(), 0);
      }
    if (topicMode_)
      ShowTopic();
  }

  // Rebuilds the rows and listing_ together, one entry per row in the device's block order. A
  // block that is skipped must go into neither, or newselect would mark the wrong entry. A removed
  // point thus returns to its old place.
  void RefreshOffered() {
    clear(kPickerOffered);
    listing_.clear();
    std::vector<PickEntry> *group = CurrentGroup();
    if (!group || !device_)
      return;
    CommDef *firstComm = controller_.CommCount() > 0 ? controller_.GetComm(0) : nullptr;
    const int32_t count = device_->BlockCount(63);
    for (int32_t i = 0; i < count; ++i) {
      RefHolder<FncBlkDef> block = device_->GetBlock(i);
      if (!block)
        continue;
      const bool digital = block->IsDigital();
      if ((digital && !digital_) || (!digital && !analog_))
        continue;
      bool chosen = false;
      for (const PickEntry &entry : *group)
        chosen = chosen || std::strcmp(entry.cord.GetBlockName(), block->GetName()) == 0;
      if (chosen)
        continue;
      Cord cord;
      device_->GetBlockCord(cord, i);
      // For a controller that is not internal the Cord is made to name this controller and its
      // first comm, whatever the device filled in.
      if (!internal_) {
        cord.SetControllerName(controller_.GetName());
        if (firstComm)
          cord.SetCommName(firstComm->GetName());
      }
      AddPointRow(*this, kPickerOffered, block->GetName(), digital ? 1 : 0);
      listing_.push_back(PickEntry{cord, false, !digital});
    }
  }

  /// The MQTT topic the selection of the chosen list gives.
  void ShowTopic() {
    settext(kPickerTopicEdit, TopicText().c_str());
  }

  // With one row selected the topic ends in its block's name; with none or several it ends in "#",
  // MQTT's wildcard for everything below. The device is that of the first selected row, or the
  // current one when none is selected. An unknown device gives an empty text.
  std::string TopicText() {
    std::vector<PickEntry> *group = CurrentGroup();
    if (!group)
      return {};
    const PickEntry *one = nullptr;
    int32_t selected = 0;
    // Counts every selected entry but keeps only the first: for rows 0 and 2, one stays at row 0
    // and selected ends at 2.
    for (const PickEntry &entry : *group)
      if (entry.selected && selected++ == 0)
        one = &entry;
    const Cord &reference = selected == 0 ? current_ : one->cord;
    const std::string point = selected == 1 ? one->cord.GetBlockName() : "#";
    for (int32_t c = 0; c < controller_.CommCount(); ++c) {
      CommDef *comm = controller_.GetComm(c);
      if (!comm || std::strcmp(comm->GetName(), reference.GetCommName()) != 0)
        continue;
      for (int32_t d = 0; d < comm->DeviceCount(); ++d) {
        DeviceDef *device = comm->GetDevice(d);
        if (!device || device->GetAddress() != reference.GetDevAddr())
          continue;
        // For base "T", device text "AHU1(05)" and point "Temp" the topic is "T/AHU1(05)/Temp".
        Cord own;
        device->GetDeviceCord(own);
        // Whole, however long the base and the names: a cut topic would
        // name another one.
        return topicBase_ + "/" + device->CordText(own) + "/" + point;
      }
    }
    return {};
  }

  ControllerDef &controller_;
  bool internal_ = false;
  bool topicMode_;
  bool analog_ = true;
  bool digital_ = true;
  bool ok_ = false;
  std::string topicBase_;
  // Indexed by GroupOf; its size is fixed after construction.
  std::vector<std::vector<PickEntry>> groups_;
  // Entry i belongs to row i of the offered list.
  std::vector<PickEntry> listing_;
  TreeControl *tree_ = nullptr;
  std::unique_ptr<DefCordTree> model_;
  TreePath path_;
  // Level of the selected node's DefCord, 0 until one is selected.
  int32_t nodeLevel_ = 0;
  // The Cord that picks the current group; for a copy it names the source device.
  Cord current_;
  // Not owned, and null while the node has no device.
  DeviceDef *device_ = nullptr;
  CordList result_;
};

} // namespace

bool ShowRecListPicker(Form *parent, ControllerDef &controller, CordList &points, bool topicMode,
                       const char *topicBase) {
  auto picker = std::make_unique<RecListPickerForm>(parent, controller, points, topicMode, topicBase);
  picker->domodal();
  // The dialog object outlives its modal run, so the result can still be read. It is assigned
  // after Cancel too, when it equals what was passed in.
  points = picker->result();
  return picker->ok();
}
