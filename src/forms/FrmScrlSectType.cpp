/*
 * Runs a scrolling table inside a group box, where a limited set of line controls stands for a
 * longer list and scrolling renumbers them with setline instead of moving them. build turns the
 * controls in the box into hidden templates, makeline0 copies them into row 0, and reset lays out
 * the box and has showlines make the further rows. The scroll bar, the arrow keys and setnum meet
 * in scrollto, which commits the focused control, renumbers the rows and raises ScrollEvent. Form
 * callbacks can end the dialog, which is what the alive tokens detect.
 */
#include "forms/FrmScrlSectType.h"

#include "forms/ControlWidgets.h"
#include "forms/Form.h"
#include "forms/Formintl.h"
#include "forms/ItemDef.h"
#include "platform/WindowStyles.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHeaderView>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QStyle>

/// The section's ScrollInfo.
class FrmScrlSectType::Info : public ScrollInfo {
public:
  // A plain pointer is enough, since the section holds this object in info_ and takes it along
  // when it goes.
  explicit Info(FrmScrlSectType *s) : s_(s) {}
  int32_t id() override { return s_->id; }
  int32_t top() override { return s_->top_; }
  int32_t len() override { return s_->visible_; }
  int32_t columns() override { return s_->columns(); }
  int32_t columnid(int32_t column) override { return s_->columnid(column); }
  bool keydown(int32_t key, int32_t controlId) override { return s_->keydown(key, controlId); }
  void focusline(int32_t controlId) override { s_->focusline(controlId); }
  void release() override {} // the section belongs to the dialog

private:
  FrmScrlSectType *s_;
};

namespace {

/// What a line control holds as its scroll information: the section's,
/// for as long as the section exists (the wrappers of a dialog go in any order).
class SectionLink : public ScrollInfo {
public:
  // All links of a section share one pointer cell. Once the section's destructor has emptied it,
  // the numbers read 0, keydown answers false and focusline does nothing.
  explicit SectionLink(std::shared_ptr<ScrollInfo *> section) : section_(std::move(section)) {}
  int32_t id() override { return *section_ ? (*section_)->id() : 0; }
  int32_t top() override { return *section_ ? (*section_)->top() : 0; }
  int32_t len() override { return *section_ ? (*section_)->len() : 0; }
  int32_t columns() override { return *section_ ? (*section_)->columns() : 0; }
  int32_t columnid(int32_t column) override { return *section_ ? (*section_)->columnid(column) : 0; }
  bool keydown(int32_t key, int32_t controlId) override {
    return *section_ ? (*section_)->keydown(key, controlId) : false;
  }
  void focusline(int32_t controlId) override {
    if (*section_)
      (*section_)->focusline(controlId);
  }
  // makecontrol allocates a link for each control with new, so release frees it, unlike the
  // section's own Info.
  void release() override { delete this; }

private:
  std::shared_ptr<ScrollInfo *> section_;
};

/// Texts of a template copy are cut to 128 characters.
constexpr size_t kMaxCopiedText = 128;

int32_t LineOf(int32_t controlId) { return static_cast<int32_t>(static_cast<uint32_t>(controlId) >> 16); }

} // namespace

FrmScrlSectType::FrmScrlSectType(Formintl *owner, QWidget *window, int32_t id, const ItemDef *def, uint32_t style,
                                 uint32_t exStyle)
    : FrmItemType(owner, window, id, def, style, exStyle), info_(std::make_unique<Info>(this)),
      link_(std::make_shared<ScrollInfo *>(info_.get())) {}

// Line controls may outlive the section, so the shared cell is emptied before info_ is destroyed.
FrmScrlSectType::~FrmScrlSectType() { *link_ = nullptr; }

int32_t FrmScrlSectType::columnid(int32_t column) const {
  if (column < 0 || column >= columns())
    return 0;
  return columns_[column].resource.id & 0xFFFF;
}

int32_t FrmScrlSectType::columnof(int32_t baseId) const {
  // Only the low 16 bits are compared, so a full line id finds its column too. The -1 for no match
  // makes linecontrol answer null.
  for (int32_t c = 0; c < columns(); ++c)
    if (columnid(c) == (baseId & 0xFFFF))
      return c;
  return -1;
}

