/*
 * Translates between a FormComboBox and the form. User actions leave the widget as signals or the
 * dropping callback, go through the owner's command, and are turned into form calls in notify.
 * Changes made by the form run inside quietly, which holds back the selection and edit reports.
 * The widget is looked up on each use, and most operations do nothing once it is gone.
 */
#include "forms/FrmComboType.h"

#include "forms/ControlWidgets.h"
#include "forms/FormValue.h"
#include "forms/Formintl.h"
#include "forms/ItemDef.h"
#include "platform/WindowStyles.h"

#include <QAbstractItemView>
#include <QKeyEvent>
#include <QLineEdit>

FrmComboType::FrmComboType(Formintl *owner, QWidget *window, int32_t id, const ItemDef *def, uint32_t style,
                           uint32_t exStyle)
    : FrmItemType(owner, window, id, def, style, exStyle) {
  FormComboBox *box = combo();
  if (!box)
    return;
  if (def && def->iskind(kComboItemDef)) {
    auto *d = static_cast<const ComboItemDef *>(def);
    quietly([&] {
      for (const char *const *s = d->strings; s && *s; ++s)
        box->addItem(FromText(*s));
      // With a definition the first entry starts selected, or none when its string list is empty.
      box->setCurrentIndex(box->count() > 0 ? 0 : -1);
    });
  } else {
    box->setCurrentIndex(-1);
  }
  // The user's choices and edits only; the form's own changes are quiet.
  QObject::connect(box, &QComboBox::activated, context(), [this] {
    if (!quiet_)
      this->owner->command(this->id, kCbnSelChange, this);
  });
  if (QLineEdit *edit = box->lineEdit())
    QObject::connect(edit, &QLineEdit::textEdited, context(), [this] {
      if (!quiet_)
        this->owner->command(this->id, kCbnEditChange, this);
    });
  box->dropping = [this] { this->owner->command(this->id, kCbnDropDown, this); };
}

FrmComboType::~FrmComboType() {
  // The callback holds a plain pointer to this wrapper, so a widget that outlives it must not keep
  // the callback.
  if (FormComboBox *box = combo())
    box->dropping = nullptr;
}

FormComboBox *FrmComboType::combo() const { return dynamic_cast<FormComboBox *>(window.data()); }

template <typename F> void FrmComboType::quietly(F &&change) {
  // Restores the earlier value instead of false, so a quiet change nested in another does not end
  // the outer one's silence.
  const bool was = quiet_;
  quiet_ = true;
  change();
  quiet_ = was;
}

bool FrmComboType::wndproc(QEvent *event) {
  if (event->type() == QEvent::KeyPress) {
    auto *key = static_cast<QKeyEvent *>(event);
    // With Shift held every key moves between the lines of a scroll section.
    if (key->modifiers() & Qt::ShiftModifier) {
      if (scroll)
        scroll->keydown(key->key(), id);
      // The key counts as handled even without a scroll section, so the combo box does not see
      // keys pressed with Shift.
      return true;
    }
    return false;
  }
  return FrmItemType::wndproc(event);
}

void FrmComboType::notify(int32_t code, int32_t /*argument*/) {
  FormComboBox *box = combo();
  if (!box)
    return;
  switch (code) {
  case kCbnSelChange: {
    const int32_t index = box->currentIndex();
    // The text is copied before the form is called, since a newselect handler may refill or clear
    // the list.
    const std::string entry = index >= 0 ? ToText(box->itemText(index)) : std::string();
    std::weak_ptr<bool> alive = owner->alive();
    owner->form->newselect(id, index, 1);
    // The handler may have destroyed the form and this wrapper with it; no member may be touched
    // after that.
    if (alive.expired())
      return;
    TextValue value(entry);
    owner->form->newvalue(id, &value, index);
    break;
  }
  case kCbnEditChange: reporttext(-1); break;
  case kCbnDropDown: owner->form->Action(id); break;
  default: break;
  }
}

uint32_t FrmComboType::style() const { return style_ | static_cast<uint32_t>(winstyle::WS_VSCROLL); }

QRect FrmComboType::winrect() const {
  QRect r = FrmItemType::winrect();
  // Never less than the box's real height, also when droppedHeight is smaller.
  if (FormComboBox *box = combo())
    r.setHeight(std::max(r.height(), box->droppedHeight));
  return r;
}

void FrmComboType::resize(int32_t width, int32_t height) {
  FormComboBox *box = combo();
  if (!box) {
    FrmItemType::resize(width, height);
    return;
  }
  box->droppedHeight = height;
  // The box can shrink but not grow here: with a box 24 high, a height of 200 sets droppedHeight
  // to 200 and leaves the box at 24, while a height of 10 makes it 10.
  FrmItemType::resize(width, std::min(height, box->height()));
}

void FrmComboType::settext(const char *text, int32_t sx) {
  FormComboBox *box = combo();
  if (!box)
    return;
  const QString entry = FromText(text);
  const int32_t count = box->count();
  quietly([&] {
    if (sx == kIndexLast) {
      box->setCurrentIndex(box->findText(entry, Qt::MatchExactly | Qt::MatchCaseSensitive));
      return;
    }
    // Any other negative index is ignored.
    if (sx < 0 && sx != kIndexAppend)
      return;
    // Adding entries leaves the selection as it was, also none.
    const int32_t selected = box->currentIndex();
    const QString edited = box->isEditable() ? box->currentText() : QString();
    // With 3 entries, sx 1 inserts before the second one, while sx 3 or 7 appends.
    box->insertItem(sx == kIndexAppend || sx >= count ? count : sx, entry);
    // QComboBox selects an entry by itself when the first one is added to an empty list. Going
    // back to -1 also wipes the text of an editable box, so what was typed is saved beforehand and
    // put back.
    if (selected < 0) {
      box->setCurrentIndex(-1);
      if (box->isEditable())
        box->setEditText(edited);
    }
  });
}

void FrmComboType::setnum(int32_t value, int32_t sx) {
  FormComboBox *box = combo();
  if (!box)
    return;
  if (sx == kDroppedWidth) {
    box->view()->setMinimumWidth(std::max(0, value));
    return;
  }
  select(value);
}

void FrmComboType::select(int32_t sx) {
  FormComboBox *box = combo();
  // An index outside the list leaves the selection alone; it does not clear it.
  if (!box || sx < 0 || sx >= box->count())
    return;
  quietly([&] { box->setCurrentIndex(sx); });
}

void FrmComboType::clear(int32_t sx) {
  FormComboBox *box = combo();
  if (!box)
    return;
  quietly([&] {
    // With 3 entries, sx 3 already empties the whole list, and an editable box loses its typed
    // text too.
    if (sx < 0 || sx >= box->count()) {
      box->clear();
      box->clearEditText();
      box->setCurrentIndex(-1);
    } else {
      box->removeItem(sx);
    }
  });
}
