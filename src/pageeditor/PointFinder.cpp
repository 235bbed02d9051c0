// The single-point finder.
#include "pageeditor/PointFinder.h"

#include "blocks/FncBlkDef.h"
#include "forms/Form.h"
#include "forms/ItemDef.h"
#include "forms/TreePath.h"
#include "pageeditor/PointLists.h"
#include "project/ControllerDef.h"
#include "project/DeviceDef.h"
#include "project/ProjectMgr.h"
#include "shell/DefCordTree.h"
#include "shell/DefCordTreeFiller.h"

#include <strings.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {


// Lets the user pick one block of the project: a tree chooses the controller or device, and a list
// shows its blocks, filtered by the analog and digital boxes. A tree selection or a change of
// either box runs Refresh, which rebuilds the list and tells the owner that nothing is chosen.
// Selecting a row then reports that block and its cord through PointChosen. The list and rows_ are
// filled in step, because a sorted and filtered row number says nothing about the block's index in
// its device.
const TreeItemDef kFinderTreeDef(kFinderTree, kProjectTreeBitmap, kProjectTreeImages);
const ListItemDef kFinderBlocksDef(kFinderBlocks, "Block", 16, kPointIcons);
const ItemDef *const kFinderDefs[] = {&kFinderTreeDef, &kFinderBlocksDef, nullptr};

class PointFinderForm final : public Form, public ItemBlkFinderForm, public TreeControlParent {
public:
  PointFinderForm(Form *parent, ItemBlkFinderFormParent *owner, FncBlkDef *present, const Cord &itemCord,
                  bool digital)
      : Form(kPointFinderDialogId, kFinderDefs, parent, true), owner_(owner), present_(present),
        analog_(!digital), digital_(digital) {
    // Stays hidden until the owner calls SubFormShow or SubFormMoveShow.
    hideform();
    FitListColumn(*this, kFinderBlocks);
    setnum(kFinderAnalog, analog_ ? 1 : 0);
    setnum(kFinderDigital, digital_ ? 1 : 0);
    tree_ = dynamic_cast<TreeControl *>(getcontrol(kFinderTree, static_cast<TreeControlParent *>(this)));
    model_.reset(NewDefCordTree(tree_));
    FillDefCordTree(*model_, nullptr);
    if (present_ && theProjectMgr) {
      Cord node;
      // An internal point is found under its controller's node, since DeviceOf turns a controller
      // into its internal device; other points are found under their device's node.
      if (std::string(itemCord.GetCommName()) == kInternalComm) {
        if (ControllerDef *controller = theProjectMgr->GetControllerByCord(itemCord))
          controller->GetControllerCord(node);
      } else if (DeviceDef *device = theProjectMgr->GetDeviceByCord(itemCord)) {
        device->GetDeviceCord(node);
      }
      const TreePath at = node.IsEmpty() ? TreePath() : model_->FindPath(DefCord(node));
      if (at.depth() > 0 && tree_) {
        tree_->expand(at.parent());
        tree_->select(at);
      }
    }
    // Until here newselect notes a selected row but doesn't report it, so preselecting the present
    // block isn't passed on as the user's choice.
    ready_ = true;
  }

  void SubFormMoveShow(int32_t x, int32_t y, int32_t width, int32_t height) override {
    moveform(x, y);
    resize(0, width, height);
    showform();
  }
  void SubFormShow() override { showform(); }
  void SubFormHide() override { hideform(); }

  void treeselect(int32_t /*id*/, const TreePath &path) override {
    // Kept because the analog and digital boxes run Refresh again for the same node.
    path_ = path;
    Refresh();
  }

  bool Action(int32_t /*id*/) override { return true; }
  bool newvalue(int32_t /*id*/, FormValue * /*value*/, int32_t /*sx*/) override { return true; }

