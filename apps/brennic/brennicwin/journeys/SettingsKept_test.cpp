// Journey: the Modbus test tool keeps what the user set, whether he leaves
// through Close or the program is ended by SIGTERM. The user points the
// link at a gateway, sets the Server Gateway page's port, user and
// password, and closes; started again, the tool shows them all. He changes
// the user and the device address and the program gets SIGTERM; started
// again, it shows the changes. The built program, ended by SIGTERM, leaves
// with status 0 and its settings files written, as Close leaves. And on a
// display of its own, driven by real key presses: what the user is typing
// into the field with the focus is kept when SIGTERM, Ctrl+C or Close ends
// the program.
#include "brennicwin/BrennicTestKit_test.h"

#include "base/ProgramFolders.h"
#include "forms/testkit/XvfbSession.h"
#include "net/UdpTestPeer.h"

#include <chrono>
#include <csignal>
#include <pthread.h>
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

constexpr int32_t kServerPage = 3;

class BrennicSettingsJourney : public BrennicWindowTest {
protected:
  static void Step(const char *name) { std::fprintf(stderr, "[journey] step: %s\n", name); }
  /// Starts the tool as the program starts it.
  void Start() {
    ASSERT_TRUE(BrennicAppInit(""));
    harness.settle();
    window = nullptr;
    for (int i = 0; i < theOpenDialogList.count() && !window; ++i)
      window = dynamic_cast<BrennicMainForm *>(theOpenDialogList.at(i)->form);
    ASSERT_NE(window, nullptr);
  }
  static bool Exists(const std::string &path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
  }
  /// The environment of the built tool: this test's home, no serial device
  /// of the host, and the platform given.
  std::vector<std::string> ProgramEnvironment(const std::string &platform, const std::string &display = {}) {
    std::vector<std::string> environment;
    for (char **e = environ; *e; ++e) {
      const std::string entry = *e;
      if (entry.rfind("QUILLON_HOME=", 0) != 0 && entry.rfind("QT_QPA_PLATFORM=", 0) != 0 &&
          entry.rfind("QUILLON_SERIAL_PORTS=", 0) != 0 && entry.rfind("DISPLAY=", 0) != 0)
        environment.push_back(entry);
    }
    environment.push_back("QUILLON_HOME=" + folder.Path());
    environment.push_back("QT_QPA_PLATFORM=" + platform);
    if (!display.empty())
      environment.push_back("DISPLAY=" + display);
    std::string ports;
    for (int i = 1; i <= kBrennicPortNames; ++i)
      ports += (ports.empty() ? "" : ";") + ("COM" + std::to_string(i)) + "=" + folder / "no-tty";
    environment.push_back("QUILLON_SERIAL_PORTS=" + ports);
    return environment;
  }
  /// Where a click on the control lands: its middle, in the coordinates of
  /// the window it is in.
  static QPoint Middle(QWidget *control) { return control->mapTo(control->window(), control->rect().center()); }
};

TEST_F(BrennicSettingsJourney, GatewayAndServerSettingsOutliveCloseAndSigterm) {
  Step("start the tool");
  ASSERT_NO_FATAL_FAILURE(Start());

  Step("link to a gateway at 10.1.2.3:5020, device 9");
  ASSERT_TRUE(harness.press(*window, kIdKindGateway));
  Retype(*window, kIdHost, "10.1.2.3");
  Retype(*window, kIdTcpPort, "5020");
  Retype(*window, kIdDeviceAddress, "9");

  Step("Server Gateway tab: port 1502, user and password");
  ChooseTab(kServerPage);
  Form *server = &Page(kServerPage);
  Retype(*server, kIdPageServerPort, "1502");
  Retype(*server, kIdPageServerUser, "engineer");
  Retype(*server, kIdPageServerPassword, "p4ss-w0rd");

  Step("Close");
  ASSERT_TRUE(harness.press(*window, kIdSaveClose));
  harness.settle();
  window = nullptr;
  ASSERT_EQ(theOpenDialogList.count(), 0);

  Step("start again: the link and the server settings are there");
  ASSERT_NO_FATAL_FAILURE(Start());
  EXPECT_TRUE(harness.checked(*window, kIdKindGateway));
  EXPECT_EQ(harness.text(*window, kIdHost), "10.1.2.3");
  EXPECT_EQ(harness.text(*window, kIdTcpPort), "5020");
  EXPECT_EQ(harness.text(*window, kIdDeviceAddress), "9");
  EXPECT_TRUE(harness.visible(Page(kServerPage), kIdPageServerPort)) << "the Server Gateway tab is shown again";
  server = &Page(kServerPage);
  EXPECT_EQ(harness.text(*server, kIdPageServerPort), "1502");
  EXPECT_EQ(harness.text(*server, kIdPageServerUser), "engineer");
  EXPECT_EQ(harness.text(*server, kIdPageServerPassword), "p4ss-w0rd");

  Step("another user and device 11, then SIGTERM ends the program");
  Retype(*server, kIdPageServerUser, "operator");
  Retype(*window, kIdDeviceAddress, "11");
  // Taken up by the message loop, SIGTERM waits for it: blocked here.
  sigset_t blocked;
  pthread_sigmask(SIG_BLOCK, nullptr, &blocked);
  ASSERT_TRUE(sigismember(&blocked, SIGTERM)) << "SIGTERM ends the tool at once: what the user set is lost";
  std::raise(SIGTERM);
  for (int i = 0; i < 200 && theOpenDialogList.count() > 0; ++i)
    harness.settle();
  window = nullptr;
  ASSERT_EQ(theOpenDialogList.count(), 0) << "SIGTERM closes the window";

  Step("start again: the changes are there");
  ASSERT_NO_FATAL_FAILURE(Start());
  EXPECT_EQ(harness.text(*window, kIdDeviceAddress), "11");
  EXPECT_EQ(harness.text(Page(kServerPage), kIdPageServerUser), "operator");
  EXPECT_EQ(harness.text(Page(kServerPage), kIdPageServerPassword), "p4ss-w0rd");

  Step("leave with Escape");
  ASSERT_TRUE(harness.key(*window, Qt::Key_Escape));
  harness.settle();
  window = nullptr;
  EXPECT_EQ(theOpenDialogList.count(), 0);
}