FrmItemType *FrmScrlSectType::linecontrol(int32_t row, int32_t column) const {
  if (row < 0 || row >= visible_ || column < 0 || column >= columns())
    return nullptr;
  // lines_ is stored row by row: with 3 columns, row 2 column 1 is entry 7. The size check covers
  // rows that have not been made.
  size_t at = static_cast<size_t>(row) * columns_.size() + static_cast<size_t>(column);
  return at < lines_.size() ? lines_[at] : nullptr;
}

void FrmScrlSectType::build(const std::vector<std::pair<QWidget *, const ControlResource *>> &made) {
  if (!window)
    return;
  // The drawing metrics of the box.
  QFontMetrics m(window->font());
  scrollBarWidth_ = window->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  // The average width of the 52 letters, rounded to the nearest pixel: a width of 390 gives 416 /
  // 52 = 8.
  charWidth_ = std::max(1, (m.horizontalAdvance("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ") + 26) / 52);
  charHeight_ = m.height();
  // The templates: the controls lying wholly inside the box.
  for (const auto &[w, resource] : made) {
    if (w == window || templates_.size() >= kMaxTemplates)
      continue;
    FrmItemType *item = owner->wrapperof(w);
    if (!item || !rect.contains(item->rect))
      continue;
    item->shadowed = true;
    // Templates are hidden rather than destroyed because setheaders copies from them again later.
    w->hide();
    templates_.push_back({item, *resource});
  }
  const ItemDef *d = finddef(kScrlSectDef2);
  // A null table makes makeline0 take every template and read the headings from a ScrlSectDef
  // instead.
  makeline0(d ? static_cast<const ScrlSectDef2 *>(d)->headers : nullptr);

  // The number of visible rows depends on the columns, so makeline0 must have run; the header
  // below needs the rectangle computed here.
  layout();
  // A plain group box lets the mouse through to what lies behind it; a
  // section's own scroll bar and header take the mouse.
  window->setAttribute(Qt::WA_TransparentForMouseEvents, false);
  header_ = new QHeaderView(Qt::Horizontal, window);
  auto *model = new QStandardItemModel(0, 0, header_);
  header_->setModel(model);
  header_->setObjectName(QString::number(kHeaderId));
  header_->setSectionsClickable(false);
  header_->setSectionResizeMode(QHeaderView::Interactive);
  header_->setStretchLastSection(false);
  header_->setMinimumSectionSize(0);
  header_->setFont(window->font());
  header_->setGeometry(headerRect_);
  header_->show();
  lastHeaderRect_ = headerRect_;
  // Resizes made by the code itself also emit this signal. fitting_ mutes them, and the lines are
  // placed once afterwards.
  QObject::connect(header_, &QHeaderView::sectionResized, context(), [this] {
    if (!fitting_)
      positionlines();
  });
  bar_ = new QScrollBar(Qt::Vertical, window);
  bar_->setObjectName(QString::number(kScrollBarId));
  bar_->setTracking(false);
  bar_->show();
  QObject::connect(bar_, &QAbstractSlider::actionTriggered, context(), [this](int action) { barAction(action); });
  QObject::connect(bar_, &QAbstractSlider::sliderReleased, context(), [this] {
    scrollto(bar_->sliderPosition());
    // scrollto may clamp the line or give up when the focused control does not commit, so the
    // thumb is set to where the section really stands.
    bar_->setSliderPosition(top_);
  });
  reset(true);
}

// The control is made on the box's parent, beside the box, so its position is in the parent's
// coordinates. The surface owns the wrapper; the returned pointer lasts only as long as its entry
// in items, or in retired_ later. Null means that the parent is no FormSurface.
FrmItemType *FrmScrlSectType::makecontrol(const ControlResource &resource, const QRect &at) {
  auto *surface = dynamic_cast<FormSurface *>(window->parentWidget());
  if (!surface)
    return nullptr;
  QWidget *w = CreateControlWidget(resource, surface, owner->units);
  // The height is the one the new widget chose for itself, which may differ from the one asked
  // for.
  w->setGeometry(at.x(), at.y(), at.width(), w->height());
  std::unique_ptr<FrmItemType> item = owner->wrap(w, resource);
  item->anchorFlags = 0; // the section places its lines
  item->setscrollinfo(new SectionLink(link_));
  FrmItemType *raw = item.get();
  surface->items.push_back(std::move(item));
  return raw;
}

