// Journey: the field uploader keeps what the user set however it is left.
// The user picks COM3 at 38400 baud and types the device addresses; the
// program is ended by SIGTERM (as a session's logout or a service manager
// ends it); started again, it shows the same port, rate and addresses. The
// built program, ended by SIGTERM, leaves with status 0 and its settings
// file written, as its Cancel leaves. And on a display of its own, driven by
// real key presses: the device addresses being typed, the caret still in
// their field, are kept when SIGTERM, Ctrl+C or Escape ends the program.
#include "ferrantwin/FerrantMainForm.h"

#include "base/ApplicationName.h"
#include "base/ProgramFolders.h"
#include "base/TestPeer.h"
#include "forms/Form.h"
#include "forms/Formintl.h"
#include "forms/OpenDialogList.h"
#include "forms/testkit/FormHarness.h"
#include "forms/testkit/XvfbSession.h"
#include "net/UdpTestPeer.h"
#include "runtime/qnNet.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <pthread.h>
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

// The serial panel's port and rate lists.
constexpr int32_t kSerialPortList = 1136;
constexpr int32_t kSerialRateList = 1017;

void Step(const char *name) { std::fprintf(stderr, "[journey] step: %s\n", name); }

bool Exists(const std::string &path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

TEST(FerrantSettingsJourney, PortRateAndAddressesOutliveSigterm) {
  TempFolder folder;
  ScopedEnv home("QUILLON_HOME", folder.Path());
  qnNet::SetTransactPause(0);
  FormHarness harness;

  Step("start the uploader, pick COM3 at 38400 and the devices 5,7-9");
  bool shown = false;
  harness.answer(kFerrantMainDialog, [&](Form &f) {
    shown = true;
    auto *window = dynamic_cast<FerrantMainForm *>(&f);
    ASSERT_NE(window, nullptr);
    Form &serial = window->panel()->form();
    EXPECT_TRUE(harness.choose(serial, kSerialPortList, 2));
    EXPECT_TRUE(harness.choose(serial, kSerialRateList, 2));
    f.settext(kIdAddresses, "");
    EXPECT_TRUE(harness.type(f, kIdAddresses, "5,7-9\t"));

    Step("SIGTERM ends the program");
    // Taken up by the message loop, SIGTERM waits for it: blocked here.
    sigset_t blocked;
    pthread_sigmask(SIG_BLOCK, nullptr, &blocked);
    if (!sigismember(&blocked, SIGTERM)) {
      ADD_FAILURE() << "SIGTERM ends the uploader at once: what the user set is lost";
      harness.closebox(f);
      return;
    }
    std::raise(SIGTERM);
    for (int i = 0; i < 200 && theOpenDialogList.count() > 0; ++i)
      harness.settle();
    EXPECT_EQ(theOpenDialogList.count(), 0) << "SIGTERM closes the window";
  });
  ASSERT_TRUE(FerrantAppInit(""));
  harness.settle();
  ASSERT_TRUE(shown);

  Step("start it again: the same port, rate and addresses");
  std::string port, rate, addresses;
  harness.answer(kFerrantMainDialog, [&](Form &f) {
    auto *window = dynamic_cast<FerrantMainForm *>(&f);
    ASSERT_NE(window, nullptr);
    Form &serial = window->panel()->form();
    port = harness.text(serial, kSerialPortList);
    rate = harness.text(serial, kSerialRateList);
    addresses = harness.text(f, kIdAddresses);
    harness.closebox(f);
  });
  ASSERT_TRUE(FerrantAppInit(""));
  harness.settle();
  qnNet::SetTransactPause(qnNet::kTransactPauseMs);
  EXPECT_EQ(port, "COM3");
  EXPECT_EQ(rate, "38400");
  EXPECT_EQ(addresses, "5,7-9");
  EXPECT_EQ(theOpenDialogList.count(), 0);
  for (const std::string &failure : harness.failures())
    ADD_FAILURE() << failure;
}

TEST(FerrantSettingsJourney, TheBuiltProgramLeavesOnSigtermAsThroughCancel) {
  TempFolder folder;
  std::vector<std::string> environment;
  for (char **e = environ; *e; ++e) {
    const std::string entry = *e;
    if (entry.rfind("QUILLON_HOME=", 0) != 0 && entry.rfind("QT_QPA_PLATFORM=", 0) != 0)
      environment.push_back(entry);
  }
  environment.push_back("QUILLON_HOME=" + folder.Path());
  environment.push_back("QT_QPA_PLATFORM=offscreen");
  std::string settings;
  {
    ScopedEnv home("QUILLON_HOME", folder.Path());
    settings = DataFolder() + "Ferrant.dat";
  }

  Step("start the built uploader in an empty home");
  ChildProcess program({FERRANT_PROGRAM}, &environment);
  ASSERT_TRUE(program.Started());
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (program.Running() && !program.Takes(SIGTERM) && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(program.Running()) << "the uploader ended by itself";
  // A signal that comes before the window is there waits for its loop.
  EXPECT_TRUE(program.Takes(SIGTERM)) << "SIGTERM would end the uploader without saving";

  Step("SIGTERM: status 0 and the settings file written");
  EXPECT_EQ(program.Terminate(), 0);
  EXPECT_TRUE(Exists(settings)) << settings;
}

TEST(FerrantSettingsJourney, TheAddressesBeingTypedAreKeptOnSigtermCtrlCAndEscape) {
  SKIP_WITHOUT_PEER(XvfbSession::Available(), "Xvfb and xdotool");
  TempFolder folder;
  ScopedEnv home("QUILLON_HOME", folder.Path());
  qnNet::SetTransactPause(0);
  std::vector<std::string> environment;
  for (char **e = environ; *e; ++e) {
    const std::string entry = *e;
    if (entry.rfind("QUILLON_HOME=", 0) != 0 && entry.rfind("QT_QPA_PLATFORM=", 0) != 0 &&
        entry.rfind("DISPLAY=", 0) != 0)
      environment.push_back(entry);
  }
  environment.push_back("QUILLON_HOME=" + folder.Path());
  environment.push_back("QT_QPA_PLATFORM=xcb");

  // How the user leaves, while the caret is still in Devices.
  struct Leave {
    const char *name;
    int signal; // 0: the Escape key (the window's Cancel)
  };
  for (const Leave leave : {Leave{"SIGTERM", SIGTERM}, Leave{"Ctrl+C", SIGINT}, Leave{"Escape", 0}}) {
    SCOPED_TRACE(leave.name);
    const std::string typed = leave.signal == SIGTERM ? "1,3,5-12" : leave.signal ? "2,4-6" : "7";

    Step("where Devices is, in the window as this build lays it out");
    FormHarness harness;
    QPoint at;
    QSize size;
    harness.answer(kFerrantMainDialog, [&](Form &f) {
      QWidget *field = harness.widget(f, kIdAddresses);
      ASSERT_NE(field, nullptr);
      at = field->mapTo(field->window(), field->rect().center());
      size = field->window()->size();
      harness.closebox(f);
    });
    ASSERT_TRUE(FerrantAppInit(""));
    harness.settle();
    ASSERT_FALSE(size.isEmpty());

    Step("start the built uploader on a display; click Devices, select all, type");
    XvfbSession x;
    ASSERT_TRUE(x.Started()) << "Xvfb did not start";
    std::vector<std::string> shownOn = environment;
    shownOn.push_back("DISPLAY=" + x.Display());
    ChildProcess program({FERRANT_PROGRAM}, &shownOn);
    ASSERT_TRUE(program.Started());
    const std::string shown = x.WaitForWindow(program.Pid());
    ASSERT_FALSE(shown.empty()) << "the uploader's window did not come";
    ASSERT_TRUE(x.ShownAtSize(shown, size.width(), size.height())) << "the window is not laid out as here";
    ASSERT_TRUE(x.TypeInto(shown, at.x(), at.y(), typed));

    Step(leave.name);
    if (leave.signal) {
      EXPECT_EQ(program.Terminate(leave.signal), 0);
    } else {
      ASSERT_TRUE(x.Key("Escape"));
      const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (program.Running() && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      EXPECT_FALSE(program.Running()) << "Escape did not end the uploader";
      EXPECT_EQ(program.Terminate(), 0);
    }

    Step("start it again: Devices shows what was typed");
    std::string addresses;
    harness.answer(kFerrantMainDialog, [&](Form &f) {
      addresses = harness.text(f, kIdAddresses);
      harness.closebox(f);
    });
    ASSERT_TRUE(FerrantAppInit(""));
    harness.settle();
    EXPECT_EQ(addresses, typed);
    EXPECT_EQ(theOpenDialogList.count(), 0);
    for (const std::string &failure : harness.failures())
      ADD_FAILURE() << failure;
  }
  qnNet::SetTransactPause(qnNet::kTransactPauseMs);
}

} // namespace
