/*
 * Turns Qt events on a control's window into messages in the Windows style and hands them to the
 * window's Cctrl. The event handlers pack positions, key data and flags into two words; windowproc
 * unpacks them and calls the matching virtual method, once the control's prefilter has let the
 * message through. sendmessage enters at the same point. create must run first, as messages answer
 * 0 while there is no control. A handler may delete the window, so the key and event paths watch
 * for that with a QPointer.
 */
#include "forms/CctrlWidget.h"

#include "forms/Cctrl.h"
#include "forms/DrawContext.h"
#include "forms/FrmItemType.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>

#include <cstring>
#include <vector>

namespace {

// Each value keeps its low 16 bits, so a negative coordinate survives: -5 and 20 pack to
// 0x0014FFFB, from which MessageLow and MessageHigh give -5 and 20 back.
intptr_t MakeMessageLong(int32_t low, int32_t high) {
  return static_cast<intptr_t>(static_cast<uint32_t>(low & 0xFFFF) | (static_cast<uint32_t>(high & 0xFFFF) << 16));
}
// The cast to int16_t restores the sign, needed when the pointer is dragged left of or above the
// window. Sizes and key data are masked with 0xFFFF afterwards to undo it.
int32_t MessageLow(intptr_t v) { return static_cast<int16_t>(static_cast<uint32_t>(v) & 0xFFFF); }
int32_t MessageHigh(intptr_t v) { return static_cast<int16_t>((static_cast<uint32_t>(v) >> 16) & 0xFFFF); }

int32_t MouseKeyFlags(Qt::MouseButtons buttons, Qt::KeyboardModifiers mods) {
  int32_t f = 0;
  if (buttons & Qt::LeftButton)
    f |= kMkLButton;
  if (buttons & Qt::RightButton)
    f |= kMkRButton;
  if (buttons & Qt::MiddleButton)
    f |= kMkMButton;
  if (mods & Qt::ShiftModifier)
    f |= kMkShift;
  if (mods & Qt::ControlModifier)
    f |= kMkControl;
  return f;
}

/// The events a disabled window does not take.
bool IsInputEvent(QEvent::Type type) {
  switch (type) {
  case QEvent::KeyPress:
  case QEvent::KeyRelease:
  case QEvent::MouseMove:
  case QEvent::MouseButtonPress:
  case QEvent::MouseButtonRelease:
  case QEvent::MouseButtonDblClick:
  case QEvent::Wheel:
    return true;
  default:
    return false;
  }
}

bool IsExtendedKey(int vk) { return (vk >= 0x21 && vk <= 0x28) || vk == 0x2D || vk == 0x2E; }

} // namespace

// Qt's values for A to Z and 0 to 9 equal the virtual key codes and pass unchanged. Function keys
// count from F1: F5 gives 0x70 + 4 = 0x74. For 0, keyevent sends no key-down or key-up.
int32_t VirtualKeyOf(int k) {
  if ((k >= Qt::Key_A && k <= Qt::Key_Z) || (k >= Qt::Key_0 && k <= Qt::Key_9))
    return k;
  if (k >= Qt::Key_F1 && k <= Qt::Key_F24)
    return 0x70 + (k - Qt::Key_F1);
  switch (k) {
  case Qt::Key_Backspace: return 0x08;
  case Qt::Key_Tab:
  case Qt::Key_Backtab: return 0x09;
  case Qt::Key_Clear: return 0x0C;
  case Qt::Key_Return:
  case Qt::Key_Enter: return 0x0D;
  case Qt::Key_Shift: return 0x10;
  case Qt::Key_Control: return 0x11;
  case Qt::Key_Alt: return 0x12;
  case Qt::Key_Pause: return 0x13;
  case Qt::Key_CapsLock: return 0x14;
  case Qt::Key_Escape: return 0x1B;
  case Qt::Key_Space: return 0x20;
  case Qt::Key_PageUp: return 0x21;
  case Qt::Key_PageDown: return 0x22;
  case Qt::Key_End: return 0x23;
  case Qt::Key_Home: return 0x24;
  case Qt::Key_Left: return 0x25;
  case Qt::Key_Up: return 0x26;
  case Qt::Key_Right: return 0x27;
  case Qt::Key_Down: return 0x28;
  case Qt::Key_Print: return 0x2C;
  case Qt::Key_Insert: return 0x2D;
  case Qt::Key_Delete: return 0x2E;
  case Qt::Key_Plus: return 0xBB;
  case Qt::Key_Comma: return 0xBC;
  case Qt::Key_Minus: return 0xBD;
  case Qt::Key_Period: return 0xBE;
  default: return 0;
  }
}

