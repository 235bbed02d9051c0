/*
 * Shows a list view as a QTreeWidget of top-level rows and tells the form about selections, label
 * edits and double clicks. A row's image numbers and last accepted label live in its item data,
 * and setrowimages paints the row's single icon from them. While quiet_ is set, selectionchanged
 * and edited return at once; settext and clear work under it, but select does not, so a selection
 * made by the form is reported like the user's. selected_ holds what was last reported, and
 * selectionchanged sends the difference. The form may end its owner inside an event, so the alive
 * token is tested before going on.
 */
#include "forms/FrmListType.h"

#include "forms/ControlWidgets.h"
#include "forms/FormValue.h"
#include "forms/Formintl.h"
#include "forms/ItemDef.h"
#include "platform/WindowStyles.h"

#include <QHeaderView>
#include <QPainter>
#include <QTreeWidget>

#include <algorithm>

namespace {

constexpr int kListImageRole = Qt::UserRole + 1;
constexpr int kListOverlayRole = Qt::UserRole + 2;
constexpr int kListStateRole = Qt::UserRole + 3;
/// The label as last set or accepted, kept for a refused edit.
constexpr int kListLabelRole = Qt::UserRole + 4;
/// The system's small-icon size, which report mode shows.
constexpr int kSmallIconSize = 16;
/// Pixels per character of a column header.
constexpr int kColumnCharWidth = 10;

// An icon that cannot be loaded gives a null pixmap, which still takes its place in the list, so
// the images after it keep their numbers.
QPixmap ListIcon(int32_t id, int size) {
  QPixmap p = ResourcePixmap(id, ImageResource::kIcon);
  return p.isNull() ? QPixmap() : p.scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

} // namespace

FrmListType::FrmListType(Formintl *owner, QWidget *window, int32_t id, const ItemDef *def, uint32_t style,
                         uint32_t exStyle)
    : FrmItemType(owner, window, id, def, style, exStyle) {
  QTreeWidget *l = list();
  if (!l)
    return;
  l->setRootIsDecorated(false);
  l->setItemsExpandable(false);
  l->setUniformRowHeights(true);
  l->setSelectionMode((style & winstyle::LVS_SINGLESEL) ? QAbstractItemView::SingleSelection
                                                        : QAbstractItemView::ExtendedSelection);
  l->setEditTriggers((style & winstyle::LVS_EDITLABELS) ? QAbstractItemView::SelectedClicked |
                                                              QAbstractItemView::EditKeyPressed
                                                        : QAbstractItemView::NoEditTriggers);
  l->setHeaderHidden(style & winstyle::LVS_NOCOLUMNHEADER);
  l->header()->setStretchLastSection(false);
  // A definition of another kind is passed over for the one finddef gives; if that is null, the
  // list gets no headers or images.
  const ItemDef *listDef = def && def->iskind(kListItemDef) ? def : finddef(kListItemDef);
  if (auto *d = static_cast<const ListItemDef *>(listDef)) {
    const QStringList headers = FromText(d->headers).split('\t');
    l->setColumnCount(static_cast<int>(headers.size()));
    l->setHeaderLabels(headers);
    for (int c = 0; c < headers.size(); ++c)
      l->setColumnWidth(c, kColumnCharWidth * static_cast<int>(headers[c].size()));
    // The three id lists end with 0.
    for (const int32_t *i = d->icons; *i; ++i)
      icons_.push_back(ListIcon(*i, kSmallIconSize));
    for (const int32_t *i = d->overlays; *i; ++i)
      overlays_.push_back(ListIcon(*i, kSmallIconSize));
    for (const int32_t *i = d->states; *i; ++i)
      states_.push_back(ListIcon(*i, kSmallIconSize));
  }
  // With state images the picture is two icons wide, 32 by 16, otherwise 16 by 16. The view must
  // be told, or it would shrink the wide picture.
  if (!icons_.empty() || !states_.empty())
    l->setIconSize(QSize(kSmallIconSize * (states_.empty() ? 1 : 2), kSmallIconSize));
  QObject::connect(l, &QTreeWidget::itemSelectionChanged, context(), [this] { selectionchanged(); });
  QObject::connect(l, &QTreeWidget::itemChanged, context(),
                   [this](QTreeWidgetItem *item, int column) { edited(item, column); });
  QObject::connect(l, &QTreeWidget::itemDoubleClicked, context(), [this] { this->owner->form->Action(this->id); });
}

QTreeWidget *FrmListType::list() const { return qobject_cast<QTreeWidget *>(window.data()); }

int32_t FrmListType::rows() const { return list() ? list()->topLevelItemCount() : 0; }

FrmListType::RowImages FrmListType::rowimages(int32_t row) const {
  RowImages r;
  if (row < 0 || row >= rows())
    return r;
  QTreeWidgetItem *item = list()->topLevelItem(row);
  QVariant v = item->data(0, kListImageRole);
  // Image 0 is a real icon, so a row that never had one must read as -1. For overlay and state 0
  // already means none, which is what toInt gives for missing data.
  r.image = v.isValid() ? v.toInt() : -1;
  r.overlay = item->data(0, kListOverlayRole).toInt();
  r.state = item->data(0, kListStateRole).toInt();
  return r;
}

void FrmListType::setrowimages(QTreeWidgetItem *item, const RowImages &r) {
  // Setting data in column 0 raises itemChanged, which edited would otherwise take for a label
  // typed by the user.
  quiet_ = true;
  // An image of -1 is not stored, so rowimages goes on reading the row as one without an icon.
  if (r.image >= 0)
    item->setData(0, kListImageRole, r.image);
  item->setData(0, kListOverlayRole, r.overlay);
  item->setData(0, kListStateRole, r.state);
  // The state image stands left of the icon; the overlay is drawn over it.
  const int s = kSmallIconSize;
  QPixmap picture(s * (states_.empty() ? 1 : 2), s);
  picture.fill(Qt::transparent);
  {
    QPainter p(&picture);
    int x = 0;
    if (!states_.empty()) {
      // States and overlays count from 1 and icons from 0: state 2 draws states_[1], image 1 draws
      // icons_[1]. A number outside its list draws nothing.
      if (r.state > 0 && r.state <= states())
        p.drawPixmap(0, 0, states_[r.state - 1]);
      // The icon moves right even when the row has no state, so the icons of all rows line up.
      x = s;
    }
    if (r.image >= 0 && r.image < icons())
      p.drawPixmap(x, 0, icons_[r.image]);
    if (r.overlay > 0 && r.overlay <= overlays())
      p.drawPixmap(x, 0, overlays_[r.overlay - 1]);
  }
  item->setIcon(0, QIcon(picture));
  quiet_ = false;
}

// Returns an existing row as it is, without applying images. Otherwise rows are added up to the
// index, each with the images if given, and the last is returned: with one row, index 5 makes rows
// 1 to 5. Index -1 on an empty list makes row 0; other negative indexes except -2 give null.
QTreeWidgetItem *FrmListType::makerow(int32_t row, const RowImages *images) {
  QTreeWidget *l = list();
  const int32_t count = rows();
  if (row == kIndexLast)
    row = count > 0 ? count - 1 : 0;
  else if (row == kIndexAppend)
    row = count;
  if (row < 0)
    return nullptr;
  if (row < count)
    return l->topLevelItem(row);
  quiet_ = true;
  QTreeWidgetItem *item = nullptr;
  for (int32_t r = count; r <= row; ++r) {
    item = new QTreeWidgetItem(l);
    if (style_ & winstyle::LVS_EDITLABELS)
      item->setFlags(item->flags() | Qt::ItemIsEditable);
    if (images)
      setrowimages(item, *images);
  }
  quiet_ = false;
  return item;
}

void FrmListType::settext(const char *text, int32_t row) {
  if (!list())
    return;
  const QStringList parts = FromText(text).split('\t');
  QTreeWidgetItem *item = makerow(row, nullptr);
  if (!item)
    return;
  // Only the texts change: a selected row stays selected.
  quiet_ = true;
  // Columns beyond the given parts keep their text: "Boiler 2\tAO" over a row ending in 21.5
  // leaves the 21.5.
  for (int c = 0; c < parts.size(); ++c)
    item->setText(c, parts[c]);
  // The accepted label follows the form's text, so a later refused edit returns to this one.
  item->setData(0, kListLabelRole, parts[0]);
  quiet_ = false;
}

void FrmListType::setnum(int32_t flags, int32_t row) {
  if (!list())
    return;
  const bool image = flags & 0x1000000, overlay = flags & 0x4000000, state = flags & 0x8000000;
  // Without an image bit the call just makes sure that the row exists.
  if (!image && !overlay && !state) {
    makerow(row, nullptr);
    return;
  }
  const int32_t before = rows();
  QTreeWidgetItem *existing = row >= 0 && row < before ? list()->topLevelItem(row)
                              : row == kIndexLast && before > 0 ? list()->topLevelItem(before - 1)
                                                                : nullptr;
  // Starting from the row's present images keeps those whose bit is not set.
  RowImages r = existing ? rowimages(list()->indexOfTopLevelItem(existing)) : RowImages();
  // Numbers wrap instead of failing: with two icons, 3 gives 3 % 2 = 1. Overlays and states have
  // one value more, as 0 means none: with two states, 5 gives 5 % 3 = 2. With no icons the modulo
  // is skipped, since it would divide by zero.
  if (image)
    r.image = icons() > 0 ? (flags & 0xFFF) % icons() : 0;
  if (overlay)
    r.overlay = ((flags >> 16) & 0xF) % (overlays() + 1);
  if (state)
    r.state = ((flags >> 20) & 0xF) % (states() + 1);
  if (existing)
    setrowimages(existing, r);
  else
    makerow(row, &r);
}

void FrmListType::enable(bool /*flag*/, int32_t row) {
  QTreeWidget *l = list();
  if (!l)
    return;
  const int32_t count = rows();
  if (row == kIndexLast)
    row = count - 1;
  else if (row == kIndexAppend)
    row = count;
  if (row >= 0 && row < count)
    l->scrollToItem(l->topLevelItem(row));
  else if (row == count)
    l->scrollToBottom();
}

void FrmListType::clear(int32_t row) {
  QTreeWidget *l = list();
  if (!l)
    return;
  std::weak_ptr<bool> alive = owner->alive();
  if (row < 0) {
    // Deselections are reported while the rows still exist, so their numbers mean something to the
    // form. rows() is read anew each time because the form may change the list in between.
    for (int32_t r = 0; r < rows(); ++r)
      if (l->topLevelItem(r)->isSelected()) {
        owner->form->newselect(id, r, 0);
        if (alive.expired())
          return;
      }
    quiet_ = true;
    l->clear();
    selected_.clear();
    quiet_ = false;
    return;
  }
  if (row >= rows())
    return;
  QTreeWidgetItem *item = l->topLevelItem(row);
  if (item->isSelected()) {
    owner->form->newselect(id, row, 0);
    if (alive.expired() || row >= rows())
      return;
    // The form may have added or removed rows during newselect, so the item is looked up again by
    // its number.
    item = l->topLevelItem(row);
  }
  quiet_ = true;
  // A freed item must not stay in selected_, where selectionchanged would take it for a row that
  // lost its selection.
  selected_.erase(item);
  delete item;
  quiet_ = false;
}

void FrmListType::select(int32_t row) {
  QTreeWidget *l = list();
  if (!l)
    return;
  l->setFocus(Qt::OtherFocusReason);
  const int32_t count = rows();
  if (row == kIndexAll) {
    l->selectAll();
    return;
  }
  if (row == kIndexLast)
    row = count - 1;
  if (row < 0 || row >= count)
    return;
  QTreeWidgetItem *item = l->topLevelItem(row);
  // The Select flag adds the row to those already selected; the default would replace them in an
  // extended selection.
  l->setCurrentItem(item, 0, QItemSelectionModel::Select);
  item->setSelected(true);
}

void FrmListType::selectionchanged() {
  QTreeWidget *l = list();
  if (quiet_ || !l)
    return;
  std::set<const QTreeWidgetItem *> now;
  for (QTreeWidgetItem *item : l->selectedItems())
    now.insert(item);
  std::vector<std::pair<int32_t, int32_t>> changes; // rows that stopped being selected first
  for (const QTreeWidgetItem *item : selected_)
    if (!now.count(item))
      changes.emplace_back(l->indexOfTopLevelItem(const_cast<QTreeWidgetItem *>(item)), 0);
  // The sets are ordered by address, so the changes are sorted by row. Sorting from lost onwards
  // keeps the two groups apart: going from row 3 to row 1 reports (3, 0), then (1, 1).
  std::sort(changes.begin(), changes.end());
  const size_t lost = changes.size();
  for (const QTreeWidgetItem *item : now)
    if (!selected_.count(item))
      changes.emplace_back(l->indexOfTopLevelItem(const_cast<QTreeWidgetItem *>(item)), 1);
  std::sort(changes.begin() + static_cast<std::ptrdiff_t>(lost), changes.end());
  // Stored before the form is told, so that a selection it makes inside newselect is compared with
  // the new state and not reported twice.
  selected_ = std::move(now);
  std::weak_ptr<bool> alive = owner->alive();
  for (auto [row, on] : changes) {
    if (row < 0)
      continue;
    owner->form->newselect(id, row, on);
    if (alive.expired())
      return;
  }
}

void FrmListType::edited(QTreeWidgetItem *item, int column) {
  if (quiet_ || column != 0)
    return;
  QTreeWidget *l = list();
  const int32_t row = l->indexOfTopLevelItem(item);
  // The label the row had before the edit, kept for a refusal.
  const QVariant old = item->data(0, kListLabelRole);
  TextValue value(ToText(item->text(0)));
  std::weak_ptr<bool> alive = owner->alive();
  const bool accepted = owner->form->newvalue(id, &value, row);
  // The form may have removed the row during newvalue. The search compares pointers, so it does
  // not touch a deleted item.
  if (alive.expired() || l->indexOfTopLevelItem(item) < 0)
    return;
  // Without quiet_ putting the old label back would come here again and send the form a second
  // newvalue.
  quiet_ = true;
  if (accepted)
    item->setData(0, kListLabelRole, item->text(0));
  else
    item->setText(0, old.toString());
  quiet_ = false;
}