  bool newselect(int32_t id, int32_t sx, int32_t select) override {
    if (id == kFinderAnalog || id == kFinderDigital) {
      (id == kFinderAnalog ? analog_ : digital_) = select != 0;
      Refresh();
      return true;
    }
    // current_ is empty while the node has no device, so list events are ignored then, as are rows
    // outside the list.
    if (id != kFinderBlocks || current_.IsEmpty() || sx < 0 || static_cast<size_t>(sx) >= rows_.size())
      return true;
    selected_ = rows_[static_cast<size_t>(sx)];
    if (!ready_ || selected_ < 0)
      return true;
    // The device is looked up again from its cord for each selection, not kept from Refresh; if it
    // is no longer found, the owner is told that nothing is chosen.
    DeviceDef *device = DeviceOf(current_, nodeLevel_);
    if (!device) {
      Report(nullptr, Cord());
      return true;
    }
    Cord cord;
    device->GetBlockCord(cord, selected_);
    // The holder GetBlock returns is a temporary that lasts until Report returns, so the bare
    // pointer is covered for the length of the owner's call.
    Report(device->GetBlock(selected_).get(), cord);
    return true;
  }

private:
  /// The device a node stands for: a controller's internal device (none for
  /// the default controller), a device, nothing for a comm.
  static DeviceDef *DeviceOf(const Cord &cord, int32_t level) {
    if (!theProjectMgr)
      return nullptr;
    if (level == 1) {
      if (strcasecmp(cord.GetControllerName(), "DefaultController") == 0)
        return nullptr;
      ControllerDef *controller = theProjectMgr->GetControllerByCord(cord);
      return controller ? controller->GetInternalDevice() : nullptr;
    }
    return level == 3 ? theProjectMgr->GetDeviceByCord(cord) : nullptr;
  }

  // A null block with an empty cord means that nothing is chosen.
  void Report(FncBlkDef *block, const Cord &cord) {
    if (owner_)
      owner_->PointChosen(block, cord);
  }

  void Refresh() {
    clear(kFinderBlocks);
    rows_.clear();
    const DefCord node = model_->GetDefCord(path_);
    current_ = node.GetCord();
    nodeLevel_ = node.GetLevel();
    DeviceDef *device = DeviceOf(current_, nodeLevel_);
    // Sent before the list is filled, so that a report caused by the selection at the end comes
    // after it and stands.
    Report(nullptr, Cord());
    if (!device) {
      current_ = Cord();
      return;
    }
    const std::vector<std::string> sorted = SortedBlockNames(*device);
    int32_t noted = -1;
    for (const std::string &name : sorted) {
      const int32_t index = device->FindBlockIndex(name.c_str());
      RefHolder<FncBlkDef> block = device->GetBlock(index);
      if (!block)
        continue;
      const bool digital = block->IsDigital();
      if ((digital && !digital_) || (!digital && !analog_))
        continue;
      // Taken before push_back, while the size of rows_ is still this block's row number.
      if (block.get() == present_)
        noted = static_cast<int32_t>(rows_.size());
      AddPointRow(*this, kFinderBlocks, name.c_str(), digital ? 1 : 0);
      rows_.push_back(index);
    }
    // noted stays -1 when the present block belongs to another node or is filtered out; then no
    // row is selected.
    if (noted >= 0)
      select(kFinderBlocks, noted);
  }

  ItemBlkFinderFormParent *owner_;
  // Only compared with blocks of the list and tested for null, never followed.
  FncBlkDef *present_;
  bool analog_;
  bool digital_;
  bool ready_ = false;
  TreeControl *tree_ = nullptr;
  std::unique_ptr<DefCordTree> model_;
  TreePath path_;
  Cord current_;
  int32_t nodeLevel_ = 0;
  int32_t selected_ = -1;
  // For each list row, the block's index in the device.
  std::vector<int32_t> rows_;
};

} // namespace

// itemCord is used only while the form is being made, to find the node to open; owner and present
// are kept as pointers.
ItemBlkFinderForm *CreatePointFinderForm(Form *parent, ItemBlkFinderFormParent *owner, FncBlkDef *present,
                                         Cord itemCord, bool digital) {
  return new PointFinderForm(parent, owner, present, itemCord, digital);
}
