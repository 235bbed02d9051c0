/*
 * Passes a list box's selections and double clicks to the form and carries out the form's changes
 * to its rows. A signal of the widget becomes owner->command with a kLbn code, and notify turns
 * such a code into newselect, newvalue or Action. settext, clear and select change the widget
 * inside quietly, so the selection signal they cause sends no command. These calls look the widget
 * up through list() first and do nothing when that gives null.
 */
#include "forms/FrmListBoxType.h"

#include "forms/ControlWidgets.h"
#include "forms/FormValue.h"
#include "forms/Formintl.h"
#include "forms/ItemDef.h"
#include "platform/WindowStyles.h"

#include <algorithm>

using namespace winstyle;

FrmListBoxType::FrmListBoxType(Formintl *owner, QWidget *window, int32_t id, const ItemDef *def, uint32_t style,
                               uint32_t exStyle)
    : FrmItemType(owner, window, id, def, style, exStyle) {
  multiple_ = style & (LBS_EXTENDEDSEL | LBS_MULTIPLESEL);
  FormListBox *l = list();
  if (!l)
    return;
  if (def && def->iskind(kListBoxItemDef)) {
    auto *d = static_cast<const ListBoxItemDef *>(def);
    quietly([&] {
      for (const char *const *s = d->strings; s && *s; ++s)
        l->addItem(FromText(*s));
    });
  }
  // The user's selections only; the form's own changes are quiet.
  QObject::connect(l, &QListWidget::itemSelectionChanged, context(), [this] {
    if (!quiet_)
      this->owner->command(this->id, kLbnSelChange, this);
  });
  QObject::connect(l, &QListWidget::itemDoubleClicked, context(),
                   [this] { this->owner->command(this->id, kLbnDblClk, this); });
}

FormListBox *FrmListBoxType::list() const { return dynamic_cast<FormListBox *>(window.data()); }

template <typename F> void FrmListBoxType::quietly(F &&change) {
  // The earlier value is put back, not false, so a quiet change made inside another leaves the
  // outer one quiet.
  const bool was = quiet_;
  quiet_ = true;
  change();
  quiet_ = was;
}

void FrmListBoxType::notify(int32_t code, int32_t /*argument*/) {
  FormListBox *l = list();
  if (!l)
    return;
  if (code == kLbnDblClk) {
    owner->form->Action(id);
    return;
  }
  if (code != kLbnSelChange)
    return;
  if (multiple_) {
    std::vector<int32_t> rows;
    for (const QModelIndex &index : l->selectionModel()->selectedIndexes())
      rows.push_back(index.row());
    // The selection model promises no order, so the rows are sorted: clicks on 4, then 1, give {1,
    // 4} and the count 2. An empty selection is reported too, with the count 0.
    std::sort(rows.begin(), rows.end());
    SelectListValue value(rows);
    owner->form->newvalue(id, &value, static_cast<int32_t>(rows.size()));
    return;
  }
  const QList<QListWidgetItem *> chosen = l->selectedItems();
  if (chosen.isEmpty())
    return;
  const int32_t row = l->row(chosen.front());
  const std::string entry = ToText(chosen.front()->text());
  // The form may end the owner inside newselect, so row and text are copied before it and the
  // token is tested before owner is used again.
  std::weak_ptr<bool> alive = owner->alive();
  owner->form->newselect(id, row, 1);
  if (alive.expired())
    return;
  TextValue value(entry);
  owner->form->newvalue(id, &value, row);
}

void FrmListBoxType::settext(const char *text, int32_t sx) {
  FormListBox *l = list();
  if (!l)
    return;
  const int32_t count = l->count();
  quietly([&] {
    // With three rows, 2 inserts before the last one and 3 appends.
    if (sx < 0 || sx >= count)
      l->addItem(FromText(text));
    else
      l->insertItem(sx, FromText(text));
  });
}

void FrmListBoxType::setnum(int32_t value, int32_t sx) {
  FormListBox *l = list();
  if (!l)
    return;
  if (sx == kHorizontalExtent) {
    l->setextent(value);
    return;
  }
  select(value);
}

void FrmListBoxType::select(int32_t sx) {
  FormListBox *l = list();
  if (!l)
    return;
  const bool exists = sx >= 0 && sx < l->count();
  quietly([&] {
    if (multiple_) {
      if (exists)
        l->item(sx)->setSelected(true);
      else
        l->clearSelection();
    } else {
      l->clearSelection();
      if (exists) {
        l->setCurrentRow(sx);
        l->item(sx)->setSelected(true);
      }
    }
  });
  l->setFocus(Qt::OtherFocusReason);
}

void FrmListBoxType::clear(int32_t sx) {
  FormListBox *l = list();
  if (!l)
    return;
  quietly([&] {
    if (sx < 0 || sx >= l->count()) {
      l->clear();
      return;
    }
    // The other rows keep their selection; the list picks no new one.
    QList<QListWidgetItem *> kept = l->selectedItems();
    QListWidgetItem *gone = l->takeItem(sx);
    // takeItem hands the item over to this code; it must leave kept before the delete, or the loop
    // below would use a freed item.
    kept.removeAll(gone);
    delete gone;
    l->clearSelection();
    for (QListWidgetItem *item : kept)
      item->setSelected(true);
  });
}
