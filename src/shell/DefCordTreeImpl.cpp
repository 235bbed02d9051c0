/*
 * Keeps the project tree as nested nodes and repeats each change on the control under the same
 * path, so that the two stay alike item for item. Paths are resolved by walking child indices from
 * a root node that has no item of its own and holds the empty DefCord. A change that fails its
 * path check returns before it touches either side. The flag for the automatic selection is shared
 * by all trees in the process.
 */
#include "shell/DefCordTree.h"

#include <memory>
#include <vector>

namespace {

/// One item of the tree: its DefCord and its children in display order.
struct DefCordNode {
  DefCord node;
  // Held by pointer, so a node keeps its address when siblings come or go, and erasing it frees
  // its subtree.
  std::vector<std::unique_ptr<DefCordNode>> children;
};

/// Process-wide: exactly one node is ever selected automatically.
bool selectFirstInsertedNode = true;

class DefCordTreeImpl : public DefCordTree {
public:
  explicit DefCordTreeImpl(TreeControl *control) : control_(control) {}

  int32_t ChildCount(const TreePath &path) override;
  DefCord GetDefCord(const TreePath &path) override;
  int32_t InsertNode(const TreePath &path, const DefCord &node) override;
  void RemoveNode(const TreePath &path) override;
  void UpdateNode(const TreePath &path, const DefCord &node) override;
  void ClearChildren(const TreePath &path) override;
  TreePath FindPath(const DefCord &node) override;

private:
  /// The node at the path, the root for the empty path; null when the path
  /// leads nowhere.
  DefCordNode *NodeAt(const TreePath &path);
  /// Depth first from the node at path; path ends as the found node's.
  bool Search(const DefCordNode &at, TreePath &path, const DefCord &target) const;

  DefCordNode root_;
  TreeControl *control_;
};

DefCordNode *DefCordTreeImpl::NodeAt(const TreePath &path) {
  DefCordNode *node = &root_;
  for (int32_t level = 0; level < path.depth(); ++level) {
    const int32_t i = path.at(level);
    if (i < 0 || i >= static_cast<int32_t>(node->children.size()))
      return nullptr;
    node = node->children[static_cast<size_t>(i)].get();
  }
  return node;
}

int32_t DefCordTreeImpl::ChildCount(const TreePath &path) {
  const DefCordNode *node = NodeAt(path);
  return node ? static_cast<int32_t>(node->children.size()) : 0;
}

DefCord DefCordTreeImpl::GetDefCord(const TreePath &path) {
  const DefCordNode *node = NodeAt(path);
  return node ? node->node : DefCord();
}

int32_t DefCordTreeImpl::InsertNode(const TreePath &path, const DefCord &node) {
  if (path.depth() == 0)
    return -1;
  DefCordNode *parent = NodeAt(path.parent());
  if (!parent)
    return -1;
  auto added = std::make_unique<DefCordNode>();
  added->node = node;
  // Where the control puts the item: before the one at the index, else last.
  const int32_t at = path.last();
  auto &children = parent->children;
  // An index past the end or below 0 appends: with two children, index 5 puts the node at 2.
  if (at >= 0 && at < static_cast<int32_t>(children.size()))
    children.insert(children.begin() + at, std::move(added));
  else
    children.push_back(std::move(added));
  if (control_) {
    const NodeDisplay display = GetNodeDisplay(node);
    control_->insert(path, display.text.c_str(), display.image, display.selectedImage);
  }
  // The flag is used up by the first insertion even when the model has no control to select in.
  if (selectFirstInsertedNode) {
    selectFirstInsertedNode = false;
    if (control_)
      control_->select(path);
  }
  return 0;
}

void DefCordTreeImpl::RemoveNode(const TreePath &path) {
  if (path.depth() == 0)
    return;
  DefCordNode *parent = NodeAt(path.parent());
  const int32_t at = path.last();
  if (!parent || at < 0 || at >= static_cast<int32_t>(parent->children.size()))
    return;
  parent->children.erase(parent->children.begin() + at);
  if (control_)
    control_->remove(path);
}

void DefCordTreeImpl::UpdateNode(const TreePath &path, const DefCord &node) {
  DefCordNode *found = NodeAt(path);
  if (!found || found == &root_)
    return;
  found->node = node;
  if (control_) {
    const NodeDisplay display = GetNodeDisplay(node);
    control_->settext(path, display.text.c_str(), display.image, display.selectedImage);
  }
}

void DefCordTreeImpl::ClearChildren(const TreePath &path) {
  DefCordNode *node = NodeAt(path);
  if (!node)
    return;
  if (control_) {
    // The items after a removed one move up, so with three children the path of child 0 is removed
    // three times. The loop takes its count from the model, which is why that is cleared last.
    const TreePath first = path.child(0);
    for (size_t i = 0; i < node->children.size(); ++i)
      control_->remove(first);
  }
  node->children.clear();
}

TreePath DefCordTreeImpl::FindPath(const DefCord &node) {
  TreePath path;
  return Search(root_, path, node) ? path : TreePath();
}

bool DefCordTreeImpl::Search(const DefCordNode &at, TreePath &path, const DefCord &target) const {
  if (at.node == target)
    return true;
  // Levels must rise on the way down: a device at level 3 is looked for below a comm at 2, but not
  // below another device. The depth limit keeps the path from growing past kMaxDepth.
  if (target.GetLevel() <= at.node.GetLevel() || path.depth() >= TreePath::kMaxDepth)
    return false;
  for (size_t i = 0; i < at.children.size(); ++i) {
    path.push(static_cast<int32_t>(i));
    if (Search(*at.children[i], path, target))
      return true;
    // Takes the index back, so the next sibling's is pushed in its place.
    path.pop();
  }
  return false;
}

} // namespace

DefCordTree *NewDefCordTree(TreeControl *control) { return new DefCordTreeImpl(control); }

void SetSelectFirstInsertedNode(bool on) { selectFirstInsertedNode = on; }