void FrmScrlSectType::makeline0(const ScrlSectHeader *const *table) {
  // Existing line controls go first.
  if (auto *surface = dynamic_cast<FormSurface *>(window->parentWidget()))
    for (FrmItemType *line : lines_)
      for (auto i = surface->items.begin(); i != surface->items.end(); ++i)
        if (i->get() == line) {
          if (line->window) {
            line->window->hide();
            line->window->deleteLater();
          }
          // The wrapper is kept in retired_ and its widget goes by deleteLater, so neither is
          // destroyed during this call, which may have been reached from one of their own events.
          retired_.push_back(std::move(*i));
          surface->items.erase(i);
          break;
        }
  // lines_ is indexed by the number of columns, so the two must be emptied together.
  lines_.clear();
  columns_.clear();
  headers_.clear();
  tallest_ = 0;
  // Adds a column and its row 0 control as a pair. Each early return comes before either is
  // stored, so entry c of lines_ stays the row 0 control of column c.
  auto copy = [&](const Template &t, int32_t lineId, int32_t width) {
    if (columns_.size() >= static_cast<size_t>(kMaxLineControls))
      return;
    Column c;
    c.resource = t.resource;
    c.resource.id = lineId & 0xFFFF;
    c.resource.style |= winstyle::WS_VISIBLE;
    if (c.resource.text.size() > kMaxCopiedText)
      c.resource.text.resize(kMaxCopiedText);
    const QRect r = t.item->rect;
    // A provisional place just below the template; positionlines sets the final one.
    FrmItemType *item = makecontrol(c.resource, QRect(r.left(), r.bottom() + 2, r.width(), r.height()));
    if (!item)
      return;
    if (t.item->window)
      item->window->setFont(t.item->window->font());
    c.width = width;
    c.height = item->window ? item->window->height() : r.height();
    tallest_ = std::max(tallest_, c.height);
    columns_.push_back(std::move(c));
    lines_.push_back(item);
  };
  if (table) {
    // Columns follow the order of the templates, and a template named twice in the table gives two
    // columns. A null pointer ends the table.
    for (const Template &t : templates_)
      for (const ScrlSectHeader *const *e = table; *e; ++e)
        if ((*e)->templateId == t.resource.id)
          copy(t, (*e)->lineId, (*e)->width);
    for (const ScrlSectHeader *const *e = table; *e; ++e)
      headers_.push_back(FromText((*e)->text ? (*e)->text : ""));
  } else {
    for (const Template &t : templates_)
      copy(t, t.resource.id, t.item->rect.width() + 1);
    const ItemDef *d = finddef(kScrlSectDef);
    const char *text = d ? static_cast<const ScrlSectDef *>(d)->headers : "";
    if (*text)
      for (const QString &h : FromText(text).split('\t'))
        headers_.push_back(h);
  }
}

// Computes the rectangles relative to the box's corner. With a character height of 16 the headings
// run from y 18 to 37 and the lines start at 42. QRect's two-point form includes its last point,
// hence the - 1 terms.
void FrmScrlSectType::layout() {
  const int32_t h = charHeight_, H = charHeight_ + 4, w = scrollBarWidth_;
  const QRect g = rect;
  headerRect_ = QRect(QPoint(4, h + 2), QPoint(g.width() - 3 - 1, H + h + 2 - 1));
  const int32_t lineTop = H + h + 6;
  const int32_t lineRight = g.width() - 3 - w - 4;
  const int32_t cols = columns();
  // The smaller of two limits: the whole rows that kMaxLineControls allows and those that fit the
  // height. A height of 200 with lines starting at 42 and a pitch of 24 leaves room for 158 / 24 =
  // 6. No columns gives 0 and avoids the division.
  visible_ = cols > 0 ? std::min(kMaxLineControls / cols, std::max(0, (g.height() - lineTop) / pitch())) : 0;
  const int32_t lineBottom = lineTop + pitch() * visible_;
  lineArea_ = QRect(QPoint(4, lineTop), QPoint(lineRight - 1, lineBottom - 1));
  barRect_ = QRect(QPoint(lineRight, lineTop), QPoint(lineRight + w + 2 - 1, lineBottom - 1));
}

