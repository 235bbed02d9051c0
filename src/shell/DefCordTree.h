// DefCordTree: the model behind a tree control that shows the project. It
// keeps one DefCord per item, addressed by the item's TreePath, and makes
// every change on itself and on the control together, with the text and the
// two images each kind of node shows (NodeDisplay).
#pragma once

#include "forms/TreePath.h"
#include "shell/DefCord.h"

#include <cstdint>
#include <string>

/// What a tree item shows: its text and the indices of its normal and
/// selected images in the tree's image list.
struct NodeDisplay {
  std::string text;
  int32_t image = 0;
  int32_t selectedImage = 1;
};

/// The display of a node from the open project (theProjectMgr). A node
/// whose definition, port kind or model the project does not give shows the
/// default: no text, images 0 and 1.
NodeDisplay GetNodeDisplay(const DefCord &node);

/// Operations on a path that leads to no node (the parent, for InsertNode
/// and RemoveNode) change nothing, on the model or on the control.
class DefCordTree {
public:
  /// Releases the nodes; the control's items are left alone.
  virtual ~DefCordTree() = default;

  /// The number of children of the node at the path; 0 when there is none.
  virtual int32_t ChildCount(const TreePath &path) = 0;
  /// The node's DefCord; the empty DefCord when there is no node.
  virtual DefCord GetDefCord(const TreePath &path) = 0;
  /// Puts a new node before the node that has the path now, or last among
  /// the children of the path's parent when none has it, as the control
  /// places the item it inserts there. The first node inserted in any tree
  /// after the program starts is selected. 0, or -1 when the parent is
  /// missing (or the path is the root).
  virtual int32_t InsertNode(const TreePath &path, const DefCord &node) = 0;
  /// Removes the node at the path with its subtree; nothing for the root.
  virtual void RemoveNode(const TreePath &path) = 0;
  /// Replaces the node's DefCord and its item's text and images.
  virtual void UpdateNode(const TreePath &path, const DefCord &node) = 0;
  /// Removes every child of the node; on the root, the whole tree.
  virtual void ClearChildren(const TreePath &path) = 0;
  /// The path of the first node, depth first, equal to the DefCord; a
  /// subtree whose level is not below the target's is not searched. The
  /// empty path when no node is equal.
  virtual TreePath FindPath(const DefCord &node) = 0;
};

class TreeControl;

/// A new, empty model over the control (which must outlive it; null keeps
/// the model alone); the caller owns it.
DefCordTree *NewDefCordTree(TreeControl *control);

/// For tests: whether the next node inserted in any tree is selected. The
/// program starts with it on; the first insertion turns it off.
void SetSelectFirstInsertedNode(bool on);
