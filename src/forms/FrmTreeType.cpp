/*
 * Connects a QTreeWidget to a TreeControlParent, translating between Qt's node pointers and index
 * paths. Qt's signals and the viewport's mouse events come in, are checked against the focus and
 * quiet state, and go out as calls on parent_, which stays null until getcontrol binds it.
 * current_ holds the path the tree stands on and reported_ the one last announced, so a change
 * made without focus can be announced later. While quiet_ is set, the wrapper's own changes to the
 * tree raise no reports. The raw node pointers kept between calls must be reset whenever nodes are
 * deleted, which deletenode and clear do.
 */
#include "forms/FrmTreeType.h"

#include "forms/ControlWidgets.h"
#include "forms/Formintl.h"
#include "forms/ItemDef.h"
#include "platform/WindowStyles.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTreeWidget>

namespace {

// The image indices live in the node's data, beside Qt::UserRole itself, which the settext by id
// fills with a running number.
constexpr int kImageRole = Qt::UserRole + 1;
constexpr int kSelectedImageRole = Qt::UserRole + 2;
/// The system's icon size, of the icon-list form.
constexpr int kTreeIconSize = 32;
/// Where the pointer holds the drag image.
const QPoint kTreeDragHotSpot(10, 10);

// Qt delivers an item view's mouse events to its viewport, not to the view, so they need a filter
// of their own. It keeps a plain pointer to the wrapper, whose destructor takes the filter off
// again.
class TreeViewportFilter : public QObject {
public:
  explicit TreeViewportFilter(FrmTreeType *tree) : tree_(tree) {}
  bool eventFilter(QObject *, QEvent *event) override { return tree_->viewportevent(event); }

private:
  FrmTreeType *tree_;
};

} // namespace

FrmTreeType::FrmTreeType(Formintl *owner, QWidget *window, int32_t id, const ItemDef *def, uint32_t style,
                         uint32_t exStyle)
    : FrmItemType(owner, window, id, def, style, exStyle) {
  QTreeWidget *t = tree();
  if (!t)
    return;
  t->setSelectionMode(QAbstractItemView::SingleSelection);
  t->setHeaderHidden(true);
  t->setRootIsDecorated(style & (winstyle::TVS_LINESATROOT | winstyle::TVS_HASBUTTONS));
  const ItemDef *treeDef = def && def->iskind(kTreeItemDef) ? def : finddef(kTreeItemDef);
  if (auto *d = static_cast<const TreeItemDef *>(treeDef)) {
    if (d->imageCount > 0) {
      // A strip of equal-width images with its green key in the button face.
      QPixmap strip = ResourcePixmap(d->bitmap, ImageResource::kBitmap, true);
      if (!strip.isNull()) {
        // The strip is cut into equal slices: 96 pixels with 6 images give 16 each.
        const int width = strip.width() / d->imageCount;
        for (int32_t i = 0; i < d->imageCount; ++i)
          images_.emplace_back(strip.copy(i * width, 0, width, strip.height()));
        t->setIconSize(QSize(width, strip.height()));
        // The key colour was replaced by the button face, so the tree's background takes the same
        // colour and the images show no box around them.
        QPalette pal = t->palette();
        pal.setColor(QPalette::Base, QApplication::palette().color(QPalette::Button));
        t->setPalette(pal);
      }
    } else {
      // The icon list ends at a 0. An icon that fails to load still adds an empty entry, so that
      // the indices of those after it stay right.
      for (const int32_t *icon = d->icons; icon && *icon; ++icon) {
        QPixmap p = ResourcePixmap(*icon, ImageResource::kIcon);
        images_.emplace_back(p.isNull() ? p : p.scaled(kTreeIconSize, kTreeIconSize, Qt::IgnoreAspectRatio,
                                                       Qt::SmoothTransformation));
      }
      if (!images_.empty())
        t->setIconSize(QSize(kTreeIconSize, kTreeIconSize));
    }
  }
  QObject::connect(t, &QTreeWidget::itemSelectionChanged, context(), [this] { selectionchanged(); });
  QObject::connect(t, &QTreeWidget::itemExpanded, context(), [this](QTreeWidgetItem *node) {
    // expand reports by itself and then opens the node under quiet_, so this handler must not
    // report that a second time.
    if (!quiet_ && parent_)
      parent_->treeexpand(this->id, pathof(node));
  });
  QObject::connect(t, &QTreeWidget::itemCollapsed, context(), [this](QTreeWidgetItem *node) {
    if (!quiet_ && parent_)
      parent_->treecollapse(this->id, pathof(node));
  });
  viewportFilter_ = std::make_unique<TreeViewportFilter>(this);
  t->viewport()->installEventFilter(viewportFilter_.get());
}

