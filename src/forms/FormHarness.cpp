/*
 * Drives forms the way a user would, by focus, mouse, key, menu and close events, and lets the
 * resulting events run before it returns. Modal dialogs are answered from a queue: the constructor
 * gives theOpenDialogList a hook, and onmodal takes the front answer for the dialog that opens or
 * records a failure. An answer must therefore be queued before the action that opens its dialog,
 * because that action blocks until the dialog closes. RenderResourceScript uses the same
 * application setup to draw the dialogs of a script as pictures.
 */
#include "forms/FormHarness.h"

#include "forms/Form.h"
#include "forms/Formintl.h"
#include "forms/OpenDialogList.h"
#include "platform/ResourceScript.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>

#include <cstdio>
#include <cstdlib>
#include <memory>

// Fontconfig keeps its caches until the process ends; that is not ours to free.
extern "C" const char *__lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
// LeakSanitizer finds both functions by name; this one keeps it from listing the suppressions it
// matched.
extern "C" const char *__lsan_default_options() { return "print_suppressions=0"; }

namespace {
// The handler in place before QuietHandler, which passes on to it what it does not drop.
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

// Does nothing when an application exists already, so a host program keeps its own platform and
// message handler.
void EnsureFormsApplication() {
  if (QCoreApplication::instance())
    return;
  gPreviousHandler = qInstallMessageHandler(QuietHandler);
  // Must come before the QApplication is built, which picks its platform then. A platform chosen
  // in the environment is kept.
  if (!std::getenv("QT_QPA_PLATFORM"))
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // QApplication holds on to argc and argv for its whole life, so they are static and not locals.
  static int argc = 1;
  static char name[] = "forms";
  static char *argv[] = {name, nullptr};
  static QApplication *app = new QApplication(argc, argv); // kept for the life of the program
  // Closing the last window would otherwise quit the application in the middle of a run.
  QApplication::setQuitOnLastWindowClosed(false);
  (void)app;
}

FormHarness::FormHarness() {
  EnsureFormsApplication();
  // The old hook and tick mode are kept for the destructor, so one harness can be used inside
  // another.
  previousHook_ = theOpenDialogList.modalhook();
  previousManual_ = theOpenDialogList.manualticks();
  theOpenDialogList.setmanualticks(true);
  // The hook captures this harness by address, so it must be taken back before the harness goes.
  theOpenDialogList.setmodalhook([this](Formintl *dialog) { onmodal(*dialog->form); });
}

FormHarness::~FormHarness() {
  // Put back before settling, so that a dialog opened by a late event does not reach this harness
  // while it is being destroyed.
  theOpenDialogList.setmodalhook(previousHook_);
  theOpenDialogList.setmanualticks(previousManual_);
  settle();
}

void FormHarness::settle() {
  // A fixed number of rounds, since handling an event can post another and waiting for an empty
  // queue might not end. Deferred deletions are requested by type because processEvents may leave
  // them waiting.
  for (int i = 0; i < 4; ++i) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

bool FormHarness::activate(Form &form) {
  QWidget *w = form.intl() ? form.intl()->window() : nullptr;
  if (!w)
    return false;
  // A child form's window sits inside another window, and only the top-level one can be active.
  QWidget *top = w->window();
  // A window disabled by a modal dialog is refused, as it would be for a user.
  if (!top->isVisible() || !top->isEnabled())
    return false;
  // Activation can take several rounds of events, so it is tried repeatedly, but with a limit.
  for (int i = 0; i < 20 && !top->isActiveWindow(); ++i) {
    top->activateWindow();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
  }
  return top->isActiveWindow() && form.intl();
}

QWidget *FormHarness::widget(Form &form, int32_t id) {
  FrmItemType *item = form.intl() ? form.intl()->item(id) : nullptr;
  return item ? item->window.data() : nullptr;
}

bool FormHarness::focus(Form &form, int32_t id) {
  QPointer<QWidget> w = widget(form, id);
  // The widget is checked again after activate, which runs events that may destroy it.
  if (!w || !activate(form) || !w || !w->isVisible() || !w->isEnabled())
    return false;
  // A widget that takes no focus from a click is left alone, and the answer is still true.
  if (w->focusPolicy() & Qt::ClickFocus)
    w->setFocus(Qt::MouseFocusReason);
  settle();
  return true;
}

bool FormHarness::press(Form &form, int32_t id) {
  QPointer<QWidget> w = widget(form, id);
  if (!w || !activate(form) || !w->isVisible() || !w->isEnabled())
    return false;
  std::weak_ptr<bool> alive = form.intl()->alive();
  // The press moves the focus first; a changed edit reports as it loses it.
  if (w->focusPolicy() & Qt::ClickFocus)
    w->setFocus(Qt::MouseFocusReason);
  // Losing the focus can run application code that closes the form or destroys the widget. The
  // press then counts as made, and neither may be touched again.
  if (alive.expired() || !w) {
    settle();
    return true;
  }
  if (auto *button = dynamic_cast<QAbstractButton *>(w.data())) {
    button->click();
  } else {
    // Other widgets are pressed in the middle: one of 80 by 20 at (40, 10).
    QPointF at(w->width() / 2.0, w->height() / 2.0);
    QPointF global = w->mapToGlobal(at);
    QMouseEvent down(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &down);
    // The press alone may have destroyed the widget, in which case there is nothing to release.
    if (w) {
      QMouseEvent up(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
      QApplication::sendEvent(w, &up);
    }
  }
  settle();
  return true;
}

namespace {
bool SendKey(QWidget *to, int key, Qt::KeyboardModifiers mods, const QString &text) {
  QPointer<QWidget> target = to;
  QKeyEvent press(QEvent::KeyPress, key, mods, text);
  QApplication::sendEvent(target, &press);
  // The key press may destroy its receiver, for example by closing the dialog.
  if (target) {
    QKeyEvent release(QEvent::KeyRelease, key, mods, text);
    QApplication::sendEvent(target, &release);
  }
  return true;
}

QWidget *KeyTarget(Form &form) {
  QWidget *window = form.intl() ? form.intl()->window() : nullptr;
  // The application has one focus widget, which may belong to another window; it counts only
  // inside this form's top-level window, and otherwise the form's window gets the key.
  QWidget *focus = QApplication::focusWidget();
  if (focus && window && (focus == window->window() || window->window()->isAncestorOf(focus)))
    return focus;
  return window;
}
} // namespace

bool FormHarness::type(Form &form, int32_t id, const std::string &text) {
  if (!focus(form, id))
    return false;
  // Reads up to the first '\0', so a text with one inside is cut there.
  const QString all = QString::fromUtf8(text.c_str());
  for (qsizetype i = 0; i < all.size(); ++i) {
    // Looked up anew for each character, because a typed tab or return can move the focus.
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
      // A character beyond 16 bits is two QChars; both go in one event, and the extra step of i
      // skips the second half.
      key = Qt::Key_unknown;
      keyText = all.mid(i, 2);
      ++i;
    } else {
      // Qt's codes for the ASCII keys are those of the capitals, so 'a' gives 0x41, which is
      // Qt::Key_A. A letter such as 'é' has no code below 0x7F and is carried by the text alone.
      key = c.toUpper().unicode() < 0x7F ? static_cast<int>(c.toUpper().unicode()) : static_cast<int>(Qt::Key_unknown);
    }
    SendKey(to, key, Qt::NoModifier, keyText);
  }
  settle();
  return true;
}

bool FormHarness::key(Form &form, int key, int modifiers) {
  if (!activate(form))
    return false;
  QWidget *to = KeyTarget(form);
  if (!to)
    return false;
  // Return, Escape and Tab carry a control character as on a real keyboard; other keys are sent
  // without text, so letters belong in type.
  QString text;
  if (key == Qt::Key_Return || key == Qt::Key_Enter)
    text = "\r";
  else if (key == Qt::Key_Escape)
    text = QString(QChar(27));
  else if (key == Qt::Key_Tab)
    text = "\t";
  SendKey(to, key, Qt::KeyboardModifiers(modifiers), text);
  settle();
  return true;
}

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

bool FormHarness::closebox(Form &form) {
  QWidget *w = form.intl() ? form.intl()->window() : nullptr;
  // Only a top-level window has a close box, so a child form answers false.
  if (!w || !w->isWindow() || !activate(form))
    return false;
  QCloseEvent close;
  QApplication::sendEvent(w, &close);
  settle();
  return true;
}

void FormHarness::tick(int count) {
  for (int i = 0; i < count; ++i) {
    theOpenDialogList.tick();
    // Settled after each tick, so that the work of one is done before the next begins.
    settle();
  }
}

void FormHarness::answer(int32_t resourceId, std::function<void(Form &)> action) {
  answers_.push_back({resourceId, std::move(action)});
}

void FormHarness::onmodal(Form &form) {
  Formintl *intl = form.intl();
  std::weak_ptr<bool> alive = intl->alive();
  // On a mismatch the queued answer stays for the dialog it was meant for, and the unexpected one
  // is closed so that the blocked caller can go on.
  if (answers_.empty() || answers_.front().resourceId != intl->resourceId) {
    failures_.push_back("modal dialog " + std::to_string(intl->resourceId) + " was not expected" +
                        (answers_.empty() ? std::string()
                                          : " (expected " + std::to_string(answers_.front().resourceId) + ")"));
    form.close();
    return;
  }
  // Taken off the queue before it runs, because the action may open a further modal dialog whose
  // answer must then be at the front.
  Answer a = std::move(answers_.front());
  answers_.pop_front();
  if (a.action)
    a.action(form);
  // alive is tested first: the action may have deleted the form, and intl with it. A dialog still
  // running must be closed here, or its modal loop would go on waiting.
  if (!alive.expired() && intl->running) {
    failures_.push_back("modal dialog " + std::to_string(intl->resourceId) + " was left open by its answer");
    form.close();
  }
}

std::string FormHarness::text(Form &form, int32_t id) {
  QWidget *w = widget(form, id);
  return w ? ToText(WidgetText(w)) : std::string();
}

bool FormHarness::enabled(Form &form, int32_t id) {
  QWidget *w = widget(form, id);
  return w && w->isEnabled();
}

bool FormHarness::visible(Form &form, int32_t id) {
  QWidget *w = widget(form, id);
  // Asks whether the control would show if its window did, so it also works on a form that is
  // hidden.
  return w && w->isVisibleTo(w->window());
}

QRect FormHarness::geometry(Form &form, int32_t id) {
  QWidget *w = widget(form, id);
  return w ? w->geometry() : QRect();
}

bool FormHarness::render(Form &form, const std::string &pngPath) {
  QWidget *w = form.intl() ? form.intl()->window() : nullptr;
  if (!w)
    return false;
  // A form never shown has not yet had its style and font applied, which the grab needs.
  w->ensurePolished();
  QPixmap client = w->grab();
  // A caption bar above the client area, so a reviewer sees the title too.
  const int bar = 22;
  // The bar adds to the height only: a client area of 300 by 200 gives a picture of 300 by 222.
  QImage image(client.width(), client.height() + bar, QImage::Format_RGB32);
  image.fill(QColor(0, 84, 153));
  QPainter painter(&image);
  painter.setPen(Qt::white);
  QFont font = w->font();
  font.setBold(true);
  painter.setFont(font);
  painter.drawText(QRect(6, 0, image.width() - 12, bar), Qt::AlignVCenter | Qt::AlignLeft, w->windowTitle());
  painter.drawPixmap(0, bar, client);
  // The painter must let go of the image before it is saved.
  painter.end();
  return image.save(QString::fromStdString(pngPath), "PNG");
}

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
  // Drops only the last suffix: main.v2.rc with dialog 101 gives main.v2_101.png.
  const std::string base = QFileInfo(QString::fromStdString(scriptPath)).completeBaseName().toStdString();
  bool manual = theOpenDialogList.manualticks();
  // Changed only after the early returns above, so those need not restore it.
  theOpenDialogList.setmanualticks(true);
  bool ok = true;
  for (const DialogResource &dialog : script.dialogs) {
    auto form = std::make_unique<Form>(dialog, nullptr, nullptr);
    std::string path = folder + "/" + base + "_" + std::to_string(dialog.id) + ".png";
    if (!FormHarness::render(*form, path)) {
      // A failed picture does not stop the run; the remaining dialogs are still drawn, and error
      // keeps the last failure.
      error = path + ": cannot write the picture";
      ok = false;
    }
    // Closed first, to leave the open-dialog list; a plain Form does not delete itself, so the
    // reset frees it.
    form->close();
    form.reset();
  }
  theOpenDialogList.setmanualticks(manual);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  return ok;
}
