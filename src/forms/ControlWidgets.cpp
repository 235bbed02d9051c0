/*
 * Builds Qt widgets from the control lines of a dialog resource, together with the font, dialog
 * units and images they use. DialogFont yields the font, DialogUnitsOf measures it, and
 * CreateControlWidget takes such units to place the widget that MakeWidget picked by class name
 * and style bits. AttachBuddy works on the geometry of two finished controls, so both must be
 * placed before it runs. The paint, popup and scrolling methods give the custom widgets behaviour
 * that the stock Qt ones lack.
 */
#include "forms/ControlWidgets.h"

#include "forms/CctrlWidget.h"
#include "forms/DrawContext.h"
#include "forms/FrmItemType.h"
#include "platform/ResourceSet.h"
#include "platform/WindowStyles.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QScrollBar>
#include <qdrawutil.h>
#include <QSlider>
#include <QStyleOptionButton>
#include <QTabBar>
#include <QTextEdit>
#include <QToolBar>
#include <QTreeWidget>

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <iterator>

using namespace winstyle;

namespace {

bool ClassIs(const std::string &name, const char *known) { return strcasecmp(name.c_str(), known) == 0; }

/// Ampersands mark mnemonics in captions; a static control shows them
/// unless it has SS_NOPREFIX, and "&&" is a literal one.
QString StaticCaption(const QString &text, bool noPrefix) {
  if (noPrefix)
    return text;
  QString out;
  for (int i = 0; i < text.size(); ++i) {
    if (text[i] == '&') {
      // The bounds test lets a lone ampersand at the end drop out without reading past the text.
      // "&Name" gives "Name" and "A&&B" gives "A&B".
      if (i + 1 < text.size() && text[i + 1] == '&') {
        out += '&';
        // Skips the second of the pair, which would otherwise be taken as the start of a new mark:
        // "&&&x" gives "&x".
        ++i;
      }
      continue;
    }
    out += text[i];
  }
  return out;
}

// The button type is one number in the masked bits, not a set of flags, so it is compared as a
// whole. Types without a case here end up as ordinary push buttons.
QWidget *MakeButton(const ControlResource &c, QWidget *parent, const QString &text) {
  switch (c.style & BS_TYPEMASK) {
  case BS_CHECKBOX:
  case BS_AUTOCHECKBOX:
  case BS_3STATE:
  case BS_AUTO3STATE: {
    // A push-like box with a caption is a button that stays down while
    // set: its caption names what a press does, not the state.
    if ((c.style & BS_PUSHLIKE) && !(c.style & (BS_BITMAP | BS_ICON))) {
      auto *b = new QPushButton(text, parent);
      b->setCheckable(true);
      // In a QDialog, Qt makes push buttons auto-default, so Enter could press whichever has the
      // focus. Turning that off leaves the default role to the BS_DEFPUSHBUTTON button.
      b->setAutoDefault(false);
      return b;
    }
    auto *b = new QCheckBox(text, parent);
    b->setTristate((c.style & BS_TYPEMASK) == BS_3STATE || (c.style & BS_TYPEMASK) == BS_AUTO3STATE);
    return b;
  }
  case BS_RADIOBUTTON:
  case BS_AUTORADIOBUTTON: {
    QRadioButton *b = (c.style & BS_TYPEMASK) == BS_RADIOBUTTON ? new ManualRadioButton(text, parent)
                                                                 : new QRadioButton(text, parent);
    // Qt would otherwise treat all radio buttons under one parent as a single exclusive set, so
    // choosing one in one group would clear the choice in another.
    b->setAutoExclusive(false); // automatic ones are grouped by WS_GROUP when the dialog is built
    return b;
  }
  case BS_GROUPBOX: {
    auto *g = new FormGroupBox(text, parent);
    // The framed controls are siblings of the box, not its children, so the box must let the mouse
    // through to whatever lies beneath it.
    g->setAttribute(Qt::WA_TransparentForMouseEvents);
    g->setFocusPolicy(Qt::NoFocus);
    return g;
  }
  default: {
    auto *b = new QPushButton(text, parent);
    b->setAutoDefault(false);
    b->setDefault((c.style & BS_TYPEMASK) == BS_DEFPUSHBUTTON);
    return b;
  }
  }
}

QWidget *MakeEdit(const ControlResource &c, QWidget *parent, const QString &text) {
  if (c.style & ES_MULTILINE) {
    auto *e = new QPlainTextEdit(parent);
    // replace() edits in place, so it works on a copy of the const text.
    e->setPlainText(QString(text).replace("\r\n", "\n"));
    e->setReadOnly(c.style & ES_READONLY);
    // Tab moves on to the next control instead of being typed into the text.
    e->setTabChangesFocus(true);
    // A field that scrolls sideways keeps long lines whole; without that style they wrap at the
    // widget's width.
    e->setLineWrapMode((c.style & ES_AUTOHSCROLL) ? QPlainTextEdit::NoWrap : QPlainTextEdit::WidgetWidth);
    if (!(c.style & WS_VSCROLL))
      e->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    if (!(c.style & WS_HSCROLL))
      e->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Either border style is enough to keep the frame; it goes only when both are absent.
    if (!(c.style & WS_BORDER) && !(c.exStyle & WS_EX_CLIENTEDGE))
      e->setFrameShape(QFrame::NoFrame);
    return e;
  }
  auto *e = new QLineEdit(text, parent);
  if (c.style & ES_PASSWORD)
    e->setEchoMode(QLineEdit::Password);
  e->setReadOnly(c.style & ES_READONLY);
  // The validator must match the whole entry, so typed signs, spaces and letters are refused while
  // an empty field is allowed. The line edit is its parent and deletes it.
  if (c.style & ES_NUMBER)
    e->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), e));
  // The two low bits hold one alignment value. Left needs no branch because it is the line edit's
  // default.
  if ((c.style & 3) == ES_CENTER)
    e->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
  else if ((c.style & 3) == ES_RIGHT)
    e->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  if (!(c.style & WS_BORDER) && !(c.exStyle & WS_EX_CLIENTEDGE))
    e->setFrame(false);
  // Setting text leaves the cursor at its end, which would show the tail of a text too long for
  // the field.
  e->setCursorPosition(0);
  return e;
}