FrmTreeType::~FrmTreeType() {
  // The window may be gone before the wrapper; tree() is then null and there is nothing to take
  // the filter from.
  if (QTreeWidget *t = tree())
    t->viewport()->removeEventFilter(viewportFilter_.get());
}

QTreeWidget *FrmTreeType::tree() const { return qobject_cast<QTreeWidget *>(window.data()); }

TreePath FrmTreeType::pathof(const QTreeWidgetItem *node) const {
  QTreeWidget *t = tree();
  std::vector<int32_t> up;
  // Climbing yields the indices from the leaf up, so they are reversed below: the second child of
  // the third root node collects 1, 2 and becomes the path 2, 1. A null node gives an empty path.
  for (const QTreeWidgetItem *n = node; n && t; n = n->parent()) {
    QTreeWidgetItem *p = n->parent();
    up.push_back(p ? p->indexOfChild(const_cast<QTreeWidgetItem *>(n))
                   : t->indexOfTopLevelItem(const_cast<QTreeWidgetItem *>(n)));
  }
  TreePath path;
  for (auto i = up.rbegin(); i != up.rend(); ++i)
    path.push(*i);
  return path;
}

QTreeWidgetItem *FrmTreeType::nodeof(const TreePath &path) const {
  QTreeWidget *t = tree();
  if (!t || path.depth() == 0)
    return nullptr;
  // Each level is checked against the children there are now, so a path that has become stale
  // gives null and not a wrong access. It may still lead to a different node if siblings were
  // added or removed.
  int32_t i0 = path.at(0);
  if (i0 < 0 || i0 >= t->topLevelItemCount())
    return nullptr;
  QTreeWidgetItem *node = t->topLevelItem(i0);
  for (int32_t level = 1; node && level < path.depth(); ++level) {
    int32_t i = path.at(level);
    node = i >= 0 && i < node->childCount() ? node->child(i) : nullptr;
  }
  return node;
}

std::pair<int32_t, int32_t> FrmTreeType::images(const QTreeWidgetItem *node) {
  if (!node)
    return {-1, -1};
  // A role that was not set gives an invalid QVariant, which is told apart from index 0 and
  // becomes -1.
  QVariant a = node->data(0, kImageRole), b = node->data(0, kSelectedImageRole);
  return {a.isValid() ? a.toInt() : -1, b.isValid() ? b.toInt() : -1};
}

void FrmTreeType::setimages(QTreeWidgetItem *node, int32_t image, int32_t selectedImage) {
  if (!node)
    return;
  // A negative index leaves the stored one as it is, so one image can be changed alone.
  if (image >= 0)
    node->setData(0, kImageRole, image);
  if (selectedImage >= 0)
    node->setData(0, kSelectedImageRole, selectedImage);
  // The icon is rebuilt from both stored indices. One beyond the list stays stored but adds no
  // picture.
  auto [normal, selected] = images(node);
  QIcon icon;
  const int32_t count = imagecount();
  if (normal >= 0 && normal < count)
    icon.addPixmap(images_[normal].pixmap(tree()->iconSize()), QIcon::Normal);
  if (selected >= 0 && selected < count)
    icon.addPixmap(images_[selected].pixmap(tree()->iconSize()), QIcon::Selected);
  node->setIcon(0, icon);
}

