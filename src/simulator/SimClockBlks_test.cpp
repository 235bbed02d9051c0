// The clock, schedule, real-time clock, system value and e-mail blocks on a
// manual run-time clock whose local time is UTC: the day profile and the
// re-read of the time, the schedule's minute bounds, every clock field, the
// loop times, and the e-mail text, its edges and the e-mailer's answers.
#include "simulator/SimClockBlks.h"

#include "base/CalendarTime_test.h"
#include "base/ProcessMemory.h"
#include "base/TextEscape.h"
#include "blocks/AVFncBlkDef.h"
#include "blocks/CLKFncBlkDef.h"
#include "blocks/EMFncBlkDef.h"
#include "blocks/RTCFncBlkDef.h"
#include "blocks/SCHFncBlkDef.h"
#include "blocks/SYSFncBlkDef.h"
#include "net/Emailer.h"
#include "net/NetTestLog.h"
#include "project/DeviceModels.h"
#include "simulator/SimBlkRig_test.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace simclocktests {

using simtest::SimBlkRig;

/// A local (= UTC) date and time as a FILETIME.
int64_t At(int year, int month, int day, int hour, int minute, int second = 0) {
  FILETIME out = 0;
  EXPECT_TRUE(SystemTimeToFileTime(CalendarTime(year, month, day, hour, minute, second), out));
  return static_cast<int64_t>(out);
}
// 2024-01-07 is a Sunday, 2024-01-08 a Monday, 2024-01-13 a Saturday.
constexpr int kSunday = 7;
// These are days of the month for At, not weekday indexes; the Days, Start and End arrays of the
// definitions count from Monday 0, so Sunday is index 6 there.
constexpr int kMonday = 8;
constexpr int kSaturday = 13;

// --- CLK ---------------------------------------------------------------------

/// A clock block whose profiles 2 and 5 both name Sunday: profile 2 is on in
/// slot 54 (13:30-13:45) only when twoOn, profile 5 only when fiveOn.
FncBlkDef *SundayClock(bool twoOn, bool fiveOn) {
  auto *clk = new CLKFncBlkDef("X");
  clk->Entries[2].Days[6] = 1;
  clk->Entries[5].Days[6] = 1;
  // Slots are quarter hours from midnight: 13:30 is 13 * 4 + 2 = 54, and equal bounds switch on
  // that one slot.
  if (twoOn)
    clk->Entries[2].Schedule.SetRange(54, 54);
  if (fiveOn)
    clk->Entries[5].Schedule.SetRange(54, 54);
  return clk;
}

TEST(SimClockBlk, TheHighestProfileOfTheDayDecidesAndTheSlotComesFromHourAndMinute) {
  ASSERT_EQ(DaySchedule().Slot(54), 0);
  struct Case {
    bool twoOn, fiveOn;
    float expect;
  };
  // The middle case tells the most: profile 2 is on at 13:40, but profile 5 is chosen and off, so
  // the output is 0. Joining the profiles, or taking the lowest, would give 1.
  for (const Case &c : {Case{false, true, 1.0f}, Case{true, false, 0.0f}, Case{true, true, 1.0f}}) {
    SimBlkRig rig({SundayClock(c.twoOn, c.fiveOn)}, At(2024, 1, kSunday, 13, 40));
    auto *block = dynamic_cast<CLKSimBlkImpl *>(&rig.Block("X"));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->Profile(), 5);
    rig.Pass(0);
    EXPECT_EQ(rig.Value("X"), c.expect) << c.twoOn << c.fiveOn;
  }
}

