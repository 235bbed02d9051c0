/*
 * Drives the four dialogs through a FormHarness: a handler is queued for a dialog id before the
 * Run call and then presses, types or chooses while that dialog is open. Error and success dialogs
 * raised from inside a dialog get their handler from the outer handler, before the press that
 * brings them up. ScriptedDeviceRT takes the place of the controller's run time; it records the
 * calls as text and lets a test replace single answers through function members. The remembered
 * baud rate outlives each dialog, so the baud-rate tests compare with RememberedBaudRateIndex
 * rather than assume a fixed starting row.
 */
#include "shell/DeviceSettingDialogs.h"

#include "base/TestPeer.h"
#include "forms/CommonDialogs.h"
#include "forms/Form.h"
#include "forms/Formintl.h"
#include "forms/FrmDateTimeType.h"
#include "forms/testkit/FormHarness.h"
#include "net/MBResult.h"
#include "shell/DeviceDialogFixtures_test.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLineEdit>

#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <vector>

using devdialogs::ClockText;
using devdialogs::ScriptedDeviceRT;

namespace {

std::string Caption(Form &form) { return form.intl()->window()->windowTitle().toStdString(); }

// The address is what the recorded calls show, as in "DevWriteRTC(5 ", so different addresses let
// a test tell which device was reached.
Cord DeviceAt(int32_t address) {
  Cord cord;
  cord.SetLevel(3);
  cord.SetDevAddr(address);
  return cord;
}

class DeviceSettingDialogsTest : public ::testing::Test {
protected:
  void TearDown() override {
    // front() is evaluated only when the expectation fails, that is when the list has an entry.
    EXPECT_TRUE(harness.failures().empty()) << harness.failures().front();
    // A queued handler whose dialog never appeared is still pending here, so a missing error or
    // success dialog fails the test even without an expectation of its own.
    EXPECT_EQ(harness.pending(), 0u);
  }
  FormHarness harness;
};

// ---- scan mode ----

TEST_F(DeviceSettingDialogsTest, ScanModeAnswersTheChoiceOrThreeWhenCancelled) {
  struct Case {
    const char *what;
    std::function<void(FormHarness &, Form &)> act;
    int32_t answer;
  };
  const Case cases[] = {
      {"Apply untouched", [](FormHarness &h, Form &f) { h.press(f, kScanModeApply); }, 0},
      {"ON, Apply", [](FormHarness &h, Form &f) { h.choose(f, kScanModeList, 1), h.press(f, kScanModeApply); }, 1},
      {"OFF, Apply", [](FormHarness &h, Form &f) { h.choose(f, kScanModeList, 2), h.press(f, kScanModeApply); }, 2},
      {"OFF, then AUTO, Apply",
       [](FormHarness &h, Form &f) {
         // Going back to AUTO shows that choosing row 0 replaces a stored 2, which the untouched
         // case cannot show.
         h.choose(f, kScanModeList, 2), h.choose(f, kScanModeList, 0), h.press(f, kScanModeApply);
       },
       0},
      {"Cancel", [](FormHarness &h, Form &f) { h.press(f, 2); }, 3},
      {"ON, then Cancel", [](FormHarness &h, Form &f) { h.choose(f, kScanModeList, 1), h.press(f, 2); }, 3},
      {"Escape", [](FormHarness &h, Form &f) { h.key(f, Qt::Key_Escape); }, 3},
      {"close box", [](FormHarness &h, Form &f) { h.closebox(f); }, 3},
      {"command 5", [](FormHarness &, Form &f) { f.Action(5); }, 3},
  };
  for (const Case &c : cases) {
    std::string shown;
    harness.answer(kSetScanModeDialogId, [&](Form &f) {
      // Read before the case acts, because the form is gone once the Run function returns.
      shown = harness.text(f, kScanModeList);
      c.act(harness, f);
    });
    EXPECT_EQ(RunCommSetScanModeForm(nullptr), c.answer) << c.what;
    EXPECT_EQ(shown, "AUTO") << c.what;
  }
}

// ---- date and time ----

/// The local time zone for a test, put back afterwards.
class ClockZone {
public:
  // The C library takes up the new TZ value only through tzset, so the variable must be set first.
  explicit ClockZone(const char *zone) {
    env_.emplace("TZ", zone);
    tzset();
  }
  ~ClockZone() {
    // The variable is put back before tzset; the other way round the library would keep the test's
    // zone for the tests that follow.
    env_.reset();
    tzset();
  }

private:
  // Optional so that the destructor can end it early: a plain member would be destroyed only after
  // the destructor's body, too late for the tzset there.
  std::optional<ScopedEnv> env_;
};

FILETIME LocalNow() {
  SYSTEMTIME now;
  LocalSystemTimeNow(now);
  // The recorded writes hold whole seconds. With the fraction kept, a start at 12:00:05.700 would
  // seem later than a clock written as 12:00:05.
  now.wMilliseconds = 0;
  FILETIME t = 0;
  SystemTimeToFileTime(now, t);
  return t;
}

FILETIME FileTimeOfText(const std::string &text) {
  SYSTEMTIME t;
  std::sscanf(text.c_str(), "%hu-%hu-%hu %hu:%hu:%hu", &t.wYear, &t.wMonth, &t.wDay, &t.wHour, &t.wMinute,
              &t.wSecond);
  FILETIME out = 0;
  SystemTimeToFileTime(t, out);
  return out;
}

TEST_F(DeviceSettingDialogsTest, TheClockStartsAsTheComputersLocalTime) {
  // A zone far from UTC shows that no conversion takes place.
  ClockZone zone("Pacific/Chatham");
  ScriptedDeviceRT rt;
  // The exact time is not known beforehand, so the written clock is held between two readings
  // taken around the dialog.
  const FILETIME before = LocalNow();
  harness.answer(kDateTimeDialogId, [&](Form &f) { harness.press(f, kClockWrite), harness.press(f, 2); });
  RunDateTimeForm(nullptr, rt, {DeviceAt(5)});
  const FILETIME after = LocalNow();
  const std::vector<std::string> writes = rt.calls("DevWriteRTC");
  ASSERT_EQ(writes.size(), 1u);
  // Skips the 14 characters of "DevWriteRTC(5 " and takes the 19 of a text such as "2031-07-09
  // 23:45:12".
  const std::string written = writes[0].substr(std::string("DevWriteRTC(5 ").size(), 19);
  EXPECT_GE(FileTimeOfText(written), before) << written;
  EXPECT_LE(FileTimeOfText(written), after) << written;
}

TEST_F(DeviceSettingDialogsTest, OneDeviceOrSeveralSetTheButtonsAndThePickerFont) {
  struct Case {
    size_t devices;
    bool readEnabled;
    const char *writeText;
  };
  // For one device the form leaves the button's own text alone, trailing space included; only
  // several devices replace it.
  for (const Case c : {Case{1, true, "Write Device Clock "}, Case{3, false, "Write Device Clocks"}}) {
    ScriptedDeviceRT rt;
    std::vector<Cord> devices;
    for (size_t i = 0; i < c.devices; ++i)
      devices.push_back(DeviceAt(static_cast<int32_t>(i + 1)));
    harness.answer(kDateTimeDialogId, [&](Form &f) {
      EXPECT_EQ(harness.enabled(f, kClockRead), c.readEnabled) << c.devices;
      EXPECT_EQ(harness.text(f, kClockWrite), c.writeText) << c.devices;
      QWidget *picker = harness.widget(f, kClockTime);
      ASSERT_NE(picker, nullptr);
      EXPECT_EQ(picker->font().family().toLower(), "arial");
      // Twenty points turned into pixels at 72 points to the inch, in whole numbers: at 96 dpi
      // 1920 / 72 gives 26.
      EXPECT_EQ(picker->font().pixelSize(), 20 * picker->logicalDpiY() / 72);
      harness.press(f, 2);
    });
    RunDateTimeForm(nullptr, rt, devices);
  }
}

TEST_F(DeviceSettingDialogsTest, PickedDateAndTimeAreWrittenAsTheyStand) {
  // This zone lies a half hour off the full hours, so a conversion of the picked time would shift
  // the minutes as well as the hour.
  ClockZone zone("America/St_Johns");
  ScriptedDeviceRT rt;
  harness.answer(kDateTimeDialogId, [&](Form &f) {
    // Each picker is given a part that must not count: midnight with the date, and 2000-01-01 with
    // the time. The write has to join the date of the one with the time of the other.
    EXPECT_TRUE(harness.pickdate(f, kClockCalendar, QDateTime(QDate(2031, 7, 9), QTime(0, 0))));
    EXPECT_TRUE(harness.pickdate(f, kClockTime, QDateTime(QDate(2000, 1, 1), QTime(23, 45, 12))));
    harness.press(f, kClockWrite);
    harness.press(f, 2);
  });
  RunDateTimeForm(nullptr, rt, {DeviceAt(9)});
  EXPECT_EQ(rt.calls("DevWriteRTC"), std::vector<std::string>{"DevWriteRTC(9 2031-07-09 23:45:12)"});
}

TEST_F(DeviceSettingDialogsTest, ReadingTheDeviceClockAddsTheCenturyAndAFailureChangesNothing) {
  ScriptedDeviceRT rt;
  rt.readRTC = [](int call, SYSTEMTIME *time) {
    // Calls count from 1: the first read succeeds with the short year 24, the second fails.
    if (call == 2)
      return StatusResult(101004, "DevReadRTC error:no answer");
    *time = CalendarTime(24, 3, 5, 10, 11, 12);
    return kResultOK;
  };
  std::string error;
  harness.answer(kDateTimeDialogId, [&](Form &f) {
    harness.press(f, kClockRead);
    auto *picker = dynamic_cast<QDateTimeEdit *>(harness.widget(f, kClockTime));
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->time(), QTime(10, 11, 12));
    // Records the clock after the good read. The write after the failed read must repeat it
    // exactly, which is why the same text is expected twice below.
    harness.press(f, kClockWrite);
    // A failed read leaves the clock as it was.
    harness.answer(kErrorDialogId, [&](Form &e) {
      error = harness.text(e, kPromptMessage);
      harness.press(e, kPromptAffirm);
    });
    harness.press(f, kClockRead);
    harness.press(f, kClockWrite);
    harness.press(f, 2);
  });
  RunDateTimeForm(nullptr, rt, {DeviceAt(4)});
  EXPECT_EQ(error, "DevReadRTC error:no answer");
  EXPECT_EQ(rt.calls("DevWriteRTC"),
            (std::vector<std::string>{"DevWriteRTC(4 2024-03-05 10:11:12)", "DevWriteRTC(4 2024-03-05 10:11:12)"}));
}

