#include "forms/OpenDialogList.h"

#include "base/ExceptionBarrier.h"
#include "forms/Formintl.h"
#include "forms/QuitSignal.h"
#include "platform/ResourceSet.h"

#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QPointer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>

OpenDialogList theOpenDialogList;

/// One running loop: the outer loop (no flag) or a modal loop.
struct OpenDialogList::Loop {
  uint8_t *running; // null for the outer loop, and once the modal dialog is gone
  Formintl *dialog;
  QEventLoop *loop; // null for the outer loop, which is the application's own
  bool ended = false;
};

std::string CommandLineText(int argc, char **argv) {
  std::string line;
  for (int i = 1; i < argc && argv && argv[i]; ++i) {
    std::string arg = argv[i];
    if (!line.empty())
      line += ' ';
    if (arg.empty() || arg.find_first_of(" \t\"") != std::string::npos) {
      line += '"';
      for (char c : arg) {
        if (c == '"')
          line += '\\';
        line += c;
      }
      line += '"';
    } else {
      line += arg;
    }
  }
  return line;
}

namespace {

constexpr const char *kFormsLogSource = "Forms";

// The programs' application object: no event handler's exception ends the
// message loop.
class FormsApplication final : public QApplication {
public:
  using QApplication::QApplication;
  bool notify(QObject *receiver, QEvent *event) override { return GuardedNotify(*this, receiver, event); }
};

int RunForms(int argc, char **argv, AppInitHook appInit);

} // namespace

bool GuardedNotify(QApplication &app, QObject *receiver, QEvent *event) noexcept {
  try {
    return app.QApplication::notify(receiver, event);
  } catch (...) {
    char doing[160];
    std::snprintf(doing, sizeof doing, "handling event %d of a %s", event ? static_cast<int>(event->type()) : 0,
                  receiver ? receiver->metaObject()->className() : "(none)");
    LogCaughtException(kFormsLogSource, doing);
    return false;
  }
}

bool PostToGuiThread(std::function<void()> work) {
  QCoreApplication *app = QCoreApplication::instance();
  return app && QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
}

bool OnGuiThread() {
  QCoreApplication *app = QCoreApplication::instance();
  return !app || QThread::currentThread() == app->thread();
}

namespace {

/// The answer of work queued for the GUI thread; it comes once, as false
/// when the work is dropped without running.
class GuiAnswer {
public:
  void Set(bool answer) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (done_)
        return;
      done_ = true;
      answer_ = answer;
    }
    changed_.notify_all();
  }
  bool Wait() {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait(hold, [this] { return done_; });
    return answer_;
  }

private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool done_ = false;
  bool answer_ = false;
};

/// Travels with the queued work: when the last copy goes, the answer comes
/// (false, unless the work has answered).
class GuiAnswerGuard {
public:
  explicit GuiAnswerGuard(std::shared_ptr<GuiAnswer> answer) : answer_(std::move(answer)) {}
  ~GuiAnswerGuard() { answer_->Set(false); }
  GuiAnswerGuard(const GuiAnswerGuard &) = delete;
  GuiAnswerGuard &operator=(const GuiAnswerGuard &) = delete;
  GuiAnswer &answer() { return *answer_; }

private:
  std::shared_ptr<GuiAnswer> answer_;
};

} // namespace

bool AnswerOnGuiThread(std::function<bool()> work) {
  if (OnGuiThread())
    return work();
  auto answer = std::make_shared<GuiAnswer>();
  {
    auto guard = std::make_shared<GuiAnswerGuard>(answer);
    if (!PostToGuiThread([work = std::move(work), guard] { guard->answer().Set(work()); }))
      return false;
  }
  return answer->Wait();
}

int FormsMain(int argc, char **argv, AppInitHook appInit) {
  try {
    return RunForms(argc, argv, appInit);
  } catch (...) {
    LogCaughtException(kFormsLogSource, "running the program");
    return 1;
  }
}

namespace {

int RunForms(int argc, char **argv, AppInitHook appInit) {
  std::unique_ptr<QApplication> app;
  static int fallbackArgc = 1;
  static char fallbackName[] = "quillon";
  static char *fallbackArgv[] = {fallbackName, nullptr};
  if (!QCoreApplication::instance()) {
    if (argc < 1 || !argv) {
      argc = fallbackArgc;
      argv = fallbackArgv;
    }
    app = std::make_unique<FormsApplication>(argc, argv);
  }
  QApplication::setQuitOnLastWindowClosed(false);
  std::string commandLine = CommandLineText(argc, argv);
  // A stop request during start-up that finds no window to leave through
  // waits for the windows start-up makes, and is taken up from the loop.
  struct HeldWhileStarting {
    bool loopRuns = false;
    HeldWhileStarting() { HoldQuitRequests(); }
    ~HeldWhileStarting() { EndQuitRequestHold(loopRuns); }
  };
  {
    HeldWhileStarting hold;
    if (!appInit || !appInit(commandLine.c_str()))
      return 0;
    hold.loopRuns = theOpenDialogList.count() > 0;
  }
  theOpenDialogList.run();
  // Windows of forms deleted on the way out go before the application does.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  return 0;
}

} // namespace