void FrmScrlSectType::placebar() {
  if (!bar_)
    return;
  bar_->setGeometry(barRect_);
  bar_->setVisible(visible_ > 0);
  // The highest top line is the one that puts the last line in the bottom row: last_ 99 with 10
  // rows gives 90.
  bar_->setRange(0, std::max(0, last_ - visible_ + 1));
  bar_->setPageStep(std::max(1, visible_));
  bar_->setSingleStep(1);
  bar_->setValue(top_);
}

void FrmScrlSectType::reset(bool queued) {
  top_ = 0;
  layout();
  // The list is taken to be just as long as the box until setnum with -10 gives its length, so
  // there is nothing to scroll yet.
  last_ = visible_ - 1;
  focused_ = -1;
  // Rows must be made here before positionlines can place them.
  showlines();
  placebar();
  if (header_) {
    auto *model = static_cast<QStandardItemModel *>(header_->model());
    fitting_ = true;
    model->setColumnCount(static_cast<int>(headers_.size()));
    QStringList labels;
    for (const QString &h : headers_)
      labels << h;
    model->setHorizontalHeaderLabels(labels);
    // Headings beyond the last column get no width.
    for (int c = 0; c < static_cast<int>(headers_.size()); ++c)
      header_->resizeSection(c, c < columns() ? columns_[c].width : 0);
    fitting_ = false;
  }
  fitheader();
  placebar();
  positionlines();
  if (!queued) {
    raisescroll();
    return;
  }
  // The form that is being built cannot hear of it yet: it hears once built.
  QMetaObject::invokeMethod(context(), [this] { raisescroll(); }, Qt::QueuedConnection);
}

void FrmScrlSectType::raisescroll() { owner->form->ScrollEvent(id, info_.get()); }

void FrmScrlSectType::showlines() {
  const int32_t cols = columns();
  if (cols == 0)
    return;
  QWidget *previous = nullptr;
  // There is no upper bound because rows left from a taller box must be hidden too; the loop ends
  // at the first unwanted row without a live control.
  for (int32_t row = 0;; ++row) {
    const bool wanted = row < visible_;
    bool any = false;
    for (int32_t c = 0; c < cols; ++c) {
      const size_t at = static_cast<size_t>(row) * cols + c;
      FrmItemType *item = at < lines_.size() ? lines_[at] : nullptr;
      if (!wanted) {
        if (item && item->window) {
          item->window->hide();
          item->window->setEnabled(false);
          any = true;
        }
        continue;
      }
      if (!item) {
        FrmItemType *line0 = lines_[c];
        QRect r = line0->rect;
        r.translate(0, row * (4 + columns_[c].height));
        item = makecontrol(columns_[c].resource, r);
        if (!item)
          return;
        if (line0->window && item->window)
          item->window->setFont(line0->window->font());
        // Appending puts the control at index at only because rows and columns are visited in
        // order. That is also why a failed creation ends the whole method instead of skipping one
        // cell.
        lines_.push_back(item);
      } else if (item->window) {
        item->window->show();
        item->window->setEnabled(true);
      }
      item->setline(top_ + row);
      any = true;
      if (item->window) {
        // Chains the tab order from left to right, then down to the next row.
        if (previous)
          QWidget::setTabOrder(previous, item->window);
        previous = item->window;
      }
    }
    if (!wanted && !any)
      break;
  }
}

void FrmScrlSectType::positionlines() {
  if (!header_)
    return;
  const int32_t cols = columns();
  for (int32_t c = 0; c < cols && c < header_->count(); ++c) {
    // rect is in the parent's coordinates and lineArea_ in the box's, so both are added. Four
    // pixels stay free on each side: in a box at x 10, a section at 100 that is 80 wide gives x
    // 118 and width 72.
    const int32_t x = rect.left() + lineArea_.left() + header_->sectionViewportPosition(c) + 4;
    const int32_t width = std::max(0, header_->sectionSize(c) - 8);
    for (int32_t row = 0; row < visible_; ++row) {
      FrmItemType *item = linecontrol(row, c);
      if (!item || !item->window)
        continue;
      item->rect = QRect(x, rect.top() + lineArea_.top() + row * pitch(), width, columns_[c].height);
      item->window->setGeometry(item->rect);
    }
  }
}

