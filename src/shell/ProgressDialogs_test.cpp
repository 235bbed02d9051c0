/*
 * Exercises the upload, flash and scan dialogs and the relay on the GUI thread, with scripted run
 * times standing in for a controller. The modal tests first register with the harness what to do
 * once a given dialog id is up, then make the blocking call; the checks on the open form run
 * inside it and the checks on the result after it. Reports only reach a form as posted messages,
 * so tests settle the queue before they look. Where a worker must be caught in the middle of a
 * call, a gate holds it there until the test has acted on the form. The relay and the
 * resynchronisation hook are shared by the whole process, so each test has to leave both empty.
 */
#include "shell/ProgressDialogs.h"

#include "forms/Formintl.h"
#include "forms/OpenDialogList.h"
#include "forms/OwnerFormTest_test.h"
#include "forms/testkit/FormHarness.h"
#include "project/CommDef.h"
#include "project/ControllerDef.h"
#include "project/DeviceDef.h"
#include "project/DeviceModels.h"
#include "shell/RuntimeDialogFixtures_test.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <QThread>
#include <QWidget>
#include <QWindow>

#include <atomic>
#include <string>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using dialogfixtures::Gate;
using dialogfixtures::ScriptedControllerRT;
using dialogfixtures::SettleUntil;

// Base of the dialog fixtures: the owner form and the harness come from OwnerFormTest, and the
// teardown checks the process-wide state.
class ProgressDialogsTest : public OwnerFormTest {
protected:
  // Hooks installed by the tests capture locals by reference, so none may outlive its test. A
  // relay still attached here would mean that a form went away without detaching, and the next
  // report would go to a deleted object.
  void TearDown() override {
    SetRetryAfterResyncHook(nullptr);
    EXPECT_EQ(ProgressRelay().Attached(), nullptr);
    OwnerFormTest::TearDown();
  }

  // The bar's percentage as text, so "30" for page 3 of 10; the tests compare it with strings.
  std::string Bar(Form &f) { return dialogfixtures::BarPercent(harness, f, kProgressBar); }
};

// ---- upload form ----

TEST_F(ProgressDialogsTest, TheUploadFormShowsWhatItIsTold) {
  // One report and the whole display expected after it. A status and an error exclude each other:
  // the error display hides the status line and the bar. The percentage is cut, not rounded: page
  // 1 of 3 gives 100 / 3 = 33.
  struct Case {
    const char *what;
    std::function<void(UploadForm &)> report;
    const char *status; // 1438, null when hidden
    int bar;            // -1 when hidden
    const char *error;  // 1437, null when hidden
    bool button;        // 1025 shown
    uint8_t ok;
  } cases[] = {
      {"starting", [](UploadForm &u) { u.Progress(0, 0); }, "Starting upload...", 0, nullptr, false, 1},
      {"a page without pages", [](UploadForm &u) { u.Progress(5, 0); }, "Starting upload...", 0, nullptr, false, 1},
      {"page 3 of 10", [](UploadForm &u) { u.Progress(3, 10); }, "Page 3 of 10", 30, nullptr, false, 1},
      {"integer percentage", [](UploadForm &u) { u.Progress(1, 3); }, "Page 1 of 3", 33, nullptr, false, 1},
      {"error at a page", [](UploadForm &u) { u.Error("Device busy", 3, 10); }, nullptr, -1,
       "Error:Device busy, Uploading page 3 of 10.", true, 0},
      {"error without pages", [](UploadForm &u) { u.Error("No link", 0, 0); }, nullptr, -1, "No link", true, 0},
      {"a status line", [](UploadForm &u) { u.Status("Erasing", 1, 2); }, "Erasing", 0, nullptr, false, 1},
  };
  // Each case gets a new form, because an error display is not undone by later reports and would
  // leak into the next case.
  for (const Case &c : cases) {
    std::unique_ptr<UploadForm> upload = NewUploadForm(&owner, "Upload", false);
    auto &form = dynamic_cast<Form &>(*upload);
    upload->showform();
    c.report(*upload);
    // The report has only stored its values and posted a message; the controls change when the
    // queue runs here.
    harness.settle();
    if (c.status)
      EXPECT_EQ(harness.text(form, kProgressStatusText), c.status) << c.what;
    else
      EXPECT_FALSE(harness.visible(form, kProgressStatusText)) << c.what;
    if (c.bar >= 0)
      EXPECT_EQ(Bar(form), std::to_string(c.bar)) << c.what;
    else
      EXPECT_FALSE(harness.visible(form, kProgressBar)) << c.what;
    EXPECT_EQ(harness.visible(form, kProgressErrorText), c.error != nullptr) << c.what;
    if (c.error) {
      EXPECT_EQ(harness.text(form, kProgressErrorText), c.error) << c.what;
    }
    EXPECT_EQ(harness.visible(form, kProgressCloseButton), c.button) << c.what;
    EXPECT_EQ(upload->ok(), c.ok) << c.what;
    form.close();
  }
}

