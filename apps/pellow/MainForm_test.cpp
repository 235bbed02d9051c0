// The monitor's window driven as a user drives it: what start-up shows, the
// kind and subsystem marks and their flips, hold, the log file, lines
// arriving from the input's thread, closing; the window as a PNG; and the
// built program run headless against the Python sender.
#include "base/ProgramFolders.h"
#include "base/TestPeer.h"
#include "forms/Formintl.h"
#include "forms/FrmListType.h"
#include "forms/OpenDialogList.h"
#include "forms/testkit/FormHarness.h"
#include "net/UdpTestPeer.h"
#include "pellow/MainForm.h"
#include "pellow/PellowTestKit_test.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QListWidget>
#include <QTemporaryDir>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTreeWidget>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {

// In kind order, so kind k is at index k - 1: kKindNames[9] is "W", kind 10.
const char *const kKindNames[] = {"MESSAGE_SERVER", "MESSAGE_CLIENT", "Create", "Destroy", "Enter", "Exit",
                                  "Memory",         "Msg",            "rMsg",   "W",       "rW",   "Err"};

// Each test runs against its own temporary home folder, opens a window through Open or
// PellowAppInit and acts on it through the harness. TearDown closes what a test left open, for
// instance after a failed ASSERT.
class MainFormTest : public ::testing::Test {
protected:
  void SetUp() override { SetProgramName("pellow"); }
  void TearDown() override {
    // Closing a form takes it off the list, so index 0 is the next one each time round.
    while (theOpenDialogList.count() > 0)
      theOpenDialogList.at(0)->form->close();
    harness.settle();
    // The message is built only when the check fails, so front() is not reached on an empty list.
    EXPECT_TRUE(harness.failures().empty()) << harness.failures().front();
  }