TEST_F(DeviceSettingDialogsTest, SeveralDevicesReadTheComputersTimeInstead) {
  ScriptedDeviceRT rt;
  harness.answer(kDateTimeDialogId, [&](Form &f) {
    // Marks the clock with a date that cannot be today's, so that its absence from the write
    // proves that the read operation replaced it.
    harness.pickdate(f, kClockCalendar, QDateTime(QDate(2001, 2, 3), QTime(0, 0)));
    f.Action(kClockRead); // the button is disabled; the operation still answers
    harness.press(f, kClockWrite);
    harness.press(f, 2);
  });
  RunDateTimeForm(nullptr, rt, {DeviceAt(1), DeviceAt(2)});
  EXPECT_EQ(rt.count("DevReadRTC"), 0);
  const std::vector<std::string> writes = rt.calls("DevWriteRTC");
  // One write for each device, although no device clock was read.
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[0].find("2001-02-03"), std::string::npos) << writes[0];
}

TEST_F(DeviceSettingDialogsTest, WritingThreeClocksOfWhichTheSecondFailsShowsOneError) {
  ScriptedDeviceRT rt;
  // Only the second of the three writes is refused, so the third shows whether the loop went on.
  rt.writeRTC = [](int call) { return call == 2 ? StatusResult(101004, "DevWriteRTC not accepted") : kResultOK; };
  int errors = 0;
  harness.answer(kDateTimeDialogId, [&](Form &f) {
    harness.answer(kErrorDialogId, [&](Form &e) {
      ++errors;
      EXPECT_EQ(harness.text(e, kPromptMessage), "DevWriteRTC not accepted");
      EXPECT_EQ(Caption(e), "Error.");
      harness.press(e, kPromptAffirm);
    });
    harness.press(f, kClockWrite);
    harness.press(f, 2);
  });
  RunDateTimeForm(nullptr, rt, {DeviceAt(1), DeviceAt(2), DeviceAt(3)});
  EXPECT_EQ(errors, 1);
  const std::vector<std::string> writes = rt.calls("DevWriteRTC");
  ASSERT_EQ(writes.size(), 3u);
  // The first 14 characters hold the call's name and the address, so this checks that the devices
  // 1, 2 and 3 were written in list order.
  for (size_t i = 0; i < writes.size(); ++i)
    EXPECT_EQ(writes[i].substr(0, 14), "DevWriteRTC(" + std::to_string(i + 1) + " ");
}