ResourceSet &OpenDialogList::instance() { return ProgramResources(); }

bool OpenDialogList::contains(const Formintl *dialog) const {
  return dialog && std::find(open_, open_ + count_, dialog) != open_ + count_;
}

void OpenDialogList::add(Formintl *dialog) {
  if (!dialog || count_ >= kMaxOpen || contains(dialog))
    return;
  open_[count_++] = dialog;
}

void OpenDialogList::remove(Formintl *dialog) {
  Formintl **end = open_ + count_;
  Formintl **at = std::find(open_, end, dialog);
  if (at == end)
    return;
  std::move(at + 1, end, at);
  open_[--count_] = nullptr;
}

void OpenDialogList::closechildren(Formintl *parent) {
  int i = 0;
  while (i < count_) {
    Formintl *entry = open_[i];
    if (entry->parent != parent || entry == parent) {
      ++i;
      continue;
    }
    entry->form->close();
    // The closed child left the list, so the same place is looked at again;
    // a child that stayed (its close is running already) is stepped over.
    if (i < count_ && open_[i] == entry)
      ++i;
  }
}

void OpenDialogList::checkloops() {
  for (Loop *l : loops_) {
    if (l->ended)
      continue;
    bool end = count_ == 0 || (l->loop && (!l->running || *l->running == 0));
    if (!end)
      continue;
    l->ended = true;
    if (l->loop)
      l->loop->exit(0);
    else
      QCoreApplication::exit(0);
  }
}

void OpenDialogList::pump(uint8_t *running, Formintl *dialog) {
  if (!running || *running == 0)
    return;
  QEventLoop loop;
  Loop entry{running, dialog, &loop};
  loops_.push_back(&entry);
  if (count_ > 0)
    loop.exec(); // ends through checkloops, or when the application quits
  loops_.erase(std::find(loops_.begin(), loops_.end(), &entry));
}

void OpenDialogList::run() {
  if (count_ == 0)
    return; // nothing open: there is nothing to wait for
  Loop entry{nullptr, nullptr, nullptr};
  loops_.push_back(&entry);
  QApplication::exec();
  loops_.erase(std::find(loops_.begin(), loops_.end(), &entry));
}

void OpenDialogList::created(Formintl *dialog) { windows_.push_back(dialog); }

void OpenDialogList::destroyed(Formintl *dialog) {
  windows_.erase(std::remove(windows_.begin(), windows_.end(), dialog), windows_.end());
  remove(dialog);
  for (Loop *l : loops_)
    if (l->dialog == dialog) {
      l->running = nullptr; // the flag goes with the dialog
      l->dialog = nullptr;
    }
  checkloops();
}

void OpenDialogList::setmanualticks(bool manual) {
  manualTicks_ = manual;
  for (Formintl *w : windows_)
    w->settimer(!manual);
}

void OpenDialogList::tick() {
  // A form may close, delete or create forms from its timer.
  std::vector<std::pair<Formintl *, std::weak_ptr<bool>>> now;
  for (Formintl *w : windows_)
    now.emplace_back(w, w->alive());
  for (auto &[w, alive] : now)
    if (!alive.expired())
      w->tick();
}

void OpenDialogList::startmodal(Formintl *dialog) {
  if (!modalHook_ || !dialog)
    return;
  std::weak_ptr<bool> alive = dialog->alive();
  // Runs from inside the modal loop, once it has started.
  QTimer::singleShot(0, QCoreApplication::instance(), [this, dialog, alive] {
    if (!alive.expired() && modalHook_)
      modalHook_(dialog);
  });
}

QAction *OpenDialogList::runpopup(QMenu *menu, const QPoint &at) {
  if (!menu)
    return nullptr;
  if (menu->actions().isEmpty()) {
    if (popupHook_)
      popupHook_(menu);
    return nullptr;
  }
  if (popupHook_) {
    QPointer<QMenu> m = menu;
    std::function<void(QMenu *)> hook = popupHook_;
    // Runs from inside the menu's loop, once it is shown.
    QTimer::singleShot(0, menu, [m, hook] {
      if (m)
        hook(m);
    });
  }
  return menu->exec(at);
}

int OpenDialogList::rundialog(QDialog *dialog) {
  if (!dialog)
    return 0;
  if (dialogHook_) {
    QPointer<QDialog> d = dialog;
    std::function<void(QDialog *)> hook = dialogHook_;
    // Runs from inside the dialog's loop, once it has started.
    QTimer::singleShot(0, dialog, [d, hook] {
      if (d)
        hook(d);
    });
  }
  return dialog->exec();
}
