/*
 * Connects one widget to its dialog in both directions. An event filter passes the widget's events
 * to the virtual wndproc, which turns focus changes and keys into calls on the form and on the
 * current ScrollInfo. The other way, the numeric setters format their value and go through the
 * virtual settext, so a subclass that overrides settext changes them too. rect is the recorded
 * position that moves, sizes and anchoring work from, whether or not the widget still exists.
 * Calls into the form can end the dialog, so members are used afterwards only behind the alive
 * token.
 */
#include "forms/FrmItemType.h"

#include "forms/CctrlWidget.h"
#include "forms/FormValue.h"
#include "forms/Formintl.h"
#include "forms/ItemDef.h"
#include "forms/ScaledFont.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTextEdit>

#include <cinttypes>
#include <cstdio>

namespace {

/// Sees the control's events before the control does, as a subclassed
/// window procedure would.
class WrapperFilter : public QObject {
public:
  explicit WrapperFilter(FrmItemType *item) : item_(item) {}
  bool eventFilter(QObject *watched, QEvent *event) override {
    // Returns straight after wndproc and touches no member, because that call may have destroyed
    // the wrapper and detached this filter.
    if (item_ && watched == item_->window.data())
      return item_->wndproc(event);
    return false;
  }
  // With item_ null the filter lets every event through until its deferred deletion happens.
  void detach() { item_ = nullptr; }

private:
  FrmItemType *item_;
};

/// The scroll information of an ordinary control: it answers for itself alone.
class OwnScrollInfo : public ScrollInfo {
public:
  explicit OwnScrollInfo(FrmItemType *item) : item_(item) {}
  int32_t id() override { return item_->id; }
  int32_t top() override { return 0; }
  int32_t len() override { return 1; }
  int32_t columns() override { return 1; }
  int32_t columnid(int32_t) override { return item_->id; }
  bool keydown(int32_t, int32_t) override { return false; }
  void focusline(int32_t) override {}
  // Deletes itself, so an instance must come from new and its pointer is dead after the call.
  void release() override { delete this; }

private:
  FrmItemType *item_;
};

/// Colour schemes {brush, text, background}.
constexpr int32_t kSchemes[3][3] = {{0, 0, 0}, {6, 1, 6}, {0, 1, 1}};

} // namespace

// On false the colour is left untouched, which lets applycolors try two indices in turn on one
// variable.
bool PaletteColor(int32_t index, QColor &color) {
  static const QColor kPalette[6] = {QColor(0, 0, 0),   QColor(255, 255, 255), QColor(255, 0, 0),
                                     QColor(0, 255, 0), QColor(0, 0, 255),     QColor(224, 224, 0)};
  if (index < 1 || index > 6)
    return false;
  color = kPalette[index - 1];
  return true;
}

// The length is passed along, so fromUtf16 does not search for a terminator, and the result is a
// copy that outlives the buffer.
QString FromText(const char *text) {
  std::u16string wide = TextToUtf16(text, SIZE_MAX);
  return QString::fromUtf16(wide.data(), static_cast<qsizetype>(wide.size()));
}

// toStdString gives UTF-8, so the byte count can exceed the character count: a degree sign takes
// two bytes.
std::string ToText(const QString &text) { return text.toStdString(); }

// The casts run in turn and the first match answers. A null widget fails them all and yields an
// empty text.
QString WidgetText(const QWidget *w) {
  if (auto *custom = dynamic_cast<const CctrlWidget *>(w))
    return custom->text();
  if (auto *e = dynamic_cast<const QLineEdit *>(w))
    return e->text();
  if (auto *e = dynamic_cast<const QPlainTextEdit *>(w))
    return e->toPlainText().replace('\n', "\r\n"); // multi-line edits hand out CR LF line ends
  if (auto *e = dynamic_cast<const QTextEdit *>(w))
    return e->toPlainText().replace('\n', "\r\n");
  if (auto *b = dynamic_cast<const QAbstractButton *>(w))
    return b->text();
  if (auto *l = dynamic_cast<const QLabel *>(w))
    return l->text();
  if (auto *g = dynamic_cast<const QGroupBox *>(w))
    return g->title();
  if (auto *c = dynamic_cast<const QComboBox *>(w))
    return c->currentText();
  return w ? w->windowTitle() : QString();
}

// The counterpart of WidgetText: line ends go in as LF and come out as CR LF, so "a\r\nb" survives
// the round trip.
void SetWidgetText(QWidget *w, const QString &text) {
  if (auto *custom = dynamic_cast<CctrlWidget *>(w)) {
    custom->settext(text);
    return;
  }
  if (auto *e = dynamic_cast<QLineEdit *>(w)) {
    e->setText(text);
    // setText leaves the cursor at the end; moving it to 0 shows a long text from its start.
    e->setCursorPosition(0);
  } else if (auto *e = dynamic_cast<QPlainTextEdit *>(w))
    e->setPlainText(QString(text).replace("\r\n", "\n"));
  else if (auto *e = dynamic_cast<QTextEdit *>(w))
    e->setPlainText(QString(text).replace("\r\n", "\n"));
  else if (auto *b = dynamic_cast<QAbstractButton *>(w))
    b->setText(text);
  else if (auto *l = dynamic_cast<QLabel *>(w))
    l->setText(text);
  else if (auto *g = dynamic_cast<QGroupBox *>(w))
    g->setTitle(text);
  else if (auto *c = dynamic_cast<QComboBox *>(w)) {
    // A combo box that is not editable has no free text to set, so the call changes nothing there.
    if (c->isEditable())
      c->setEditText(text);
  } else if (w)
    w->setWindowTitle(text);
}