// Done sets the page to the number of pages before the last redraw. From 7 of 10 that gives 10 of
// 10 and 100; from 0 of 4 it gives 4 of 4 and 100. With 0 pages it stays 0 of 0, which shows the
// starting text and an empty bar.
TEST_F(ProgressDialogsTest, DoneShowsAFullBarAndCloses) {
  struct Case {
    int32_t page, pages;
    std::string bar;
  } cases[] = {{7, 10, "100"}, {0, 4, "100"}, {0, 0, "0"}};
  for (const Case &c : cases) {
    std::unique_ptr<UploadForm> upload = NewUploadForm(&owner, "Upload", false);
    auto &form = dynamic_cast<Form &>(*upload);
    // Both reports are posted before the form is shown, so their messages are waiting when the
    // modal loop starts and close the form from inside it.
    upload->Progress(c.page, c.pages);
    upload->Done();
    harness.answer(kProgressDialogId, [&](Form &f) {
      // A closed form still exists until its owner deletes it, so the bar can be read after the
      // close.
      ASSERT_TRUE(SettleUntil(harness, [&] { return !f.isopen(); }));
      EXPECT_EQ(Bar(f), c.bar) << c.pages;
    });
    upload->runmodal();
    EXPECT_FALSE(form.isopen());
    EXPECT_EQ(upload->ok(), 1);
  }
}

// Follows one form through both meanings of the button. While the upload runs, Abort or Escape
// only hides the form and the modal call goes on; after an error the same action closes it and
// lets runmodal return.
TEST_F(ProgressDialogsTest, AbortHidesTheUploadFormAndClosesItOnlyAfterAnError) {
  struct Case {
    const char *what;
    std::function<bool(Form &)> abort;
    /// The same through the window system, once the error shows the form.
    std::function<bool(Form &)> abortShown;
  } cases[] = {
      {"Abort", [&](Form &f) { return harness.press(f, kProgressCloseButton); },
       [&](Form &f) {
         QWidget *button = harness.widget(f, kProgressCloseButton);
         return button && harness.systemclick(f, kProgressCloseButton, button->rect().center());
       }},
      {"Escape", [&](Form &f) { return harness.key(f, Qt::Key_Escape); },
       [&](Form &f) {
         QWindow *window = f.intl()->window()->windowHandle();
         // A hidden window would not be a fair target for the key, so the helper reports failure
         // unless the error has really shown the form again.
         if (!window || !window->isVisible())
           return false;
         QTest::keyClick(window, Qt::Key_Escape);
         harness.settle();
         return true;
       }},
  };
  for (const Case &c : cases) {
    std::unique_ptr<UploadForm> upload = NewUploadForm(&owner, "Upload", true);
    harness.answer(kProgressDialogId, [&](Form &f) {
      EXPECT_EQ(harness.text(f, kProgressCloseButton), "Abort");
      ASSERT_TRUE(c.abort(f)) << c.what;
      EXPECT_FALSE(f.intl()->window()->isVisible()) << c.what;
      EXPECT_TRUE(f.isopen()) << c.what << ": hidden, not closed: the upload goes on";
      // Comes from the GUI thread here, but takes the same path as a worker's report: stored,
      // posted and shown by the settle that follows.
      upload->Error("Lost", 2, 9);
      harness.settle();
      EXPECT_TRUE(f.isopen()) << c.what;
      EXPECT_EQ(harness.text(f, kProgressErrorText), "Error:Lost, Uploading page 2 of 9.");
      // The error shows the form again, where the user can close it.
      EXPECT_TRUE(f.intl()->window()->isVisible()) << c.what;
      EXPECT_TRUE(c.abortShown(f)) << c.what;
      EXPECT_FALSE(f.isopen()) << c.what;
      // If the close above failed, runmodal would never return and the test would hang. Id 2 takes
      // the Escape path directly, which closes the form because the error has already been shown.
      if (f.isopen())
        f.Action(2);
    });
    upload->runmodal();
    EXPECT_EQ(upload->ok(), 0) << c.what;
  }
}

