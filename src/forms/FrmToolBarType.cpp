/*
 * Turns a toolbar definition into Qt actions and reports their use to the owner's form. The
 * constructor loads the entry sets, images and strings; showentries builds one action per entry of
 * a list, and placeactions spreads them over one or two QToolBars. shown_ and actions_ run in
 * parallel, so one position indexes both. A click arrives in notify, a change by the program in
 * setnum, and both keep radio_ as the one current radio button. A call into the form may end the
 * owner, so dropradio tells its callers whether they may go on.
 */
#include "forms/FrmToolBarType.h"

#include "forms/ControlWidgets.h"
#include "forms/Form.h"
#include "forms/Formintl.h"
#include "forms/ItemDef.h"

#include <QAction>
#include <QPainter>
#include <QToolBar>

#include <cstring>

namespace {

/// Short marks of the standard sets, in their index order: the standard
/// set (0 small, 1 large), the view set (4, 5) and the history set (8, 9).
const char *const kStandardMarks[] = {"Cut", "Cpy", "Pst", "Und", "Red", "Del", "New", "Opn",
                                      "Sav", "Pvw", "Prp", "?",   "Fnd", "Rpl", "Prt"};
const char *const kViewMarks[] = {"LgI", "SmI", "Lst", "Det", "ByN", "ByS", "ByD", "ByT", "Up", "Con", "Dis", "NFd"};
const char *const kHistoryMarks[] = {"<", ">", "Fav", "+F", "Tre"};

// The letters scale with the image: 16 pixels give a font of 7, 24 give one of 10 (24 * 3 / 8 +
// 1). The frame starts at 0.5 so that its thin line falls on whole pixels.
QPixmap MarkImage(const char *mark, int size) {
  QPixmap p(size, size);
  p.fill(Qt::transparent);
  QPainter painter(&p);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QColor(40, 70, 120));
  painter.setBrush(QColor(220, 232, 248));
  painter.drawRoundedRect(QRectF(0.5, 0.5, size - 1, size - 1), 3, 3);
  QFont font;
  font.setPixelSize(size * 3 / 8 + 1);
  font.setBold(true);
  painter.setFont(font);
  painter.drawText(QRect(0, 0, size, size), Qt::AlignCenter, QString::fromLatin1(mark));
  return p;
}

} // namespace

// Bit 0 of the set chooses the size, the rest the family: 5 is odd, so 24 pixels, and 5 & ~1 is 4,
// the view marks.
std::vector<QPixmap> StandardToolbarImages(int32_t set) {
  const int size = (set & 1) ? 24 : 16;
  std::vector<QPixmap> images;
  auto add = [&](const char *const *marks, size_t n) {
    for (size_t i = 0; i < n; ++i)
      images.push_back(MarkImage(marks[i], size));
  };
  switch (set & ~1) {
  case 0: add(kStandardMarks, std::size(kStandardMarks)); break;
  case 4: add(kViewMarks, std::size(kViewMarks)); break;
  case 8: add(kHistoryMarks, std::size(kHistoryMarks)); break;
  default: break;
  }
  return images;
}

FrmToolBarType::FrmToolBarType(Formintl *owner, QWidget *window, int32_t id, const ItemDef *def, uint32_t style,
                               uint32_t exStyle)
    : FrmItemType(owner, window, id, def, style, exStyle) {
  QToolBar *t = toolbar();
  if (!t)
    return;
  t->setToolButtonStyle(Qt::ToolButtonIconOnly); // no text rows under the buttons
  t->setMovable(false);
  t->setFloatable(false);
  // layoutrows measures later heights against this one, so it is taken here, before a resize can
  // change rect.
  rowHeight_ = rect.height();
  const ItemDef *barDef = def && def->iskind(kToolBarItemDef) ? def : finddef(kToolBarItemDef);
  auto *d = static_cast<const ToolBarItemDef *>(barDef);
  if (!d)
    return;
  for (int32_t s = 0; d->buttonSets && d->buttonSets[s] && s < kMaxSets; ++s) {
    std::vector<Entry> set;
    // An entry is four numbers, the kind first; a kind of 0 or less ends the set, and a null
    // pointer ends the list of sets.
    for (const int32_t *e = d->buttonSets[s]; e[0] > 0; e += 4)
      set.push_back({e[0], e[1], e[2], e[3]});
    sets_.push_back(std::move(set));
  }
  if (d->bitmap > 99) {
    QPixmap strip = ResourcePixmap(d->bitmap, ImageResource::kBitmap);
    if (!strip.isNull() && d->imageCount > 0) {
      // Equal slices: a strip 160 wide with 10 images gives 16 each; a remainder of the division
      // is left off at the right.
      const int width = strip.width() / d->imageCount;
      for (int32_t i = 0; i < d->imageCount; ++i)
        images_.push_back(strip.copy(i * width, 0, width, strip.height()));
      t->setIconSize(QSize(width, strip.height()));
    }
  } else {
    images_ = StandardToolbarImages(d->bitmap);
    if (!images_.empty())
      t->setIconSize(images_.front().size());
  }
  // The strings follow one another, each ended by a NUL, the list by an empty one.
  for (const char *s = d->strings; s && *s; s += std::strlen(s) + 1)
    strings_.push_back(FromText(s));
  if (!sets_.empty())
    showentries(sets_[0]);
}