void FrmTreeType::selectionchanged() {
  if (quiet_)
    return;
  QTreeWidget *t = tree();
  QList<QTreeWidgetItem *> now = t->selectedItems();
  if (unfocused_) {
    // Refused: the tree keeps what it had.
    quiet_ = true;
    t->clearSelection();
    if (QTreeWidgetItem *old = nodeof(current_))
      t->setCurrentItem(old);
    quiet_ = false;
    return;
  }
  current_ = now.isEmpty() ? TreePath() : pathof(now.front());
  // The owner hears of every change of the highlighted node, also of one
  // clicked while the tree had no focus and selected when it got it back.
  if (current_ == reported_)
    return;
  // Recorded before the call, so that a selection change made by the parent in its answer is
  // compared with the new path.
  reported_ = current_;
  if (parent_)
    parent_->treeselect(id, current_);
}

namespace {
/// Selects node (none for null) and reports a changed selection.
void ChooseNode(QTreeWidget *t, QTreeWidgetItem *node, bool &quiet) {
  // The caller decides about the report: it calls selectionchanged afterwards if one is wanted.
  // The flag ends as false whatever it was before, so this must not be used inside another quiet
  // stretch.
  quiet = true;
  if (node) {
    t->setCurrentItem(node);
  } else {
    // Qt keeps the current item apart from the selection, so both are cleared.
    t->clearSelection();
    t->setCurrentItem(nullptr);
  }
  quiet = false;
}
} // namespace

FormControl *FrmTreeType::getcontrol(FormControlParent *parent) {
  // A parent that is not a TreeControlParent gives null, and the tree then reports nothing.
  parent_ = dynamic_cast<TreeControlParent *>(parent);
  return static_cast<TreeControl *>(this);
}

int32_t FrmTreeType::countnodes(const QTreeWidgetItem *node) const {
  int32_t n = 1;
  for (int i = 0; i < node->childCount(); ++i)
    n += countnodes(node->child(i));
  return n;
}

void FrmTreeType::deletenode(QTreeWidgetItem *node) {
  if (!node)
    return;
  // Deleting a node deletes all below it, so each kept pointer is tested by climbing from it: a
  // pointer to a grandchild of the node is dropped too.
  auto inside = [node](QTreeWidgetItem *n) {
    for (; n; n = n->parent())
      if (n == node)
        return true;
    return false;
  };
  if (inside(dropTarget_))
    dropTarget_ = nullptr;
  if (inside(pressed_))
    pressed_ = nullptr;
  if (inside(lastNode_))
    lastNode_ = nullptr;
  // The insertion parent moves up to the nearest node that survives; null stands for the top
  // level.
  if (inside(insertParent_))
    insertParent_ = node->parent();
  // Counted while the children still exist.
  nodes_ -= countnodes(node);
  quiet_ = true;
  delete node;
  // Qt may move the selection to a neighbour when the current node goes. With no current path that
  // selection is taken back.
  if (current_.depth() == 0)
    tree()->clearSelection();
  quiet_ = false;
}

// ---- TreeControl ----

QTreeWidgetItem *FrmTreeType::insert(const TreePath &path, const char *text, int32_t image, int32_t selectedImage) {
  QTreeWidget *t = tree();
  if (!t || path.depth() == 0)
    return nullptr;
  // A path of depth 1 names a top-level place. A deeper one needs its parent node to exist,
  // otherwise nothing is inserted.
  QTreeWidgetItem *under = path.depth() > 1 ? nodeof(path.parent()) : nullptr;
  if (path.depth() > 1 && !under)
    return nullptr;
  const int32_t siblings = under ? under->childCount() : t->topLevelItemCount();
  const int32_t at = path.last();
  auto *node = new QTreeWidgetItem(QStringList(FromText(text ? text : "")));
  quiet_ = true;
  // With three siblings, index 1 inserts before the second; 3 or more, or a negative index,
  // appends.
  if (at >= 0 && at < siblings) {
    if (under)
      under->insertChild(at, node);
    else
      t->insertTopLevelItem(at, node);
  } else if (under) {
    under->addChild(node);
  } else {
    t->addTopLevelItem(node);
  }
  quiet_ = false;
  ++nodes_;
  setimages(node, image, selectedImage);
  return node;
}