QWidget *MakeStatic(const ControlResource &c, QWidget *parent, const QString &text) {
  const uint32_t type = c.style & SS_TYPEMASK;
  switch (type) {
  case SS_ICON:
  case SS_BITMAP: {
    auto *l = new QLabel(parent);
    bool ok = false;
    // An image control's caption is read as the resource number: "105" looks up image 105. A
    // caption that is not a number, or an image that cannot be loaded, leaves the label empty.
    int32_t image = text.toInt(&ok);
    if (ok) {
      QPixmap p = ResourcePixmap(image, type == SS_ICON ? ImageResource::kIcon : ImageResource::kBitmap,
                                 type == SS_BITMAP);
      if (!p.isNull())
        l->setPixmap(p);
    }
    l->setAlignment((c.style & SS_CENTERIMAGE) ? Qt::AlignCenter : Qt::AlignLeft | Qt::AlignTop);
    return l;
  }
  case SS_BLACKRECT:
  case SS_GRAYRECT:
  case SS_WHITERECT:
  case SS_BLACKFRAME:
  case SS_GRAYFRAME:
  case SS_WHITEFRAME:
  case SS_ETCHEDHORZ:
  case SS_ETCHEDVERT:
  case SS_ETCHEDFRAME: {
    auto *f = new QFrame(parent);
    // The etched types are tested first, because the last comparison only separates frames from
    // filled rectangles: it relies on the rectangle types having numbers below SS_BLACKFRAME.
    if (type == SS_ETCHEDHORZ)
      f->setFrameStyle(QFrame::HLine | QFrame::Sunken);
    else if (type == SS_ETCHEDVERT)
      f->setFrameStyle(QFrame::VLine | QFrame::Sunken);
    else if (type == SS_ETCHEDFRAME)
      f->setFrameStyle(QFrame::Box | QFrame::Sunken);
    else if (type >= SS_BLACKFRAME)
      f->setFrameStyle(QFrame::Box | QFrame::Plain);
    else {
      // Without this the frame would not paint its Window colour, and the rectangle would show the
      // parent's background.
      f->setAutoFillBackground(true);
      QPalette pal = f->palette();
      pal.setColor(QPalette::Window, type == SS_BLACKRECT ? Qt::black : type == SS_WHITERECT ? Qt::white : Qt::gray);
      f->setPalette(pal);
    }
    f->setAttribute(Qt::WA_TransparentForMouseEvents);
    return f;
  }
  default: {
    auto *l = new QLabel(StaticCaption(text, c.style & SS_NOPREFIX), parent);
    // Keeps Qt from detecting markup, so a caption containing "<b>" shows those characters as they
    // are.
    l->setTextFormat(Qt::PlainText);
    Qt::Alignment a = Qt::AlignTop;
    if (type == SS_CENTER)
      a |= Qt::AlignHCenter;
    else if (type == SS_RIGHT)
      a |= Qt::AlignRight;
    else
      a |= Qt::AlignLeft;
    // For text this style means vertical centring. AlignTop has to be cleared first, as two
    // vertical alignments must not be combined.
    if (c.style & SS_CENTERIMAGE)
      a = (a & ~Qt::AlignTop) | Qt::AlignVCenter;
    l->setAlignment(a);
    l->setWordWrap(type == SS_LEFT || type == SS_CENTER || type == SS_RIGHT);
    if (c.style & SS_SUNKEN)
      l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    return l;
  }
  }
}