QToolBar *FrmToolBarType::toolbar() const { return qobject_cast<QToolBar *>(window.data()); }

QWidget *FrmToolBarType::buttonwidget(int32_t position) const {
  QAction *a = button(position);
  if (!a)
    return nullptr;
  // widgetForAction gives null for an action that is not on that bar, so the lower row is asked
  // next.
  if (QWidget *w = toolbar()->widgetForAction(a))
    return w;
  return second_ ? second_->widgetForAction(a) : nullptr;
}

QAction *FrmToolBarType::button(int32_t position) const {
  return position >= 0 && position < static_cast<int32_t>(actions_.size()) ? actions_[position] : nullptr;
}

void FrmToolBarType::showentries(const std::vector<Entry> &entries) {
  QToolBar *t = toolbar();
  for (QAction *a : actions_) {
    t->removeAction(a);
    if (second_)
      second_->removeAction(a);
    // notify runs inside the action's triggered signal and the form may answer by switching sets,
    // so the old action must outlive this call.
    a->deleteLater();
  }
  actions_.clear();
  shown_ = entries;
  // Positions of the old list mean nothing in the new one. Nothing is reported here; select does
  // that through dropradio beforehand.
  radio_ = -1;
  for (size_t i = 0; i < shown_.size(); ++i) {
    const Entry &e = shown_[i];
    auto *a = new QAction(t);
    if (e.image >= 0 && e.image < imagecount())
      a->setIcon(QIcon(images_[e.image]));
    if (e.string >= 0 && e.string < static_cast<int32_t>(strings_.size()))
      a->setText(strings_[e.string]);
    else
      a->setText(QString::number(e.value));
    a->setCheckable(e.kind == kCheckButton || e.kind == kRadioButton);
    // The position travels as an offset from the toolbar's id: with id 500 the third button sends
    // 502, and notify takes the 500 off again.
    const int32_t command = id + static_cast<int32_t>(i);
    QObject::connect(a, &QAction::triggered, context(), [this, command] { notify(0, command); });
    actions_.push_back(a);
  }
  placeactions();
}

void FrmToolBarType::resize(int32_t width, int32_t height) {
  FrmItemType::resize(width, height);
  layoutrows();
}

bool FrmToolBarType::anchorresize(int32_t dx, int32_t dy) {
  const bool result = FrmItemType::anchorresize(dx, dy);
  layoutrows();
  return result;
}

void FrmToolBarType::layoutrows() {
  QToolBar *t = toolbar();
  if (!t)
    return;
  // With a row height of 28, a height of 56 gives two rows and 55 still one.
  const int32_t rows = rowHeight_ > 0 && rect.height() >= 2 * rowHeight_ ? 2 : 1;
  if (rows == 2) {
    if (!second_) {
      second_ = new QToolBar(t);
      second_->setToolButtonStyle(t->toolButtonStyle());
      second_->setIconSize(t->iconSize());
      second_->setMovable(false);
      second_->setFloatable(false);
    }
    // The upper toolbar lays out its row in the top half only.
    const int32_t lower = rect.height() - rowHeight_;
    t->setContentsMargins(0, 0, 0, lower);
    second_->setGeometry(0, rowHeight_, rect.width(), lower);
  } else {
    t->setContentsMargins(0, 0, 0, 0);
  }
  // The margins and the lower bar's geometry above follow each new size; the buttons move only
  // when the number of rows changes.
  if (rows == rows_)
    return;
  rows_ = rows;
  placeactions();
}

