/*
 * Drives forms from tests as a user would: it finds a control by id, activates its window, sends
 * Qt events and lets the pending ones run. While a harness lives, its hooks in theOpenDialogList
 * catch modal dialogs, Qt dialogs and popup menus and answer them from queues the test fills
 * beforehand; anything unexpected becomes a text in failures_. An event can close the form and
 * delete its widgets, so many methods hold weak references across the events they send. Other
 * functions look for cut-off or colliding controls and render dialogs to PNG files.
 */
#include "forms/testkit/FormHarness.h"

#include "forms/Form.h"
#include "forms/Formintl.h"
#include "forms/OpenDialogList.h"
#include "platform/ResourceScript.h"
#include "platform/WindowStyles.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAction>
#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStyleOptionFrame>
#include <QTest>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

// Fontconfig keeps its caches until the process ends; that is not ours to free.
extern "C" const char *__lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
// Keeps LeakSanitizer from printing the list of suppressions it matched.
extern "C" const char *__lsan_default_options() { return "print_suppressions=0"; }

namespace {
// The handler that QuietHandler replaced. It may be null, and then QuietHandler prints to stderr
// itself.
QtMessageHandler gPreviousHandler = nullptr;

/// Drops the offscreen platform's notes about window-manager features it lacks.
void QuietHandler(QtMsgType type, const QMessageLogContext &context, const QString &message) {
  if (message.startsWith("This plugin does not support") || message.startsWith("QStandardPaths:"))
    return;
  if (gPreviousHandler)
    gPreviousHandler(type, context, message);
  else
    std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
}
} // namespace

// Only the first call does anything. An application that exists already, even one made elsewhere,
// keeps its message handler and platform.
void EnsureFormsApplication() {
  if (QCoreApplication::instance())
    return;
  gPreviousHandler = qInstallMessageHandler(QuietHandler);
  // Qt picks the platform while QApplication is constructed, so the variable must be set before
  // that. A value from outside wins, which lets the tests run on a real display.
  if (!std::getenv("QT_QPA_PLATFORM"))
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // QApplication keeps a reference to argc and uses argv as long as it lives, so both have to be
  // static.
  static int argc = 1;
  static char name[] = "forms";
  static char *argv[] = {name, nullptr};
  static QApplication *app = new QApplication(argc, argv); // kept for the life of the program
  // Otherwise closing the last window of a test would ask the application to quit.
  QApplication::setQuitOnLastWindowClosed(false);
  (void)app;
}

// Each former hook is saved before it is replaced, so harnesses can be nested as long as they are
// destroyed in reverse order. The hooks capture this, which is why the destructor has to put the
// old ones back.
FormHarness::FormHarness() {
  EnsureFormsApplication();
  previousHook_ = theOpenDialogList.modalhook();
  previousManual_ = theOpenDialogList.manualticks();
  theOpenDialogList.setmanualticks(true);
  theOpenDialogList.setmodalhook([this](Formintl *dialog) { onmodal(*dialog->form); });
  previousDialogHook_ = theOpenDialogList.dialoghook();
  theOpenDialogList.setdialoghook([this](QDialog *dialog) { ondialog(*dialog); });
  previousPopupHook_ = theOpenDialogList.popuphook();
  theOpenDialogList.setpopuphook([this](QMenu *menu) { onpopup(*menu); });
}

// Settling comes last: a dialog or popup that a pending event opens now meets the former hooks and
// no longer this harness.
FormHarness::~FormHarness() {
  theOpenDialogList.setpopuphook(previousPopupHook_);
  SetPointerPosition(std::nullopt);
  theOpenDialogList.setdialoghook(previousDialogHook_);
  theOpenDialogList.setmodalhook(previousHook_);
  theOpenDialogList.setmanualticks(previousManual_);
  settle();
}