// ---- baud rate ----

TEST_F(DeviceSettingDialogsTest, BaudRateSendsModeRateAndResetForThePortChosen) {
  struct Case {
    int32_t port; // radio id
    int row;      // list row, -1 untouched
    const char *rateRequest;
  };
  // The order of the cases matters. The last one touches no row and expects code 3, which is row 2
  // as the case before it left it; the others send their row plus one.
  const Case cases[] = {
      {kBaudCom1, 0, "MB(7: 6 0 12 0 1)"},
      {kBaudCom2, 4, "MB(7: 6 0 13 0 5)"},
      {kBaudCom1, 2, "MB(7: 6 0 12 0 3)"},
      {kBaudCom2, -1, "MB(7: 6 0 13 0 3)"}, // the rate chosen last time stays
  };
  for (const Case &c : cases) {
    ScriptedDeviceRT rt;
    std::string splash;
    std::vector<std::string> entries;
    harness.answer(kSetBaudRateDialogId, [&](Form &f) {
      auto *list = dynamic_cast<QComboBox *>(harness.widget(f, kBaudList));
      ASSERT_NE(list, nullptr);
      for (int i = 0; i < list->count(); ++i)
        entries.push_back(list->itemText(i).toStdString());
      // Each case opens on the row that the previous success stored.
      EXPECT_EQ(list->currentIndex(), RememberedBaudRateIndex());
      harness.press(f, c.port);
      if (c.row >= 0)
        harness.choose(f, kBaudList, c.row);
      // Queued before the press on Set, because the success dialog comes up while that press is
      // still being handled.
      harness.answer(kOkCancelDialogId, [&](Form &s) {
        splash = Caption(s) + "/" + harness.text(s, kPromptMessage);
        harness.press(s, kPromptAffirm);
      });
      harness.press(f, kBaudSet);
      // The form closes itself once the success dialog is answered, so no press on its close
      // button is needed.
      EXPECT_FALSE(f.isopen());
    });
    RunSetBaudRate(nullptr, rt, DeviceAt(7));
    EXPECT_EQ(entries, (std::vector<std::string>{"9600", "19200", "38400", "57600", "115000"}));
    // Without a script the run time accepts every step, so the three calls appear in full and in
    // the order the device needs them.
    EXPECT_EQ(rt.calls(), (std::vector<std::string>{"MB(7: 70 14 2)", c.rateRequest, "CommSendReset(7)"}));
    EXPECT_EQ(splash, "Baud Rate Set/Successfully set the baud rate");
    if (c.row >= 0)
      EXPECT_EQ(RememberedBaudRateIndex(), c.row);
  }
}

