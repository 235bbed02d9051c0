// FrmTreeType: the wrapper of a tree view. Besides the operations by id it
// offers TreeControl, which addresses nodes by path, and reports what the
// user does to the TreeControlParent bound with getcontrol. It starts the
// dialog's drag for a node and takes drops of the dialog on its nodes.
#pragma once

#include "forms/FrmItemType.h"
#include "forms/TreePath.h"

#include <QIcon>

#include <memory>

class QTreeWidget;
class QTreeWidgetItem;

class FrmTreeType : public FrmItemType, public TreeControl {
public:
  FrmTreeType(Formintl *owner, QWidget *window, int32_t id, const ItemDef *def, uint32_t style, uint32_t exStyle);
  ~FrmTreeType() override;

  // ---- TreeControl ----
  QTreeWidgetItem *insert(const TreePath &path, const char *text, int32_t image, int32_t selectedImage) override;
  bool settext(const TreePath &path, const char *text, int32_t image, int32_t selectedImage) override;
  void setimage(const TreePath &path, int32_t image, int32_t selectedImage) override;
  void remove(const TreePath &path) override;
  void expand(const TreePath &path) override;
  void collapse(const TreePath &path) override;
  using FrmItemType::select;
  void select(const TreePath &path) override;

  // ---- AppSetItem ----
  FormControl *getcontrol(FormControlParent *parent) override;
  /// sx -2 appends a node under the insertion parent.
  void settext(const char *text, int32_t sx) override;
  /// sx -20, -21, -22 move the insertion parent; others pick a node and set
  /// its images from the value's bits 24 and 25.
  void setnum(int32_t value, int32_t sx) override;
  void clear(int32_t sx) override;

  // ---- wrapper ----
  bool wndproc(QEvent *event) override;
  bool keydown(int32_t key) override;
  bool dragover(int32_t x, int32_t y, const int32_t *data) override;
  void drop(int32_t x, int32_t y, const int32_t *data) override;
  void dragleave() override;

  /// The path of a node, and the node of a path (null when it leads nowhere).
  TreePath pathof(const QTreeWidgetItem *node) const;
  QTreeWidgetItem *nodeof(const TreePath &path) const;
  QTreeWidget *tree() const;
  int32_t imagecount() const { return static_cast<int32_t>(images_.size()); }
  /// The image indices a node shows: {image, selected image}, -1 for none.
  static std::pair<int32_t, int32_t> images(const QTreeWidgetItem *node);
  const TreePath &currentpath() const { return current_; }
  QTreeWidgetItem *droptarget() const { return dropTarget_; }
  bool unfocused() const { return unfocused_; }

  /// Called by the viewport's filter; true swallows the event.
  bool viewportevent(QEvent *event);

private:
  void selectionchanged();
  void setimages(QTreeWidgetItem *node, int32_t image, int32_t selectedImage);
  void deletenode(QTreeWidgetItem *node);
  int32_t countnodes(const QTreeWidgetItem *node) const;
  void sethighlight(QTreeWidgetItem *node);
  QTreeWidgetItem *hit(int32_t x, int32_t y) const;
  void begindrag(QTreeWidgetItem *node, const QPoint &at);

  TreeControlParent *parent_ = nullptr;
  QTreeWidgetItem *insertParent_ = nullptr;
  QTreeWidgetItem *lastNode_ = nullptr;
  std::vector<QIcon> images_;
  TreePath current_;
  /// The path last reported to the parent: a click while unfocused moves
  /// the current path ahead of it, and the focus coming back reports it.
  TreePath reported_;
  bool unfocused_ = false;
  /// Set while the wrapper changes the tree itself.
  bool quiet_ = false;
  int32_t nodes_ = 0;
  QTreeWidgetItem *dropTarget_ = nullptr;
  QTreeWidgetItem *pressed_ = nullptr;
  QPoint pressedAt_;
  std::unique_ptr<QObject> viewportFilter_;
};