// Scales the sections to the header's new width while keeping their proportions, counting the
// space they left free at the last fitting as one more share.
void FrmScrlSectType::fitheader() {
  if (!header_)
    return;
  const int32_t w = scrollBarWidth_;
  int32_t sum = 0;
  for (int c = 0; c < header_->count(); ++c)
    sum += header_->sectionSize(c);
  header_->setGeometry(headerRect_);
  const int32_t spare = std::max(0, lastHeaderRect_.width() + 1 - sum - w);
  const int32_t total = sum + spare;
  const int32_t room = headerRect_.width() - w - 3;
  if (total > 0) {
    fitting_ = true;
    for (int c = 0; c < header_->count(); ++c) {
      // Adding half of total rounds to the nearest pixel. Sections of 100 and 200 in a last width
      // of 400, with a scroll bar of 17, give spare 84 and total 384; a new width of 500 gives
      // room 480, and the sections become 124 and 249.
      const int64_t scaled = (total / 2 + static_cast<int64_t>(header_->sectionSize(c)) * room) / total - 1;
      header_->resizeSection(c, static_cast<int>(std::max<int64_t>(0, scaled)));
    }
    fitting_ = false;
  }
  // Stored last, because spare above is computed from the previous rectangle.
  lastHeaderRect_ = headerRect_;
}

bool FrmScrlSectType::anchorresize(int32_t dx, int32_t dy) {
  const QRect before = rect;
  FrmItemType::anchorresize(dx, dy);
  // header_ is null until build has run, and until then there is nothing to lay out.
  if (rect == before || !header_)
    return true;
  layout();
  // A taller box may show rows past the end, so the list grows with it: top 5 with 10 rows needs a
  // last line of at least 14.
  if (top_ + visible_ - 1 > last_)
    last_ = top_ + visible_ - 1;
  fitheader();
  placebar();
  showlines();
  positionlines();
  raisescroll();
  return true;
}

void FrmScrlSectType::refresh() {
  // The token is taken before the callback, since this object may be gone afterwards and its
  // members must not be read then.
  std::weak_ptr<bool> alive = owner->alive();
  raisescroll();
  if (alive.expired())
    return;
  int32_t row, column;
  if (whereis(QApplication::focusWidget(), row, column)) {
    focused_ = top_ + row;
    owner->form->newscrollselect(id, focused_);
  }
}

bool FrmScrlSectType::whereis(const QWidget *w, int32_t &row, int32_t &column) const {
  if (!w)
    return false;
  for (size_t i = 0; i < lines_.size() && !columns_.empty(); ++i)
    if (lines_[i]->window == w) {
      // The reverse of linecontrol's index: entry 7 with 3 columns is row 2, column 1. A control
      // in a hidden row sets both outputs but answers false.
      row = static_cast<int32_t>(i / columns_.size());
      column = static_cast<int32_t>(i % columns_.size());
      return row < visible_;
    }
  return false;
}

void FrmScrlSectType::scrollto(int32_t line) {
  // Callers may pass lines beyond either end, such as top_ - 1 at the top; the clamp turns those
  // into no move.
  line = std::clamp(line, 0, std::max(0, last_ - visible_ + 1));
  if (line == top_)
    return;
  std::weak_ptr<bool> alive = owner->alive();
  int32_t focusRow = -1, focusColumn = -1;
  const bool hadFocus = whereis(QApplication::focusWidget(), focusRow, focusColumn);
  const int32_t focusLine = top_ + focusRow;
  // The focused control reports what was typed while it still answers to its line.
  if (FrmItemType *item = hadFocus ? linecontrol(focusRow, focusColumn) : nullptr; item && !item->commit())
    return;
  if (focused_ >= 0) {
    owner->form->newscrollselect(id, -1);
    if (alive.expired())
      return;
    focused_ = std::clamp(focused_, line, line + visible_ - 1);
  }
  top_ = line;
  for (int32_t row = 0; row < visible_; ++row)
    for (int32_t c = 0; c < columns(); ++c)
      if (FrmItemType *item = linecontrol(row, c))
        item->setline(top_ + row);
  // Raised after every visible row has its new number, so the form finds top() and the controls in
  // agreement.
  raisescroll();
  if (alive.expired())
    return;
  if (bar_)
    bar_->setValue(top_);
  if (!hadFocus) {
    if (focused_ >= 0)
      owner->form->newscrollselect(id, focused_);
    return;
  }
  const int32_t row = std::clamp(focusLine, top_, top_ + visible_ - 1) - top_;
  if (FrmItemType *item = linecontrol(row, focusColumn); item && item->window)
    item->window->setFocus(Qt::OtherFocusReason);
}