TEST_F(DeviceSettingDialogsTest, BaudRateStopsAtTheFirstFailureAndStaysOpen) {
  struct Case {
    const char *what;
    std::function<void(ScriptedDeviceRT &)> script;
    // How many calls reached the run time before the dialog gave up: 1 stops at the mode command,
    // 2 at the rate write, 3 at the reset.
    size_t calls;
    const char *error;
  };
  const Case cases[] = {
      {"the run time refuses the mode request",
       [](ScriptedDeviceRT &rt) {
         // The call itself fails here and leaves no result object, so the text shown must be that
         // of the returned StatusResult.
         rt.transaction = [](int, const std::vector<uint8_t> &, MBResult **) {
           return StatusResult(101009, "Comm(c1) has no transport");
         };
       },
       1, "Comm(c1) has no transport"},
      {"the mode request times out",
       [](ScriptedDeviceRT &rt) {
         // The call succeeds but its result carries an error, which only the status check in
         // Transact can notice.
         rt.transaction = [](int, const std::vector<uint8_t> &, MBResult **result) {
           *result = CreateMBResultError("Time out", 2);
           return kResultOK;
         };
       },
       1, "Time out"},
      {"the rate write fails its frame check",
       [](ScriptedDeviceRT &rt) {
         rt.transaction = [](int call, const std::vector<uint8_t> &, MBResult **result) {
           // 70 followed by 'A' is the acknowledgement that lets the dialog go on to the rate
           // write; 'B' in the next case is a refusal.
           const uint8_t ack[] = {70, 'A'};
           *result = call == 2 ? CreateMBResultError("CRC error", 5)
                               : CreateMBResultComplete(ack, sizeof ack, 7, 0, sizeof ack);
           return kResultOK;
         };
       },
       2, "CRC error"},
      {"the device refuses the mode command",
       [](ScriptedDeviceRT &rt) {
         rt.transaction = [](int, const std::vector<uint8_t> &, MBResult **result) {
           const uint8_t refused[] = {70, 'B'};
           *result = CreateMBResultComplete(refused, sizeof refused, 7, 0, sizeof refused);
           return kResultOK;
         };
       },
       1, "Set Modbus mode not accepted"},
      {"the device answers the rate write with an exception",
       [](ScriptedDeviceRT &rt) {
         rt.transaction = [](int call, const std::vector<uint8_t> &, MBResult **result) {
           // 0x86 is function 6 with its top bit set, and the 2 behind it is the code shown as
           // "(02)".
           const uint8_t ack[] = {70, 'A'}, exception[] = {0x86, 2};
           *result = call == 1 ? CreateMBResultComplete(ack, sizeof ack, 7, 0, sizeof ack)
                               : CreateMBResultComplete(exception, sizeof exception, 7, 0, sizeof exception);
           return kResultOK;
         };
       },
       2, "Set baud rate refused: Exception Response(02)"},
      {"the device echoes another rate",
       [](ScriptedDeviceRT &rt) {
         rt.transaction = [](int call, const std::vector<uint8_t> &request, MBResult **result) {
           const uint8_t ack[] = {70, 'A'};
           std::vector<uint8_t> echo = request;
           // Only the last byte differs: for row 3 the request ends in 4 and the echo in 5. Length
           // and function code still match, so just the comparison of the bytes can refuse it.
           echo.back() = static_cast<uint8_t>(echo.back() + 1);
           *result = call == 1 ? CreateMBResultComplete(ack, sizeof ack, 7, 0, sizeof ack)
                               : CreateMBResultComplete(echo.data(), static_cast<int32_t>(echo.size()), 7, 0,
                                                        static_cast<int32_t>(echo.size()));
           return kResultOK;
         };
       },
       2, "Set baud rate: the device did not confirm the new rate"},
      {"the reset fails after two good steps",
       [](ScriptedDeviceRT &rt) {
         // Mode and rate go through, yet the failing reset must still keep the rate from being
         // remembered.
         rt.sendReset = [](int) { return StatusResult(101004, "Device Reset not accepted"); };
       },
       3, "Device Reset not accepted"},
  };
  for (const Case &c : cases) {
    ScriptedDeviceRT rt;
    c.script(rt);
    const int32_t remembered = RememberedBaudRateIndex();
    std::string error;
    harness.answer(kSetBaudRateDialogId, [&](Form &f) {
      // Picks a row other than the remembered one, 3 or else 2, so that a rate stored in spite of
      // the failure would show in the last expectation.
      harness.choose(f, kBaudList, remembered == 3 ? 2 : 3);
      harness.answer(kErrorDialogId, [&](Form &e) {
        error = harness.text(e, kPromptMessage);
        EXPECT_EQ(Caption(e), "Error.");
        harness.press(e, kPromptAffirm);
      });
      harness.press(f, kBaudSet);
      // Checked after the error dialog has been answered; the form must still be there for another
      // try, so the test closes it itself.
      EXPECT_TRUE(f.isopen()) << c.what;
      harness.press(f, 2);
    });
    RunSetBaudRate(nullptr, rt, DeviceAt(7));
    EXPECT_EQ(rt.calls().size(), c.calls) << c.what;
    EXPECT_EQ(error, c.error) << c.what;
    EXPECT_EQ(RememberedBaudRateIndex(), remembered) << c.what;
  }
}