TEST_F(BrennicSettingsJourney, TheBuiltProgramLeavesOnSigtermAsThroughClose) {
  std::vector<std::string> environment = ProgramEnvironment("offscreen");

  Step("start the built tool in an empty home");
  ChildProcess program({BRENNIC_PROGRAM}, &environment);
  ASSERT_TRUE(program.Started());
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (program.Running() && !program.Takes(SIGTERM) && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(program.Running()) << "the tool ended by itself";
  EXPECT_TRUE(program.Takes(SIGTERM)) << "SIGTERM would end the tool without saving";

  Step("SIGTERM: status 0 and the settings files written");
  EXPECT_EQ(program.Terminate(), 0);
  EXPECT_TRUE(Exists(DataFolder() + "Brennic.dat"));
  EXPECT_TRUE(Exists(DataFolder() + kServerSettingsFile));
}

TEST_F(BrennicSettingsJourney, TheFieldBeingTypedInIsKeptOnSigtermCtrlCAndClose) {
  SKIP_WITHOUT_PEER(XvfbSession::Available(), "Xvfb and xdotool");
  // How the user leaves, while the caret is still in User Name.
  struct Leave {
    const char *name;
    int signal; // 0: a click on Close
  };
  for (const Leave leave : {Leave{"SIGTERM", SIGTERM}, Leave{"Ctrl+C", SIGINT}, Leave{"Close", 0}}) {
    SCOPED_TRACE(leave.name);
    const std::string typed = std::string("carol-") + (leave.signal ? std::to_string(leave.signal) : "close");

    Step("the user of the Server Gateway page is alice; Close");
    ASSERT_NO_FATAL_FAILURE(Start());
    ChooseTab(kServerPage);
    Retype(Page(kServerPage), kIdPageServerUser, "alice");
    // Where the clicks go, in the window as this build lays it out.
    QWidget *user = harness.widget(Page(kServerPage), kIdPageServerUser);
    QWidget *close = harness.widget(*window, kIdSaveClose);
    ASSERT_NE(user, nullptr);
    ASSERT_NE(close, nullptr);
    const QPoint userAt = Middle(user), closeAt = Middle(close);
    const QSize size = user->window()->size();
    ASSERT_TRUE(harness.press(*window, kIdSaveClose));
    harness.settle();
    window = nullptr;
    ASSERT_EQ(theOpenDialogList.count(), 0);

    Step("start the built tool on a display; click User Name, select all, type");
    XvfbSession x;
    ASSERT_TRUE(x.Started()) << "Xvfb did not start";
    std::vector<std::string> environment = ProgramEnvironment("xcb", x.Display());
    ChildProcess program({BRENNIC_PROGRAM}, &environment);
    ASSERT_TRUE(program.Started());
    const std::string shown = x.WaitForWindow(program.Pid());
    ASSERT_FALSE(shown.empty()) << "the tool's window did not come";
    ASSERT_TRUE(x.ShownAtSize(shown, size.width(), size.height())) << "the window is not laid out as here";
    ASSERT_TRUE(x.TypeInto(shown, userAt.x(), userAt.y(), typed));

    Step(leave.name);
    if (leave.signal) {
      EXPECT_EQ(program.Terminate(leave.signal), 0);
    } else {
      ASSERT_TRUE(x.Click(shown, closeAt.x(), closeAt.y()));
      const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (program.Running() && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      EXPECT_FALSE(program.Running()) << "Close did not end the tool";
      EXPECT_EQ(program.Terminate(), 0);
    }

    Step("start again: User Name shows what was typed");
    ASSERT_NO_FATAL_FAILURE(Start());
    EXPECT_EQ(harness.text(Page(kServerPage), kIdPageServerUser), typed);
    ASSERT_TRUE(harness.key(*window, Qt::Key_Escape));
    harness.settle();
    window = nullptr;
    ASSERT_EQ(theOpenDialogList.count(), 0);
  }
}

} // namespace