TEST(SimClockBlk, NoProfileForTheDayIsOffAndTheChoiceStaysPastMidnight) {
  {
    SimBlkRig rig({SundayClock(true, true)}, At(2024, 1, kMonday, 13, 40));
    EXPECT_EQ(dynamic_cast<CLKSimBlkImpl &>(rig.Block("X")).Profile(), -1);
    rig.Pass(0);
    EXPECT_EQ(rig.Value("X"), 0.0f);
  }
  // Created late on Sunday, the Sunday profile stays in use on Monday.
  auto *clk = new CLKFncBlkDef("X");
  clk->Entries[1].Days[6] = 1;
  clk->Entries[1].Schedule.SetRange(0, 95);
  SimBlkRig rig({clk}, At(2024, 1, kSunday, 23, 50));
  // The block reads the time again on its 22nd pass, here at 00:12 on Monday. Thirty passes go
  // beyond that, so a profile chosen anew at the re-read would show as 0.
  for (int i = 0; i < 30; ++i)
    rig.Pass(60000);
  EXPECT_EQ(rig.Value("X"), 1.0f);
}

TEST(SimClockBlk, TheTimeIsReadAgainOnEveryTwentySecondPass) {
  SimBlkRig rig({SundayClock(false, true)}, At(2024, 1, kSunday, 13, 40));
  // At 13:45 slot 54 is over, but the block goes on with 13:40 for 21
  // passes and reads the time on the 22nd.
  rig.Pass(5 * 60 * 1000);
  EXPECT_EQ(rig.Value("X"), 1.0f);
  for (int pass = 2; pass <= 21; ++pass) {
    rig.Pass(0);
    EXPECT_EQ(rig.Value("X"), 1.0f) << pass;
  }
  // The re-read gives 13:45, slot 13 * 4 + 3 = 55, which is outside the range 54 to 54.
  rig.Pass(0);
  EXPECT_EQ(rig.Value("X"), 0.0f);
}

// --- SCH ---------------------------------------------------------------------

TEST(SimSchBlk, StartAndEndMinutesBothCountAndAnEndBelowTheStartNeverSwitchesOn) {
  struct Case {
    int32_t start, end;
    int hour, minute;
    float expect;
  };
  // 480 is 08:00 and 1020 is 17:00, so 17:00 is still on and 17:01 is off. With 600 to 500, a
  // schedule running over midnight would be on at 10:00, 08:20, 08:00 and 00:00; the 0 expected
  // for each shows there is no such wrap.
  const Case cases[] = {
      {480, 1020, 8, 0, 1.0f},  {480, 1020, 17, 0, 1.0f}, {480, 1020, 17, 1, 0.0f},
      {480, 1020, 7, 59, 0.0f}, {600, 500, 8, 20, 0.0f},  {600, 500, 10, 0, 0.0f},
      {600, 500, 8, 0, 0.0f},   {600, 500, 0, 0, 0.0f},
  };
  for (const Case &c : cases) {
    auto *sch = new SCHFncBlkDef("X");
    sch->Start[0] = c.start; // Monday
    sch->End[0] = c.end;
    // Sunday is on all day, so a block that took its row instead of Monday's would fail the cases
    // that expect 0.
    sch->Start[6] = 0; // Sunday: all day
    sch->End[6] = 1439;
    SimBlkRig rig({sch}, At(2024, 1, kMonday, c.hour, c.minute));
    rig.Pass(0);
    EXPECT_EQ(rig.Value("X"), c.expect) << c.start << "-" << c.end << " at " << c.hour << ":" << c.minute;
  }
}

TEST(SimSchBlk, TheWeekdayFollowsTheTimeReadOnTheFirstPass) {
  auto *sch = new SCHFncBlkDef("X");
  for (int d = 0; d < 7; ++d) {
    sch->Start[d] = 0;
    // An end of -1 keeps a day off at every minute; an end of 0 would still switch on at 00:00,
    // since both bounds count.
    sch->End[d] = d == 6 ? 1439 : -1; // only Sunday is on
  }
  SimBlkRig sunday({sch}, At(2024, 1, kSunday, 12, 0));
  sunday.Pass(0);
  EXPECT_EQ(sunday.Value("X"), 1.0f);
  auto *other = new SCHFncBlkDef("X");
  for (int d = 0; d < 7; ++d) {
    other->Start[d] = 0;
    other->End[d] = d == 6 ? 1439 : -1;
  }
  // Saturday's wDayOfWeek is 6, the same number as Sunday's row, so a block that skipped the shift
  // to Monday 0 would switch on here.
  SimBlkRig saturday({other}, At(2024, 1, kSaturday, 12, 0));
  saturday.Pass(0);
  EXPECT_EQ(saturday.Value("X"), 0.0f);
}