// Only buttons, edits, statics and rich edits receive the caption text; the other classes ignore
// it. A class added here also belongs in IsKnownControlClass, which keeps its own list.
QWidget *MakeWidget(const ControlResource &c, QWidget *parent, const QString &text) {
  const std::string &n = c.className;
  if (ClassIs(n, "button"))
    return MakeButton(c, parent, text);
  if (ClassIs(n, "edit"))
    return MakeEdit(c, parent, text);
  if (ClassIs(n, "static"))
    return MakeStatic(c, parent, text);
  // A prefix test, so that versioned names such as RichEdit20A match as well.
  if (strncasecmp(n.c_str(), "richedit", 8) == 0) {
    auto *e = new QTextEdit(parent);
    e->setAcceptRichText(false); // used as a plain multi-line text
    e->setPlainText(text);
    e->setReadOnly(c.style & ES_READONLY);
    return e;
  }
  if (ClassIs(n, "ComboBox")) {
    auto *b = new FormComboBox(parent);
    const uint32_t kind = c.style & 3;
    b->setEditable(kind == CBS_SIMPLE || kind == CBS_DROPDOWN);
    // Pressing Enter in an editable box would otherwise add the typed text to the list.
    b->setInsertPolicy(QComboBox::NoInsert);
    return b;
  }
  if (ClassIs(n, "ListBox")) {
    auto *l = new FormListBox(parent);
    l->setHorizontalScrollBarPolicy((c.style & WS_HSCROLL) ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    // Extended selection wins when both bits are set; with neither, the list keeps Qt's single
    // selection.
    if (c.style & LBS_EXTENDEDSEL)
      l->setSelectionMode(QAbstractItemView::ExtendedSelection);
    else if (c.style & LBS_MULTIPLESEL)
      l->setSelectionMode(QAbstractItemView::MultiSelection);
    // With sorting on, an added item goes to its sorted place, so its row need not be the one it
    // was inserted at.
    l->setSortingEnabled(c.style & LBS_SORT);
    return l;
  }
  if (ClassIs(n, "SysListView32") || ClassIs(n, "SysTreeView32")) {
    auto *t = new QTreeWidget(parent);
    bool list = ClassIs(n, "SysListView32");
    // The class is checked before the TVS_ bit because the same bit has another meaning in a list
    // view's style.
    t->setRootIsDecorated(!list && (c.style & TVS_LINESATROOT));
    // A header shows only for a list in report view without LVS_NOCOLUMNHEADER; trees and the
    // other list views hide it.
    t->setHeaderHidden(!list || (c.style & LVS_NOCOLUMNHEADER) || (c.style & 3) != LVS_REPORT);
    t->setColumnCount(1);
    // An empty label replaces the column number Qt would show by default.
    t->setHeaderLabels({QString()});
    return t;
  }
  if (ClassIs(n, "SysDateTimePick32")) {
    // The fields are shown and handed out as they are: no time zone applies.
    auto *d = new QDateTimeEdit(parent);
    d->setTimeSpec(Qt::UTC);
    // Qt's default minimum lies in 1752, so earlier dates could not be entered without this wider
    // range.
    d->setDateTimeRange(QDateTime(QDate(1601, 1, 1), QTime(0, 0), Qt::UTC),
                        QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59, 999), Qt::UTC));
    const QDateTime now = QDateTime::currentDateTime();
    const QTime t = now.time();
    // The local clock's fields are relabelled as UTC, not converted, and the milliseconds are
    // dropped: 14:05:09.731 local time becomes 14:05:09 UTC.
    d->setDateTime(QDateTime(now.date(), QTime(t.hour(), t.minute(), t.second()), Qt::UTC));
    // Compared as a whole because the bits overlap: in the Windows headers DTS_TIMEFORMAT is 9 and
    // DTS_UPDOWN is 1, so a plain bit test would take an up-down date field for a time field.
    if ((c.style & DTS_TIMEFORMAT) == DTS_TIMEFORMAT)
      d->setDisplayFormat("HH:mm:ss");
    else
      d->setDisplayFormat(QLocale().dateFormat((c.style & DTS_LONGDATEFORMAT) ? QLocale::LongFormat
                                                                               : QLocale::ShortFormat));
    if ((c.style & DTS_TIMEFORMAT) != DTS_TIMEFORMAT)
      d->setCalendarPopup(!(c.style & DTS_UPDOWN));
    // Keeps the format chosen from the style readable after the display format has been changed.
    d->setProperty("defaultFormat", d->displayFormat());
    return d;
  }
  if (ClassIs(n, "SysMonthCal32")) {
    auto *cal = new QCalendarWidget(parent);
    cal->setMinimumDate(QDate(1601, 1, 1));
    cal->setVerticalHeaderFormat((c.style & MCS_WEEKNUMBERS) ? QCalendarWidget::ISOWeekNumbers
                                                              : QCalendarWidget::NoVerticalHeader);
    return cal;
  }
  if (ClassIs(n, "customprogress"))
    return new CustomProgressBar(parent);
  if (ClassIs(n, "msctls_progress32")) {
    auto *p = new QProgressBar(parent);
    p->setTextVisible(false);
    p->setOrientation((c.style & PBS_VERTICAL) ? Qt::Vertical : Qt::Horizontal);
    return p;
  }
  if (ClassIs(n, "msctls_updown32"))
    return new UpDownControl((c.style & UDS_HORZ) ? Qt::Horizontal : Qt::Vertical, parent);
  if (ClassIs(n, "ScrollBar"))
    return new QScrollBar((c.style & SBS_VERT) ? Qt::Vertical : Qt::Horizontal, parent);
  if (ClassIs(n, "msctls_trackbar32")) {
    const bool vertical = c.style & TBS_VERT;
    auto *s = new QSlider(vertical ? Qt::Vertical : Qt::Horizontal, parent);
    if (vertical) {
      // The minimum is at the top, and the up key moves towards it.
      s->setInvertedAppearance(true);
      // Inverting the appearance alone would leave the keys as they were, and the up key would
      // move the handle down.
      s->setInvertedControls(true);
    }
    // On a vertical slider Qt reads TicksAbove as the left side and TicksBelow as the right, so
    // the same cases serve both orientations.
    if (!(c.style & TBS_NOTICKS))
      s->setTickPosition((c.style & TBS_BOTH)  ? QSlider::TicksBothSides
                         : (c.style & TBS_TOP) ? QSlider::TicksAbove
                                               : QSlider::TicksBelow);
    return s;
  }
  if (ClassIs(n, "SysTabControl32")) {
    auto *t = new QTabBar(parent);
    t->setDrawBase(true);
    return t;
  }
  if (ClassIs(n, "ToolbarWindow32")) {
    auto *t = new QToolBar(parent);
    if (c.style & CCS_VERT)
      t->setOrientation(Qt::Vertical);
    return t;
  }
  if (ClassIs(n, "formcctrl"))
    return new CctrlWidget(parent);
  // "null", "frame", "clsACCELERATOR" and unknown classes: a plain window.
  auto *w = new QWidget(parent);
  if (ClassIs(n, "frame"))
    w->setAttribute(Qt::WA_TransparentForMouseEvents);
  return w;
}

} // namespace