// The point given is the middle of the notice, so its left and top edges lie half a width and half
// a height before 400 and 300.
TEST_F(ProgressDialogsTest, TheStartingUploadNoticeIsCentredOnThePoint) {
  std::unique_ptr<Form> notice = ShowStartingUpload(&owner, "Boiler(03)", 400, 300);
  EXPECT_EQ(notice->intl()->window()->windowTitle(), "Uploading program to Boiler(03) ...");
  EXPECT_EQ(harness.text(*notice, kProgressStatusText), "Starting upload...");
  EXPECT_EQ(Bar(*notice), "0");
  EXPECT_EQ(notice->left(0), 400 - notice->width(0) / 2);
  EXPECT_EQ(notice->top(0), 300 - notice->height(0) / 2);
  EXPECT_TRUE(notice->isopen());
  notice.reset();
  EXPECT_EQ(theOpenDialogList.count(), 1) << "only the owner is left";
}

// ---- the relay ----

class CountingMonitor : public AsyncProgressMonitor {
public:
  // Counts what arrives and ignores the arguments; Status is not overridden and therefore not
  // counted.
  void Progress(int32_t, int32_t) override { ++progress; }
  void Error(const char *, int32_t, int32_t) override { ++errors; }
  void Done() override { ++done; }
  std::atomic<int> progress{0}, errors{0}, done{0};
};

// Sends the same kinds of report before, during and after an attachment. Each count must end at 1:
// the first Progress and the last Done find nothing attached and are dropped.
TEST(ProgressRelayTest, ForwardsToTheAttachedMonitorOnly) {
  AsyncProgressMonitorImpl &relay = ProgressRelay();
  EXPECT_EQ(relay.Attached(), nullptr) << "nothing attached at start";
  relay.Progress(1, 2); // nowhere to go
  CountingMonitor m;
  relay.Attach(&m);
  relay.Progress(1, 2);
  relay.Error("x", 0, 0);
  relay.Done();
  // The relay forwards Progress, Error and Done only; a Status ends in the base class and does not
  // reach the attached monitor.
  relay.Status("ignored", 1, 2);
  relay.Attach(nullptr);
  relay.Done();
  EXPECT_EQ(m.progress, 1);
  EXPECT_EQ(m.errors, 1);
  EXPECT_EQ(m.done, 1);
}

// Deletes a form while four threads keep reporting through the relay. It relies on the relay's
// lock: Attach cannot return while a report is being forwarded, and later reports find no monitor.
TEST_F(ProgressDialogsTest, ReportsFromThreadsStopReachingAFormOnceItIsDetached) {
  std::unique_ptr<UploadForm> upload = NewUploadForm(&owner, "Upload", false);
  ProgressRelay().Attach(upload.get());
  std::atomic<int> sent{0};
  std::vector<std::jthread> reporters;
  for (int t = 0; t < 4; ++t)
    reporters.emplace_back([&, t](std::stop_token stop) {
      for (int i = 1; !stop.stop_requested(); ++i) {
        ProgressRelay().Progress(i % 50, 50);
        // Mixes in another kind of report at a different step for each thread: thread 0 at 7, 14,
        // 21, thread 3 at 3, 10, 17.
        if (i % 7 == t)
          ProgressRelay().Status("busy", 0, 0);
        ++sent;
        // A worker reports now and then, not in a tight loop: unpaced, four
        // threads post faster than the GUI thread drains its queue on a
        // loaded machine, and settling never ends.
        std::this_thread::sleep_for(std::chrono::microseconds(50));
      }
    });
  // Waits until reports have certainly gone to the live form, so that the detach happens under
  // load and not before the threads have started.
  ASSERT_TRUE(SettleUntil(harness, [&] { return sent > 2000; }));
  // Must come before the reset. In the other order a reporter could call into the form while it is
  // being deleted.
  ProgressRelay().Attach(nullptr);
  upload.reset(); // the reporters go on
  // Another 2000 reports after the deletion give a late access to the form time to show itself.
  const int before = sent;
  ASSERT_TRUE(SettleUntil(harness, [&] { return sent > before + 2000; }));
  // All threads are asked to stop before the first join, so they wind down together.
  for (std::jthread &t : reporters)
    t.request_stop();
  for (std::jthread &t : reporters)
    t.join();
  harness.settle();
}