// --- RTC ---------------------------------------------------------------------

TEST(SimRtcBlk, EachFieldOfTheLocalTime) {
  struct Case {
    int32_t field;
    int day;
    float expect;
  };
  // 2024-01-07 and -13 at 09:05:30.
  const Case cases[] = {
      {0, kSunday, 2024.0f}, {1, kSunday, 1.0f},     {2, kSaturday, 13.0f}, {3, kSunday, 9.0f},
      {4, kSunday, 5.0f},    {5, kSunday, 30.0f},    {6, kSunday, 0.0f},    {6, kSaturday, 6.0f},
      {7, kSunday, 545.0f},  {8, kSunday, 32730.0f}, {9, kSunday, 0.0f},    {-1, kSunday, 0.0f},
  };
  // Field 7 counts minutes since midnight, 9 * 60 + 5 = 545, and field 8 seconds, 545 * 60 + 30 =
  // 32730. Field 6 is the weekday with Sunday 0, unlike the Monday count of CLK and SCH. Fields -1
  // and 9 lie outside the known range and give 0.
  for (const Case &c : cases) {
    auto *rtc = new RTCFncBlkDef("X");
    rtc->Field = c.field;
    SimBlkRig rig({rtc}, At(2024, 1, c.day, 9, 5, 30));
    rig.Pass(0);
    EXPECT_EQ(rig.Value("X"), c.expect) << "field " << c.field << " day " << c.day;
  }
}

TEST(SimRtcBlk, EveryPassReadsTheClock) {
  auto *rtc = new RTCFncBlkDef("X");
  rtc->Field = 5;
  SimBlkRig rig({rtc}, At(2024, 1, kSunday, 9, 5, 30));
  rig.Pass(0);
  // The clock moves on before the blocks run, so this pass sees 09:05:32; a CLK block would still
  // hold the earlier time.
  rig.Pass(2000);
  EXPECT_EQ(rig.Value("X"), 32.0f);
}

// --- SYS ---------------------------------------------------------------------

FncBlkDef *Sys(int32_t code) {
  auto *sys = new SYSFncBlkDef("X");
  sys->SysIndex = code;
  return sys;
}

TEST(SimSysBlk, LoopTimesAndValuesOfAnIODevice) {
  struct Case {
    int32_t code;
    std::vector<float> afterPasses; // after passes of 250 and 750 ms
  };
  const Case cases[] = {
      {0, {1.0f, 1.0f}},       // the device's address
      {1, {250.0f, 500.0f}},   // the first interval, then the running average
      {2, {250.0f, 750.0f}},   // the longest
      {3, {0.25f, 0.75f}},     // seconds since the last pass
      {4, {1.0f, 1.0f}},       // "Device Resets"
      {5, {0.0f, 0.0f}},       {6, {0.0f, 0.0f}}, {7, {0.0f, 0.0f}},
      {8, {0.0f, 0.0f}},       // beyond the table: the start output
  };
  for (const Case &c : cases) {
    SimBlkRig rig({Sys(c.code)});
    // VexoSYSSimBlkImpl derives from SYSSimBlkImpl, so this cast alone would accept it too; the
    // next one rules it out.
    ASSERT_NE(dynamic_cast<SYSSimBlkImpl *>(&rig.Block("X")), nullptr);
    ASSERT_EQ(dynamic_cast<VexoSYSSimBlkImpl *>(&rig.Block("X")), nullptr);
    rig.Pass(250);
    EXPECT_FLOAT_EQ(rig.Value("X"), c.afterPasses[0]) << "code " << c.code;
    // The average for code 1 becomes (250 + 750) / 2 = 500, while code 3 gives the latest interval
    // alone, 750 ms as 0.75.
    rig.Pass(750);
    EXPECT_FLOAT_EQ(rig.Value("X"), c.afterPasses[1]) << "code " << c.code;
  }
}

