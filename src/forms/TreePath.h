// TreePath: a tree node named by its sibling indices from the top level
// down; TreeControl, the tree wrapper's operations by path; and
// TreeControlParent, what the tree reports to its owner.
#pragma once

#include "forms/AppSetItem.h"

#include <cstdint>

class QTreeWidgetItem;

class TreePath {
public:
  static constexpr int32_t kMaxDepth = 31;

  TreePath() = default;
  TreePath(const TreePath &) = default;
  TreePath &operator=(const TreePath &) = default;

  TreePath parent() const;
  /// Unchanged when it holds kMaxDepth indices already.
  TreePath child(int32_t index) const;
  TreePath next() const;
  /// Without the first n indices; empty when n is not below the depth.
  TreePath suffix(int32_t n) const;
  int32_t depth() const { return count_; }
  /// The i-th index, 0 outside the path.
  int32_t at(int32_t i) const { return i >= 0 && i < count_ ? indices_[i] : 0; }
  /// The last index, 0 for an empty path.
  int32_t last() const { return count_ > 0 ? indices_[count_ - 1] : 0; }
  /// Ignored at kMaxDepth indices.
  void push(int32_t index);
  /// Answers the new depth.
  int32_t pop();
  void clear() { count_ = 0; }
  /// "[ 1 0 3 ]"; valid until the path changes.
  const char *text() const;

  bool operator==(const TreePath &other) const;

private:
  int32_t indices_[kMaxDepth] = {};
  int32_t count_ = 0;
  /// "[ " + kMaxDepth times "-2147483648 " + "]".
  mutable char text_[2 + kMaxDepth * 12 + 2] = {};
};

/// What the tree reports; every default does nothing and answers false.
/// The id is the tree's control id.
class TreeControlParent : public FormControlParent {
public:
  /// The selection changed; the path is empty when nothing is selected.
  virtual void treeselect(int32_t /*id*/, const TreePath & /*path*/) {}
  /// The Delete key was pressed in the tree.
  virtual void treedelete(int32_t /*id*/) {}
  virtual void treeexpand(int32_t /*id*/, const TreePath & /*path*/) {}
  virtual void treecollapse(int32_t /*id*/, const TreePath & /*path*/) {}
  /// A right click on a node, after it was selected.
  virtual void treerclick(int32_t /*id*/, const TreePath & /*path*/) {}
  /// The user starts dragging a node: fill the two drag words and answer
  /// whether the drag may start.
  virtual bool treebegindrag(int32_t /*id*/, int32_t * /*data*/, const TreePath & /*path*/) { return false; }
  /// A drag of the dialog moves over a node; true marks it as drop target.
  virtual bool treedragover(int32_t /*id*/, const int32_t * /*data*/, const TreePath & /*path*/) { return false; }
  /// A drag of the dialog is released over a node; true gives the tree the focus.
  virtual bool treedrop(int32_t /*id*/, const int32_t * /*data*/, const TreePath & /*path*/) { return false; }
};

/// The tree's nodes by path. A path that leads to no node makes an
/// operation do nothing and answer 0.
class TreeControl : public FormControl {
public:
  /// Inserts before the node that has the path now, or as the last child of
  /// the path's parent when no node has it; images are set when not negative.
  virtual QTreeWidgetItem *insert(const TreePath &path, const char *text, int32_t image, int32_t selectedImage) = 0;
  virtual bool settext(const TreePath &path, const char *text, int32_t image, int32_t selectedImage) = 0;
  virtual void setimage(const TreePath &path, int32_t image, int32_t selectedImage) = 0;
  /// Deletes the node with its subtree; the empty path clears the tree.
  virtual void remove(const TreePath &path) = 0;
  virtual void expand(const TreePath &path) = 0;
  virtual void collapse(const TreePath &path) = 0;
  /// Gives the tree the focus and selects the node (none when the path leads nowhere).
  virtual void select(const TreePath &path) = 0;
};