FrmItemType::FrmItemType(Formintl *owner, QWidget *window, int32_t id, const ItemDef *def, uint32_t style,
                         uint32_t exStyle)
    : owner(owner), window(window), id(id), style_(style), exStyle_(exStyle) {
  // Each wrapper starts with scroll information of its own, which setscrollinfo may later replace.
  scroll = new OwnScrollInfo(this);
  signals_ = std::make_unique<QObject>();
  if (def)
    anchorFlags = def->anchor();
  if (window) {
    rect = window->geometry();
    filter_ = std::make_unique<WrapperFilter>(this);
    window->installEventFilter(filter_.get());
  }
}

FrmItemType::~FrmItemType() {
  // Ends every signal connection of the wrapper, whatever object sends it.
  signals_.reset();
  // scroll is owned here, whether it is the first one or one given by setscrollinfo.
  if (scroll)
    scroll->release();
  if (filter_) {
    auto *filter = static_cast<WrapperFilter *>(filter_.release());
    // Detach before anything else, since the filter outlives this wrapper until the event loop
    // deletes it.
    filter->detach();
    if (window)
      window->removeEventFilter(filter);
    // The filter may be on the stack of the event that led here.
    filter->deleteLater();
  }
}

// Compares only the low 16 bits, because setline keeps a line number in the high ones; the
// definitions are walked up to the table's null entry.
const ItemDef *FrmItemType::finddef(int32_t kind) const {
  if (!owner)
    return nullptr;
  for (const ItemDef *const *d = owner->defs; d && *d; ++d)
    if ((*d)->iskind(kind) && (*d)->matches(id & 0xFFFF))
      return *d;
  return nullptr;
}

// Focus changes and clicks are only observed and still reach the control; a key is swallowed when
// keydown says so.
bool FrmItemType::wndproc(QEvent *event) {
  switch (event->type()) {
  case QEvent::FocusIn:
    focusevent(1);
    return false;
  case QEvent::FocusOut:
    focusevent(0);
    return false;
  case QEvent::KeyPress:
    return keydown(static_cast<QKeyEvent *>(event)->key());
  case QEvent::MouseButtonPress: {
    auto *m = static_cast<QMouseEvent *>(event);
    if (m->button() == Qt::LeftButton)
      lastClick = m->position().toPoint();
    return false;
  }
  default:
    return false;
  }
}

void FrmItemType::notify(int32_t code, int32_t /*argument*/) {
  if (code == kEnChange)
    reporttext(-1);
}

bool FrmItemType::reporttext(int32_t sx) {
  // The value lives on the stack for the length of the newvalue call.
  TextValue value(ToText(WidgetText(window)));
  return owner->form->newvalue(id, &value, sx);
}

// Starts from the widget's own palette and takes the parent's as the system colours, or the
// default palette when there is no parent. Every role is written on each call, so an earlier
// colour does not linger.
void FrmItemType::applycolors() {
  if (!window)
    return;
  QPalette pal = window->palette();
  QColor c;
  QPalette system = window->parentWidget() ? window->parentWidget()->palette() : QPalette();
  for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
    // A disabled control's text stays greyed whatever its colour, as the
    // system draws it: a coloured box must not look as if it took a click.
    pal.setColor(QPalette::Disabled, role, system.color(QPalette::Disabled, role));
    const bool coloured = PaletteColor(colors[1], c);
    pal.setColor(QPalette::Active, role, coloured ? c : system.color(QPalette::Active, role));
    pal.setColor(QPalette::Inactive, role, coloured ? c : system.color(QPalette::Inactive, role));
  }
  // The brush fills the control; the background colour stands in where there is none.
  if (PaletteColor(colors[0], c) || PaletteColor(colors[2], c)) {
    // c holds the brush colour, or the background colour when the brush index is outside 1 to 6.
    pal.setColor(QPalette::Window, c);
    pal.setColor(QPalette::Base, c);
    pal.setColor(QPalette::Button, c);
    window->setAutoFillBackground(true);
  } else {
    // No colour (scheme 0): the control's own background again, so that a
    // highlight taken away leaves nothing behind.
    pal.setColor(QPalette::Window, system.color(QPalette::Window));
    pal.setColor(QPalette::Base, system.color(QPalette::Base));
    pal.setColor(QPalette::Button, system.color(QPalette::Button));
  }
  window->setPalette(pal);
  window->update();
}

