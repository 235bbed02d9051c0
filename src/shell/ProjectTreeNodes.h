// ProjectTreeNodes: the main window's node building on its project tree.
// It decides which definitions of the open project get nodes and where they
// go, working on the window's tree model; the two things it does to the
// window itself, expanding a node and marking the project open, reach the
// window through ProjectTreeNodesParent. GUI thread only.
#pragma once

#include "base/RefHolder.h"
#include "forms/TreePath.h"
#include "shell/DefCord.h"
#include "shell/DefCordTree.h"

class ProjectMgr;

/// What the node building asks of the window that owns the tree.
class ProjectTreeNodesParent {
public:
  virtual ~ProjectTreeNodesParent() = default;
  /// Expands the tree control's node at the path.
  virtual void ExpandTreeNode(const TreePath &path) = 0;
  /// A project is open: the viewer pages folder has its node.
  virtual void SetProjectOpen() = 0;
};

class ProjectTreeNodes {
public:
  explicit ProjectTreeNodes(ProjectTreeNodesParent &parent) : parent_(parent) {}

  /// The window replaces its model when it rebuilds its tree for another project.
  void SetTreeModel(const RefHolder<DefCordTree> &model) { treeModel_ = model; }
  const RefHolder<DefCordTree> &GetTreeModel() const { return treeModel_; }

  /// The DefCord of the node at the path (the window's current path); the
  /// empty DefCord when there is none.
  DefCord SelectedDefCord(const TreePath &currentPath);
  /// Adds the node with what it shows below it as the last child of the
  /// parent, before the viewer pages folder when that is the last child now.
  /// Returns the path of the new node.
  TreePath AddTreeNode(const TreePath &parentPath, const DefCord &node);
  /// A node for the definition at the path with what it shows below it; an
  /// internal definition's children in its place. Returns the path after
  /// what it inserted.
  TreePath InsertTreeNode(const TreePath &path, const DefCord &node);
  /// The children of the node at the path: a definition's shown children,
  /// the folder's pages. Returns the path's next sibling.
  TreePath InsertChildNodes(const TreePath &path, const DefCord &node);
  /// The children of an internal definition from the path on. Returns the
  /// path after the last one it inserted.
  TreePath InsertInternalChildren(const TreePath &path, const DefCord &node);
  /// Takes the DefCord into the node at the path (unless the definition is
  /// internal), then refreshes the nodes of its shown children below the
  /// path, internal children taking no index (their shown children take
  /// the indices that follow, as the insertion placed them).
  void UpdateTreeNode(const TreePath &path, const DefCord &node);
  /// Rebuilds the children of the node at the path from the project, from
  /// the first shown definition at or above the DefCord; with the viewer
  /// menu item on, adds the pages folder there, expanded, and marks the
  /// project open.
  void RebuildTreeFrom(const DefCord &node, const TreePath &path);

private:
  /// The open project's internal flag of the definition; false without one.
  static bool IsInternal(const DefCord &node);
  /// Refreshes the shown children of the node's definition from the index
  /// on below the path, moving the index past them.
  void UpdateChildNodes(const TreePath &path, const DefCord &node, int32_t &index);

  ProjectTreeNodesParent &parent_;
  RefHolder<DefCordTree> treeModel_;
};