bool FrmTreeType::settext(const TreePath &path, const char *text, int32_t image, int32_t selectedImage) {
  QTreeWidgetItem *node = nodeof(path);
  if (!node)
    return false;
  node->setText(0, FromText(text ? text : ""));
  setimages(node, image, selectedImage);
  return true;
}

void FrmTreeType::setimage(const TreePath &path, int32_t image, int32_t selectedImage) {
  setimages(nodeof(path), image, selectedImage);
}

void FrmTreeType::remove(const TreePath &path) {
  if (path.depth() == 0) {
    clear(kIndexAll);
    return;
  }
  QTreeWidgetItem *node = nodeof(path);
  if (!node)
    return;
  // With the focus, the selection is dropped and the parent hears an empty path while the node is
  // still in place.
  if (!unfocused_) {
    ChooseNode(tree(), nullptr, quiet_);
    selectionchanged();
  }
  deletenode(node);
}

void FrmTreeType::expand(const TreePath &path) {
  QTreeWidgetItem *node = nodeof(path);
  if (!node || node->isExpanded())
    return;
  // The parent is told before the node opens and may change the tree or end the dialog in its
  // answer. The node is opened only if the owner lives and the path still leads to the same node.
  std::weak_ptr<bool> alive = owner->alive();
  if (parent_)
    parent_->treeexpand(id, path);
  if (alive.expired() || nodeof(path) != node)
    return;
  quiet_ = true;
  node->setExpanded(true);
  quiet_ = false;
}

void FrmTreeType::collapse(const TreePath &path) {
  QTreeWidgetItem *node = nodeof(path);
  if (node && node->isExpanded())
    node->setExpanded(false); // reported by the tree's signal
}

void FrmTreeType::select(const TreePath &path) {
  QTreeWidget *t = tree();
  if (!t)
    return;
  t->setFocus(Qt::OtherFocusReason);
  // Cleared by hand, since setFocus need not bring a FocusIn at once, as in an inactive window;
  // selectionchanged would otherwise refuse the choice.
  unfocused_ = false;
  ChooseNode(t, nodeof(path), quiet_);
  selectionchanged();
}

// ---- operations by id ----

void FrmTreeType::settext(const char *text, int32_t sx) {
  QTreeWidget *t = tree();
  if (!t || sx != kIndexAppend)
    return;
  auto *node = new QTreeWidgetItem(QStringList(FromText(text)));
  quiet_ = true;
  if (insertParent_)
    insertParent_->addChild(node);
  else
    t->addTopLevelItem(node);
  quiet_ = false;
  ++nodes_;
  // The number is the node count after this insertion, so the first node of an empty tree gets 1.
  node->setData(0, Qt::UserRole, nodes_);
  lastNode_ = node;
}

void FrmTreeType::setnum(int32_t value, int32_t sx) {
  QTreeWidget *t = tree();
  if (!t)
    return;
  auto childof = [t](QTreeWidgetItem *under, int32_t n) -> QTreeWidgetItem * {
    const int32_t count = under ? under->childCount() : t->topLevelItemCount();
    if (n < 0 || n >= count)
      return nullptr;
    return under ? under->child(n) : t->topLevelItem(n);
  };
  // The three codes move the insertion parent: to the top level, one level up, or into the child
  // numbered by value. At the top level -21 changes nothing, and so does -22 with a child that
  // does not exist.
  switch (sx) {
  case -20:
    insertParent_ = nullptr;
    return;
  case -21:
    if (insertParent_)
      insertParent_ = insertParent_->parent();
    return;
  case -22:
    if (QTreeWidgetItem *c = childof(insertParent_, value))
      insertParent_ = c;
    return;
  default:
    break;
  }
  // Any other sx picks the node: the last one handled, or a child of the insertion parent, which
  // then becomes the last one.
  if (!(sx == kIndexLast && lastNode_)) {
    QTreeWidgetItem *c = childof(insertParent_, sx);
    if (!c)
      return;
    lastNode_ = c;
  }
  const int32_t count = imagecount();
  auto [image, selected] = images(lastNode_);
  // Bit 24 says that the low 12 bits hold the image, bit 25 that bits 12 to 15 hold the selected
  // one. 0x3002005 gives images 5 and 2; with four images 5 wraps to 1. Without its bit an image
  // stays as it was.
  if (value & 0x1000000)
    image = count > 0 ? (value & 0xFFF) % count : 0;
  if (value & 0x2000000)
    selected = count > 0 ? ((value >> 12) & 0xF) % count : 0;
  setimages(lastNode_, image, selected);
}

