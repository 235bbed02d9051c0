// SIGTERM and SIGINT as the programs take them: blocked in every thread
// and read by the GUI thread's message loop, which leaves through the
// window's own leave; a request that comes while start-up has no window to
// leave through yet is held until the loop runs. The programs the process
// starts get the signals back.
#include "forms/QuitSignal.h"

#include "forms/Form.h"
#include "forms/OpenDialogList.h"
#include "forms/PopupMenu.h"
#include "forms/testkit/FormHarness.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <pthread.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int32_t kLeaveWindow = 100, kLeavePrompt = 102;
constexpr int32_t kLeaveCommand = 2004;

bool BlockedHere(int signal) {
  sigset_t blocked;
  pthread_sigmask(SIG_BLOCK, nullptr, &blocked);
  return sigismember(&blocked, signal) == 1;
}

/// The program's main window: its leave command closes it.
class LeavingWindow final : public Form {
public:
  explicit LeavingWindow(Form **self) : Form(kLeaveWindow, nullptr, nullptr), self_(self) {
    deleteonclose = 1;
    *self_ = this;
  }
  ~LeavingWindow() override { *self_ = nullptr; }
  bool Action(int32_t id) override {
    if (id != kLeaveCommand)
      return Form::Action(id);
    close();
    return true;
  }

private:
  Form **self_;
};

// Where in start-up the stop request comes.
enum class StopAt {
  kBeforeTheAction,          // signals blocked, the leave not set yet
  kBeforeTheWindow,          // the leave set, no window, no loop running
  kInAPromptBeforeTheWindow, // a start-up prompt's modal loop, no window yet
  kInAPromptOverTheWindow,   // a start-up prompt over the main window
  kInTheWindowRunModally,    // a start-up that runs its window until it closes
  kInTheLoop,                // start-up done
};

struct StartUpRun {
  StopAt at = StopAt::kBeforeTheAction;
  FormHarness *harness = nullptr;
  Form *window = nullptr;
  std::vector<std::string> seen;
};
StartUpRun *gRun = nullptr;

void StopRequest() { std::raise(SIGTERM); }

// A prompt of start-up: the request comes while it is up, is read by its
// loop (the settle), and then the user answers it.
void PromptWithAStopRequest(Form *parent) {
  StartUpRun &run = *gRun;
  Form prompt(kLeavePrompt, nullptr, parent, parent != nullptr);
  run.harness->answer(kLeavePrompt, [&run](Form &dialog) {
    StopRequest();
    run.harness->settle();
    run.seen.push_back("answered");
    dialog.close();
  });
  prompt.domodal();
}

bool StartWithAStopRequest(const char *) {
  StartUpRun &run = *gRun;
  if (run.at == StopAt::kBeforeTheAction)
    StopRequest();
  SetQuitSignalAction([&run] {
    if (!run.window) {
      run.seen.push_back("asked to leave without a window");
      return false;
    }
    run.seen.push_back("left through the window");
    run.window->Action(kLeaveCommand);
    return true;
  });
  if (run.at == StopAt::kBeforeTheWindow)
    StopRequest();
  if (run.at == StopAt::kInAPromptBeforeTheWindow)
    PromptWithAStopRequest(nullptr);
  new LeavingWindow(&run.window);
  if (run.at == StopAt::kInAPromptOverTheWindow)
    PromptWithAStopRequest(run.window);
  if (run.at == StopAt::kInTheWindowRunModally) {
    run.harness->answer(kLeaveWindow, [&run](Form &) {
      StopRequest();
      run.harness->settle();
    });
    run.window->domodal();
  }
  if (run.at == StopAt::kInTheLoop)
    QTimer::singleShot(0, QCoreApplication::instance(), StopRequest);
  return true;
}