void FormComboBox::showPopup() {
  // The owner may fill the list first; it may also close the dialog.
  QPointer<FormComboBox> self(this);
  // Calls a copy, since the callback may replace dropping or destroy this combo box, either of
  // which would destroy the function while it is running.
  if (auto notify = dropping)
    notify();
  // The pointer is tested first: once the combo box is gone, isVisible() must not be called on it.
  if (self && isVisible())
    QComboBox::showPopup();
}

// A negative extent counts as none. Updating the geometries at once applies the new extent without
// waiting for the next layout.
void FormListBox::setextent(int pixels) {
  extent_ = std::max(0, pixels);
  updateGeometries();
}

void FormListBox::updateGeometries() {
  // The base class works out the bar's range from the items again, so it runs first and the extent
  // is applied on top each time. This is also what lets a smaller extent take effect.
  QListWidget::updateGeometries();
  if (extent_ <= 0)
    return;
  QScrollBar *bar = horizontalScrollBar();
  const int page = viewport()->width();
  // The range only grows: an extent of 500 in a view 200 wide gives a maximum of at least 300,
  // while a larger one from the items stays. An extent narrower than the view adds nothing.
  bar->setRange(0, std::max(bar->maximum(), extent_ - page));
  bar->setPageStep(page);
}

UpDownControl::UpDownControl(Qt::Orientation orientation, QWidget *parent) : QAbstractSlider(parent) {
  setOrientation(orientation);
  setRange(0, 100);
  setSingleStep(1);
  setPageStep(1);
}