void FrmTreeType::clear(int32_t sx) {
  QTreeWidget *t = tree();
  if (!t)
    return;
  if (sx != kIndexAll) {
    const int32_t count = insertParent_ ? insertParent_->childCount() : t->topLevelItemCount();
    if (sx >= 0 && sx < count)
      deletenode(insertParent_ ? insertParent_->child(sx) : t->topLevelItem(sx));
    return;
  }
  // With an insertion parent set, that node goes with all below it, and deletenode moves the
  // insertion parent up; otherwise the whole tree is emptied.
  if (insertParent_) {
    deletenode(insertParent_);
  } else {
    quiet_ = true;
    t->clear();
    quiet_ = false;
    nodes_ = 0;
    // The nodes these pointed to have just been deleted.
    lastNode_ = dropTarget_ = pressed_ = nullptr;
  }
  // The parent hears an empty path once, and not at all if there was nothing current or reported.
  if (current_.depth() > 0 || reported_.depth() > 0) {
    current_.clear();
    reported_.clear();
    if (parent_)
      parent_->treeselect(id, current_);
  }
}

// ---- events ----

bool FrmTreeType::wndproc(QEvent *event) {
  if (event->type() == QEvent::FocusOut) {
    unfocused_ = true;
  } else if (event->type() == QEvent::FocusIn) {
    unfocused_ = false;
    // A node clicked without focus waits in current_. It is selected now, and selectionchanged
    // reports it only if it differs from reported_.
    if (current_.depth() > 0 && tree()) {
      ChooseNode(tree(), nodeof(current_), quiet_);
      selectionchanged();
    }
  }
  return FrmItemType::wndproc(event);
}

bool FrmTreeType::keydown(int32_t key) {
  // The key is still passed on after the report; the node itself is not removed here.
  if (key == Qt::Key_Delete && parent_)
    parent_->treedelete(id);
  return FrmItemType::keydown(key);
}

bool FrmTreeType::viewportevent(QEvent *event) {
  QTreeWidget *t = tree();
  // A disabled tree (a modal dialog runs over its window) leaves the
  // pointer to Qt, which drops it.
  if (!t || !t->viewport()->isEnabled())
    return false;
  switch (event->type()) {
  case QEvent::MouseButtonPress:
  case QEvent::MouseButtonDblClick: {
    auto *m = static_cast<QMouseEvent *>(event);
    const QPoint at = m->position().toPoint();
    QTreeWidgetItem *node = t->itemAt(at);
    if (m->button() == Qt::RightButton) {
      // The node under the pointer is selected first, then reported, also
      // while the tree has no focus (its menu acts on the current node).
      std::weak_ptr<bool> alive = owner->alive();
      ChooseNode(t, node, quiet_);
      // selectionchanged refuses changes while unfocused_ is set, so the flag is lowered for this
      // one call and then put back.
      const bool unfocused = unfocused_;
      unfocused_ = false;
      selectionchanged();
      unfocused_ = unfocused;
      if (node && !alive.expired() && parent_)
        parent_->treerclick(id, pathof(node));
      return true;
    }
    if (m->button() != Qt::LeftButton)
      return false;
    lastClick = t->viewport()->mapTo(t, at);
    pressed_ = node;
    pressedAt_ = at;
    // Without focus the click is only noted; the FocusIn branch of wndproc selects and reports it.
    if (unfocused_) {
      current_ = node ? pathof(node) : TreePath();
    } else if (!node) {
      ChooseNode(t, nullptr, quiet_);
      selectionchanged();
      return true;
    }
    return false;
  }
  case QEvent::MouseMove: {
    auto *m = static_cast<QMouseEvent *>(event);
    if (!(m->buttons() & Qt::LeftButton))
      return false;
    if (!pressed_)
      return true; // no selecting by dragging
    const QPoint at = m->position().toPoint();
    if ((at - pressedAt_).manhattanLength() >= QApplication::startDragDistance()) {
      QTreeWidgetItem *node = pressed_;
      // Forgotten before the drag starts, so one press starts at most one drag and later moves are
      // swallowed above.
      pressed_ = nullptr;
      begindrag(node, at);
    }
    return true; // no selecting by dragging
  }
  case QEvent::MouseButtonRelease:
    pressed_ = nullptr;
    return false;
  default:
    return false;
  }
}

