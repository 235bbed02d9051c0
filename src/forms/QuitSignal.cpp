#include "forms/QuitSignal.h"

#include <QApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <QWidget>

#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <csignal>
#include <utility>

namespace {

constexpr int kQuitSignals[] = {SIGTERM, SIGINT};

// Set on the thread that blocks the signals first (main, before any other
// thread), read by fork's child handler.
bool quitSignalsBlocked = false;
sigset_t quitSignalsToRestore; // those the process had unblocked

// GUI thread only.
int quitSignalFd = -1;
std::function<bool()> quitAction;
bool holdingRequests = false;
bool requestHeld = false;

sigset_t QuitSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : kQuitSignals)
    sigaddset(&set, signal);
  return set;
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

void TakeUpQuitRequest() {
  CommitFocusedField();
  // A copy: the action may set the next one.
  const std::function<bool()> action = quitAction;
  if (action && action())
    return;
  // Start-up has not made the window to leave through yet, and no loop
  // would take a quit now.
  if (holdingRequests)
    requestHeld = true;
  else
    QCoreApplication::quit();
}

void ReadQuitSignals() {
  signalfd_siginfo taken[4];
  while (::read(quitSignalFd, taken, sizeof taken) > 0) {
  }
  TakeUpQuitRequest();
}

void WatchQuitSignals() {
  const sigset_t quitSignals = QuitSignals();
  quitSignalFd = ::signalfd(-1, &quitSignals, SFD_NONBLOCK | SFD_CLOEXEC);
  if (quitSignalFd < 0)
    return;
  auto *notifier = new QSocketNotifier(quitSignalFd, QSocketNotifier::Read, QCoreApplication::instance());
  QObject::connect(notifier, &QSocketNotifier::activated, notifier, ReadQuitSignals);
}

} // namespace

void BlockQuitSignals() {
  const sigset_t quitSignals = QuitSignals();
  sigset_t before;
  pthread_sigmask(SIG_BLOCK, &quitSignals, &before);
  if (quitSignalsBlocked)
    return;
  quitSignalsBlocked = true;
  sigemptyset(&quitSignalsToRestore);
  for (int signal : kQuitSignals) {
    if (!sigismember(&before, signal))
      sigaddset(&quitSignalsToRestore, signal);
    // An ignored signal would be dropped before the descriptor sees it; the
    // program leaves on it all the same.
    struct sigaction current = {};
    if (sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) {
      current.sa_handler = SIG_DFL;
      sigaction(signal, &current, nullptr);
    }
  }
  pthread_atfork(nullptr, nullptr, RestoreQuitSignalsInChild);
}

void RestoreQuitSignalsInChild() {
  if (quitSignalsBlocked)
    sigprocmask(SIG_UNBLOCK, &quitSignalsToRestore, nullptr);
}

void SetQuitSignalAction(std::function<bool()> action) {
  if (quitSignalFd < 0 && QCoreApplication::instance()) {
    BlockQuitSignals();
    WatchQuitSignals();
  }
  quitAction = std::move(action);
}

void HoldQuitRequests() {
  holdingRequests = true;
  requestHeld = false;
}

void EndQuitRequestHold(bool takeUp) {
  holdingRequests = false;
  if (std::exchange(requestHeld, false) && takeUp)
    QMetaObject::invokeMethod(QCoreApplication::instance(), [] { TakeUpQuitRequest(); }, Qt::QueuedConnection);
}