// The slider needs its minimum below its maximum, so the direction is kept apart in reversed_.
// Limits 100 and 0 become the range 0 to 100 with reversed_ set. Inverted controls turn the keys
// and the wheel round; the mouse goes through stepaction instead.
void UpDownControl::setlimits(int lower, int upper) {
  reversed_ = lower > upper;
  setRange(std::min(lower, upper), std::max(lower, upper));
  setInvertedControls(reversed_);
}

QSize UpDownControl::sizeHint() const { return orientation() == Qt::Vertical ? QSize(16, 24) : QSize(24, 16); }

// Must split the widget as paintEvent does. At a height of 25, rows 0 to 11 are the up half and
// rows 12 to 24 the down half.
int UpDownControl::half(const QPoint &p) const {
  if (orientation() == Qt::Vertical)
    return p.y() < height() / 2 ? 1 : -1;
  return p.x() >= width() / 2 ? 1 : -1;
}

// With limits 100 and 0, the up arrow (+1) subtracts and so moves towards 0, the upper limit; the
// down arrow adds.
QAbstractSlider::SliderAction UpDownControl::stepaction(int direction) const {
  return (direction > 0) != reversed_ ? SliderSingleStepAdd : SliderSingleStepSub;
}

void UpDownControl::mousePressEvent(QMouseEvent *event) {
  if (event->button() != Qt::LeftButton || !isEnabled()) {
    QAbstractSlider::mousePressEvent(event);
    return;
  }
  event->accept();
  // Stored before the step is made, so that a repaint caused by the value change already shows
  // this half sunken.
  pressed_ = half(event->position().toPoint());
  update();
  triggerAction(stepaction(pressed_));
  // The first step has just been made; holding the button repeats it after 400 ms and then every
  // 60 ms. The direction is fixed at the press, even if the pointer moves to the other half.
  setRepeatAction(stepaction(pressed_), 400, 60);
}

void UpDownControl::mouseReleaseEvent(QMouseEvent *event) {
  if (event->button() != Qt::LeftButton) {
    QAbstractSlider::mouseReleaseEvent(event);
    return;
  }
  event->accept();
  pressed_ = 0;
  // Stops the repeat timer, which would otherwise go on stepping after the release.
  setRepeatAction(SliderNoAction);
  update();
}

