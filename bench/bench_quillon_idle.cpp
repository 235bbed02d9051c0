// Idle wake-ups of the main program: the running program (start-up done, the
// main window with its pages, each form with its 50 ms timer, the services'
// threads) beside a bare dialog with its one 50 ms timer, each counted over
// ten seconds of the message loop in one run. A wake-up is a context switch
// of any thread of the process (voluntary or not), read from
// /proc/self/task/*/status. Headless (offscreen), on moved ports.
#include "cloud/ServerHosts.h"
#include "forms/Form.h"
#include "forms/OpenDialogList.h"
#include "platform/ResourceScript.h"
#include "platform/WindowStyles.h"
#include "quillon/AppStartup.h"
#include "shell/MainWindow.h"
#include "shell/QNMainForm.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <dirent.h>
#include <fstream>
#include <memory>
#include <string>

namespace {

constexpr int kIdleSeconds = 10;

// Context switches of every thread of this process so far.
int64_t ContextSwitches() {
  int64_t total = 0;
  DIR *tasks = ::opendir("/proc/self/task");
  if (!tasks)
    return 0;
  while (dirent *entry = ::readdir(tasks)) {
    if (entry->d_name[0] == '.')
      continue;
    std::ifstream status(std::string("/proc/self/task/") + entry->d_name + "/status");
    for (std::string line; std::getline(status, line);)
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
        total += std::stoll(line.substr(line.find(':') + 1));
  }
  ::closedir(tasks);
  return total;
}

void EnsureApplication() {
  static int argc = 1;
  static char name[] = "bench_quillon_idle";
  static char *argv[] = {name, nullptr};
  if (!QCoreApplication::instance()) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static QApplication *app = new QApplication(argc, argv); // kept for the life of the run
    (void)app;
    QApplication::setQuitOnLastWindowClosed(false);
  }
}

// Runs the message loop for the idle time and answers the wake-ups a second.
double IdleWakeupsPerSecond() {
  QEventLoop settle;
  QTimer::singleShot(1000, &settle, &QEventLoop::quit); // start-up's own work first
  settle.exec();
  const int64_t before = ContextSwitches();
  QEventLoop idle;
  QTimer::singleShot(kIdleSeconds * 1000, &idle, &QEventLoop::quit);
  idle.exec();
  return static_cast<double>(ContextSwitches() - before) / kIdleSeconds;
}

void BM_BareDialogIdle(benchmark::State &state) {
  EnsureApplication();
  DialogResource dialog;
  dialog.cx = 200;
  dialog.cy = 100;
  dialog.style = winstyle::WS_POPUP | winstyle::WS_CAPTION;
  for (auto _ : state) {
    auto form = std::make_unique<Form>(dialog, nullptr, nullptr);
    state.counters["wakeups_per_s"] = IdleWakeupsPerSecond();
  }
}
BENCHMARK(BM_BareDialogIdle)->Iterations(1)->Unit(benchmark::kSecond);

void BM_MainProgramIdle(benchmark::State &state) {
  EnsureApplication();
  // Ports of its own, so a running program on this host is left alone.
  MoveFixedServerPort(FixedServerPort::kLocalHttpFirst, 38160);
  MoveFixedServerPort(FixedServerPort::kMonitor, 38901);
  for (auto _ : state) {
    if (!AppInit("")) {
      state.SkipWithError("start-up failed");
      break;
    }
    state.counters["wakeups_per_s"] = IdleWakeupsPerSecond();
    state.counters["open_forms"] = theOpenDialogList.count();
    if (auto *window = dynamic_cast<Form *>(theMainForm))
      window->Action(kCmdExit);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    AppExit();
  }
  RestoreFixedServerPorts();
}
BENCHMARK(BM_MainProgramIdle)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