CctrlWidget::CctrlWidget(QWidget *parent) : QWidget(parent) {
  // Without tracking, Qt reports moves only while a button is held, and the control would miss the
  // pointer's entry.
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
  // Qt does not erase the background of such a widget, so the control's paint has to cover the
  // whole area.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

CctrlWidget::~CctrlWidget() {
  // destroyed runs while the control is still held and this object is still a CctrlWidget; the
  // QWidget destructor comes after both steps.
  if (control_) {
    windowproc(kWmDestroy, 0, 0);
    control_.reset();
  }
}

void CctrlWidget::create(int32_t id, intptr_t createData) {
  if (control_)
    return;
  id_ = id;
  // control_ is set after the factories return, so a message sent while the control is being made
  // finds none and answers 0.
  control_.reset(CreateCctrl(id, this, createData));
  setCursor(control_->cursor);
}

intptr_t CctrlWidget::sendmessage(uint32_t message, uintptr_t first, intptr_t second) {
  return windowproc(message, first, second);
}

intptr_t CctrlWidget::windowproc(uint32_t message, uintptr_t first, intptr_t second) {
  Cctrl *c = control_.get();
  if (!c)
    return 0;
  intptr_t result = 0;
  // This covers kWmDestroy and kWmPaint too: where the prefilter answers true, destroyed or paint
  // is not called.
  if (c->prefilter(result, message, first, second))
    return result;
  switch (message) {
  case kWmDestroy: c->destroyed(); return 0;
  // Sizes are unsigned: 40000 comes out of MessageLow as -25536, and the mask makes it 40000
  // again.
  case kWmSize: c->do_resize(MessageLow(second) & 0xFFFF, MessageHigh(second) & 0xFFFF); return 0;
  case kWmSetFocus: c->gotfocus(); return 0;
  case kWmKillFocus: c->lostfocus(); return 0;
  case kWmSetText: c->wmsettext(reinterpret_cast<const char *>(second)); return 1;
  case kWmGetText: return c->wmgettext(reinterpret_cast<char *>(second), static_cast<int32_t>(first));
  case kWmPaint:
    if (first)
      c->paint(*reinterpret_cast<DrawContext *>(first));
    return 0;
  case kWmKeyDown: c->key(static_cast<int32_t>(first), 1, MessageHigh(second) & 0xFFFF); return 0;
  case kWmKeyUp: c->key(static_cast<int32_t>(first), 0, MessageHigh(second) & 0xFFFF); return 0;
  case kWmChar: c->character(static_cast<int32_t>(first)); return 0;
  case kWmCommand:
    c->command(static_cast<int32_t>(first & 0xFFFF), static_cast<int32_t>((first >> 16) & 0xFFFF));
    return 0;
  case kWmMouseMove: {
    const int32_t flags = static_cast<int32_t>(first);
    const int32_t state = (flags & (kMkLButton | kMkRButton)) ? 1 : 0;
    // The first move after an absence is reported as the entry, in place of a move; kWmMouseLeave
    // clears the flag again.
    if (!c->mouseinside) {
      c->mouseinside = true;
      c->mouse(kMouseEnter, state, MessageLow(second), MessageHigh(second), flags);
    } else {
      c->mouse(kMouseMove, state, MessageLow(second), MessageHigh(second), flags);
    }
    return 0;
  }
  case kWmMouseLeave:
    c->mouseinside = false;
    c->mouse(kMouseLeave, 0, 0, 0, 0);
    return 0;
  case kWmLButtonDown:
  case kWmLButtonUp:
  case kWmLButtonDblClk:
  case kWmRButtonDown:
  case kWmRButtonUp:
  case kWmRButtonDblClk: {
    // The codes run down, up, double-click, first for the left button and then for the right.
    // 0x0206 is thus right with step 2 and state 2, and 0x0202 is left with step 1 and state 0.
    const bool right = message >= kWmRButtonDown;
    const uint32_t step = (message - (right ? kWmRButtonDown : kWmLButtonDown));
    const int32_t state = step == 0 ? 1 : step == 1 ? 0 : 2;
    c->mouse(right ? kMouseRight : kMouseLeft, state, MessageLow(second), MessageHigh(second), static_cast<int32_t>(first));
    return 0;
  }
  default:
    if (message >= kWmUser)
      c->othermsg(message, first, second);
    return 0;
  }
}

QString CctrlWidget::text() const {
  if (!control_)
    return {};
  std::vector<char> buffer(8192, 0);
  const intptr_t n = const_cast<CctrlWidget *>(this)->windowproc(kWmGetText, buffer.size(),
                                                                  reinterpret_cast<intptr_t>(buffer.data()));
  // The last byte is forced to zero in case the control filled the buffer without ending the
  // string.
  buffer.back() = 0;
  if (n <= 0)
    return {};
  return FromText(buffer.data());
}

void CctrlWidget::settext(const QString &text) {
  const std::string bytes = ToText(text);
  // The control gets a pointer into bytes, which is gone after this method; a control that keeps
  // the text has to copy it.
  windowproc(kWmSetText, 0, reinterpret_cast<intptr_t>(bytes.c_str()));
}

void CctrlWidget::mouseevent(QEvent *event) {
  auto *m = static_cast<QMouseEvent *>(event);
  const QPoint at = m->position().toPoint();
  const intptr_t where = MakeMessageLong(at.x(), at.y());
  const int32_t flags = MouseKeyFlags(m->buttons(), m->modifiers());
  const bool right = m->button() == Qt::RightButton;
  const bool press = event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick;
  // The entry's flags leave out the button now going down: with nothing else held, a left press
  // sends the entry with flags 0 and then kWmLButtonDown with flags 1.
  if (press && control_ && !control_->mouseinside) {
    // A press means the pointer came in: the entry comes first.
    windowproc(kWmMouseMove, static_cast<uintptr_t>(MouseKeyFlags(m->buttons() & ~m->button(), m->modifiers())), where);
  }
  switch (event->type()) {
  case QEvent::MouseMove: windowproc(kWmMouseMove, static_cast<uintptr_t>(flags), where); break;
  case QEvent::MouseButtonPress:
    if (m->button() == Qt::LeftButton || right)
      windowproc(right ? kWmRButtonDown : kWmLButtonDown, static_cast<uintptr_t>(flags), where);
    break;
  case QEvent::MouseButtonRelease:
    if (m->button() == Qt::LeftButton || right)
      windowproc(right ? kWmRButtonUp : kWmLButtonUp, static_cast<uintptr_t>(flags), where);
    break;
  case QEvent::MouseButtonDblClick:
    if (m->button() == Qt::LeftButton || right)
      windowproc(right ? kWmRButtonDblClk : kWmLButtonDblClk, static_cast<uintptr_t>(flags), where);
    break;
  default: break;
  }
}

void CctrlWidget::keyevent(QEvent *event) {
  auto *k = static_cast<QKeyEvent *>(event);
  const int32_t vk = VirtualKeyOf(k->key());
  int32_t high = IsExtendedKey(vk) ? kKfExtended : 0;
  if (event->type() == QEvent::KeyRelease) {
    // A held key repeats as presses only.
    if (k->isAutoRepeat())
      return;
    // For the Left arrow the high word is 0x100 | 0x4000 | 0x8000 = 0xC100.
    if (vk)
      windowproc(kWmKeyUp, static_cast<uintptr_t>(vk), MakeMessageLong(1, high | kKfRepeat | kKfUp));
    return;
  }
  if (k->isAutoRepeat())
    high |= kKfRepeat;
  // A key-down handler may delete the window; self is null then, and the loop below sends no
  // further character.
  QPointer<CctrlWidget> self(this);
  if (vk)
    windowproc(kWmKeyDown, static_cast<uintptr_t>(vk), MakeMessageLong(1, high));
  QString text = k->text();
  // As a Windows message loop translates it: Ctrl with a letter types the
  // letter's control character (Ctrl+C 3), which some platforms leave out
  // of the event's text.
  if ((k->modifiers() & Qt::ControlModifier) && !(k->modifiers() & Qt::AltModifier) && k->key() >= Qt::Key_A &&
      k->key() <= Qt::Key_Z)
    text = QString(QChar(k->key() - Qt::Key_A + 1));
  for (qsizetype i = 0; self && i < text.size(); ++i)
    windowproc(kWmChar, text[i].unicode(), MakeMessageLong(1, high));
}

bool CctrlWidget::event(QEvent *event) {
  // A disabled window gets no input: not when it is disabled itself, nor
  // when the window it sits in is (a modal dialog runs over it). Qt's own
  // handling drops the event.
  if (!isEnabled() && IsInputEvent(event->type()))
    return QWidget::event(event);
  QPointer<CctrlWidget> self(this);
  switch (event->type()) {
  case QEvent::KeyPress:
  case QEvent::KeyRelease:
    // The control wants every key, Tab, Enter and Escape included.
    keyevent(event);
    // From here on no member is touched, as the key may have deleted this window.
    event->accept();
    return true;
  case QEvent::MouseMove:
  case QEvent::MouseButtonPress:
  case QEvent::MouseButtonRelease:
  case QEvent::MouseButtonDblClick:
    mouseevent(event);
    event->accept();
    return true;
  case QEvent::Leave:
    if (control_ && control_->mouseinside)
      windowproc(kWmMouseLeave, 0, 0);
    break;
  case QEvent::FocusIn: windowproc(kWmSetFocus, 0, 0); break;
  case QEvent::FocusOut: windowproc(kWmKillFocus, 0, 0); break;
  case QEvent::Resize: {
    const QSize s = static_cast<QResizeEvent *>(event)->size();
    windowproc(kWmSize, 0, MakeMessageLong(s.width(), s.height()));
    break;
  }
  default: break;
  }
  // The base class must not run on a window that its control has just deleted.
  if (!self)
    return true;
  return QWidget::event(event);
}

void CctrlWidget::paintEvent(QPaintEvent *) {
  // The DrawContext lives on the stack for this one message, so a control must not keep its
  // address.
  DrawContext dc(this);
  windowproc(kWmPaint, reinterpret_cast<uintptr_t>(&dc), 0);
}