// ---- flash form ----

class FlashFormTest : public ProgressDialogsTest {
protected:
  // Name and address make the caption: address 3 is printed with two digits, as "Boiler(03)".
  RefHolder<DeviceDef> device = CreateDeviceDef(kModelRerov5A, "Boiler", 3, 0);
  ScriptedControllerRT rt;
  const uint8_t image[4] = {1, 2, 3, 4};
};

// The script runs on the form's worker, and its reports travel through the relay to the form. Only
// the Done message sets the result to 1; the OK returned by the call merely keeps the worker from
// reporting an error.
TEST_F(FlashFormTest, DoneThroughTheRelayClosesWithTrue) {
  rt.initFlash = [](int, AsyncProgressMonitor *progress) {
    progress->Progress(4, 8);
    progress->Done();
    return kResultOK;
  };
  harness.answer(kFlashDialogId, [&](Form &f) {
    EXPECT_EQ(f.intl()->window()->windowTitle(), "Flashing device Boiler(03) ...");
    EXPECT_TRUE(harness.visible(f, kProgressCloseButton));
    EXPECT_EQ(harness.text(f, kProgressCloseButton), "Close");
    ASSERT_TRUE(SettleUntil(harness, [&] { return !f.isopen(); }));
    EXPECT_EQ(Bar(f), "100");
  });
  EXPECT_EQ(RunFlashForm(&owner, rt, *device, image, 4), 1);
  EXPECT_EQ(rt.calls(), std::vector<std::string>{"DevInitFlash(3, 4)"});
}

// The run time reports nothing and just returns an error, so the worker itself passes the text on,
// with 0 pages and hence without a page number. The form then waits for the user, and closing it
// disconnects even though the flash has already ended.
TEST_F(FlashFormTest, ARefusedFlashShowsTheRunTimesTextUntilClose) {
  rt.initFlash = [](int, AsyncProgressMonitor *) { return StatusResult(101012, "Flash already running"); };
  harness.answer(kFlashDialogId, [&](Form &f) {
    ASSERT_TRUE(SettleUntil(harness, [&] { return harness.visible(f, kProgressErrorText); }));
    EXPECT_EQ(harness.text(f, kProgressErrorText), "Error:Flash already running");
    EXPECT_FALSE(harness.visible(f, kProgressBar));
    EXPECT_TRUE(f.isopen());
    harness.press(f, kProgressCloseButton);
  });
  EXPECT_EQ(RunFlashForm(&owner, rt, *device, image, 4), 0);
  EXPECT_EQ(rt.calls(), (std::vector<std::string>{"DevInitFlash(3, 4)", "Disconnect()"}));
}

// Closes the form while the worker is still inside DevInitFlash. All three ways detach the relay
// and disconnect; only Abort also cancels the flash on the device, after the disconnect.
TEST_F(FlashFormTest, CloseEscapeAndAbortDetachDisconnectAndClose) {
  struct Case {
    const char *what;
    std::function<void(Form &)> act;
    bool cancels;
  } cases[] = {
      {"Close", [&](Form &f) { harness.press(f, kProgressCloseButton); }, false},
      {"Escape", [&](Form &f) { harness.key(f, Qt::Key_Escape); }, false},
      {"Abort", [&](Form &f) { harness.press(f, kProgressAbortButton); }, true},
  };
  for (const Case &c : cases) {
    ScriptedControllerRT flashing;
    Gate gate;
    std::atomic<bool> lateReports{false};
    flashing.initFlash = [&](int, AsyncProgressMonitor *progress) {
      progress->Progress(1, 8);
      // Keeps the call from returning until the form is closed, which makes the reports below late
      // ones.
      gate.wait();
      // The form is closed by now: nothing of this may reach it.
      progress->Progress(8, 8);
      progress->Done();
      lateReports = true;
      return kResultOK;
    };
    harness.answer(kFlashDialogId, [&](Form &f) {
      // The worker has now sent page 1 and stands at the gate, so the next check cannot race with
      // a later report.
      ASSERT_TRUE(gate.waitForWaiter());
      ASSERT_TRUE(SettleUntil(harness, [&] { return harness.text(f, kProgressStatusText) == "Page 1 of 8"; }));
      c.act(f);
      EXPECT_FALSE(f.isopen()) << c.what;
      EXPECT_EQ(ProgressRelay().Attached(), nullptr) << c.what;
      // Without this the worker would stay in its call, and RunFlashForm, which waits for it when
      // it deletes the form, would not return.
      gate.open();
    });
    EXPECT_EQ(RunFlashForm(&owner, flashing, *device, image, 4), 0) << c.what;
    // The flag is set after the late reports, so it proves that they were sent before RunFlashForm
    // returned. The result is still 0 because the late Done had nowhere to go.
    EXPECT_TRUE(lateReports) << "the worker was joined";
    std::vector<std::string> expected = {"DevInitFlash(3, 4)", "Disconnect()"};
    if (c.cancels)
      expected.push_back("CancelFlash(3)");
    EXPECT_EQ(flashing.calls(), expected) << c.what;
    harness.settle();
  }
}