// Code 12 leaves the output alone, so the zeros for code 8 above are the untouched start value,
// not something the block writes.
TEST(SimSysBlk, ABlockBeyondTheTableKeepsAValueSetBefore) {
  SimBlkRig rig({Sys(12)});
  rig.Set("X", 7.0f);
  rig.Pass(100);
  EXPECT_EQ(rig.Value("X"), 7.0f);
}

TEST(SimSysBlk, ThePCHostedDeviceGivesItsMemoryGrowthAndZeroForWhatItLacks) {
  struct Case {
    int32_t code;
    std::vector<float> afterPasses;
  };
  // Its average starts at 0.0: (0 + 250) / 2, then (125 + 750) / 2.
  const Case cases[] = {{1, {125.0f, 437.5f}}, {2, {250.0f, 750.0f}}, {4, {0.0f, 0.0f}},
                        {7, {0.0f, 0.0f}},     {8, {0.0f, 0.0f}},     {40, {0.0f, 0.0f}}};
  for (const Case &c : cases) {
    SimBlkRig rig({Sys(c.code)}, simtest::kStartUtc, kModelNetDevPC);
    ASSERT_NE(dynamic_cast<VexoSYSSimBlkImpl *>(&rig.Block("X")), nullptr);
    // Starting from 9 shows that the zeros are written by the block; the plain SYS block would
    // leave the 9 for code 8 or 40.
    rig.Set("X", 9.0f);
    rig.Pass(250);
    EXPECT_FLOAT_EQ(rig.Value("X"), c.afterPasses[0]) << "code " << c.code;
    rig.Pass(750);
    EXPECT_FLOAT_EQ(rig.Value("X"), c.afterPasses[1]) << "code " << c.code;
  }
  SimBlkRig rig({Sys(3)}, simtest::kStartUtc, kModelNetDevPC);
  // Process memory can change while the test runs, so growth is sampled on both sides of the pass
  // and the block's value must lie between the samples, with 1.0 to spare at each end.
  const double before = static_cast<double>(PrivateBytesGrowth()) / 1000.0;
  rig.Pass(100);
  const double after = static_cast<double>(PrivateBytesGrowth()) / 1000.0;
  EXPECT_GE(rig.Value("X"), static_cast<float>(before) - 1.0f);
  EXPECT_LE(rig.Value("X"), static_cast<float>(after) + 1.0f);
}

// --- EM ----------------------------------------------------------------------

/// An e-mailer that records what it is handed and answers as told.
class RecordingEmailer final : public Emailer {
public:
  struct Mail {
    std::string body, recipient, sender, subject, tag, application;
  };
  // Installing on construction and restoring on destruction ties the emailer to one test's scope.
  // The previous one is put back, so nested recorders must end in reverse order, as locals do.
  RecordingEmailer() { previous_ = SetEmailer(this); }
  ~RecordingEmailer() override { SetEmailer(previous_); }

  bool Send(const char *body, const char *recipient, const char *sender, const char *subject, const char *tag,
            const char *application, const char **error) override {
    // The mail is recorded before the answer is chosen, so refused mails are in the list as well.
    mails.push_back({body, recipient, sender, subject, tag, application});
    if (refuse && error)
      *error = "Email que problem";
    return !refuse;
  }
  bool SendEmailBcc(const char *, const char *, const char *, const char *, const char *, const char *,
                    const char *, const char **) override {
    return false;
  }

  std::vector<Mail> mails;
  bool refuse = false;

private:
  Emailer *previous_ = nullptr;
};

std::string Decoded(const std::string &text) {
  // Decoding turns %40 into one character and never lengthens the text, so its size plus the
  // terminator is enough room.
  std::vector<char> out(text.size() + 1);
  UrlDecode(out.data(), text.c_str());
  return out.data();
}

FncBlkDef *Em(const char *message, const char *trigger = "Trig", int32_t edge = 0) {
  auto *em = new EMFncBlkDef("X");
  std::snprintf(em->To, sizeof em->To, "%s", "ops team@example.org");
  std::snprintf(em->Subject, sizeof em->Subject, "%s", "Boiler & pump");
  std::snprintf(em->Message, sizeof em->Message, "%s", message);
  em->Trigger = trigger;
  em->TriggerEdge = edge;
  return em;
}