void UpDownControl::paintEvent(QPaintEvent *) {
  QPainter p(this);
  const int w = width(), h = height();
  QRect up, down; // up: towards the upper limit (up or right arrow)
  if (orientation() == Qt::Vertical) {
    up = QRect(0, 0, w, h / 2);
    // With an odd size the spare pixel goes to the second half, so the two halves leave no gap.
    down = QRect(0, h / 2, w, h - h / 2);
  } else {
    down = QRect(0, 0, w / 2, h);
    up = QRect(w / 2, 0, w - w / 2, h);
  }
  const bool vertical = orientation() == Qt::Vertical;
  for (int direction : {1, -1}) {
    QStyleOptionButton button;
    button.initFrom(this);
    button.rect = direction > 0 ? up : down;
    button.state |= pressed_ == direction ? QStyle::State_Sunken : QStyle::State_Raised;
    style()->drawPrimitive(QStyle::PE_PanelButtonCommand, &button, &p, this);
    QStyleOption arrow;
    arrow.initFrom(this);
    arrow.rect = button.rect.adjusted(3, 3, -3, -3);
    QStyle::PrimitiveElement e;
    if (vertical)
      e = direction > 0 ? QStyle::PE_IndicatorArrowUp : QStyle::PE_IndicatorArrowDown;
    else
      e = direction > 0 ? QStyle::PE_IndicatorArrowRight : QStyle::PE_IndicatorArrowLeft;
    style()->drawPrimitive(e, &arrow, &p, this);
  }
}

// Reads the current geometry of both controls, so they must have been placed first. Without
// UDS_AUTOBUDDY nothing is bound or moved.
void AttachBuddy(UpDownControl *upDown, QWidget *previous, uint32_t style) {
  if (!upDown || !previous || !(style & UDS_AUTOBUDDY))
    return;
  upDown->buddy = previous;
  const QRect b = previous->geometry();
  const int w = upDown->width();
  // The arrows move only if the buddy is wider than they are, so its width stays above zero;
  // otherwise both keep their places but remain bound. Right wins if both sides are set.
  if ((style & UDS_ALIGNRIGHT) && b.width() > w) {
    previous->setGeometry(b.adjusted(0, 0, -w, 0));
    // QRect::right() is the last column inside, hence the + 1. A buddy at 10 with width 60 ends at
    // 69; with arrows 16 wide it shrinks to 10 to 53 and the arrows start at 54.
    upDown->setGeometry(b.right() - w + 1, b.top(), w, b.height());
  } else if ((style & UDS_ALIGNLEFT) && b.width() > w) {
    previous->setGeometry(b.adjusted(w, 0, 0, 0));
    upDown->setGeometry(b.left(), b.top(), w, b.height());
  }
  if (!(style & UDS_SETBUDDYINT))
    return;
  // The connection lives as long as the up-down control, which may outlast the buddy, so the
  // lambda holds a pointer that becomes null with it.
  QPointer<QWidget> buddy = previous;
  auto show = [buddy](int value) {
    if (buddy)
      SetWidgetText(buddy, QString::number(value));
  };
  QObject::connect(upDown, &QAbstractSlider::valueChanged, upDown, show);
  // valueChanged reports only changes, so the starting position has to be shown once by hand.
  show(upDown->value());
}

// The first test is negated because comparisons with a not-a-number are false: written as
// "fraction <= 0" it would let one through to paintEvent, which converts the result to an int.
void CustomProgressBar::setfraction(double fraction) {
  // Not above 0 (also not a number) is empty, not below 1 full.
  if (!(fraction > 0))
    fraction = 0;
  else if (fraction >= 1)
    fraction = 1;
  fraction_ = fraction;
  update();
}

void CustomProgressBar::paintEvent(QPaintEvent *) {
  DrawContext dc(this);
  const int w = width(), h = height();
  dc.fillrect(rect(), RefOfRgb(palette().color(QPalette::Button).rgb()));
  // A sunken border: gray left and top edges, white right and bottom edges
  // (each line runs one past the corner it ends in).
  dc.setpen(RefOfRgb(kShadow));
  dc.line(0, h - 1, 0, -1);
  dc.line(0, 0, w, 0);
  // Drawn after the gray lines, so the top right and bottom left corners, which both pairs touch,
  // end up white.
  dc.setpen(RGBRef(255, 255, 255));
  dc.line(w - 1, 0, w - 1, h);
  dc.line(w - 1, h - 1, -1, h - 1);
  // The bar spans (2, 2) to (width x fraction - 1, height - 1), the right
  // and bottom edges left out as a rectangle without outline leaves them.
  const int right = static_cast<int>(w * fraction_) - 1;
  if (right - 2 >= 2 && h - 3 >= 2)
    dc.fillrect(QRect(QPoint(2, 2), QPoint(right - 2, h - 3)), RefOfRgb(kBar));
}