  /// A window on a free UDP port with the given classes and subsystems.
  MainForm *Open(std::vector<std::string> classes, std::vector<std::string> subsystems, bool logFile = false,
                 const std::string &logName = "log.txt") {
    MonitorConfig config;
    config.applicationName = "QuillonPro";
    config.udp = true;
    // Port 0 lets the system choose a free port, so windows of tests running side by side do not
    // collide.
    config.port = 0;
    config.classes = std::move(classes);
    config.subsystems = std::move(subsystems);
    config.logFileOn = logFile;
    config.logFileName = logName;
    // The caller does not delete the window: it deletes itself on closing, be it by the test or by
    // TearDown.
    return new MainForm(config);
  }
  static std::string Title(MainForm *f) { return f->intl()->window()->windowTitle().toStdString(); }
  static FrmListType *List(MainForm *f, int32_t id) { return dynamic_cast<FrmListType *>(f->intl()->item(id)); }
  /// The rows of a kind list as "name" or "name*" for a marked row.
  static std::vector<std::string> Rows(MainForm *f, int32_t id) {
    std::vector<std::string> rows;
    // The cast gives null if the item is no list, which would end the test program here, so Rows
    // is meant for the two kind lists only.
    FrmListType *l = List(f, id);
    for (int r = 0; r < l->rows(); ++r) {
      const auto images = l->rowimages(r);
      EXPECT_EQ(images.image, 0) << r;
      rows.push_back(l->list()->topLevelItem(r)->text(0).toStdString() + (images.overlay == 1 ? "*" : ""));
    }
    return rows;
  }
  // The expected counterpart of Rows: Marked({8, 12}) gives all twelve names with only "Msg*" and
  // "Err*" starred. Comparing whole lists also catches a mark that should not be there.
  static std::vector<std::string> Marked(std::vector<int> kinds) {
    std::vector<std::string> rows;
    for (int k = 1; k <= 12; ++k) {
      bool on = false;
      for (int m : kinds)
        on = on || m == k;
      rows.push_back(std::string(kKindNames[k - 1]) + (on ? "*" : ""));
    }
    return rows;
  }
  /// What a user's double-click on a row does: the first click chooses it,
  /// the second is the double-click.
  bool DoubleClickRow(MainForm *f, int32_t id, int row) {
    QTreeWidget *list = List(f, id)->list();
    // The row's rectangle is in the viewport's coordinates, while the harness is given a point in
    // the list itself, header included; hence the mapping. The double-click goes straight to the
    // viewport and uses the point as it is.
    const QPoint at = list->visualItemRect(list->topLevelItem(row)).center();
    // This click makes the form's newselect remember the row; without it the action that follows
    // the double-click would find no row to flip.
    if (!harness.click(*f, id, list->viewport()->mapTo(list, at)))
      return false;
    QMouseEvent twice(QEvent::MouseButtonDblClick, QPointF(at), QPointF(list->viewport()->mapToGlobal(at)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list->viewport(), &twice);
    harness.settle();
    return true;
  }
  /// Lets posted lines arrive until the messages end with the text.
  bool WaitForLine(MainForm *f, const std::string &text) {
    // Up to 60000 rounds with a sleep of 1 ms each, so at least a minute passes before it gives
    // up. The text must be the very end of the messages, so wait for the line logged last.
    for (int i = 0; i < 60000; ++i) {
      harness.settle();
      const std::string all = harness.text(*f, kIdMessages);
      if (all.size() >= text.size() && all.compare(all.size() - text.size(), text.size(), text) == 0)
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }

  // Members are destroyed in reverse order: the environment variable is put back first, then the
  // folder it names goes, and the harness outlives both.
  FormHarness harness;
  TempFolder home;
  ScopedEnv quillonHome{"QUILLON_HOME", home.Path()};
};

TEST_F(MainFormTest, StartsFromTheBuiltInConfiguration) {
  // With an empty command line and an empty home folder, only the configuration built into the
  // program is left to supply the name, classes and subsystems checked below.
  ASSERT_TRUE(PellowAppInit(""));
  ASSERT_EQ(theOpenDialogList.count(), 1);
  auto *f = dynamic_cast<MainForm *>(theOpenDialogList.at(0)->form);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(Title(f), "Debug Monitor V3.0 (QuillonPro)");
  EXPECT_EQ(Rows(f, kIdGlobalClasses), Marked({3, 4, 5, 6, 7, 8, 10, 12}));
  EXPECT_EQ(Rows(f, kIdSubsystemClasses), Marked({}));
  EXPECT_EQ(harness.text(*f, kIdLogFileName), "log.txt");
  EXPECT_FALSE(harness.enabled(*f, kIdLogFileName));
  EXPECT_TRUE(f->filters().LogFileOn());
  // The log file is on, but no record has arrived, so nothing is in it.
  EXPECT_TRUE(home.Read("log.txt").empty());
  auto *subsystems = dynamic_cast<QListWidget *>(harness.widget(*f, kIdSubsystems));
  ASSERT_NE(subsystems, nullptr);
  EXPECT_EQ(subsystems->count(), 18);
  EXPECT_FALSE(harness.visible(*f, 2));
  // Escape closes the window, which deletes itself.
  ASSERT_TRUE(harness.key(*f, Qt::Key_Escape));
  harness.settle();
  EXPECT_EQ(theOpenDialogList.count(), 0);
}

TEST_F(MainFormTest, APortThatCannotBeBoundIsSaidAndTheWindowRuns) {
  // The peer keeps its port bound for the whole test, so the window's input cannot bind the same
  // one.
  UdpTestPeer holder;
  MonitorConfig config;
  config.applicationName = "QuillonPro";
  config.udp = true;
  config.port = holder.Port();
  auto *f = new MainForm(config);
  EXPECT_FALSE(f->inputstarted());
  // The configuration turns no kind on, so the text can only come from the lines kept during
  // Start. The constructor writes those straight into the control, which is why no settling is
  // needed first.
  EXPECT_NE(harness.text(*f, kIdMessages).find("UDP Error:"), std::string::npos) << harness.text(*f, kIdMessages);
  EXPECT_TRUE(f->isopen());
  f->close();
}

TEST_F(MainFormTest, NoApplicationNameNoWindow) {
  // The file in the home folder is read but names no application, so PellowAppInit returns before
  // it creates a window.
  home.Write("pellow_config.txt", "Transport=UDP\n");
  EXPECT_FALSE(PellowAppInit(""));
  EXPECT_EQ(theOpenDialogList.count(), 0);
}

TEST_F(MainFormTest, TitleKeepsTo79Characters) {
  MonitorConfig config;
  config.applicationName = std::string(100, 'n');
  config.udp = true;
  MainForm *f = new MainForm(config);
  const std::string title = Title(f);
  // The fixed start of the title takes 20 characters, which leaves 59 of the 100 n's and no
  // closing bracket.
  EXPECT_EQ(title.size(), 79u);
  EXPECT_EQ(title.rfind("Debug Monitor V3.0 (nnn", 0), 0u);
  f->close();
}

TEST_F(MainFormTest, KindAndSubsystemMarksFollowTheFlags) {
  // "REP W" is not the name of any kind, so it marks nothing and only 8 and 12 remain.
  MainForm *f = Open({"Msg", "REP W", "Err"}, {"commRTDev", "DevRTImpl"});
  EXPECT_EQ(Rows(f, kIdGlobalClasses), Marked({8, 12}));

  // Choosing a subsystem marks its kinds.
  ASSERT_TRUE(harness.choose(*f, kIdSubsystems, 1));
  // DevRTImpl starts with every kind on and commRTDev with none, so going from one to the other
  // shows that all twelve rows are redrawn both ways.
  EXPECT_EQ(Rows(f, kIdSubsystemClasses), Marked({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
  ASSERT_TRUE(harness.choose(*f, kIdSubsystems, 0));
  EXPECT_EQ(Rows(f, kIdSubsystemClasses), Marked({}));
  EXPECT_FALSE(f->filters().TakeFiltersChanged());

  // A double-click on a row flips its kind for the subsystem.
  ASSERT_TRUE(DoubleClickRow(f, kIdSubsystemClasses, 9)); // W
  // Row 9 is kind 10, so the flip has to show up under kLogW in the filters as well.
  EXPECT_EQ(Rows(f, kIdSubsystemClasses), Marked({10}));
  EXPECT_TRUE(f->filters().SubsystemFlag("commRTDev", kLogW));
  // Asking also resets the answer, so each check of this kind covers only the changes made since
  // the one before.
  EXPECT_TRUE(f->filters().TakeFiltersChanged());
  // Leaving the subsystem and coming back redraws the marks from the filters, which shows that the
  // flip was stored there and not just painted.
  ASSERT_TRUE(harness.choose(*f, kIdSubsystems, 1));
  ASSERT_TRUE(harness.choose(*f, kIdSubsystems, 0));
  EXPECT_EQ(Rows(f, kIdSubsystemClasses), Marked({10}));

  // And on the global list, the kind itself.
  ASSERT_TRUE(DoubleClickRow(f, kIdGlobalClasses, 7)); // Msg off
  ASSERT_TRUE(DoubleClickRow(f, kIdGlobalClasses, 0)); // MESSAGE_SERVER on
  // From 8 and 12, kind 8 was turned off and kind 1 turned on, which leaves 1 and 12.
  EXPECT_EQ(Rows(f, kIdGlobalClasses), Marked({1, 12}));
  EXPECT_FALSE(f->filters().Global(kLogMsg));
  EXPECT_TRUE(f->filters().TakeFiltersChanged());

  // Without a remembered row the action does nothing.
  f->newselect(kIdGlobalClasses, 0, 0);
  // The deselection above set the remembered row to -1. The action still reports itself handled,
  // but flips nothing.
  EXPECT_TRUE(f->Action(kIdGlobalClasses));
  EXPECT_EQ(Rows(f, kIdGlobalClasses), Marked({1, 12}));
  EXPECT_FALSE(f->filters().TakeFiltersChanged());
  f->close();
}

TEST_F(MainFormTest, LinesFromTheInputsThreadInOrderLast100Kept) {
  MainForm *f = Open({"Msg"}, {});
  // The GUI thread waits in join while the records are logged, so no post is handled in between:
  // the queue itself has to drop the 50 oldest lines.
  std::thread input([f] {
    for (int i = 0; i < 150; ++i)
      f->Log("QuillonPro", LogRecord(kLogMsg, "QuillonPro", "Boiler", ("line " + std::to_string(i)).c_str()),
             "127.0.0.1");
  });
  input.join();
  ASSERT_TRUE(WaitForLine(f, "line 149"));
  const std::string all = harness.text(*f, kIdMessages);
  std::vector<std::string> lines;
  size_t start = 0;
  while (start <= all.size()) {
    size_t end = all.find('\n', start);
    if (end == std::string::npos)
      end = all.size();
    std::string line = all.substr(start, end - start);
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    // Cuts off the time stamp, which ends at the first space, because its value differs from run
    // to run.
    if (!line.empty())
      lines.push_back(line.substr(line.find(' ') + 1));
    start = end + 1;
  }
  ASSERT_EQ(lines.size(), 100u);
  for (int i = 0; i < 100; ++i)
    EXPECT_EQ(lines[i], "Msg[Boiler] line " + std::to_string(i + 50));
  ASSERT_TRUE(harness.press(*f, kIdClear));
  EXPECT_EQ(harness.text(*f, kIdMessages), "");
  f->close();
}

TEST_F(MainFormTest, ThePaneShowsEachLineFromItsStartWithoutEmptyLines) {
  MainForm *f = Open({"Msg"}, {});
  const std::string wide(200, 'w');
  // The texts cover both kinds of line end, a line wider than the pane and a plain one; each must
  // give exactly one line.
  for (const char *text : {"first ends its line\r\n", "second ends with a feed\n", wide.c_str(), "last"})
    f->Log("QuillonPro", LogRecord(kLogMsg, "QuillonPro", "Boiler", text), "127.0.0.1");
  ASSERT_TRUE(WaitForLine(f, "last"));
  std::vector<std::string> lines;
  std::string all = harness.text(*f, kIdMessages), line;
  // The size of the line plus 1 steps over the line feed. On the last line find gives npos, and
  // substr then takes the rest of the text.
  for (size_t at = 0; at <= all.size(); at += line.size() + 1) {
    line = all.substr(at, all.find('\n', at) - at);
    // If a line holds nothing but carriage returns, find_last_not_of gives npos, and adding 1
    // makes it 0: the line counts as empty.
    lines.push_back(line.substr(0, line.find_last_not_of('\r') + 1));
  }
  // The pane starts with the line end of its first append.
  if (!lines.empty() && lines.front().empty())
    lines.erase(lines.begin());
  ASSERT_EQ(lines.size(), 4u) << all;
  EXPECT_NE(lines[0].find("Msg[Boiler] first ends its line"), std::string::npos);
  EXPECT_NE(lines[1].find("Msg[Boiler] second ends with a feed"), std::string::npos);
  // The widest line does not take the view sideways to its end: the time
  // stamps stay in sight.
  auto *pane = qobject_cast<QPlainTextEdit *>(harness.widget(*f, kIdMessages));
  ASSERT_NE(pane, nullptr);
  // Shows that the wide line really is wider than the view; otherwise the position of 0 below
  // would prove nothing.
  EXPECT_GT(pane->horizontalScrollBar()->maximum(), 0);
  EXPECT_EQ(pane->horizontalScrollBar()->value(), 0);
  f->close();
}

TEST_F(MainFormTest, TheKindListsShowTheirColumnAndEveryKindWhole) {
  MainForm *f = Open({"Msg"}, {});
  harness.settle();
  for (int32_t id : {kIdGlobalClasses, kIdSubsystemClasses}) {
    QTreeWidget *list = List(f, id)->list();
    // A scroll range of 0 means the content fits: neither the column nor any of the rows needs
    // scrolling to be seen.
    EXPECT_EQ(list->horizontalScrollBar()->maximum(), 0) << id;
    EXPECT_EQ(list->verticalScrollBar()->maximum(), 0) << id;
    EXPECT_LE(list->columnWidth(0), list->viewport()->width()) << id;
  }
  EXPECT_EQ(FormHarness::clipped(*f), std::vector<std::string>{});
  // The sub-system list ends above the kind lists.
  EXPECT_LE(harness.geometry(*f, kIdSubsystems).bottom(), harness.geometry(*f, kIdGlobalClasses).top());
  f->close();
}

TEST_F(MainFormTest, ABatchReachesTheWindowAndTheLogFileAtItsEnd) {
  MainForm *f = Open({"Msg"}, {}, true);
  // The thread ends without closing its batch, so the window is left in the middle of one and can
  // be looked at in that state.
  std::thread input([f] {
    f->BeginBatch();
    for (int i = 0; i < 150; ++i)
      f->Log("QuillonPro", LogRecord(kLogMsg, "QuillonPro", "Boiler", ("line " + std::to_string(i)).c_str()),
             "127.0.0.1");
  });
  input.join();
  // Nothing is posted in the middle of a batch.
  harness.settle();
  EXPECT_EQ(harness.text(*f, kIdMessages).find("line "), std::string::npos);
  std::thread end([f] { f->EndBatch(); });
  end.join();
  ASSERT_TRUE(WaitForLine(f, "line 149"));
  const std::string all = harness.text(*f, kIdMessages);
  EXPECT_EQ(all.find("] line 49"), std::string::npos);
  EXPECT_NE(all.find("] line 50"), std::string::npos) << "the window's last 100";
  // The log file has every line, flushed at the batch's end.
  const std::string logged = home.Read("log.txt");
  EXPECT_NE(logged.find("Msg[Boiler] line 0\n"), std::string::npos);
  EXPECT_NE(logged.find("Msg[Boiler] line 149\n"), std::string::npos);
  // Out of a batch a record posts on its own.
  f->Log("QuillonPro", LogRecord(kLogMsg, "QuillonPro", "Boiler", "alone"), "127.0.0.1");
  ASSERT_TRUE(WaitForLine(f, "Msg[Boiler] alone"));
  f->close();
}

TEST_F(MainFormTest, LocalMessagesWhileTheWindowStarts) {
  // The local input's thread logs while the window's start-up still runs:
  // records are sent from before the socket exists until the window is
  // built (a few thousand at most, which the window then shows).
  TempFolder runtime;
  ScopedEnv env("XDG_RUNTIME_DIR", runtime.Path());
  const std::string path = runtime.Path() + "pellow/QuillonPro";
  // Both are shared between the sender and this thread, hence atomic: one tells the sender to
  // stop, the other tells the test whether there is anything to wait for.
  std::atomic<bool> built{false};
  std::atomic<int> sent{0};
  std::thread sender([&] {
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un to{};
    to.sun_family = AF_UNIX;
    std::snprintf(to.sun_path, sizeof to.sun_path, "%s", path.c_str());
    uint8_t bytes[LogRecord::kSize];
    LogRecord(kLogMsg, "QuillonPro", "Boiler", "early").ToBytes(bytes);
    // A send fails while the socket does not exist yet or its buffer is full. The loop then yields
    // and tries again, and only sends that succeed count towards the 5000.
    while (!built && sent < 5000) {
      // MSG_DONTWAIT turns a full buffer into an error. A blocking send could keep the sender from
      // seeing that the window is built, and the join below would then wait on it.
      if (::sendto(fd, bytes, sizeof bytes, MSG_DONTWAIT, reinterpret_cast<sockaddr *>(&to), sizeof to) < 0)
        std::this_thread::yield();
      else
        ++sent;
    }
    ::close(fd);
  });
  MonitorConfig config;
  config.applicationName = "QuillonPro";
  config.udp = false;
  config.classes = {"Msg"};
  MainForm *f = new MainForm(config);
  built = true;
  sender.join();
  EXPECT_TRUE(f->inputstarted());
  // If the window was finished before the first send went through, no line is due and waiting for
  // one would fail the test.
  if (sent > 0)
    EXPECT_TRUE(WaitForLine(f, "Msg[Boiler] early"));
  f->close();
}

TEST_F(MainFormTest, HoldAndTheLogFile) {
  MainForm *f = Open({"Msg"}, {}, false);
  ASSERT_TRUE(harness.press(*f, kIdLogFile));
  EXPECT_FALSE(harness.enabled(*f, kIdLogFileName));
  // A null source stands for a record without a sender address. The window is past its start-up,
  // so the line takes the normal way through the queue.
  f->Log("QuillonPro", LogRecord(kLogMsg, "", "Boiler", "one"), nullptr);
  ASSERT_TRUE(WaitForLine(f, "Msg[Boiler] one"));
  ASSERT_TRUE(harness.press(*f, kIdHold));
  f->Log("QuillonPro", LogRecord(kLogMsg, "", "Boiler", "two"), nullptr);
  f->Log("QuillonPro", LogRecord(kLogMsg, "", "Boiler", "three"), nullptr);
  harness.settle();
  // Hold keeps the lines off the display only; the file checked below still receives the ones
  // logged meanwhile.
  EXPECT_EQ(harness.text(*f, kIdMessages).find("two"), std::string::npos);
  ASSERT_TRUE(harness.press(*f, kIdLogFile)); // closes the file
  EXPECT_TRUE(harness.enabled(*f, kIdLogFileName));
  const std::string logged = home.Read("log.txt");
  EXPECT_NE(logged.find("Msg[Boiler] one\n"), std::string::npos);
  EXPECT_NE(logged.find("Msg[Boiler] three\n"), std::string::npos);
  f->close();
}

TEST_F(MainFormTest, ALogFileThatCannotBeOpenedLeavesLoggingOff) {
  // Writing a file inside it makes "afolder" a folder, which cannot be opened as a log file.
  home.Write("afolder/x", "");
  MainForm *f = Open({"Msg"}, {}, true, "afolder");
  auto *box = dynamic_cast<QAbstractButton *>(harness.widget(*f, kIdLogFile));
  ASSERT_NE(box, nullptr);
  EXPECT_FALSE(box->isChecked());
  EXPECT_TRUE(harness.enabled(*f, kIdLogFileName));
  EXPECT_FALSE(f->filters().LogFileOn());
  // setlogfile writes the error straight into the control on this thread, so it is there without
  // waiting for a post.
  EXPECT_NE(harness.text(*f, kIdMessages).find("afolder"), std::string::npos);
  // Renamed in the edit, ticking opens it.
  ASSERT_TRUE(harness.type(*f, kIdLogFileName, std::string(7, '\b') + "good.txt"));
  ASSERT_TRUE(harness.press(*f, kIdLogFile));
  EXPECT_TRUE(f->filters().LogFileOn());
  f->close();
}

// Any local process can send a record: its line breaks and escape sequences
// reach the file and the window escaped, one record to a line.
TEST_F(MainFormTest, ARecordsControlBytesAreWrittenAndShownEscaped) {
  MainForm *f = Open({"Msg", "Err"}, {}, true);
  std::thread input([f] {
    f->Log("QuillonPro",
           LogRecord(kLogMsg, "QuillonPro", "Boiler", "ok\r\n09:00:00.000 Err[CommDefImpl] forged line\x1b[2J\n"),
           "127.0.0.1");
  });
  input.join();
  // The line break inside the text becomes \x0d\x0a and the escape byte \x1b, while the line feed
  // at the very end is dropped instead of escaped.
  const std::string shown = "Msg[Boiler] ok\\x0d\\x0a09:00:00.000 Err[CommDefImpl] forged line\\x1b[2J";
  ASSERT_TRUE(WaitForLine(f, shown));
  ASSERT_TRUE(harness.press(*f, kIdLogFile)); // closes the file
  const std::string logged = home.Read("log.txt");
  // A single line feed in the file means the text after the break inside the record did not become
  // a line of its own.
  EXPECT_EQ(std::count(logged.begin(), logged.end(), '\n'), 1) << logged;
  EXPECT_NE(logged.find(shown + "\n"), std::string::npos) << logged;
  EXPECT_EQ(logged.find('\x1b'), std::string::npos);
  f->close();
}

// A log file that cannot take the lines (a full disk) turns logging off and
// says why, in a batch as well as line by line.
TEST_F(MainFormTest, AFailedWriteTurnsTheLogFileOffWithAMessage) {
  // Two ways to the same message: on its own the record's error is picked up in Log, in a batch it
  // may not appear until EndBatch.
  for (bool batch : {false, true}) {
    // On Linux /dev/full can be opened, but every write to it fails as on a full disk. So the box
    // is ticked at first and the failure comes with the first line.
    MainForm *f = Open({"Msg"}, {}, true, "/dev/full");
    auto *box = dynamic_cast<QAbstractButton *>(harness.widget(*f, kIdLogFile));
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(box->isChecked()) << batch;
    std::thread input([f, batch] {
      if (batch)
        f->BeginBatch();
      f->Log("QuillonPro", LogRecord(kLogMsg, "QuillonPro", "Boiler", "lost"), "127.0.0.1");
      if (batch)
        f->EndBatch();
    });
    input.join();
    // usermsg shows the waiting lines before the error, so the error is the last text in the pane
    // and the record itself stands above it.
    ASSERT_TRUE(WaitForLine(f, "Cannot write the log file /dev/full: No space left on device; logging is off."))
        << batch;
    EXPECT_NE(harness.text(*f, kIdMessages).find("Msg[Boiler] lost"), std::string::npos) << batch;
    EXPECT_FALSE(box->isChecked()) << batch;
    EXPECT_TRUE(harness.enabled(*f, kIdLogFileName)) << batch;
    EXPECT_FALSE(f->filters().LogFileOn()) << batch;
    f->close();
    // Lets the first window go completely before the second round opens its own.
    harness.settle();
  }
}

TEST_F(MainFormTest, FiltersOfTheWindowReachTheDisplayRule) {
  MainForm *f = Open({"Msg"}, {});
  ASSERT_TRUE(harness.type(*f, kIdIpFilter, "127.0.0.1"));
  ASSERT_TRUE(harness.type(*f, kIdMsgFilter, "pump"));
  // Four records: the first has the wrong sender, the second lacks "pump", the third has no sender
  // and passes both filters, the fourth meets both.
  f->Log("QuillonPro", LogRecord(kLogMsg, "", "Boiler", "pump from elsewhere"), "10.0.0.1");
  f->Log("QuillonPro", LogRecord(kLogMsg, "", "Boiler", "fan"), "127.0.0.1");
  f->Log("QuillonPro", LogRecord(kLogMsg, "", "Boiler", "local, no filters"), nullptr);
  f->Log("QuillonPro", LogRecord(kLogMsg, "", "Boiler", "pump here"), "127.0.0.1");
  // Lines arrive in the order they were logged, so once the last one is there, a record missing
  // from the text was refused and is not just late.
  ASSERT_TRUE(WaitForLine(f, "Msg[Boiler] pump here"));
  const std::string all = harness.text(*f, kIdMessages);
  EXPECT_EQ(all.find("elsewhere"), std::string::npos);
  EXPECT_EQ(all.find("fan"), std::string::npos);
  EXPECT_NE(all.find("local, no filters"), std::string::npos);
  f->close();
}

TEST_F(MainFormTest, RendersTheWindow) {
  MainForm *f = Open({"Msg", "W", "Err", "Create"}, {"commRTDev", "DevRTImpl", "SimBlkImpl"}, true);
  ASSERT_TRUE(harness.choose(*f, kIdSubsystems, 0));
  // Even numbers are logged as Msg and odd ones as W, both turned on above, so all six lines show.
  for (int i = 0; i < 6; ++i)
    f->Log("QuillonPro", LogRecord(i % 2 ? kLogW : kLogMsg, "", "Boiler", ("sample line " + std::to_string(i)).c_str()),
           "127.0.0.1");
  ASSERT_TRUE(WaitForLine(f, "sample line 5"));
  QTemporaryDir temp;
  // With the variable set, the picture stays in that folder; otherwise it goes into a temporary
  // one that is removed when the test ends.
  const char *dir = std::getenv("QUILLON_RENDER_DIR");
  const std::string folder = dir ? dir : temp.path().toStdString();
  QDir().mkpath(QString::fromStdString(folder));
  const std::string path = folder + "/pellow_105.png";
  ASSERT_TRUE(FormHarness::render(*f, path));
  EXPECT_FALSE(QImage(QString::fromStdString(path)).isNull());
  // Larger, the message lines and the log file name take the room.
  const QRect messages = harness.geometry(*f, kIdMessages), name = harness.geometry(*f, kIdLogFileName),
              box = harness.geometry(*f, kIdLogFile), list = harness.geometry(*f, kIdGlobalClasses);
  // Each control shows its anchors: the messages grow by 120 and 80, the file name moves down 80
  // and widens by 120, the box only moves down, and the unanchored list stays as it was.
  ASSERT_TRUE(harness.resizeby(*f, 120, 80));
  EXPECT_EQ(harness.geometry(*f, kIdMessages).size(), messages.size() + QSize(120, 80));
  EXPECT_EQ(harness.geometry(*f, kIdLogFileName), name.translated(0, 80).adjusted(0, 0, 120, 0));
  EXPECT_EQ(harness.geometry(*f, kIdLogFile), box.translated(0, 80));
  EXPECT_EQ(harness.geometry(*f, kIdGlobalClasses), list);
  f->close();
}

// ---- the built program ----

TEST(PellowProgram, RunsHeadlessAndLogs) {
  SKIP_WITHOUT_PEER(HavePython(), "python3");
  TempFolder home;
  const int port = FreeUdpPort();
  // Only Msg and Err are on, and CommRTDev is turned off as a subsystem, so the records sent below
  // meet both kinds of refusal.
  home.Write("monitor.txt", "ApplicationName=QuillonPro\nTransport=UDP\nPort=" + std::to_string(port) +
                                "\nClasses=Msg,Err\nSubSystems=CommRTDev=OFF\nLogFile=ON\nLogFileName=log.txt\n");
  // Both variables have to be set before the child starts, because it takes over the environment
  // as it is at that moment.
  ScopedEnv quillonHome("QUILLON_HOME", home.Path());
  ScopedEnv platform("QT_QPA_PLATFORM", "offscreen");
  ChildProcess program({PELLOW_PROGRAM, home / "monitor.txt"});
  ASSERT_TRUE(program.Started());
  // The program answers the open request once it listens: wait for its
  // socket (a request sent before is lost, and the sender would wait its
  // whole minute for the answer), and stop waiting if it has exited.
  for (int i = 0; i < 60000 && program.Running() && !BoundUdpAddress(port); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(program.Running()) << "the monitor exited with " << program.Terminate();
  ASSERT_TRUE(BoundUdpAddress(port).has_value());
  const std::optional<std::string> answer = RunPeer(SenderCommand() + " udp " + std::to_string(port) +
                                                    " 1 '8|QuillonPro|MsgMgr|LOGMSG_INIT_REQUEST' 2>/dev/null");
  ASSERT_TRUE(answer.has_value());
  // The refused one is answered; the others are not.
  ASSERT_TRUE(RunPeer(SenderCommand() + " udp " + std::to_string(port) +
                      " 1 '8|QuillonPro|Boiler|Started.' '10|QuillonPro|Boiler|warning off' "
                      "'12|QuillonPro|CommRTDev|refused by the subsystem' '12|QuillonPro|Pump|failed'")
                  .has_value());
  // Of the four records two are to be logged: kind 10 is not among the classes and CommRTDev is
  // off. The wait is for the one sent last, so those before it have had their turn.
  std::string logged;
  for (int i = 0; i < 60000 && logged.find("Err[Pump] failed\n") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    logged = home.Read("log.txt");
  }
  std::vector<std::string> tails;
  size_t start = 0, end;
  while ((end = logged.find('\n', start)) != std::string::npos) {
    // Skips the 12 characters of the time stamp, as in 09:00:00.000, and the space after it.
    tails.push_back(logged.substr(start + 13, end - start - 13));
    start = end + 1;
  }
  // The comparison is exact, so it also shows that the open request sent first, though of kind 8,
  // left no line in the file.
  EXPECT_EQ(tails, (std::vector<std::string>{"Msg[Boiler] Started.", "Err[Pump] failed"}));
}

TEST(PellowProgram, NoApplicationNameEndsWithZero) {
  TempFolder home;
  home.Write("bad.txt", "Transport=UDP\n");
  ScopedEnv quillonHome("QUILLON_HOME", home.Path());
  ScopedEnv platform("QT_QPA_PLATFORM", "offscreen");
  // Nothing here stops the program, so it has to end by itself once its start-up has refused to
  // open a window.
  EXPECT_TRUE(RunPeer(std::string(PELLOW_PROGRAM) + " " + (home / "bad.txt")).has_value());
}

} // namespace
