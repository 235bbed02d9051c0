// SIGTERM while the main program starts, in this process through the
// program's own entry: a request that comes while start-up shows a prompt,
// before the main window is there, is taken up once the window is up, and
// the program leaves through File > Exit.
#include "StartupFixture_test.h"
#include "quillon/AppStartup.h"
#include "quillon/QuitOnSignal.h"

#include "forms/CommonDialogs.h"
#include "forms/Form.h"
#include "forms/OpenDialogList.h"
#include "forms/QuitSignal.h"
#include "platform/ResourceSet.h"
#include "shell/MainWindow.h"
#include "shell/QNMainForm.h"

#include <gtest/gtest.h>

#include <QTimer>

#include <chrono>
#include <csignal>
#include <string>
#include <vector>

namespace {

class QuitOnSignalStartup : public quillontest::StartupTest {};

bool StartAsTheProgram(const char *commandLine) {
  InstallQuitOnSignal();
  return AppInitWith(commandLine, ProgramResources());
}

TEST_F(QuitOnSignalStartup, SigtermInAStartUpPromptLeavesThroughExitOnceTheMainWindowIsUp) {
  // As main does before any thread starts.
  BlockQuitSignals();
  // The project named on the command line is not there: "Can't open
  // project" comes up while the main window is made. SIGTERM comes then.
  std::vector<std::string> seen;
  harness_.answer(kErrorDialogId, [&](Form &prompt) {
    std::raise(SIGTERM);
    harness_.settle();
    seen.push_back(std::string("prompt answered, main window ") + (theMainForm ? "there" : "not there yet"));
    harness_.press(prompt, kPromptAffirm);
  });
  // A request that is lost leaves the program running: it is ended after a
  // while, and the test says so.
  QTimer lost;
  lost.setSingleShot(true);
  QObject::connect(&lost, &QTimer::timeout, [&seen] {
    seen.push_back("still running 30 s on");
    if (auto *window = dynamic_cast<Form *>(theMainForm))
      window->Action(kCmdExit);
  });
  lost.start(std::chrono::seconds(30));
  TempFolder folder;
  std::string missing = folder / "missing.qpj";
  char name[] = "quillon";
  char *argv[] = {name, missing.data(), nullptr};
  EXPECT_EQ(FormsMain(2, argv, StartAsTheProgram), 0);
  EXPECT_EQ(seen, std::vector<std::string>{"prompt answered, main window not there yet"});
  EXPECT_EQ(theMainForm, nullptr) << "the main window stayed";
  EXPECT_EQ(harness_.failures(), std::vector<std::string>{});
}

} // namespace