TEST_F(DeviceSettingDialogsTest, BaudRateCloseSendsNothing) {
  ScriptedDeviceRT rt;
  harness.answer(kSetBaudRateDialogId, [&](Form &f) {
    EXPECT_TRUE(dynamic_cast<QAbstractButton *>(harness.widget(f, kBaudCom1))->isChecked());
    // A row is chosen and then dropped by closing, so neither a request nor a new remembered row
    // may come of it.
    harness.choose(f, kBaudList, 0);
    harness.press(f, 2);
  });
  const int32_t remembered = RememberedBaudRateIndex();
  RunSetBaudRate(nullptr, rt, DeviceAt(7));
  EXPECT_TRUE(rt.calls().empty());
  EXPECT_EQ(RememberedBaudRateIndex(), remembered);
}

// ---- password ----

TEST_F(DeviceSettingDialogsTest, PasswordDialogAnswersBothTextsAndTheBox) {
  struct Case {
    const char *what;
    bool allow;
    const char *previousTyped; // null: untouched
    const char *newTyped;
    bool tick;
    int32_t button;
    bool answer;
    const char *previousOut;
    const char *newOut;
    bool useDefined;
  };
  // In the second case four backspaces clear the preset "old1"; of the 18 and 17 characters typed
  // then, 15 remain in each field. The third case shows that a cancel answers false but still
  // hands out the texts and the box.
  const Case cases[] = {
      {"set", false, nullptr, "abc", false, kPasswordSet, true, "old1", "abc", false},
      {"cut to fifteen", true, "\b\b\b\b0123456789abcdefgh", "ABCDEFGHIJKLMNOPQ", true, kPasswordSet, true,
       "0123456789abcde", "ABCDEFGHIJKLMNO", true},
      {"cancelled still answers the texts", true, nullptr, "new", true, 2, false, "old1", "new", true},
  };
  for (const Case &c : cases) {
    char previous[16] = "old1";
    // The new password starts as "x" and the flag as the opposite of what is expected, so an
    // output the function failed to write would show.
    char fresh[16] = "x";
    bool useDefined = !c.useDefined;
    harness.answer(kSetPasswordDialogId, [&](Form &f) {
      EXPECT_EQ(harness.visible(f, kPasswordUseDefined), c.allow) << c.what;
      auto *box = dynamic_cast<QCheckBox *>(harness.widget(f, kPasswordUseDefined));
      ASSERT_NE(box, nullptr);
      EXPECT_FALSE(box->isChecked());
      for (int32_t id : {kPasswordPrevious, kPasswordNew}) {
        auto *edit = dynamic_cast<QLineEdit *>(harness.widget(f, id));
        ASSERT_NE(edit, nullptr);
        EXPECT_EQ(edit->echoMode(), QLineEdit::Password) << id;
      }
      // The caller's text must already stand in the field; the cases that leave it untouched rely
      // on getting it back.
      EXPECT_EQ(dynamic_cast<QLineEdit *>(harness.widget(f, kPasswordPrevious))->text(), "old1");
      if (c.previousTyped)
        harness.type(f, kPasswordPrevious, c.previousTyped);
      harness.type(f, kPasswordNew, c.newTyped);
      if (c.tick)
        EXPECT_TRUE(harness.press(f, kPasswordUseDefined));
      harness.press(f, c.button);
    });
    EXPECT_EQ(RunSetPasswordForm(nullptr, previous, fresh, &useDefined, c.allow), c.answer) << c.what;
    EXPECT_STREQ(previous, c.previousOut) << c.what;
    EXPECT_STREQ(fresh, c.newOut) << c.what;
    EXPECT_EQ(useDefined, c.useDefined) << c.what;
  }
}

} // namespace
