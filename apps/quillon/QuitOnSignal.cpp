#include "quillon/QuitOnSignal.h"

#include "forms/Form.h"
#include "shell/MainWindow.h"
#include "shell/QNMainForm.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int quitSignalPipe[2] = {-1, -1};

// Async-signal-safe: one byte into the pipe the GUI thread watches.
void OnQuitSignal(int) {
  const char byte = 1;
  [[maybe_unused]] ssize_t n = ::write(quitSignalPipe[1], &byte, 1);
}

} // namespace

void InstallQuitOnSignal() {
  if (quitSignalPipe[0] >= 0 || !QCoreApplication::instance())
    return;
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, quitSignalPipe) != 0)
    return;
  auto *notifier = new QSocketNotifier(quitSignalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
  QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
    char bytes[16];
    [[maybe_unused]] ssize_t n = ::read(quitSignalPipe[0], bytes, sizeof bytes);
    if (auto *window = dynamic_cast<Form *>(theMainForm))
      window->Action(kCmdExit);
    else
      QCoreApplication::quit();
  });
  struct sigaction action = {};
  action.sa_handler = OnQuitSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
}