// The number of flashes is one plus the repeats. With no yes there is 1; with two there are 3, the
// third question being refused; with a hundred there are 4, because the loop ends after
// kFlashResyncRepeats repeats. The result stays 0 throughout, as no flash ever reports Done.
TEST_F(FlashFormTest, TheFlashIsRepeatedAfterAResynchronisationThreeTimesAtMost) {
  struct Case {
    int yes; // how many times the main window resynchronises
    int flashes;
    uint8_t result;
  } cases[] = {{0, 1, 0}, {2, 3, 0}, {100, 4, 0}};
  for (const Case &c : cases) {
    ScriptedControllerRT flashing;
    flashing.initFlash = [](int, AsyncProgressMonitor *) { return StatusResult(101015, "Device not in sync"); };
    std::atomic<int> asked{0};
    // Counted on the hook's own thread and checked at the end, since the question starts on the
    // worker but must be answered on the GUI thread.
    std::atomic<int> offGui{0};
    SetRetryAfterResyncHook([&](const Cord &cord, ControllerRT &, const StatusResult &status) {
      // The main window's resynchronisation opens its dialogs here.
      offGui += QThread::currentThread() != QCoreApplication::instance()->thread();
      EXPECT_EQ(cord.GetDevAddr(), 3);
      EXPECT_EQ(status.code, 101015);
      return ++asked <= c.yes;
    });
    harness.answer(kFlashDialogId, [&](Form &f) {
      // The error appears only when the repeats are over: the worker reports the last status, not
      // the failed ones before it.
      ASSERT_TRUE(SettleUntil(harness, [&] { return harness.visible(f, kProgressErrorText); }));
      EXPECT_EQ(harness.text(f, kProgressErrorText), "Error:Device not in sync");
      harness.press(f, kProgressCloseButton);
    });
    EXPECT_EQ(RunFlashForm(&owner, flashing, *device, image, 4), c.result);
    EXPECT_EQ(flashing.count("DevInitFlash"), c.flashes) << c.yes;
    EXPECT_EQ(offGui.load(), 0) << "the resynchronisation ran off the GUI thread";
  }
  // The last hook refers to counters of the loop body, which are gone by now.
  SetRetryAfterResyncHook(nullptr);
}

// Escape, delivered by the window system while the worker waits for the
// main window's resynchronisation, closes the form and ends the worker.
TEST_F(FlashFormTest, EscapeWhileAResynchronisationIsAskedEndsTheWorker) {
  ScriptedControllerRT flashing;
  std::atomic<int> flashes{0};
  flashing.initFlash = [&](int, AsyncProgressMonitor *) {
    ++flashes;
    return StatusResult(101013, "Not in-sync");
  };
  std::atomic<int> offGui{0};
  SetRetryAfterResyncHook([&](const Cord &, ControllerRT &, const StatusResult &) {
    offGui += QThread::currentThread() != QCoreApplication::instance()->thread();
    return true;
  });
  harness.answer(kFlashDialogId, [&](Form &f) {
    // At least one flash has failed, so the worker is at or near its question. Where exactly
    // Escape meets it is left open.
    ASSERT_TRUE(SettleUntil(harness, [&] { return flashes.load() >= 1; }));
    QWindow *window = f.intl()->window()->window()->windowHandle();
    ASSERT_NE(window, nullptr);
    QTest::keyClick(window, Qt::Key_Escape);
    harness.settle();
    EXPECT_FALSE(f.isopen());
  });
  EXPECT_EQ(RunFlashForm(&owner, flashing, *device, image, 4), 0);
  EXPECT_EQ(offGui.load(), 0) << "the resynchronisation ran off the GUI thread";
  // Only an upper bound can be checked: the hook always says yes, so the worker may get through
  // anything from one flash to all four before the close stops it.
  EXPECT_LE(flashes.load(), 1 + kFlashResyncRepeats);
  SetRetryAfterResyncHook(nullptr);
  harness.settle();
}