void FormGroupBox::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  const QFontMetrics m(font());
  // Read here because the rectangle declared further down is also named title and hides the
  // method.
  const QString text = title();
  // An etched frame (the style's own group frame keeps a title's height
  // free above it).
  qDrawShadeRect(&painter, rect().adjusted(0, text.isEmpty() ? 0 : m.height() / 2, 0, 0), palette(), true, 1, 0);
  if (text.isEmpty())
    return;
  // The title one character in from the corner, on the dialog's face.
  const int gap = m.averageCharWidth() / 2;
  // With an average character width of 6 the strip starts at 6 and has 3 spare pixels on each
  // side, so the text begins at 9.
  QRect title(m.averageCharWidth(), 0, m.horizontalAdvance(text) + 2 * gap, m.height());
  title &= rect();
  // Clears the part of the frame line behind the title, so it has to come after the frame is drawn
  // and before the text.
  painter.fillRect(title, palette().color(backgroundRole()));
  style()->drawItemText(&painter, title, Qt::AlignCenter | Qt::TextShowMnemonic, palette(), isEnabled(), text,
                        QPalette::WindowText);
}

// Also true for names that MakeWidget gives only a plain widget, such as "null" and
// "clsACCELERATOR".
bool IsKnownControlClass(const std::string &className) {
  static const char *const kKnown[] = {
      "null", "button", "edit", "richedit", "static", "SysListView32", "SysDateTimePick32", "SysMonthCal32",
      "ComboBox", "ListBox", "msctls_progress32", "msctls_updown32", "clsACCELERATOR", "SysTabControl32",
      "frame", "ToolbarWindow32", "msctls_trackbar32", "SysTreeView32", "ScrollBar", "formcctrl",
      "customprogress"};
  for (const char *k : kKnown)
    if (ClassIs(className, k))
      return true;
  return strncasecmp(className.c_str(), "richedit", 8) == 0;
}

QWidget *CreateControlWidget(const ControlResource &c, QWidget *parent, const DialogUnits &units) {
  QWidget *w = MakeWidget(c, parent, FromText(c.text.c_str()));
  int height = units.y(c.cy);
  if (auto *combo = dynamic_cast<FormComboBox *>(w)) { // the resource height includes the drop-down list
    combo->droppedHeight = height;
    // A resource height of 120 pixels with a size hint of 24 gives a box 24 high and a
    // droppedHeight of 120. A resource height below the hint is kept.
    height = std::min(height, w->sizeHint().height());
  }
  w->setGeometry(units.x(c.x), units.y(c.y), units.x(c.cx), height);
  if (auto *custom = dynamic_cast<CctrlWidget *>(w)) // its Cctrl sees the window placed
    custom->create(c.id);
  if (c.style & WS_DISABLED)
    w->setEnabled(false);
  // Leaves the control out of the Tab order but still lets a click focus it. Widgets that take no
  // Tab focus, such as labels, are left as they are.
  if (!(c.style & WS_TABSTOP) && (w->focusPolicy() & Qt::TabFocus))
    w->setFocusPolicy(Qt::ClickFocus);
  // Hiding must be explicit: a child that was merely never shown would appear together with its
  // parent.
  w->setVisible(c.style & WS_VISIBLE);
  // The class is tested too, because the same style bits mean something else in other classes.
  if (ClassIs(c.className, "button") && (c.style & BS_TYPEMASK) == BS_GROUPBOX)
    w->lower(); // a group box sits behind the controls it frames
  return w;
}