void FrmItemType::setline(int32_t line) { id = line * 65536 + (id & 0xFFFF); }

// Takes over info and releases the previous one. Passing the current one must do nothing, or it
// would be released while still in use.
void FrmItemType::setscrollinfo(ScrollInfo *info) {
  if (scroll == info)
    return;
  if (scroll)
    scroll->release();
  scroll = info;
}

void FrmItemType::setfocus() {
  if (!window)
    return;
  // A widget that already has the focus gets no FocusIn event, so the form and the scroll
  // information are told directly.
  if (window->hasFocus()) {
    std::weak_ptr<bool> alive = owner->alive();
    owner->form->newfocus(id, 1);
    if (!alive.expired() && scroll)
      scroll->focusline(id);
    return;
  }
  window->setFocus(Qt::OtherFocusReason);
}

// The token is taken before newfocus, because the form's handler may close the dialog and this
// wrapper with it.
void FrmItemType::focusevent(int32_t gained) {
  std::weak_ptr<bool> alive = owner->alive();
  owner->form->newfocus(id, gained);
  if (gained && !alive.expired() && scroll)
    scroll->focusline(id);
}

bool FrmItemType::keydown(int32_t key) { return scroll ? scroll->keydown(key, id) : false; }

// The steps add up when several flags are set. A right edge at 100 with dx 20 goes to 120 under
// either horizontal flag, but following moves the left edge as well.
bool ApplyAnchor(QRect &r, uint32_t flags, int32_t dx, int32_t dy) {
  bool moved = false;
  if ((flags & kAnchorFollowBottom) && dy) {
    r.translate(0, dy);
    moved = true;
  }
  if ((flags & kAnchorFollowRight) && dx) {
    r.translate(dx, 0);
    moved = true;
  }
  if ((flags & kAnchorStretchVertical) && dy) {
    r.setBottom(r.bottom() + dy);
    moved = true;
  }
  if ((flags & kAnchorStretchHorizontal) && dx) {
    r.setRight(r.right() + dx);
    moved = true;
  }
  return moved;
}

bool FrmItemType::anchorresize(int32_t dx, int32_t dy) {
  // Starts from the recorded rectangle, not from the widget's geometry, and records the result for
  // the next size change.
  QRect r = rect;
  if (ApplyAnchor(r, anchorFlags, dx, dy)) {
    rect = r;
    if (window)
      window->setGeometry(rect);
  }
  return true;
}

QRect FrmItemType::winrect() const {
  if (!window)
    return QRect();
  return QRect(window->mapToGlobal(QPoint(0, 0)), window->size());
}

void FrmItemType::setcolors(const int32_t *triple, int32_t /*sx*/) {
  if (!triple)
    return;
  for (int i = 0; i < 3; ++i)
    colors[i] = triple[i];
  applycolors();
}

void FrmItemType::setint64(int64_t value, int32_t sx) {
  // The longest value, with its sign, takes 20 characters and a terminator.
  char text[32];
  std::snprintf(text, sizeof text, "%" PRId64, value);
  settext(text, sx);
}

void FrmItemType::setnum(int32_t value, int32_t sx) {
  char text[16];
  std::snprintf(text, sizeof text, "%d", value);
  settext(text, sx);
}

void FrmItemType::setdouble(double value, int32_t sx) {
  // %f writes large values in full: the largest double has 309 digits before the point and 6 after
  // it.
  char text[512];
  std::snprintf(text, sizeof text, "%f", value);
  settext(text, sx);
}

void FrmItemType::settext(const char *text, int32_t /*sx*/) {
  if (window)
    SetWidgetText(window, FromText(text));
}

void FrmItemType::setscheme(int32_t scheme, int32_t sx) {
  if (scheme < 0 || scheme > 2)
    return;
  setcolors(kSchemes[scheme], sx);
}

void FrmItemType::setfont(const char *face, int32_t size, int32_t style, int32_t /*sx*/) {
  if (!window)
    return;
  // At the device's physical resolution; no face keeps the control's own.
  QFont font = CreateScaledFont(window, face, size, 0, style, false);
  // Without a face only size and style change, so the widget's present family is put back.
  if (!face || !*face)
    font.setFamily(window->font().family());
  window->setFont(font);
  window->update();
}

void FrmItemType::enable(bool flag, int32_t /*sx*/) {
  if (window)
    window->setEnabled(flag);
}

void FrmItemType::show(bool flag, int32_t /*sx*/) {
  if (window)
    window->setVisible(flag);
}

void FrmItemType::move(int32_t x, int32_t y) {
  // Recorded even when the widget is gone, so left and top still answer with the new position.
  rect.moveTo(x, y);
  if (window)
    window->move(x, y);
}

void FrmItemType::resize(int32_t width, int32_t height) {
  rect.setSize(QSize(width, height));
  if (window)
    window->resize(width, height);
}

void FrmItemType::clear(int32_t /*sx*/) {
  if (window)
    SetWidgetText(window, QString());
}