// With no hook installed the answer is false at once, without involving the GUI thread. This needs
// no fixture, but it depends on the other tests having removed their hooks.
TEST(RetryAfterResyncTest, AnswersFalseUntilTheMainWindowInstallsItself) {
  ScriptedControllerRT rt;
  EXPECT_FALSE(RetryAfterResync(Cord(), rt, StatusResult(101013, "")));
}

// ---- scan form ----

class ScanFormTest : public ProgressDialogsTest {
protected:
  // Comm 0 with one device (never scanned), comm 1 with devices 1..4, comm 2
  // with device 5. Every device's definition stamp is 1000 + its address.
  void SetUp() override {
    controller = CreateControllerDef(kControllerNetwork, false, "Plant");
    // Clears whatever comms a new controller starts with, so that the indexes are those of the
    // three added below. Index 0 matters most, as the scan skips it.
    while (controller->CommCount() > 0)
      controller->RemoveComm(0);
    AddComm("local", {{kModelRerov5A, 9}});
    AddComm("bus", {{kModelRerov5A, 1}, {kModelRerov5A, 2}, {kModelMBDev, 3}, {kModelRerov5A, 4}});
    AddComm("radio", {{kModelRerov5A, 5}});
  }

  void AddComm(const char *name, std::vector<std::pair<int32_t, int32_t>> devices) {
    RefHolder<CommDef> comm = CreateCommDef(0, false, name);
    for (auto [model, address] : devices) {
      RefHolder<DeviceDef> device = CreateDeviceDef(model, "Dev", address, 0);
      // The second stamp is what the scan compares with the program id a device reports; an id of
      // 1000 + address therefore means "unchanged".
      device->SetStamps(DefStamps(77, 1000 + address));
      comm->InsertDevice(device, -1);
    }
    controller->InsertComm(comm, -1);
  }

  std::vector<int32_t> Addresses(const DeviceDefList &list) {
    std::vector<int32_t> out;
    for (const RefHolder<DeviceDef> &d : list)
      out.push_back(d->GetAddress());
    return out;
  }

  RefHolder<ControllerDef> controller;
};

// Covers each outcome in one pass: 1 matches, 2 differs and is listed, 3 is a generic Modbus
// device and is skipped, 4 fails and is not listed, 5 answers on its third try.
TEST_F(ScanFormTest, ScansTheDevicesOfCommsOneAndUp) {
  ScriptedControllerRT rt;
  rt.scanIdent = [](int, int32_t address, DevIdentInfo *info) {
    // 2 reports another program; 4 fails; 5 needs two more tries.
    static std::atomic<int> fives{0};
    if (address == 4)
      return StatusResult(101004, "No answer");
    // The first two calls for device 5 count 1 and 2 and fail; the third counts 3 and falls
    // through to the answer. A frame error is the one status the scan tries again, which is why
    // device 4 is called once.
    if (address == 5 && ++fives <= 2)
      return StatusResult(101010, "Frame error");
    info->programId = address == 2 ? 5 : 1000 + address;
    return kResultOK;
  };
  DeviceDefList out;
  harness.answer(kProgressDialogId, [&](Form &f) {
    EXPECT_EQ(f.intl()->window()->windowTitle(), "Device Program Upload");
    ASSERT_TRUE(SettleUntil(harness, [&] { return !f.isopen(); }));
    // The total is 5 devices, but only 1, 2 and 5 are counted as done, so the worker's own reports
    // stop at 3 of 5, or 60. Done then sets the count to the total.
    EXPECT_EQ(Bar(f), "100");
    EXPECT_TRUE(harness.visible(f, kProgressCloseButton));
  });
  EXPECT_EQ(ScanProjectDevices(rt, *controller, out, &owner), 1) << "device 4 failed";
  EXPECT_EQ(Addresses(out), std::vector<int32_t>{2});
  EXPECT_EQ(rt.calls(), (std::vector<std::string>{"CommScanIdent(1)", "CommScanIdent(2)", "CommScanIdent(4)",
                                                  "CommScanIdent(5)", "CommScanIdent(5)", "CommScanIdent(5)"}));
}