namespace {
/// The face a dialog font of that name is drawn with: the Liberation faces
/// are made with the metrics of the faces the dialogs were laid out in.
QString DialogFace(const std::string &face) {
  static const char *const kSans[] = {"MS Shell Dlg", "MS Shell Dlg 2", "MS Sans Serif", "Microsoft Sans Serif",
                                      "Tahoma",       "Arial",          "Helvetica",     "Segoe UI"};
  static const char *const kMono[] = {"Courier New", "Courier", "Lucida Console", "Consolas", "Fixedsys"};
  static const char *const kSerif[] = {"Times New Roman", "Times", "MS Serif"};
  const struct {
    const char *const *names;
    size_t count;
    const char *liberation;
  } families[] = {{kSans, std::size(kSans), "Liberation Sans"},
                  {kMono, std::size(kMono), "Liberation Mono"},
                  {kSerif, std::size(kSerif), "Liberation Serif"}};
  for (const auto &family : families)
    for (size_t i = 0; i < family.count; ++i)
      if (strcasecmp(face.c_str(), family.names[i]) == 0 && QFontDatabase::hasFamily(family.liberation))
        return family.liberation;
  // Reached for a name outside the table, or when the matching Liberation face is not installed;
  // the name then passes through unchanged.
  return QString::fromStdString(face);
}
} // namespace

QFont DialogFont(const DialogResource &dialog) {
  QFont font;
  // A face that is empty or not installed leaves the default font's family, with a sans-serif
  // hint.
  const QString face = DialogFace(dialog.fontFace);
  if (!face.isEmpty() && QFontDatabase::hasFamily(face))
    font.setFamily(face);
  else
    font.setStyleHint(QFont::SansSerif);
  font.setWeight(dialog.fontWeight >= 600 ? QFont::Bold : QFont::Normal);
  font.setItalic(dialog.fontItalic);
  // The character height of the size in points at 96 dots per inch.
  const int points = dialog.fontSize > 0 ? dialog.fontSize : 8;
  // Set in pixels so that the size does not depend on the screen's resolution: 9 points give 12
  // pixels.
  font.setPixelSize(DialogUnits::MulDiv(points, 96, 72));
  return font;
}

DialogUnits DialogUnitsOf(const QFont &font) {
  const QFontMetricsF m(font);
  const int letters = qRound(m.horizontalAdvance("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"));
  DialogUnits u;
  // Halving the width per letter pair with 1 added rounds to the nearest: 340 / 26 is 13, and 14 /
  // 2 gives 7 for an average of about 6.5. The minimum of 1 keeps controls from collapsing to
  // nothing.
  u.baseX = std::max(1, (letters / 26 + 1) / 2);
  // The 0.01 absorbs small measuring excesses: an ascent of 12.004 counts as 12, not 13, while
  // 11.2 still rounds up to 12.
  u.baseY = std::max(1, static_cast<int32_t>(std::ceil(m.ascent() - 0.01) + std::ceil(m.descent() - 0.01)));
  return u;
}

QPixmap ReplaceGreenPixels(const QPixmap &pixmap) {
  if (pixmap.isNull())
    return pixmap;
  // This format stores each pixel as one QRgb, which the cast of the scan line and the colour
  // masks below depend on.
  QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
  // The colour is read once per call, so a finished pixmap does not follow later palette changes.
  const QRgb face = QApplication::palette().color(QPalette::Button).rgb();
  for (int y = 0; y < image.height(); ++y) {
    auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
    // Only fully opaque pixels of exactly this green change; partly transparent ones and near
    // shades stay.
    for (int x = 0; x < image.width(); ++x)
      if ((line[x] & 0x00FFFFFF) == 0x0000FF00 && qAlpha(line[x]) == 255)
        line[x] = face;
  }
  return QPixmap::fromImage(image);
}

QPixmap ResourcePixmap(int32_t id, ImageResource::Kind kind, bool replaceGreen) {
  const ImageResource *image = ProgramResources().FindImage(id, kind);
  if (!image || image->bytes.empty())
    return QPixmap();
  QPixmap pixmap;
  // No format is named, so Qt recognises it from the data itself.
  if (!pixmap.loadFromData(image->bytes.data(), static_cast<uint>(image->bytes.size())))
    return QPixmap();
  return replaceGreen ? ReplaceGreenPixels(pixmap) : pixmap;
}