void FrmScrlSectType::barAction(int action) {
  const int32_t bottom = last_ - visible_ + 1;
  switch (action) {
  case QAbstractSlider::SliderSingleStepSub: scrollto(top_ - 1); break;
  case QAbstractSlider::SliderSingleStepAdd: scrollto(top_ + 1); break;
  // A page keeps one line in view: from top 20 with 10 rows, page down goes to 29, which was the
  // bottom line.
  case QAbstractSlider::SliderPageStepSub: scrollto(top_ - visible_ + 1); break;
  case QAbstractSlider::SliderPageStepAdd: scrollto(top_ + visible_ - 1); break;
  case QAbstractSlider::SliderToMinimum: scrollto(0); break;
  case QAbstractSlider::SliderToMaximum: scrollto(bottom); break;
  default: return; // tracking the thumb: the release counts
  }
  // Qt has already moved the slider position when this runs, so it is set to the line actually
  // reached, even if the scroll was refused.
  if (bar_)
    bar_->setSliderPosition(top_);
}

bool FrmScrlSectType::keydown(int32_t key, int32_t controlId) {
  if (key != Qt::Key_Up && key != Qt::Key_Down)
    return false;
  const int32_t column = columnof(controlId);
  const int32_t line = LineOf(controlId);
  std::weak_ptr<bool> alive = owner->alive();
  int32_t target = line;
  if (key == Qt::Key_Up) {
    // Scrolling is needed only when the next line lies outside the window. If scrollto refuses or
    // the list ends, the target row is out of range, linecontrol answers null and the focus stays
    // put.
    if (line - 1 < top_)
      scrollto(top_ - 1);
    target = line - 1;
  } else {
    if (line + 1 > top_ + visible_ - 1)
      scrollto(top_ + 1);
    target = line + 1;
  }
  if (alive.expired())
    return true;
  if (FrmItemType *item = linecontrol(target - top_, column); item && item->window)
    item->window->setFocus(Qt::OtherFocusReason);
  // Up and down count as handled even when the focus could not move.
  return true;
}

void FrmScrlSectType::focusline(int32_t controlId) {
  std::weak_ptr<bool> alive = owner->alive();
  // The form hears the old selection end with -1 before it hears of the new line.
  if (focused_ >= 0) {
    owner->form->newscrollselect(id, -1);
    if (alive.expired())
      return;
  }
  focused_ = LineOf(controlId);
  owner->form->newscrollselect(id, focused_);
}

void FrmScrlSectType::setnum(int32_t value, int32_t sx) {
  switch (sx) {
  case kIndexLast:
    scrollto(value);
    return;
  case -10:
    // The value is a number of lines: 100 makes 99 the last. A count below the visible rows is
    // raised to them, so each row shown has a line within the list.
    last_ = std::max(value, visible_) - 1;
    if (bar_)
      bar_->setRange(0, std::max(0, last_ - visible_ + 1));
    if (top_ > std::max(0, last_ - visible_ + 1))
      scrollto(last_ - visible_ + 1);
    return;
  case -11: {
    std::weak_ptr<bool> alive = owner->alive();
    if (focused_ >= 0) {
      // Cleared before the callback and before scrollto, which would otherwise withdraw the
      // selection a second time and report one of its own.
      focused_ = -1;
      owner->form->newscrollselect(id, -1);
      if (alive.expired())
        return;
    }
    // A value outside the list just leaves nothing selected.
    if (value < 0 || value > last_)
      return;
    if (value < top_)
      scrollto(value);
    else if (value > top_ + visible_ - 1)
      scrollto(value - visible_ + 1);
    if (alive.expired())
      return;
    focused_ = value;
    owner->form->newscrollselect(id, value);
    return;
  }
  default:
    return;
  }
}

void FrmScrlSectType::setheaders(const ScrlSectHeader *const *headers, int32_t /*extra*/) {
  if (!header_ || !headers)
    return;
  // Replaces all line controls; reset then goes back to the top, forgets the list's length and
  // raises ScrollEvent at once. Both steps need the header that build creates.
  makeline0(headers);
  reset(false);
}

// The section keeps ownership: the pointer is good only while the section exists, and calling
// release on it does nothing.
ScrollInfo *FrmScrlSectType::getscroll() { return info_.get(); }