/// The trigger "Trig" off for a pass, then on for a pass: one rising edge.
void RaiseTrigger(SimBlkRig &rig) {
  // The low pass is needed: a trigger that is on from the start is no edge, and on a second call
  // this pass takes the trigger down so that it can rise again.
  rig.Set("Trig", 0.0f);
  rig.Pass(500);
  rig.Set("Trig", 1.0f);
  rig.Pass(500);
}

FncBlkDef *Analog(const char *name, const char *units, int32_t formatIndex) {
  auto *av = new AVFncBlkDef(name);
  av->Format.SetUnits(units);
  av->Format.SetFormatIndex(formatIndex);
  return av;
}

TEST(SimEmBlk, TheValueGoesInWithItsUnitsBetweenSingleSpacesAndEveryFieldIsEncoded) {
  RecordingEmailer emailer;
  // The hook is read when the block is made, so it must be set before the rig and can be taken out
  // directly after; the sender keeps number 7.
  SetEmailSerialNumberHook([] { return 7; });
  SimBlkRig rig({Em("Temp %T1 now"), Analog("T1", "C", 1), simtest::SourceAV("Trig")});
  SetEmailSerialNumberHook(nullptr);
  rig.Set("T1", 21.5f);
  RaiseTrigger(rig);
  ASSERT_EQ(emailer.mails.size(), 1u);
  const RecordingEmailer::Mail &mail = emailer.mails[0];
  // The message's own space and the one put in with the value stand side by side, hence two spaces
  // before 21.5 and after C.
  EXPECT_EQ(Decoded(mail.body), "Temp  21.5 C  now");
  EXPECT_EQ(mail.body, "Temp++21.5+C++now");
  EXPECT_EQ(mail.recipient, "ops+team%40example.org");
  EXPECT_EQ(mail.subject, "Boiler+%26+pump");
  EXPECT_EQ(mail.tag, "EMBLK");
  EXPECT_EQ(mail.application, EmailSenderAddress(7));
  EXPECT_EQ(Decoded(mail.sender), EmailSenderAddress(7));
  EXPECT_EQ(EmailSenderAddress(7).rfind("VexoSN0007@", 0), 0u);
  EXPECT_EQ(rig.Value("X"), 1.0f);
}

TEST(SimEmBlk, OneMailPerEdgeOfTheChosenDirection) {
  struct Case {
    const char *what;
    int32_t edge; // 0 rising, 1 falling
    std::vector<float> trigger;
    std::vector<float> sent; // the output after each pass
  };
  // The output counts accepted mails. The falling case starts on, so pass 2 is an edge, pass 3
  // holds off without one, and the drop at pass 5 brings the second mail.
  const Case cases[] = {
      {"rising, held on", 0, {0, 1, 1, 1, 1}, {0, 1, 1, 1, 1}},
      {"rising twice", 0, {0, 1, 0, 1, 0}, {0, 1, 1, 2, 2}},
      {"on from the start is no edge", 0, {1, 1, 1}, {0, 0, 0}},
      {"falling", 1, {1, 0, 0, 1, 0}, {0, 1, 1, 1, 2}},
  };
  for (const Case &c : cases) {
    RecordingEmailer emailer;
    SimBlkRig rig({Em("m", "Trig", c.edge), simtest::SourceAV("Trig")});
    for (size_t i = 0; i < c.trigger.size(); ++i) {
      rig.Set("Trig", c.trigger[i]);
      rig.Pass(500);
      EXPECT_EQ(rig.Value("X"), c.sent[i]) << c.what << ", pass " << i + 1;
    }
    EXPECT_EQ(emailer.mails.size(), static_cast<size_t>(c.sent.back())) << c.what;
  }
}

