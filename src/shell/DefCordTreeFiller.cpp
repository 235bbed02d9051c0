#include "shell/DefCordTreeFiller.h"

#include "base/TextHelpers.h"
#include "project/ProjectMgr.h"
#include "shell/DefCordTree.h"

#include <cstring>

namespace {

/// One fill: the three mutually recursive steps over the open project.
class DefCordTreeFiller {
public:
  DefCordTreeFiller(DefCordTree &tree, ProjectMgr &project, const char *filter)
      : tree_(tree), project_(project), filter_(IsBlankText(filter) ? nullptr : filter) {}

  /// A node for the definition at the position, then its children; an
  /// internal definition gets none and its children take its place.
  /// Returns the position after what it added.
  TreePath AddNode(const TreePath &at, const DefCord &def) {
    if (project_.GetDefFlag(def.GetCord()))
      return AddChildrenInPlace(at, def);
    tree_.InsertNode(at, def);
    return AddChildren(at, def);
  }

  /// The children of the node at the position that pass the controller
  /// filter, below it. Returns the node's next sibling.
  TreePath AddChildren(const TreePath &at, const DefCord &def) {
    TreePath child = at.child(0);
    for (Cord c = project_.GetFirstChildCord(def.GetCord()); Shown(c); c = project_.GetNextSiblingCord(c))
      if (!filter_ || std::strcmp(c.GetControllerName(), filter_) == 0)
        child = AddNode(child, DefCord(c));
    return at.next();
  }

  /// The children at the position and after it, without a filter. Returns
  /// the position after the last one added.
  TreePath AddChildrenInPlace(const TreePath &at, const DefCord &def) {
    TreePath next = at;
    for (Cord c = project_.GetFirstChildCord(def.GetCord()); Shown(c); c = project_.GetNextSiblingCord(c))
      next = AddNode(next, DefCord(c));
    return next;
  }

private:
  /// Blocks and deeper never get a node, and the walk ends at them.
  static bool Shown(const Cord &c) { return !c.IsEmpty() && c.GetLevel() < kDefCordBlock; }

  DefCordTree &tree_;
  ProjectMgr &project_;
  const char *filter_;
};

} // namespace

TreePath FillDefCordTree(DefCordTree &tree, const char *controllerName) {
  tree.ClearChildren(TreePath());
  if (ProjectMgr *project = theProjectMgr.get())
    DefCordTreeFiller(tree, *project, controllerName).AddChildren(TreePath(), DefCord());
  return TreePath();
}

TreePath FillDefCordSubtree(DefCordTree &tree, const Cord &cord) {
  // The node goes after the top-level nodes there are, and its children
  // below that node.
  const TreePath at = TreePath().child(tree.ChildCount(TreePath()));
  ProjectMgr *project = theProjectMgr.get();
  if (!project)
    return at;
  return DefCordTreeFiller(tree, *project, nullptr).AddNode(at, DefCord(cord));
}
