// Popup menus shown for a form: what they offer, where they stand, and what
// the form hears when an item is chosen or the menu is dismissed; the
// desktop opener's test hook.
#include "forms/PopupMenu.h"

#include "forms/Formintl.h"
#include "forms/OpenDialogList.h"
#include "forms/RecordingForm.h"
#include "forms/testkit/FormHarness.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QWidget>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

namespace {

/// The plain dialog of the test resources: no menu bar of its own.
constexpr int32_t kPopupOwnerDialog = 101;

const std::vector<PopupMenuItem> kPopupItems = {
    {501, "First"}, PopupSeparator(), {502, "Second"}, {503, "Grayed", false}};

class PopupMenuTest : public ::testing::Test {
protected:
  void TearDown() override {
    form.close();
    EXPECT_EQ(harness.failures(), expectedFailures);
    EXPECT_EQ(harness.pending(), 0u);
  }
  std::vector<std::string> expectedFailures;
  FormHarness harness;
  RecordingForm form{kPopupOwnerDialog, nullptr};
};

TEST_F(PopupMenuTest, AChosenItemReachesActionAsACommandAndDismissingSendsNothing) {
  struct Case {
    const char *what;
    int32_t pick;
    int32_t answer;
    std::vector<std::string> log;
  } cases[] = {
      {"first item", 501, 501, {"Action 501"}},
      {"item after the separator", 502, 502, {"Action 502"}},
      {"dismissed", 0, 0, {}},
  };
  for (const Case &c : cases) {
    harness.click(form, 0, {20, 30}, Qt::RightButton);
    form.take();
    harness.answerpopup(c.pick);
    EXPECT_EQ(TrackPopupMenu(form, kPopupItems), c.answer) << c.what;
    EXPECT_EQ(form.take(), c.log) << c.what;
    ASSERT_FALSE(harness.popups().empty());
    EXPECT_EQ(harness.popups().back().items, kPopupItems) << c.what;
  }
}

TEST_F(PopupMenuTest, OpensWithItsTopLeftCornerAtThePointer) {
  // High enough on the screen that the menu fits below the pointer.
  form.moveform(200, 100);
  ASSERT_TRUE(harness.click(form, 0, {40, 50}, Qt::RightButton));
  const QPoint pointer = form.intl()->client()->mapToGlobal(QPoint(40, 50));
  EXPECT_EQ(PointerPosition(), pointer);
  harness.answerpopup(0);
  TrackPopupMenu(form, kPopupItems);
  ASSERT_EQ(harness.popups().size(), 1u);
  const QRect shown = harness.popups()[0].geometry;
  EXPECT_EQ(shown.topLeft(), pointer);
}

TEST_F(PopupMenuTest, AGrayedItemCannotBeChosenAndAnEmptyMenuShowsNothing) {
  harness.answerpopup(503);
  EXPECT_EQ(TrackPopupMenu(form, kPopupItems), 0);
  EXPECT_EQ(form.take(), std::vector<std::string>{});
  expectedFailures = {"popup menu does not offer command 503"};
  EXPECT_EQ(harness.failures(), expectedFailures);

  // Nothing to show and nothing to answer: no failure is added.
  EXPECT_EQ(TrackPopupMenu(form, {}), 0);
  EXPECT_EQ(harness.failures(), expectedFailures);
  ASSERT_EQ(harness.popups().size(), 2u);
  EXPECT_TRUE(harness.popups()[1].items.empty());
  EXPECT_TRUE(harness.popups()[1].geometry.isNull());
}

TEST_F(PopupMenuTest, AnUnexpectedPopupIsDismissedAndRecorded) {
  EXPECT_EQ(TrackPopupMenu(form, kPopupItems), 0);
  EXPECT_EQ(form.take(), std::vector<std::string>{});
  expectedFailures = {"popup menu was not expected"};
}

TEST(DesktopOpenerTest, TheTestOpenerSeesThePathsUntilItIsTakenAway) {
  std::vector<std::string> opened;
  SetDesktopOpener([&](const std::string &path) {
    opened.push_back(path);
    return path != "/nowhere";
  });
  EXPECT_TRUE(OpenWithDesktop("/tmp/a.chm"));
  EXPECT_FALSE(OpenWithDesktop("/nowhere"));
  SetDesktopOpener(nullptr);
  EXPECT_EQ(opened, (std::vector<std::string>{"/tmp/a.chm", "/nowhere"}));
}

/// A stand-in for the desktop's xdg-open, first on PATH while it lives: a
/// shell script with the given body (which sees the address as $1).
class FakeOpener {
public:
  explicit FakeOpener(const std::string &body) {
    if (!body.empty()) {
      const QString path = folder_.filePath("xdg-open");
      QFile script(path);
      script.open(QIODevice::WriteOnly);
      script.write(("#!/bin/sh\n" + body + "\n").c_str());
      script.close();
      script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    saved_ = qgetenv("PATH");
    // Without a body the folder alone is searched: no opener is found.
    qputenv("PATH", body.empty() ? folder_.path().toUtf8() : folder_.path().toUtf8() + ":/usr/bin:/bin");
  }
  ~FakeOpener() { qputenv("PATH", saved_); }
  std::string File(const char *name) const { return folder_.filePath(name).toStdString(); }

private:
  QTemporaryDir folder_;
  QByteArray saved_;
};

/// Runs the event loop until the launch has an outcome (at most 10 s).
WebAddressLaunch::State Outcome(const std::shared_ptr<const WebAddressLaunch> &launch) {
  QElapsedTimer clock;
  clock.start();
  while (launch->state() == WebAddressLaunch::State::kPending && clock.elapsed() < 10000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return launch->state();
}

#if defined(__SANITIZE_THREAD__)
#define OPENER_TEST_UNDER_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define OPENER_TEST_UNDER_TSAN 1
#endif
#endif

TEST(DesktopOpenerTest, ALaunchedAddressFailsWhenTheOpenerCannotStartABrowser) {
#if defined(OPENER_TEST_UNDER_TSAN)
  // Qt starts the opener with clone() of its own, which ThreadSanitizer's
  // runtime does not follow (it stops on an internal check in the child);
  // the test runs in the AddressSanitizer build.
  GTEST_SKIP() << "QProcess's clone() is not supported by ThreadSanitizer";
#endif
  FormHarness harness; // the application
  using State = WebAddressLaunch::State;
  const std::string url = "http://127.0.0.1:18114/PREVIEW/PROJECT/SITENAME/Lobby/";
  const auto patience = std::chrono::milliseconds(400);
  {
    // The browser refuses to start: the opener says so and ends with 4.
    FakeOpener opener("echo \"$1\" > \"$(dirname \"$0\")/asked\"\n"
                      "echo 'Running as root without --no-sandbox is not supported.' >&2\nexit 4");
    const auto launch = LaunchWebAddress(url, patience);
    ASSERT_EQ(Outcome(launch), State::kFailed);
    EXPECT_EQ(launch->why(), "no browser started (xdg-open ended with code 4): Running as root without "
                             "--no-sandbox is not supported.");
    std::ifstream asked(opener.File("asked"));
    std::string handed;
    std::getline(asked, handed);
    EXPECT_EQ(handed, url) << "the address goes to the opener as it is";
  }
  {
    // No opener at all.
    FakeOpener opener("");
    const auto launch = LaunchWebAddress(url, patience);
    ASSERT_EQ(Outcome(launch), State::kFailed);
    EXPECT_EQ(launch->why().rfind("the desktop's browser opener (xdg-open) could not be started", 0), 0u)
        << launch->why();
  }
  {
    // The opener hands over and ends well.
    FakeOpener opener("exit 0");
    EXPECT_EQ(Outcome(LaunchWebAddress(url, patience)), State::kOpened);
  }
  {
    // The opener runs the browser in the foreground: still running after
    // the wait means the browser is up; its later end changes nothing.
    FakeOpener opener("sleep 2; exit 3");
    const auto launch = LaunchWebAddress(url, patience);
    ASSERT_EQ(Outcome(launch), State::kOpened) << "an end with 3 would have failed it";
    QElapsedTimer wait;
    wait.start();
    while (wait.elapsed() < 2500)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(launch->state(), State::kOpened);
  }
  // A replaced opener decides at once.
  SetDesktopOpener([](const std::string &) { return false; });
  const auto refused = LaunchWebAddress(url, patience);
  EXPECT_EQ(refused->state(), State::kFailed);
  EXPECT_EQ(refused->why(), "no browser could be started");
  SetDesktopOpener([](const std::string &) { return true; });
  EXPECT_EQ(LaunchWebAddress(url, patience)->state(), State::kOpened);
  SetDesktopOpener(nullptr);
}

} // namespace