TEST(QuitSignalTest, ARequestAtEachStepOfStartUpLeavesThroughTheWindow) {
  FormHarness harness;
  // As main does before any thread starts.
  BlockQuitSignals();
  ASSERT_TRUE(BlockedHere(SIGTERM));
  ASSERT_TRUE(BlockedHere(SIGINT));
  struct Case {
    const char *name;
    StopAt at;
    std::vector<std::string> seen;
  };
  const Case cases[] = {
      {"before the leave is set", StopAt::kBeforeTheAction, {"left through the window"}},
      {"with the leave set, before the window", StopAt::kBeforeTheWindow, {"left through the window"}},
      // Taken up again once the window is there.
      {"in a prompt before the window",
       StopAt::kInAPromptBeforeTheWindow,
       {"asked to leave without a window", "answered", "left through the window"}},
      // The window is there: it leaves at once, closing the prompt over it.
      {"in a prompt over the window", StopAt::kInAPromptOverTheWindow, {"left through the window", "answered"}},
      {"in the window run modally", StopAt::kInTheWindowRunModally, {"left through the window"}},
      {"in the message loop", StopAt::kInTheLoop, {"left through the window"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    StartUpRun run;
    run.at = c.at;
    run.harness = &harness;
    gRun = &run;
    // A request that is lost leaves the window up: it is closed after a
    // while, and the test says so.
    QTimer lost;
    lost.setSingleShot(true);
    QObject::connect(&lost, &QTimer::timeout, [&run] {
      run.seen.push_back("still running 20 s on");
      if (run.window)
        run.window->Action(kLeaveCommand);
    });
    lost.start(std::chrono::seconds(20));
    char name[] = "program";
    char *argv[] = {name, nullptr};
    EXPECT_EQ(FormsMain(1, argv, StartWithAStopRequest), 0);
    EXPECT_EQ(run.seen, c.seen);
    EXPECT_EQ(run.window, nullptr);
    EXPECT_EQ(theOpenDialogList.count(), 0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    gRun = nullptr;
  }
  SetQuitSignalAction(nullptr);
  EXPECT_EQ(harness.failures(), std::vector<std::string>{});
}

// A start-up that fails drops the request it held with the program: nothing
// is left to run later.
TEST(QuitSignalTest, ARequestDuringAFailedStartUpIsDroppedWithIt) {
  FormHarness harness;
  int asked = 0;
  SetQuitSignalAction([&asked] {
    ++asked;
    return false;
  });
  char name[] = "program";
  char *argv[] = {name, nullptr};
  EXPECT_EQ(FormsMain(1, argv,
                      [](const char *) {
                        StopRequest();
                        QCoreApplication::processEvents();
                        return false;
                      }),
            0);
  harness.settle();
  EXPECT_EQ(asked, 1);
  SetQuitSignalAction(nullptr);
}

#if defined(__SANITIZE_THREAD__)
#define QUIT_SIGNAL_TEST_UNDER_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QUIT_SIGNAL_TEST_UNDER_TSAN 1
#endif
#endif

// The desktop's opener, and the browser or viewer it starts, leave on SIGTERM
// and Ctrl+C as they would started from anywhere else: the browser opener of
// a preview, and a program started on its own as the desktop's services
// start theirs (QDesktopServices).
TEST(QuitSignalTest, ProgramsStartedForTheUserGetTheSignalsBack) {
#if defined(QUIT_SIGNAL_TEST_UNDER_TSAN)
  GTEST_SKIP() << "QProcess's clone() is not supported by ThreadSanitizer";
#endif
  FormHarness harness;
  BlockQuitSignals();
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const std::string masks = folder.filePath("masks").toStdString();
  // The shell reads its own mask with builtins alone (it clears the mask of
  // the programs it runs).
  const std::string readMask = "while read line; do case $line in SigBlk*) echo \"$line\" >> '" + masks +
                               "';; esac; done < /proc/$$/status";
  {
    QFile script(folder.filePath("xdg-open"));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write(("#!/bin/sh\n" + readMask + "\n").c_str());
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }
  auto lines = [&masks] {
    std::ifstream in(masks);
    std::vector<std::string> all;
    for (std::string line; std::getline(in, line);)
      all.push_back(line);
    return all;
  };
  auto waitForLines = [&lines](size_t count) {
    QElapsedTimer clock;
    clock.start();
    while (lines().size() < count && clock.elapsed() < 20000)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  };
  const QByteArray path = qgetenv("PATH");
  qputenv("PATH", folder.path().toUtf8() + ":/usr/bin:/bin");
  LaunchWebAddress("http://127.0.0.1:18114/PREVIEW/PROJECT/SITENAME/Lobby/");
  waitForLines(1);
  qputenv("PATH", path);
  QProcess::startDetached("/bin/sh", {"-c", QString::fromStdString(readMask)});
  waitForLines(2);
  const std::vector<std::string> seen = lines();
  ASSERT_EQ(seen.size(), 2u) << "a program did not run";
  for (const std::string &line : seen) {
    const unsigned long long blocked = std::stoull(line.substr(7), nullptr, 16);
    EXPECT_EQ(blocked >> (SIGTERM - 1) & 1, 0u) << line;
    EXPECT_EQ(blocked >> (SIGINT - 1) & 1, 0u) << line;
  }
}

} // namespace