void FrmTreeType::begindrag(QTreeWidgetItem *node, const QPoint &at) {
  QTreeWidget *t = tree();
  if (!parent_ || (style_ & winstyle::TVS_DISABLEDRAGDROP) || !owner->client())
    return;
  int32_t data[2] = {0, 0};
  std::weak_ptr<bool> alive = owner->alive();
  // The parent may refuse the drag, and it fills the two numbers that travel with it and come back
  // in dragover and drop.
  if (!parent_->treebegindrag(id, data, pathof(node)) || alive.expired())
    return;
  // The node's picture, taken before the selection goes.
  const QRect r = t->visualItemRect(node);
  QPixmap image = t->viewport()->grab(r);
  // The dragged node gives up the selection, and the parent hears of it before the drag begins.
  ChooseNode(t, nullptr, quiet_);
  selectionchanged();
  if (alive.expired())
    return;
  t->viewport()->update(r);
  const QPoint start = t->viewport()->mapTo(owner->client(), at);
  owner->startdrag(start.x(), start.y(), data[0], data[1], image, kTreeDragHotSpot);
}

QTreeWidgetItem *FrmTreeType::hit(int32_t x, int32_t y) const {
  QTreeWidget *t = tree();
  if (!t || !owner->client())
    return nullptr;
  const QPoint p = t->viewport()->mapFrom(owner->client(), QPoint(x, y));
  // A point outside the visible area counts as no node, even if it lies within the dialog.
  return t->viewport()->rect().contains(p) ? t->itemAt(p) : nullptr;
}

void FrmTreeType::sethighlight(QTreeWidgetItem *node) {
  if (dropTarget_ == node)
    return;
  if (dropTarget_) {
    // Empty values remove the node's own colours, so that it is drawn with the tree's again.
    dropTarget_->setData(0, Qt::BackgroundRole, QVariant());
    dropTarget_->setData(0, Qt::ForegroundRole, QVariant());
  }
  dropTarget_ = node;
  if (node) {
    const QPalette &pal = tree()->palette();
    node->setBackground(0, pal.color(QPalette::Highlight));
    node->setForeground(0, pal.color(QPalette::HighlightedText));
  }
}

bool FrmTreeType::dragover(int32_t x, int32_t y, const int32_t *data) {
  QTreeWidgetItem *node = hit(x, y);
  if (!node) {
    sethighlight(nullptr);
    return false;
  }
  // The parent has already accepted this node, so it is not asked again for each move over it.
  if (node == dropTarget_)
    return true;
  std::weak_ptr<bool> alive = owner->alive();
  if (!parent_ || !parent_->treedragover(id, data, pathof(node)) || alive.expired())
    return false;
  // The parent's answer may have changed the tree, so the node is marked only if it is still the
  // one under the pointer.
  if (hit(x, y) == node)
    sethighlight(node);
  return true;
}

void FrmTreeType::drop(int32_t x, int32_t y, const int32_t *data) {
  // Unmarked first, while the marked node surely still exists; the parent may rearrange the tree
  // in treedrop.
  sethighlight(nullptr);
  QTreeWidgetItem *node = hit(x, y);
  if (!node || !parent_)
    return;
  // The parent may close the dialog in treedrop. The guarded pointer then becomes null and the
  // focus is left alone.
  QPointer<QWidget> t = window;
  if (parent_->treedrop(id, data, pathof(node)) && t)
    t->setFocus(Qt::OtherFocusReason);
}

void FrmTreeType::dragleave() { sethighlight(nullptr); }