TEST(SimEmBlk, ARefusedMailIsLoggedAndNotCounted) {
  RecordingMsgMgr log;
  RecordingEmailer emailer;
  emailer.refuse = true;
  SimBlkRig rig({Em("m"), simtest::SourceAV("Trig")});
  RaiseTrigger(rig);
  EXPECT_EQ(rig.Value("X"), 0.0f);
  EXPECT_FALSE(log.Find("EMAIL ErrorEmail que problem").empty());
  // The next edge tries again.
  emailer.refuse = false;
  RaiseTrigger(rig);
  EXPECT_EQ(rig.Value("X"), 1.0f);
  EXPECT_EQ(emailer.mails.size(), 2u);
}

TEST(SimEmBlk, WithoutAnInstalledEmailerTheMailIsRefusedAsNotInit) {
  RecordingMsgMgr log;
  // No RecordingEmailer is made here, so this relies on those of other tests having put back the
  // state before them.
  SimBlkRig rig({Em("m"), simtest::SourceAV("Trig")});
  RaiseTrigger(rig);
  EXPECT_EQ(rig.Value("X"), 0.0f);
  EXPECT_FALSE(log.Find("EMAIL ErrorEmailer not Init").empty());
}

TEST(SimEmBlk, DigitalBlocksShowOnOrOffAndNamedStatesTheirNames) {
  RecordingEmailer emailer;
  auto *pump = new DVFncBlkDef("Pump");
  auto *mode = new AVFncBlkDef("Mode");
  mode->Format.SetStatesFromText("0, Off\n1, Heat\n2, Cool");
  SimBlkRig rig({Em("%Pump/%Mode/%Fan"), pump, mode, simtest::SourceAV("Trig"), new DVFncBlkDef("Fan")});
  rig.Set("Pump", 1.0f);
  rig.Set("Fan", 0.0f);
  rig.Set("Mode", 2.0f);
  RaiseTrigger(rig);
  ASSERT_EQ(emailer.mails.size(), 1u);
  // A value without units keeps the spaces around the empty text, so ON is followed by two spaces
  // before the slash.
  EXPECT_EQ(Decoded(emailer.mails[0].body), " ON  / Cool  / OFF  ");
}

TEST(SimEmBlk, TokenReplacementEndsAndStaysWithinItsRoom) {
  const std::string longValue(300, 'v');
  struct Case {
    const char *what;
    std::string message;
    std::vector<EmailTokenValue> blocks;
    std::string expect;
  };
  const std::vector<Case> cases = {
      {"plain", "Temp %T1 now", {{"T1", "21.5", "C"}}, "Temp  21.5 C  now"},
      {"no token", "hello", {{"T1", "1", "C"}}, "hello"},
      {"empty message", "", {{"T1", "1", "C"}}, ""},
      {"every occurrence", "%A%A", {{"A", "1", "u"}}, " 1 u  1 u "},
      {"a value holding its own token", "x %T1 y", {{"T1", "%T1", "%T1"}}, "x  %T1 %T1  y"},
      {"a value holding a later block's token", "%A", {{"A", "%B", ""}, {"B", "2", ""}}, " %B  "},
      {"T1 matches inside T10 when T1 comes first", "%T10", {{"T1", "5", "C"}, {"T10", "9", "F"}}, " 5 C 0"},
      {"T10 first takes its own token", "%T10 %T1",
       {{"T10", "9", "F"}, {"T1", "5", "C"}}, " 9 F   5 C "},
      {"T matches inside T1, and put-in text never joins a token", "%T1", {{"T", "%", ""}, {"T1", "5", ""}},
       " %  1"},
  };
  // With T1 first, %T10 becomes " 5 C 0" and nothing is left for T10 to match, so block order
  // decides between names that share a start.
  for (const Case &c : cases)
    EXPECT_EQ(EmailReplaceTokens(c.message, c.blocks), c.expect) << c.what;

  // Growth is bounded by the message length plus 255 characters.
  const std::string message = "%A%A%A%A";
  const std::string out = EmailReplaceTokens(message, {{"A", longValue, "units"}});
  // The room is 8 + 255 = 263 characters, less than the 300 of the first value alone, so the text
  // is cut.
  EXPECT_EQ(out.size(), message.size() + 255);
  EXPECT_EQ(out.substr(0, 4), " vvv");
}

} // namespace simclocktests