void FrmToolBarType::placeactions() {
  QToolBar *t = toolbar();
  if (!t)
    return;
  for (QAction *a : actions_) {
    t->removeAction(a);
    if (second_)
      second_->removeAction(a);
  }
  // An odd count puts the extra button on the upper row: 7 actions split into 4 and 3.
  const size_t upper = rows_ == 2 ? (actions_.size() + 1) / 2 : actions_.size();
  for (size_t i = 0; i < actions_.size(); ++i)
    (i < upper || !second_ ? t : second_.data())->addAction(actions_[i]);
  if (second_)
    second_->setVisible(rows_ == 2);
}

bool FrmToolBarType::dropradio() {
  if (radio_ < 0)
    return true;
  const int32_t old = radio_;
  // Cleared before the form is told, so that a call back into the toolbar finds no current radio
  // button. On a false result the owner is gone, and the caller must return without touching a
  // member.
  radio_ = -1;
  if (QAction *a = button(old))
    a->setChecked(false);
  std::weak_ptr<bool> alive = owner->alive();
  owner->form->newselect(id, shown_[old].value, 0);
  return !alive.expired();
}

void FrmToolBarType::notify(int32_t code, int32_t commandId) {
  const int32_t position = commandId - id;
  if (code != 0 || position < 0 || position >= static_cast<int32_t>(shown_.size()))
    return;
  // A copy, because the form's answer may replace shown_.
  const Entry e = shown_[position];
  QAction *a = button(position);
  switch (e.kind) {
  case kPushButton:
    owner->form->Action(e.value == -1 ? id : e.value);
    break;
  case kCheckButton:
    // Qt toggles a checkable action before it sends triggered, so isChecked is already the new
    // state.
    owner->form->newselect(id, e.value, a && a->isChecked() ? 1 : 0);
    break;
  case kRadioButton: {
    if (a)
      a->setChecked(true); // a checked group button stays checked
    // The old button's deselection is reported before the new selection. A click on the current
    // button skips this step and reports 1 again.
    if (radio_ != position && !dropradio())
      return;
    radio_ = position;
    owner->form->newselect(id, e.value, 1);
    break;
  }
  default:
    break;
  }
}

void FrmToolBarType::setnum(int32_t value, int32_t position) {
  QAction *a = button(position);
  if (!a)
    return;
  const Entry e = shown_[position];
  const bool on = value != 0;
  if (e.kind == kCheckButton) {
    // setChecked sends no triggered signal, so notify is not involved and the report is made here;
    // an unchanged state reports nothing.
    if (a->isChecked() == on)
      return;
    a->setChecked(on);
    owner->form->newselect(id, e.value, value);
  } else if (e.kind == kRadioButton) {
    if (on && radio_ != position) {
      if (!dropradio())
        return;
      radio_ = position;
      a->setChecked(true);
      owner->form->newselect(id, e.value, 1);
    } else if (!on && radio_ == position) {
      dropradio();
    }
  }
}

void FrmToolBarType::enable(bool flag, int32_t position) {
  if (QAction *a = button(position))
    a->setEnabled(flag);
}

void FrmToolBarType::select(int32_t set) {
  if (set < 0 || set >= static_cast<int32_t>(sets_.size()))
    return;
  // The current radio button goes with its value, as a click reports it.
  if (!dropradio())
    return;
  // From here the old list is no longer needed; dropradio had to read its value from shown_ before
  // showentries replaces it.
  current_ = set;
  showentries(sets_[set]);
}

void FrmToolBarType::settext(const char *mask, int32_t length) {
  if (!mask || current_ >= static_cast<int32_t>(sets_.size()))
    return;
  const std::vector<Entry> &set = sets_[current_];
  // The mask is bytes, not text, so a 0 hides an entry and does not end the mask. With five
  // entries and the mask 1, 0, 1 of length 3, entries 0 and 2 are shown at positions 0 and 1;
  // those past the length are hidden. It applies to the whole set, so successive masks do not add
  // up.
  const size_t considered = std::min(set.size(), static_cast<size_t>(std::max(length, 0)));
  std::vector<Entry> entries;
  for (size_t i = 0; i < considered; ++i)
    if (mask[i] != 0)
      entries.push_back(set[i]);
  showentries(entries);
}