// The third try is the last. Its frame error makes the device count as failed, so the answer is 1,
// and the device is not listed since no program id was read.
TEST_F(ScanFormTest, ThreeFrameErrorsFailTheDevice) {
  ScriptedControllerRT rt;
  rt.scanIdent = [](int, int32_t address, DevIdentInfo *info) {
    if (address == 5)
      return StatusResult(101010, "Frame error");
    info->programId = 1000 + address;
    return kResultOK;
  };
  DeviceDefList out;
  harness.answer(kProgressDialogId, [&](Form &f) { ASSERT_TRUE(SettleUntil(harness, [&] { return !f.isopen(); })); });
  EXPECT_EQ(ScanProjectDevices(rt, *controller, out, &owner), 1);
  EXPECT_EQ(rt.count("CommScanIdent(5)"), 3);
  EXPECT_TRUE(out.empty());
}

TEST_F(ScanFormTest, OnlyCommZeroScansNothing) {
  // The higher index goes first, so that 1 still means "bus" in the next line.
  controller->RemoveComm(2);
  controller->RemoveComm(1);
  ScriptedControllerRT rt;
  DeviceDefList out;
  harness.answer(kProgressDialogId, [&](Form &f) {
    ASSERT_TRUE(SettleUntil(harness, [&] { return !f.isopen(); }));
    // With a total of 0 there is no percentage to compute, and the form keeps its starting text
    // even after Done. The answer is still 0: the scan ran to its end and nothing failed.
    EXPECT_EQ(harness.text(f, kProgressStatusText), "Scanning Project Devices...");
    EXPECT_EQ(Bar(f), "0");
  });
  EXPECT_EQ(ScanProjectDevices(rt, *controller, out, &owner), 0);
  EXPECT_TRUE(rt.calls().empty());
}

// Closes the form while the scan of device 2 is held at the gate. Device 1 reported 1 instead of
// 1001 and is already listed; device 2's answer arrives after the close and is dropped, although
// it differs too.
TEST_F(ScanFormTest, ClosingMidScanStopsTheWorkerBeforeTheFormGoes) {
  ScriptedControllerRT rt;
  Gate gate;
  rt.scanIdent = [&](int, int32_t address, DevIdentInfo *info) {
    if (address == 2)
      gate.wait();
    info->programId = 1;
    return kResultOK;
  };
  DeviceDefList out;
  // Declared outside the callback because the thread may still be running when the callback
  // returns; it is joined before the gate goes out of scope.
  std::thread opener;
  harness.answer(kProgressDialogId, [&](Form &f) {
    ASSERT_TRUE(gate.waitForWaiter());
    // One of five devices is done, so the bar stands at 1 * 100 / 5 = 20.
    ASSERT_TRUE(SettleUntil(harness, [&] {
      return harness.text(f, kProgressStatusText) == "Scanning Project Devices... (1 / 5)";
    }));
    EXPECT_EQ(Bar(f), "20");
    // Escape as the window system delivers it.
    QWindow *window = f.intl()->window()->window()->windowHandle();
    ASSERT_NE(window, nullptr);
    QTest::keyClick(window, Qt::Key_Escape);
    harness.settle();
    EXPECT_FALSE(f.isopen());
    // The scan ends while the form is being deleted, or just before.
    opener = std::thread([&] { gate.open(); });
  });
  EXPECT_EQ(ScanProjectDevices(rt, *controller, out, &owner), kScanCancelled) << "a cancel, not a finished scan";
  opener.join();
  harness.settle();
  // Devices 1 and 2 only: the worker looks at the closed flag after each answer and leaves the
  // loop before asking device 4.
  EXPECT_EQ(rt.count("CommScanIdent"), 2) << "no device after the stop";
  EXPECT_EQ(Addresses(out), std::vector<int32_t>{1});
}

} // namespace
