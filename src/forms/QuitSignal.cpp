#include "forms/QuitSignal.h"

#include <QApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <QWidget>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace {

int quitSignalPipe[2] = {-1, -1};
std::function<bool()> quitAction; // GUI thread only

// Async-signal-safe: one byte into the pipe the GUI thread watches.
void OnQuitSignal(int) {
  const char byte = 1;
  [[maybe_unused]] ssize_t n = ::write(quitSignalPipe[1], &byte, 1);
}

// The field being typed in reports its text first, as it does when the user
// leaves through a button or the menu: an edit reports on losing the focus,
// and the leave action saves what the forms hold. The focus comes back, so a
// leave that is refused finds the user where he was.
void CommitFocusedField() {
  QPointer<QWidget> focus = QApplication::focusWidget();
  if (!focus)
    return;
  focus->clearFocus();
  if (focus)
    focus->setFocus(Qt::OtherFocusReason);
}

void InstallHandlers() {
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, quitSignalPipe) != 0) {
    quitSignalPipe[0] = quitSignalPipe[1] = -1;
    return;
  }
  auto *notifier = new QSocketNotifier(quitSignalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
  QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
    char bytes[16];
    [[maybe_unused]] ssize_t n = ::read(quitSignalPipe[0], bytes, sizeof bytes);
    CommitFocusedField();
    // A copy: the action may set the next one.
    const std::function<bool()> action = quitAction;
    if (!action || !action())
      QCoreApplication::quit();
  });
  struct sigaction handler = {};
  handler.sa_handler = OnQuitSignal;
  sigemptyset(&handler.sa_mask);
  handler.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &handler, nullptr);
  sigaction(SIGINT, &handler, nullptr);
}

} // namespace

void SetQuitSignalAction(std::function<bool()> action) {
  if (quitSignalPipe[0] < 0 && QCoreApplication::instance())
    InstallHandlers();
  quitAction = std::move(action);
}