// Handling one event can post others, so the queue is run four times. processEvents leaves
// DeferredDelete events alone, so they are sent explicitly, and widgets given to deleteLater go
// here. A plain widget pointer from before this call may therefore dangle after it.
void FormHarness::settle() {
  for (int i = 0; i < 4; ++i) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

// False for a form without a window and for a hidden or disabled one, as a user could not work in
// it either.
bool FormHarness::activate(Form &form) {
  QWidget *w = form.intl() ? form.intl()->window() : nullptr;
  if (!w)
    return false;
  QWidget *top = w->window();
  if (!top->isVisible() || !top->isEnabled())
    return false;
  // Activation is confirmed through events, so the request is repeated with the queue run in
  // between, at most 20 times.
  for (int i = 0; i < 20 && !top->isActiveWindow(); ++i) {
    top->activateWindow();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
  }
  // Handlers that ran in the loop may have closed the form, so intl() is asked once more.
  return top->isActiveWindow() && form.intl();
}

// Null when the form has no Formintl, no item has that id or the item has no widget.
QWidget *FormHarness::widget(Form &form, int32_t id) {
  FrmItemType *item = form.intl() ? form.intl()->item(id) : nullptr;
  return item ? item->window.data() : nullptr;
}

// The widget is tested again after activate(), whose events may have deleted it. A control that
// takes no focus by a click still gives true; the window is active then, and the focus stays where
// it was.
bool FormHarness::focus(Form &form, int32_t id) {
  QPointer<QWidget> w = widget(form, id);
  if (!w || !activate(form) || !w || !w->isVisible() || !w->isEnabled())
    return false;
  if (w->focusPolicy() & Qt::ClickFocus)
    w->setFocus(Qt::MouseFocusReason);
  settle();
  return true;
}

// False means that the control could not be reached. A press that closes the form on the way still
// counts as done.
bool FormHarness::press(Form &form, int32_t id) {
  QPointer<QWidget> w = widget(form, id);
  if (!w || !activate(form) || !w->isVisible() || !w->isEnabled())
    return false;
  // Taken before the first event, as the token that tells afterwards whether the form is still
  // there.
  std::weak_ptr<bool> alive = form.intl()->alive();
  // The press moves the focus first; a changed edit reports as it loses it.
  if (w->focusPolicy() & Qt::ClickFocus)
    w->setFocus(Qt::MouseFocusReason);
  // Moving the focus made another control report, and its handler took the form or the widget
  // away: nothing is left to press.
  if (alive.expired() || !w) {
    settle();
    return true;
  }
  // click() runs a button's own sequence of pressed, released and clicked signals. Other widgets
  // get a plain press and release at their centre.
  if (auto *button = dynamic_cast<QAbstractButton *>(w.data())) {
    button->click();
  } else {
    QPointF at(w->width() / 2.0, w->height() / 2.0);
    QPointF global = w->mapToGlobal(at);
    QMouseEvent down(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &down);
    if (w) {
      QMouseEvent up(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
      QApplication::sendEvent(w, &up);
    }
  }
  settle();
  return true;
}

namespace {
// The key press may delete the widget, for instance by closing its dialog, so the release is sent
// only if it is still there.
bool SendKey(QWidget *to, int key, Qt::KeyboardModifiers mods, const QString &text) {
  QPointer<QWidget> target = to;
  QKeyEvent press(QEvent::KeyPress, key, mods, text);
  QApplication::sendEvent(target, &press);
  if (target) {
    QKeyEvent release(QEvent::KeyRelease, key, mods, text);
    QApplication::sendEvent(target, &release);
  }
  return true;
}

// The focus widget counts only when it belongs to the form's top-level window; otherwise the key
// goes to the form's own window. Null when the form has no window any more.
QWidget *KeyTarget(Form &form) {
  QWidget *window = form.intl() ? form.intl()->window() : nullptr;
  QWidget *focus = QApplication::focusWidget();
  if (focus && window && (focus == window->window() || window->window()->isAncestorOf(focus)))
    return focus;
  return window;
}
} // namespace

// The target is looked up anew for each character, because a Tab moves the focus and a handler may
// close the form. If it closes before the last character, the answer is false.
bool FormHarness::type(Form &form, int32_t id, const std::string &text) {
  if (!focus(form, id))
    return false;
  const QString all = QString::fromUtf8(text.c_str());
  for (qsizetype i = 0; i < all.size(); ++i) {
    QWidget *to = KeyTarget(form);
    if (!to)
      return false;
    QChar c = all[i];
    int key;
    QString keyText(c);
    if (c == '\n') {
      key = Qt::Key_Return;
      keyText = "\r";
    } else if (c == '\t') {
      key = Qt::Key_Tab;
    } else if (c == '\b') {
      key = Qt::Key_Backspace;
    } else if (c.isHighSurrogate() && i + 1 < all.size()) {
      // A character beyond the basic plane takes two UTF-16 units. Both travel in one key event,
      // and the index steps over the second.
      key = Qt::Key_unknown;
      keyText = all.mid(i, 2);
      ++i;
    } else {
      // Qt's key codes for ASCII characters are their upper-case codes, so 'a' and 'A' both give
      // 0x41; the case survives in keyText alone.
      key = c.toUpper().unicode() < 0x7F ? static_cast<int>(c.toUpper().unicode()) : static_cast<int>(Qt::Key_unknown);
    }
    SendKey(to, key, Qt::NoModifier, keyText);
  }
  settle();
  return true;
}

// Unlike type() this moves no focus: the key goes to whatever holds it now. Ctrl with a letter
// carries its control character, so Ctrl+C sends code 0x43 - 0x41 + 1 = 3. Keys not named here are
// sent without text.
bool FormHarness::key(Form &form, int key, int modifiers) {
  if (!activate(form))
    return false;
  QWidget *to = KeyTarget(form);
  if (!to)
    return false;
  QString text;
  if (key == Qt::Key_Return || key == Qt::Key_Enter)
    text = "\r";
  else if (key == Qt::Key_Escape)
    text = QString(QChar(27));
  else if (key == Qt::Key_Tab)
    text = "\t";
  else if ((modifiers & Qt::ControlModifier) && !(modifiers & Qt::AltModifier) && key >= Qt::Key_A && key <= Qt::Key_Z)
    text = QString(QChar(key - Qt::Key_A + 1));
  SendKey(to, key, Qt::KeyboardModifiers(modifiers), text);
  settle();
  return true;
}

namespace {
/// The text a key stroke types, as far as the tests need it.
QString StrokeText(int key, Qt::KeyboardModifiers mods) {
  if (key == Qt::Key_Return || key == Qt::Key_Enter)
    return "\r";
  if (key == Qt::Key_Escape)
    return QString(QChar(27));
  if (key == Qt::Key_Tab)
    return "\t";
  if (key == Qt::Key_Backspace)
    return "\b";
  // Ctrl with a letter types its control character, as on Windows.
  if ((mods & Qt::ControlModifier) && !(mods & Qt::AltModifier) && key >= Qt::Key_A && key <= Qt::Key_Z)
    return QString(QChar(key - Qt::Key_A + 1));
  // The remaining keys type nothing while Ctrl or Alt is held. Ctrl and Alt together end here as
  // well, since the test above leaves Alt out.
  if (mods & (Qt::ControlModifier | Qt::AltModifier))
    return {};
  // Letter key codes are upper case. Without Shift, Key_B becomes 66 - 65 + 97 = 98, which is 'b'.
  if (key >= Qt::Key_A && key <= Qt::Key_Z)
    return QString(QChar((mods & Qt::ShiftModifier) ? key : key - Qt::Key_A + 'a'));
  if ((key >= Qt::Key_0 && key <= Qt::Key_9) || key == Qt::Key_Space)
    return QString(QChar(key));
  return {};
}
} // namespace

// Sends just one half of a key stroke, so a test can hold a key or repeat it. The matching release
// is up to the caller, through keyup().
bool FormHarness::stroke(Form &form, int type, int key, int modifiers, bool repeat) {
  if (!activate(form))
    return false;
  QWidget *to = KeyTarget(form);
  if (!to)
    return false;
  const auto mods = Qt::KeyboardModifiers(modifiers);
  QKeyEvent event(static_cast<QEvent::Type>(type), key, mods, StrokeText(key, mods), repeat);
  QApplication::sendEvent(to, &event);
  settle();
  return true;
}

bool FormHarness::keydown(Form &form, int key, int modifiers, bool repeat) {
  return stroke(form, QEvent::KeyPress, key, modifiers, repeat);
}

bool FormHarness::keyup(Form &form, int key, int modifiers) { return stroke(form, QEvent::KeyRelease, key, modifiers, false); }

// Only the event is sent; the pointer position set by earlier mouse events does not move.
bool FormHarness::mouseleave(Form &form, int32_t id) {
  QWidget *w = reachable(form, id);
  if (!w)
    return false;
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(w, &leave);
  settle();
  return true;
}

// Sends what Qt delivers for a double click, where the double-click event stands in place of the
// second press. Each later step is sent only while the form is alive, and the answer is true once
// the first press was delivered.
bool FormHarness::doubleclickat(Form &form, int32_t id, QPoint at, int button, int modifiers) {
  std::weak_ptr<bool> alive = form.intl() ? form.intl()->alive() : std::weak_ptr<bool>();
  if (!mouse(form, id, QEvent::MouseButtonPress, at, button, button, modifiers))
    return false;
  // Pairs of an event type and the buttons held after it; a release holds none.
  const int steps[][2] = {{QEvent::MouseButtonRelease, Qt::NoButton}, {QEvent::MouseButtonDblClick, button},
                          {QEvent::MouseButtonRelease, Qt::NoButton}};
  for (const auto &step : steps)
    if (!alive.expired())
      mouse(form, id, step[0], at, button, step[1], modifiers);
  settle();
  return true;
}

bool FormHarness::sweep(Form &form, int32_t id, QPoint from, QPoint to, int steps, int button, int modifiers) {
  QPointer<QWidget> w = reachable(form, id);
  if (!w || steps < 1 || !mouse(form, id, QEvent::MouseButtonPress, from, button, button, modifiers))
    return false;
  // The pointer's path in global coordinates; each event in the control's
  // coordinates of that moment.
  const QPoint start = w->mapToGlobal(from), end = w->mapToGlobal(to);
  QPoint global = start;
  for (int i = 1; i <= steps && w; ++i) {
    // Multiplying before dividing makes the last step land exactly on the end point. Over 10
    // pixels in 4 steps the offsets are 3, 5, 8 and 10.
    global = start + (end - start) * i / steps;
    mouse(form, id, QEvent::MouseMove, w->mapFromGlobal(global), Qt::NoButton, button, modifiers);
    settle();
  }
  if (w)
    mouse(form, id, QEvent::MouseButtonRelease, w->mapFromGlobal(global), button, Qt::NoButton, modifiers);
  settle();
  return true;
}

// Triggers the action without opening the menu, but refuses what a user could not choose: an
// unknown command, a disabled item or a separator.
bool FormHarness::menu(Form &form, int32_t command) {
  if (!activate(form))
    return false;
  QAction *action = form.intl()->menuaction(command);
  if (!action || !action->isEnabled() || action->isSeparator())
    return false;
  action->trigger();
  settle();
  return true;
}

// Sends a close event, so the form can react to it or refuse it as usual. A form embedded in
// another window has no close box and gives false.
bool FormHarness::closebox(Form &form) {
  QWidget *w = form.intl() ? form.intl()->window() : nullptr;
  if (!w || !w->isWindow() || !activate(form))
    return false;
  QCloseEvent close;
  QApplication::sendEvent(w, &close);
  settle();
  return true;
}

// Settles after each tick, so what one tick causes is finished before the next.
void FormHarness::tick(int count) {
  for (int i = 0; i < count; ++i) {
    theOpenDialogList.tick();
    settle();
  }
}

// The answers are used up in the order they were queued. Queue one before the step that opens its
// dialog, since the hook asks for it the moment the dialog opens.
void FormHarness::answer(int32_t resourceId, std::function<void(Form &)> action) {
  answers_.push_back({resourceId, std::move(action)});
}

void FormHarness::onmodal(Form &form) {
  Formintl *intl = form.intl();
  std::weak_ptr<bool> alive = intl->alive();
  // Also taken when the front answer names another dialog; that answer then stays in the queue.
  // Closing the dialog lets the test go on and report the failure instead of waiting in the modal
  // loop.
  if (answers_.empty() || answers_.front().resourceId != intl->resourceId) {
    failures_.push_back("modal dialog " + std::to_string(intl->resourceId) + " was not expected" +
                        (answers_.empty() ? std::string()
                                          : " (expected " + std::to_string(answers_.front().resourceId) + ")"));
    form.close();
    return;
  }
  // Removed from the queue before it runs, because the action may open a further dialog and come
  // back here for the next answer.
  Answer a = std::move(answers_.front());
  answers_.pop_front();
  if (a.action)
    a.action(form);
  // An answer has to end its dialog. alive must be tested first, since intl may not be used once
  // the form is gone.
  if (!alive.expired() && intl->running) {
    failures_.push_back("modal dialog " + std::to_string(intl->resourceId) + " was left open by its answer");
    form.close();
  }
}

// The shared precondition of the methods that act on one control: it exists, its window can be
// activated, and it is visible and enabled.
QWidget *FormHarness::reachable(Form &form, int32_t id) {
  QWidget *w = widget(form, id);
  if (!w || !activate(form) || !w->isVisible() || !w->isEnabled())
    return nullptr;
  return w;
}

// Handles combo boxes and list widgets. A row out of range or another kind of control gives false
// and sends nothing to the control.
bool FormHarness::choose(Form &form, int32_t id, int row, int modifiers) {
  QWidget *w = reachable(form, id);
  if (auto *combo = dynamic_cast<QComboBox *>(w)) {
    if (row < 0 || row >= combo->count())
      return false;
    // What a click on the entry in the dropped-down list does.
    combo->setFocus(Qt::MouseFocusReason);
    combo->setCurrentIndex(row);
    // Qt keeps activated for the user's own choice and does not emit it from setCurrentIndex, so
    // it is emitted here, even when the row was current already.
    emit combo->activated(row);
    settle();
    return true;
  }
  auto *list = dynamic_cast<QListWidget *>(w);
  if (!list || row < 0 || row >= list->count())
    return false;
  list->setFocus(Qt::MouseFocusReason);
  // The row has to be scrolled into view before its rectangle is read, or the click could fall
  // outside the visible part.
  list->scrollToItem(list->item(row));
  // Item views take their mouse events on the viewport, and visualItemRect answers in viewport
  // coordinates.
  QWidget *port = list->viewport();
  const QPointF at = list->visualItemRect(list->item(row)).center();
  const auto mods = Qt::KeyboardModifiers(modifiers);
  QPointer<QWidget> alive = port;
  QMouseEvent down(QEvent::MouseButtonPress, at, port->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, mods);
  QApplication::sendEvent(port, &down);
  if (alive) {
    QMouseEvent up(QEvent::MouseButtonRelease, at, port->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, mods);
    QApplication::sendEvent(port, &up);
  }
  settle();
  return true;
}

// choose() supplies the first click. Its handlers may have changed the form, so the list is looked
// up again before the double-click event.
bool FormHarness::doubleclick(Form &form, int32_t id, int row) {
  if (!choose(form, id, row))
    return false;
  auto *list = dynamic_cast<QListWidget *>(widget(form, id));
  if (!list)
    return false;
  QWidget *port = list->viewport();
  const QPointF at = list->visualItemRect(list->item(row)).center();
  QMouseEvent twice(QEvent::MouseButtonDblClick, at, port->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(port, &twice);
  settle();
  return true;
}

// Opens the list and closes it again with no entry chosen. The handlers run in between and may
// delete the box, hence the guarded pointer.
bool FormHarness::dropdown(Form &form, int32_t id) {
  auto *combo = dynamic_cast<QComboBox *>(reachable(form, id));
  if (!combo)
    return false;
  QPointer<QComboBox> alive = combo;
  combo->showPopup();
  settle();
  if (alive)
    combo->hidePopup();
  settle();
  return true;
}

// action is a QAbstractSlider::SliderAction value, such as a single step or a page step. The
// slider works out the new position itself and keeps it within its range.
bool FormHarness::scroll(Form &form, int32_t id, int action) {
  auto *slider = dynamic_cast<QAbstractSlider *>(reachable(form, id));
  if (!slider)
    return false;
  slider->triggerAction(QAbstractSlider::SliderAction(action));
  settle();
  return true;
}

// Goes through the three phases of dragging the thumb: down, move, release. Handlers run in each
// of them and may delete the slider, so it is checked before the next.
bool FormHarness::slide(Form &form, int32_t id, int position) {
  auto *slider = dynamic_cast<QAbstractSlider *>(reachable(form, id));
  if (!slider)
    return false;
  QPointer<QAbstractSlider> alive = slider;
  slider->setSliderDown(true);
  if (alive)
    slider->setSliderPosition(position);
  if (alive)
    slider->setSliderDown(false);
  settle();
  return true;
}

// The date and time are put into the edit's own time specification, so they are set as written and
// not converted. A calendar takes the date alone.
bool FormHarness::pickdate(Form &form, int32_t id, const QDateTime &when) {
  QWidget *w = reachable(form, id);
  if (auto *edit = dynamic_cast<QDateTimeEdit *>(w)) {
    edit->setDateTime(QDateTime(when.date(), when.time(), edit->timeSpec()));
  } else if (auto *cal = dynamic_cast<QCalendarWidget *>(w)) {
    cal->setSelectedDate(when.date());
  } else {
    return false;
  }
  settle();
  return true;
}

// The common path of the mouse methods: it sends a single event and does not settle, so callers
// decide when pending events run. Id 0 means the form's client area, and the point is in the
// control's coordinates.
bool FormHarness::mouse(Form &form, int32_t id, int type, QPoint at, int button, int buttons, int modifiers) {
  Formintl *intl = form.intl();
  QWidget *control = !intl ? nullptr : id == 0 ? intl->client() : widget(form, id);
  if (!control || !activate(form) || !control->isVisible() || !control->isEnabled())
    return false;
  // A control may have a child at that point, such as a list's viewport. That child gets the
  // event, in its own coordinates, as it would from the window system.
  QWidget *under = control->childAt(at);
  QWidget *target = under ? under : control;
  const QPointF local = target->mapFrom(control, at);
  // Qt moves the focus by itself only for presses that come from the window system, not for those
  // sent with sendEvent, so it is done here.
  if (type == QEvent::MouseButtonPress && (control->focusPolicy() & Qt::ClickFocus) && !control->hasFocus())
    control->setFocus(Qt::MouseFocusReason);
  // The pointer is where the event happens (popup menus open there).
  SetPointerPosition(target->mapToGlobal(local).toPoint());
  QMouseEvent event(static_cast<QEvent::Type>(type), local, target->mapToGlobal(local), Qt::MouseButton(button),
                    Qt::MouseButtons(buttons), Qt::KeyboardModifiers(modifiers));
  QApplication::sendEvent(target, &event);
  return true;
}

// Hands the click to the native window instead of a widget, so Qt's own routing applies: it finds
// the widget, moves the focus and holds back windows blocked by a modal dialog. Nothing is
// activated beforehand.
bool FormHarness::systemmouse(QWidget *control, QPoint at, int button, bool twice) {
  if (!control || !control->isVisible())
    return false;
  QWidget *top = control->window();
  // A top-level widget that was never shown may have no native window yet.
  QWindow *handle = top->windowHandle();
  if (!handle)
    return false;
  // The top-level widget's coordinates are its window's.
  const QPoint in = control->mapTo(top, at);
  SetPointerPosition(top->mapToGlobal(in));
  if (twice)
    QTest::mouseDClick(handle, Qt::MouseButton(button), Qt::NoModifier, in);
  else
    QTest::mouseClick(handle, Qt::MouseButton(button), Qt::NoModifier, in);
  settle();
  return true;
}

// A closed form passes null on, which systemmouse() answers with false.
bool FormHarness::systemclick(Form &form, int32_t id, QPoint at, int button) {
  Formintl *intl = form.intl();
  return systemmouse(!intl ? nullptr : id == 0 ? intl->client() : widget(form, id), at, button, false);
}

bool FormHarness::systemdoubleclick(Form &form, int32_t id, QPoint at, int button) {
  Formintl *intl = form.intl();
  return systemmouse(!intl ? nullptr : id == 0 ? intl->client() : widget(form, id), at, button, true);
}

bool FormHarness::systemclick(QWidget &widget, QPoint at, int button) { return systemmouse(&widget, at, button, false); }

// The key goes in at the native window, and Qt passes it on to the focus widget. Unlike key(),
// this does not activate the form first.
bool FormHarness::systemkey(Form &form, int key, int modifiers) {
  QWidget *w = form.intl() ? form.intl()->window() : nullptr;
  QWindow *handle = w ? w->window()->windowHandle() : nullptr;
  if (!handle)
    return false;
  QTest::keyClick(handle, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
  settle();
  return true;
}

bool FormHarness::systemtype(Form &form, const std::string &text) {
  QWidget *w = form.intl() ? form.intl()->window() : nullptr;
  QWindow *handle = w ? w->window()->windowHandle() : nullptr;
  if (!handle)
    return false;
  // Each char becomes one key stroke, so this is for ASCII text; type() decodes UTF-8.
  for (char c : text) {
    if (c == '\n')
      QTest::keyClick(handle, Qt::Key_Return);
    else if (c == '\t')
      QTest::keyClick(handle, Qt::Key_Tab);
    else if (c == '\b')
      QTest::keyClick(handle, Qt::Key_Backspace);
    else
      QTest::keyClick(handle, c);
  }
  settle();
  return true;
}

// Replaces an edit's text as a user does: click into it, select everything with Ctrl+A, delete it,
// type, then click the next control so that the edit loses the focus. The first step that fails
// ends the sequence with false.
bool FormHarness::systemretype(Form &form, int32_t id, const std::string &text, int32_t next) {
  QWidget *edit = widget(form, id);
  QWidget *to = widget(form, next);
  if (!edit || !to)
    return false;
  // The window manager hands a window clicked into the activation.
  QWidget *top = edit->window();
  top->activateWindow();
  // The click must really have given the edit the focus, or the keys would change another control.
  if (!QTest::qWaitForWindowActive(top) || !systemclick(form, id, edit->rect().center()) ||
      QApplication::focusWidget() != edit)
    return false;
  const bool typed = systemkey(form, Qt::Key_A, Qt::ControlModifier) && systemtype(form, "\b" + text) &&
                     systemclick(form, next, to->rect().center());
  settle();
  return typed;
}

// True once the press was delivered, even if it closed the form; the release is left out then.
bool FormHarness::click(Form &form, int32_t id, QPoint at, int button, int modifiers) {
  std::weak_ptr<bool> alive = form.intl() ? form.intl()->alive() : std::weak_ptr<bool>();
  if (!mouse(form, id, QEvent::MouseButtonPress, at, button, button, modifiers))
    return false;
  if (!alive.expired())
    mouse(form, id, QEvent::MouseButtonRelease, at, button, Qt::NoButton, modifiers);
  settle();
  return true;
}

// Clicks into a window that is not active, so the press arrives before the activation. mouse()
// cannot do this because it activates the form first. True only if the form's window is active at
// the end.
bool FormHarness::clickinactive(Form &form, int32_t id, QPoint at, int button) {
  QPointer<QWidget> control = form.intl() ? widget(form, id) : nullptr;
  if (!control || !control->isVisible() || !control->isEnabled())
    return false;
  QPointer<QWidget> top = control->window();
  // Another window holds the focus while the click arrives.
  std::unique_ptr<QWidget> other;
  // When the form's window is active already, a small helper window takes the activation away;
  // otherwise this would be an ordinary click.
  if (top->isActiveWindow()) {
    other = std::make_unique<QWidget>();
    other->resize(40, 40);
    other->show();
    for (int i = 0; i < 20 && !other->isActiveWindow(); ++i) {
      other->activateWindow();
      QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    if (!other->isActiveWindow() || !control)
      return false;
  }
  QWidget *under = control->childAt(at);
  QPointer<QWidget> target = under ? under : control.data();
  const QPointF local = target->mapFrom(control, at);
  SetPointerPosition(target->mapToGlobal(local).toPoint());
  QMouseEvent press(QEvent::MouseButtonPress, local, target->mapToGlobal(local), Qt::MouseButton(button),
                    Qt::MouseButtons(button), Qt::NoModifier);
  QApplication::sendEvent(target, &press);
  if (target) {
    QMouseEvent release(QEvent::MouseButtonRelease, local, target->mapToGlobal(local), Qt::MouseButton(button),
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(target, &release);
  }
  // The desktop activates the window the click went to.
  other.reset();
  // top is null when the click destroyed the window; the loop is skipped then and the answer is
  // false.
  for (int i = 0; top && i < 20 && !top->isActiveWindow(); ++i) {
    top->activateWindow();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
  }
  settle();
  return top && top->isActiveWindow();
}

bool FormHarness::mousemove(Form &form, int32_t id, QPoint at, int buttons) {
  if (!mouse(form, id, QEvent::MouseMove, at, Qt::NoButton, buttons, 0))
    return false;
  settle();
  return true;
}

// Each waypoint is a control id, 0 for the client area, and a point in that control's coordinates.
// The button is released at the last one. Only a failed first press or an empty list gives false;
// if the form closes midway, the remaining events are dropped.
bool FormHarness::drag(Form &form, int32_t id, QPoint from, const std::vector<std::pair<int32_t, QPoint>> &waypoints) {
  if (waypoints.empty() || !mouse(form, id, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton, 0))
    return false;
  std::weak_ptr<bool> alive = form.intl()->alive();
  // Far enough from the press point that a drag begins.
  const int step = QApplication::startDragDistance() + 2;
  mouse(form, id, QEvent::MouseMove, from + QPoint(step, step), Qt::NoButton, Qt::LeftButton, 0);
  settle();
  // Looks up the form and the control for each event, because the one before may have closed the
  // form or started the drag.
  auto send = [&](int type, const std::pair<int32_t, QPoint> &at) {
    if (alive.expired())
      return;
    Formintl *intl = form.intl();
    QWidget *control = at.first == 0 ? intl->client() : widget(form, at.first);
    if (!control)
      return;
    // A release names the left button as the one that changed and none as held; a move names none
    // as changed and the left one as held.
    const int button = type == QEvent::MouseButtonRelease ? Qt::LeftButton : Qt::NoButton;
    const int buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    if (intl->dragging()) {
      // Captured: the client area gets the pointer wherever it is.
      QWidget *client = intl->client();
      const QPointF p = control->mapTo(client, at.second);
      QMouseEvent event(static_cast<QEvent::Type>(type), p, client->mapToGlobal(p), Qt::MouseButton(button),
                        Qt::MouseButtons(buttons), Qt::NoModifier);
      QApplication::sendEvent(client, &event);
    } else {
      // Not captured: the pressed control keeps the pointer.
      QWidget *pressed = id == 0 ? intl->client() : widget(form, id);
      // mouse() wants coordinates of the pressed control, so the waypoint is converted through
      // global ones and may lie outside that control.
      if (pressed)
        mouse(form, id, type, pressed->mapFromGlobal(control->mapToGlobal(at.second)), button, buttons, 0);
    }
    settle();
  };
  for (const auto &point : waypoints)
    send(QEvent::MouseMove, point);
  send(QEvent::MouseButtonRelease, waypoints.back());
  return true;
}

bool FormHarness::resizeby(Form &form, int dx, int dy) {
  QWidget *w = form.intl() ? form.intl()->window() : nullptr;
  if (!w || !w->isWindow() || !activate(form))
    return false;
  w->resize(w->size() + QSize(dx, dy));
  settle();
  return true;
}

// This queue serves Qt's own dialogs and is separate from the one of answer(). It goes by order
// alone, as no id is compared.
void FormHarness::answerdialog(std::function<void(QDialog &)> action) { dialogAnswers_.push_back(std::move(action)); }

// The two strings are written when the box appears, not during this call, so they must live until
// then. Either may be null.
void FormHarness::answermessage(std::string *caption, std::string *text) {
  answerdialog([this, caption, text](QDialog &dialog) {
    auto *box = dynamic_cast<QMessageBox *>(&dialog);
    if (!box) {
      failures_.push_back("a message box was expected, not " + ToText(dialog.windowTitle()));
      dialog.reject();
      return;
    }
    if (caption)
      *caption = ToText(box->windowTitle());
    if (text)
      *text = ToText(box->text());
    box->accept();
  });
}

// Command 0 leaves the menu with Escape.
void FormHarness::answerpopup(int32_t command) { popupAnswers_.push_back(command); }

// Records the items and the geometry before it answers, so a test can inspect the menu even when
// the answer does not fit it.
void FormHarness::onpopup(QMenu &menu) {
  ShownPopup shown;
  for (QAction *a : menu.actions()) {
    if (a->isSeparator())
      shown.items.push_back(PopupSeparator());
    else
      shown.items.push_back({a->data().toInt(), ToText(a->text()), a->isEnabled()});
  }
  shown.geometry = menu.isVisible() ? menu.geometry() : QRect();
  popups_.push_back(shown);
  if (!menu.isVisible())
    return; // an empty menu is not shown: there is nothing to choose
  QPointer<QMenu> alive = &menu;
  int32_t command = 0;
  if (popupAnswers_.empty()) {
    failures_.push_back("popup menu was not expected");
  } else {
    command = popupAnswers_.front();
    popupAnswers_.pop_front();
  }
  QAction *chosen = nullptr;
  for (QAction *a : menu.actions())
    if (command != 0 && !a->isSeparator() && a->data().toInt() == command)
      chosen = a;
  // Covers a command the menu lacks as well as a disabled item. Either way the menu is then left
  // with Escape.
  if (command != 0 && (!chosen || !chosen->isEnabled())) {
    failures_.push_back("popup menu does not offer command " + std::to_string(command));
    chosen = nullptr;
  }
  // What a user does: move to the item and press Enter, or Escape.
  if (chosen)
    menu.setActiveAction(chosen);
  QKeyEvent press(QEvent::KeyPress, chosen ? Qt::Key_Return : Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(&menu, &press);
  // An open menu must not stay behind when the key did not close it.
  if (alive && alive->isVisible())
    alive->close();
}

// Follows the same rules as onmodal(): a dialog without a queued answer is a failure, the answer
// leaves the queue before it runs so that it may lead to another dialog, and a dialog still open
// afterwards is a failure and gets rejected.
void FormHarness::ondialog(QDialog &dialog) {
  QPointer<QDialog> alive = &dialog;
  if (dialogAnswers_.empty()) {
    failures_.push_back("dialog \"" + ToText(dialog.windowTitle()) + "\" was not expected");
    dialog.reject();
    return;
  }
  auto action = std::move(dialogAnswers_.front());
  dialogAnswers_.pop_front();
  if (action)
    action(dialog);
  if (alive && dialog.isVisible()) {
    failures_.push_back("dialog \"" + ToText(dialog.windowTitle()) + "\" was left open by its answer");
    dialog.reject();
  }
}

// Works on the widgets of Qt's own file dialog, whose name field is the child called
// "fileNameEdit". Without that field the answer is false.
bool FormHarness::choosefiles(QDialog &dialog, const std::vector<std::string> &names) {
  auto *files = dynamic_cast<QFileDialog *>(&dialog);
  auto *edit = files ? files->findChild<QLineEdit *>("fileNameEdit") : nullptr;
  if (!edit)
    return false;
  // With no name or several the path is empty, which leads to the typing branch.
  const QFileInfo one(names.size() == 1 ? QString::fromStdString(names.front()) : QString());
  if (one.isAbsolute() && one.isFile()) {
    // A file that is there is picked as a user clicks it in the list: a name
    // only typed into the edit is overridden once the chooser has read its
    // folder and selects the file it was opened on.
    files->selectFile(one.filePath());
  } else {
    // Qt's file dialog tells several names apart by their quotes, so a.txt and b.txt are typed as
    // "a.txt" "b.txt". A single name is typed bare.
    QStringList quoted;
    for (const std::string &n : names)
      quoted << (names.size() > 1 ? "\"" + QString::fromStdString(n) + "\"" : QString::fromStdString(n));
    edit->setText(quoted.join(' '));
  }
  dialog.accept(); // what the confirming button does
  // The dialog stays open when it does not take the names, and that gives false.
  return !dialog.isVisible();
}

// Confirms the folder the dialog stands on, without changing the selection.
bool FormHarness::choosefolder(QDialog &dialog) {
  auto *files = dynamic_cast<QFileDialog *>(&dialog);
  if (!files)
    return false;
  dialog.accept();
  return !dialog.isVisible();
}

namespace {

/// Width and height of the text's lines ('\n' breaks them), unwrapped.
QSize LinesSize(const QFontMetrics &m, const QString &text) {
  // The widest line gives the width. An empty text still counts as one line, because split()
  // answers one empty string for it.
  int width = 0;
  const QStringList lines = text.split('\n');
  for (const QString &line : lines)
    width = std::max(width, m.horizontalAdvance(line));
  return QSize(width, static_cast<int>(lines.size()) * m.height());
}

/// A button's text as drawn: "&&" shows one ampersand, a single one marks the mnemonic.
QString WithoutMnemonic(const QString &in) {
  // "&Save && Exit" becomes "Save & Exit"; a lone ampersand at the end is dropped.
  QString out;
  for (qsizetype i = 0; i < in.size(); ++i) {
    if (in[i] == '&') {
      if (i + 1 < in.size() && in[i + 1] == '&')
        out += in[++i];
      continue;
    }
    out += in[i];
  }
  return out;
}

} // namespace

// Answers one line for each text that needs more room than its control has; an empty list means
// that nothing measured here is cut off. The sizes come from font metrics and the style, so the
// form need not be on screen.
std::vector<std::string> FormHarness::clipped(Form &form) {
  std::vector<std::string> out;
  Formintl *intl = form.intl();
  if (!intl || !intl->client())
    return out;
  // An exact fit is fine; too little room in either direction is enough for a line.
  auto note = [&](QWidget *w, const char *kind, const QString &text, QSize need, QSize has) {
    if (need.width() <= has.width() && need.height() <= has.height())
      return;
    FrmItemType *item = intl->wrapperof(w);
    // snprintf cuts the line at 599 bytes, so a long text shortens the report and does not overrun
    // the buffer.
    char line[600];
    std::snprintf(line, sizeof line, "%s \"%s\" (id %d) needs %d x %d px, has %d x %d", kind,
                  text.toUtf8().constData(), item ? item->id : 0, need.width(), need.height(), has.width(),
                  has.height());
    out.push_back(line);
  };
  for (QWidget *w : intl->client()->findChildren<QWidget *>()) {
    // Only the controls themselves; those of dialogs inside this one are
    // theirs to answer for.
    FrmItemType *item = intl->wrapperof(w);
    if (!item || item->window != w)
      continue;
    // A picture button shows its picture; its text only names it.
    if (qobject_cast<QAbstractButton *>(w) && (item->style() & (winstyle::BS_BITMAP | winstyle::BS_ICON)))
      continue;
    const QFontMetrics m(w->font());
    QStyle *style = w->style();
    if (auto *label = qobject_cast<QLabel *>(w)) {
      const QString text = label->text();
      // Only labels set to plain text are measured: font metrics would count the tags of rich text
      // as letters.
      if (text.trimmed().isEmpty() || label->textFormat() != Qt::PlainText)
        continue;
      const QRect box = label->contentsRect();
      // Wrapped as the label wraps it: a word wider than the box sticks out.
      const QSize need = label->wordWrap()
                             ? m.boundingRect(QRect(0, 0, box.width(), 1 << 20), Qt::TextWordWrap, text).size()
                             : LinesSize(m, text);
      note(w, "text", text, need, box.size());
    } else if (auto *check = qobject_cast<QCheckBox *>(w)) {
      // The indicator and the gap after it take up width beside the text, so they are added to
      // what the text needs.
      const QString text = WithoutMnemonic(check->text());
      if (!text.trimmed().isEmpty())
        note(w, "check box", text,
             LinesSize(m, text) + QSize(style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, w) +
                                            style->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, w),
                                        0),
             w->size());
    } else if (auto *radio = qobject_cast<QRadioButton *>(w)) {
      const QString text = WithoutMnemonic(radio->text());
      if (!text.trimmed().isEmpty())
        note(w, "radio button", text,
             LinesSize(m, text) + QSize(style->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, nullptr, w) +
                                            style->pixelMetric(QStyle::PM_RadioButtonLabelSpacing, nullptr, w),
                                        0),
             w->size());
    } else if (auto *button = qobject_cast<QPushButton *>(w)) {
      const QString text = WithoutMnemonic(button->text());
      // Inside the button's raised edges.
      if (!text.trimmed().isEmpty())
        note(w, "button", text, LinesSize(m, text) + QSize(6, 2), w->size());
    } else if (auto *group = qobject_cast<QGroupBox *>(w)) {
      const QString text = WithoutMnemonic(group->title());
      // The title stands in from the frame's corner, and the frame goes on after it.
      if (!text.trimmed().isEmpty())
        note(w, "group title", text, QSize(m.horizontalAdvance(text) + 2 * m.averageCharWidth(), m.height()),
             w->size());
    } else if (auto *combo = qobject_cast<QComboBox *>(w)) {
      // The style uses these options to work out the text field without the arrow button. Each
      // entry has to fit into it, not just the current one.
      QStyleOptionComboBox option;
      option.initFrom(combo);
      option.editable = combo->isEditable();
      option.frame = combo->hasFrame();
      const QRect field = style->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
      for (int i = 0; i < combo->count(); ++i)
        note(w, "combo entry", combo->itemText(i), QSize(m.horizontalAdvance(combo->itemText(i)), m.height()),
             field.size());
    }
  }
  return out;
}

// Looks at each pair of controls once, in the client area's coordinates, and reports overlaps and
// crossed group frames, then push buttons slightly out of line and edits too narrow for their
// text. An empty list means that none of these was found.
std::vector<std::string> FormHarness::crowded(Form &form) {
  std::vector<std::string> out;
  Formintl *intl = form.intl();
  QWidget *client = intl ? intl->client() : nullptr;
  if (!client)
    return out;
  struct Shown {
    QWidget *w;
    int32_t id;
    QRect rect; // in the client's coordinates
    bool group;
  };
  std::vector<Shown> shown;
  for (QWidget *w : client->findChildren<QWidget *>()) {
    FrmItemType *item = intl->wrapperof(w);
    // isVisibleTo judges as if the client area were shown, so this works on a form that is not on
    // screen. Controls without an area cannot collide.
    if (!item || item->window != w || !w->isVisibleTo(client) || w->width() <= 0 || w->height() <= 0)
      continue;
    shown.push_back({w, item->id, QRect(w->mapTo(client, QPoint(0, 0)), w->size()),
                     qobject_cast<QGroupBox *>(w) != nullptr});
  }
  auto name = [](const Shown &c) {
    QString text = WidgetText(c.w);
    text.replace('\n', ' ');
    return std::string(c.w->metaObject()->className()) + " \"" + text.toStdString() + "\" (id " +
           std::to_string(c.id) + ")";
  };
  for (size_t i = 0; i < shown.size(); ++i) {
    const Shown &a = shown[i];
    for (size_t j = i + 1; j < shown.size(); ++j) {
      const Shown &b = shown[j];
      if (!a.rect.intersects(b.rect))
        continue;
      if (a.group || b.group) {
        // A group box's frame runs inside its rectangle, its top line
        // through the middle of its title; what stands in the group keeps a
        // character's width from its side lines and a few pixels from the
        // others.
        const Shown &g = a.group && (!b.group || a.rect.contains(b.rect)) ? a : b;
        // g is the group box and c what stands in it. When both are group boxes, a counts as the
        // outer one only if it contains b; otherwise b is taken.
        const Shown &c = &g == &a ? b : a;
        const QFontMetrics m(g.w->font());
        const int side = m.averageCharWidth();
        // With an average character width of 6 and a font height of 16, the sides lose 6 pixels
        // each, the top 16 / 2 + 2 = 10 and the bottom 3.
        const QRect inner = g.rect.adjusted(side, m.height() / 2 + 2, -side, -3);
        if (!inner.contains(c.rect))
          out.push_back(name(c) + " crosses the frame of " + name(g));
        // A control inside a group always intersects it, so the pair must not reach the overlap
        // report below.
        continue;
      }
      out.push_back(name(a) + " overlaps " + name(b));
    }
    // Push buttons side by side stand on one line.
    if (qobject_cast<QPushButton *>(a.w))
      for (size_t j = i + 1; j < shown.size(); ++j) {
        const Shown &b = shown[j];
        if (!qobject_cast<QPushButton *>(b.w))
          continue;
        const int dTop = std::abs(a.rect.top() - b.rect.top());
        const int dBottom = std::abs(a.rect.bottom() - b.rect.bottom());
        // The horizontal distance between the two, negative when they share columns: a right edge
        // at 80 and a left edge at 90 give 10.
        const int gap = std::max(a.rect.left(), b.rect.left()) - std::min(a.rect.right(), b.rect.right());
        // Only small shifts between near buttons count. Equal buttons with tops at 100 and 102 are
        // reported, while tops at 100 and 130 are taken as separate rows.
        if ((dTop != 0 || dBottom != 0) && dTop <= 4 && dBottom <= 4 && gap <= 3 * a.w->fontMetrics().averageCharWidth())
          out.push_back(name(a) + " is out of line with " + name(b));
      }
    // An edit's text scrolls when it is wider than the field.
    if (auto *edit = qobject_cast<QLineEdit *>(a.w)) {
      QStyleOptionFrame option;
      option.initFrom(edit);
      option.lineWidth = edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit) : 0;
      const QRect field = edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit);
      const int room = field.width() - edit->textMargins().left() - edit->textMargins().right() - 4;
      // displayText() is what the field shows, so a password field is measured by its mask
      // characters.
      const int need = edit->fontMetrics().horizontalAdvance(edit->displayText());
      if (need > room)
        out.push_back(name(a) + " needs " + std::to_string(need) + " px for its text, has " + std::to_string(room));
    }
  }
  return out;
}

// A missing control gives an empty text too, so an empty answer does not prove that the control
// exists.
std::string FormHarness::text(Form &form, int32_t id) {
  QWidget *w = widget(form, id);
  return w ? ToText(WidgetText(w)) : std::string();
}

bool FormHarness::enabled(Form &form, int32_t id) {
  QWidget *w = widget(form, id);
  return w && w->isEnabled();
}

// Judged relative to the window, so a control counts as visible while its window is not shown,
// unless it or a parent within that window is hidden.
bool FormHarness::visible(Form &form, int32_t id) {
  QWidget *w = widget(form, id);
  return w && w->isVisibleTo(w->window());
}

// False as well for a missing control or one that is not a button.
bool FormHarness::checked(Form &form, int32_t id) {
  auto *button = qobject_cast<QAbstractButton *>(widget(form, id));
  return button && button->isChecked();
}

// Reads combo boxes alone; another control or an unknown id gives an empty list.
std::vector<std::string> FormHarness::entries(Form &form, int32_t id) {
  std::vector<std::string> entries;
  if (auto *combo = qobject_cast<QComboBox *>(widget(form, id)))
    for (int i = 0; i < combo->count(); ++i)
      entries.push_back(combo->itemText(i).toStdString());
  return entries;
}

// In the coordinates of the control's parent; a null rectangle when there is no such control.
QRect FormHarness::geometry(Form &form, int32_t id) {
  QWidget *w = widget(form, id);
  return w ? w->geometry() : QRect();
}

// grab() paints the window into a pixmap, so the form need not be shown on a screen.
bool FormHarness::render(Form &form, const std::string &pngPath) {
  QWidget *w = form.intl() ? form.intl()->window() : nullptr;
  if (!w)
    return false;
  w->ensurePolished();
  QPixmap client = w->grab();
  // A caption bar above the client area, so a reviewer sees the title too.
  const int bar = 22;
  QImage image(client.width(), client.height() + bar, QImage::Format_RGB32);
  image.fill(QColor(0, 84, 153));
  QPainter painter(&image);
  painter.setPen(Qt::white);
  QFont font = w->font();
  font.setBold(true);
  painter.setFont(font);
  painter.drawText(QRect(6, 0, image.width() - 12, bar), Qt::AlignVCenter | Qt::AlignLeft, w->windowTitle());
  painter.drawPixmap(0, bar, client);
  painter.end();
  // The picture's folder is made here: which test of a shard runs first
  // must not decide whether a review picture can be written.
  std::error_code ec;
  // A bare file name has an empty parent path, and then no folder is made. ec is not looked at: if
  // the folder is missing, save() fails and the answer is false.
  const std::filesystem::path folder = std::filesystem::path(pngPath).parent_path();
  if (!folder.empty())
    std::filesystem::create_directories(folder, ec);
  return image.save(QString::fromStdString(pngPath), "PNG");
}

// Draws each dialog of the script into its own picture: main.rc with dialog 100 gives
// main_100.png. A script that cannot be read or parsed, or a folder that cannot be made, ends the
// call at once. A picture that cannot be written does not stop the others, and error then names
// the last one that failed.
bool RenderResourceScript(const std::string &scriptPath, const std::string &folder, std::string &error) {
  EnsureFormsApplication();
  std::vector<uint8_t> bytes;
  if (!ReadFileBytes(scriptPath, bytes)) {
    error = scriptPath + ": cannot read the script";
    return false;
  }
  ResourceScript script;
  if (!script.Parse(reinterpret_cast<const char *>(bytes.data()), bytes.size(), scriptPath, ReadFileBytes)) {
    error = script.ErrorText();
    return false;
  }
  if (!QDir().mkpath(QString::fromStdString(folder))) {
    error = folder + ": cannot make the folder";
    return false;
  }
  const std::string base = QFileInfo(QString::fromStdString(scriptPath)).completeBaseName().toStdString();
  // No harness is constructed here, so the tick mode is saved and put back by hand.
  bool manual = theOpenDialogList.manualticks();
  theOpenDialogList.setmanualticks(true);
  bool ok = true;
  for (const DialogResource &dialog : script.dialogs) {
    auto form = std::make_unique<Form>(dialog, nullptr, nullptr);
    std::string path = folder + "/" + base + "_" + std::to_string(dialog.id) + ".png";
    if (!FormHarness::render(*form, path)) {
      error = path + ": cannot write the picture";
      ok = false;
    }
    // Each form is closed and destroyed before the next one is made, so the dialogs do not pile
    // up.
    form->close();
    form.reset();
  }
  theOpenDialogList.setmanualticks(manual);
  // Frees the widgets given to deleteLater, as no event loop may follow that would do it.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  return ok;
}
