// The cloud-history storage manager and new-name dialog against the
// stand-in accounts and cloud-history servers: the slider, fill and day
// helpers, what the manager shows of a storage, creating, deleting and
// selecting storages, the pending-changes question, the totals, the report
// period, and renders for review.
#include "account/CloudHistDialogs.h"

#include "account/CloudHistFixture_test.h"
#include "account/CreditDialogs.h"
#include "forms/Form.h"
#include "history/HistUsageBlob.h"
#include "runtime/RTClock.h"
#include "testkit/ReviewFolder.h"

#include <QDateTimeEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QSlider>

#include <filesystem>
#include <memory>

namespace {

// 2026-01-01 00:00 UTC as a FILETIME.
constexpr FILETIME kNow = 134116992000000000ull;
// Used to place storages and usage relative to kNow.
constexpr int64_t kTicksPerDay = HistTime::kTicksPerDay;

// The same conversion CloudHistUsedDays makes, so that expected days and computed days share one
// numbering.
HistDay DayOf(FILETIME t) { return HistDayOf(HistTime(static_cast<int64_t>(t))); }

// Checks that the slider rounds a retention down to a plan while the settings row rounds it up,
// and which characters a name may hold.
TEST(CloudHistHelpers, SliderPositionsRetentionRowsAndNames) {
  // 45 lies between the plans of 30 and 60 days and gives the lower one, position 1. 1800 gives 6
  // because the slider ends there, and -1 fits no plan and falls back to 0.
  for (auto [days, position] : {std::pair{720, 6}, {1800, 6}, {45, 1}, {-1, 0}, {0, 0}, {1, 0}, {30, 1}, {359, 4}})
    EXPECT_EQ(position, CloudHistSliderPosition(days)) << days;
  // 45 goes up to the 60-day plan in row 2. 2000 exceeds every plan and takes the last row, 7.
  for (auto [days, row] : {std::pair{45, 2}, {0, 0}, {2000, 7}, {1800, 7}, {360, 5}, {-5, 0}})
    EXPECT_EQ(row, CloudHistRetentionRow(days)) << days;
  for (const char *good : {"plant-2", "A_b_9", "x"})
    EXPECT_TRUE(CloudHistNameAllowed(good)) << good;
  // The last name ends in a two-byte UTF-8 letter; neither byte is in the ASCII ranges.
  for (const char *bad : {"two words", "dot.ted", "semi;", "umlaut\xc3\xa4"})
    EXPECT_FALSE(CloudHistNameAllowed(bad)) << bad;
}

TEST(CloudHistHelpers, IntervalDaysRoundHalfAwayFromZeroAndUsedDays) {
  const HistTime start(static_cast<int64_t>(kNow));
  auto after = [&](int64_t seconds) { return HistTime(start.Ticks() + seconds * HistTime::kTicksPerSecond); };
  // 2 days and 11 hours are 2.46 days and round to 2; one hour more makes 2.5, which rounds up to
  // 3.
  EXPECT_EQ(2, CloudHistIntervalDays(HistTimeInterval(start, after(2 * 86400 + 11 * 3600))));
  EXPECT_EQ(3, CloudHistIntervalDays(HistTimeInterval(start, after(2 * 86400 + 12 * 3600))));
  // An empty span counts as one day, and so does a default interval below.
  EXPECT_EQ(1, CloudHistIntervalDays(HistTimeInterval(start, start)));
  EXPECT_EQ(1, CloudHistIntervalDays(HistTimeInterval()));

  // Usage from 10 days ago: 10 days used of a 60-day window; nothing at or
  // after the window's first day: 0.
  const HistDay today = DayOf(kNow);
  std::vector<uint8_t> bytes;
  // Appends a value's raw bytes. The argument's type sets how many, which is why the calls below
  // spell out int32_t and uint64_t.
  auto put = [&](auto v) {
    const auto *p = reinterpret_cast<const uint8_t *>(&v);
    bytes.insert(bytes.end(), p, p + sizeof v);
  };
  // The number of day records that follow. Each record is the day, a 32-bit zero and a 64-bit 100.
  put(int32_t{2});
  for (HistDay day : {today - 10, today - 5}) {
    put(day);
    put(int32_t{0});
    put(uint64_t{100});
  }
  std::unique_ptr<HistUsage> usage(
      CreateHistUsageFromBlob(RefHolder<Blob>(CreateBlobCopy(bytes.data(), static_cast<int32_t>(bytes.size())))));
  // The window starts 60 days back, before the first usage, so the count runs from that first day:
  // 10.
  EXPECT_EQ(10, CloudHistUsedDays(usage.get(), kNow, 60));
  EXPECT_EQ(7, CloudHistUsedDays(usage.get(), kNow, 7)); // the window starts inside the usage
  // Seen 30 days later, a 10-day window starts 20 days after kNow's day, past the last usage 5
  // days before it.
  EXPECT_EQ(0, CloudHistUsedDays(usage.get(), kNow + 30 * kTicksPerDay, 10));
  EXPECT_EQ(0, CloudHistUsedDays(nullptr, kNow, 10));
  // Day numbers count from 2000-01-01 UTC.
  EXPECT_EQ(0, DayOf(static_cast<FILETIME>(HistTime::kEmpty)));
  // 26 years of 365 days are 9490, plus the 7 leap days from 2000 to 2024.
  EXPECT_EQ(9497, DayOf(kNow));
}

// Gives each test the same servers: alice has the storages plant and office, bob has one of his
// own, and the clock stands at kNow. Manage runs the manager for alice.
class CloudHistDialogsTest : public CloudHistFixture {
protected:
  void SetUp() override {
    CloudHistFixture::SetUp();
    // A fatal failure in the base SetUp ends only that function, so without this check the lines
    // below would use servers that may not be running.
    if (HasFatalFailure())
      return;
    // Called on no object, so the prices it resets are not the fixture's own; resetting here and
    // in TearDown keeps one test's prices from the next.
    ResetCreditPrices();
    // The second value, 0.5, is the one the manager takes as its discount factor.
    Accounts().SetCloudHistCosts(1.0f, 0.5f, 3.0f);
    const HistDay today = DayOf(kNow);
    KitHistStorage plant;
    plant.account = "alice@example.com";
    plant.days = 60;
    // The first usage day lies 10 days back, hence the 10 of 60 days the tests expect.
    plant.usage = {{today - 10, 500}, {today - 2, 900}};
    plant.first = kNow - 10 * kTicksPerDay;
    // From 10 days back to 2 days back plus 12 hours is 8.5 days, which the delete question rounds
    // to 9.
    plant.last = kNow - 2 * kTicksPerDay + 12 * 3600 * HistTime::kTicksPerSecond;
    plant.costPerDay = 3.0f;
    Hist().AddStorage("plant", plant);
    // Has no usage at all, which covers the 0 used days case.
    KitHistStorage office;
    office.account = "alice@example.com";
    office.days = 1800;
    office.costPerDay = 1.0f;
    Hist().AddStorage("office", office);
    // Belongs to another account and must not turn up in alice's list.
    KitHistStorage other;
    other.account = "bob@example.com";
    Hist().AddStorage("bobs", other);
    accounts.reset(AccountsIntfFactory());
    client.reset(CreateCloudHistDataClient());
  }
  void TearDown() override {
    // The clients go before the base class takes down its fixture; left to the destructor, they
    // would outlive TearDown.
    client.reset();
    accounts.reset();
    ResetCreditPrices();
    CloudHistFixture::TearDown();
  }
  static std::string Review(const char *name) {
    return testkit::ReviewFolder(QUILLON_REVIEW_DIR) + "/" + name + ".png";
  }

  // The action is queued before the call because the dialog is modal: the call returns only once
  // the action has closed the manager.
  bool Manage(std::function<void(Form &)> action, std::string *chosen = nullptr) {
    harness.answer(kCloudHistManagerDialog, std::move(action));
    // A marker that shows whether the call wrote to the buffer.
    char name[256] = "untouched";
    const bool result =
        ShowCloudHistStorageManager(nullptr, "alice@example.com", name, sizeof name, accounts.get(), client.get());
    if (chosen)
      *chosen = name;
    return result;
  }
  /// The rows of a list box.
  std::vector<std::string> Rows(Form &f, int32_t id) {
    std::vector<std::string> rows;
    // A control that is not a list widget yields no rows, so a comparison fails instead of
    // crashing.
    if (auto *list = qobject_cast<QListWidget *>(harness.widget(f, id)))
      for (int i = 0; i < list->count(); ++i)
        rows.push_back(list->item(i)->text().toStdString());
    return rows;
  }
  int SliderOf(Form &f) { return static_cast<QSlider *>(harness.widget(f, kChmSlider))->value(); }
  int ProgressOf(Form &f) { return static_cast<QProgressBar *>(harness.widget(f, kChmProgress))->value(); }

  // A fixed time makes the used days and the report period exact.
  ManualRTClock clock{true, static_cast<int64_t>(kNow)};
  std::unique_ptr<AccountsIntf> accounts;
  std::unique_ptr<CloudHistDataClientIntf> client;
};

// Follows one visit from the empty panel through both storages to the total and the choice.
TEST_F(CloudHistDialogsTest, TheManagerShowsTheAccountsStoragesAndTheChosenOnesFillAndCost) {
  std::string chosen;
  EXPECT_TRUE(Manage(
      [&](Form &f) {
        EXPECT_EQ("alice@example.com", harness.text(f, kChmAccountText));
        EXPECT_EQ("10.00", harness.text(f, kChmCreditsText));
        // Fixes the row numbers the tests use: office is 0 and plant is 1. The storage of bob is
        // absent.
        EXPECT_EQ((std::vector<std::string>{"office", "plant"}), Rows(f, kChmList));
        EXPECT_EQ("2", harness.text(f, kChmCountText));
        EXPECT_FALSE(harness.visible(f, kChmTotalText));
        // Nothing is selected at opening, so the panel is hidden and there is nothing to hand
        // back.
        EXPECT_FALSE(harness.visible(f, kChmSlider));
        EXPECT_FALSE(harness.enabled(f, kChmSelect));
        // The report period: the last 30 days, shown in local time.
        FILETIME localNow = 0;
        ASSERT_TRUE(FileTimeToLocalFileTime(kNow, localNow));
        auto *to = static_cast<QDateTimeEdit *>(harness.widget(f, kChmToPicker));
        auto *from = static_cast<QDateTimeEdit *>(harness.widget(f, kChmFromPicker));
        // kNow less 30 days is 2025-12-02 in UTC; both bounds go through the same conversion to
        // local time.
        EXPECT_EQ(30, from->dateTime().daysTo(to->dateTime()));

        harness.choose(f, kChmList, 1);
        EXPECT_TRUE(harness.visible(f, kChmSlider));
        EXPECT_EQ("plant", harness.text(f, kChmStorageGroup));
        // The 60 days of plant are exactly the plan at position 2.
        EXPECT_EQ(2, SliderOf(f));
        EXPECT_EQ("2 months", harness.text(f, kChmPositionText));
        EXPECT_EQ("10 / 60 Days", harness.text(f, kChmDaysText));
        // 10 / 60 is 16.7 percent. The bar holds whole numbers, hence the tolerance.
        EXPECT_NEAR(16.7, ProgressOf(f), 1);
        // The storage's cost times the account's discount factor.
        EXPECT_EQ("1.50 Credits/Day", harness.text(f, kChmCostText));
        EXPECT_FALSE(harness.enabled(f, kChmApply));
        EXPECT_TRUE(harness.enabled(f, kChmSelect));
        FormHarness::render(f, Review("cloudhist_manager"));

        harness.choose(f, kChmList, 0);
        // The slider stops at its last position although the retention is longer; the days text
        // still shows the true 1800.
        EXPECT_EQ(6, SliderOf(f)); // 1800 days
        EXPECT_EQ("2 years", harness.text(f, kChmPositionText));
        EXPECT_EQ("0 / 1800 Days", harness.text(f, kChmDaysText));
        harness.press(f, kChmGetTotal);
        // (3.0 + 1.0) * 0.5. Both costs are known from choosing the rows, so no further load is
        // needed.
        EXPECT_EQ("2.00 Credits/Day", harness.text(f, kChmTotalText));
        EXPECT_TRUE(harness.visible(f, kChmTotalText));
        EXPECT_FALSE(harness.visible(f, kChmGetTotal));
        // The row chosen last, office, is the name handed back.
        harness.press(f, kChmSelect);
      },
      &chosen));
  EXPECT_EQ("office", chosen);
  // Close hands nothing back.
  EXPECT_FALSE(Manage([&](Form &f) { harness.press(f, 2); }, &chosen));
  EXPECT_EQ("untouched", chosen);
}

// A refusal of any code, 0 among them, is shown and closes the manager.
TEST_F(CloudHistDialogsTest, NamesThatCannotBeReadCloseTheManagerAtOnce) {
  for (auto [code, text] : {std::pair{900555, "History service down"}, {0, "maintenance"}}) {
    SCOPED_TRACE(code);
    std::vector<std::string> errors;
    ExpectError(&errors);
    // Code 0 together with a text is still a refusal for the kit; code 0 with a null text, as used
    // in later tests, ends the refusals.
    Hist().Kit().SetErrorReply(code, text);
    // No answer is queued for the manager, because a failed Open returns before the dialog is run.
    // The null buffer is never written.
    EXPECT_FALSE(
        ShowCloudHistStorageManager(nullptr, "alice@example.com", nullptr, 0, accounts.get(), client.get()));
    EXPECT_EQ(std::vector<std::string>{std::string("Error|") + text}, errors);
    // The expected error was used up, and no dialog waited for an answer.
    EXPECT_EQ(0u, harness.pending());
  }
}

TEST_F(CloudHistDialogsTest, AFailedDiscountLeavesTheCostsUnknown) {
  // Only the accounts server refuses; the history server still answers, so names, retention and
  // usage appear.
  Accounts().Kit().SetErrorReply(600101, "No such account");
  // The accounts server refuses everything: credits show 0.00.
  EXPECT_FALSE(Manage([&](Form &f) {
    EXPECT_EQ("0.00", harness.text(f, kChmCreditsText));
    harness.choose(f, kChmList, 1);
    EXPECT_EQ("10 / 60 Days", harness.text(f, kChmDaysText));
    // The storage's own cost was read, but without the discount factor it is not turned into
    // credits, and the text stays blank rather than showing 0.00.
    EXPECT_EQ("", harness.text(f, kChmCostText));
    harness.press(f, kChmGetTotal);
    EXPECT_EQ("", harness.text(f, kChmTotalText));
    harness.press(f, 2);
  }));
}

// Covers a cancelled dialog, three refused names and one accepted, and checks that only the
// accepted one reached the server.
TEST_F(CloudHistDialogsTest, NewNamesAreCheckedAndRegisteredWithThirtyDays) {
  std::vector<std::string> errors;
  EXPECT_FALSE(Manage([&](Form &f) {
    // Cancel adds nothing.
    harness.answer(kNewCloudHistNameDialog, [&](Form &n) {
      EXPECT_EQ("New Cloud History Name", n.intl()->window()->windowTitle().toStdString());
      FormHarness::render(n, Review("cloudhist_new_name"));
      // Typed and then cancelled: the name is copied to the caller even so, but the false result
      // keeps Create from adding it.
      harness.type(n, kNewNameEdit, "ignored");
      harness.press(n, 2);
    });
    harness.press(f, kChmCreate);
    EXPECT_EQ(2u, Rows(f, kChmList).size());

    harness.answer(kNewCloudHistNameDialog, [&](Form &n) {
      // The order matters, since the errors are compared in it: twice special characters, then
      // blank.
      for (const char *bad : {"two words", "dot.ted", "   "}) {
        ExpectError(&errors);
        // Twelve backspaces clear what the round before left; the longest of these names has 9
        // characters.
        harness.type(n, kNewNameEdit, std::string(12, '\b') + bad);
        harness.press(n, kNewNameSubmit);
        // A refused name keeps the dialog open, which lets the loop go on in the same window.
        EXPECT_TRUE(n.intl()->window()->isVisible());
      }
      harness.type(n, kNewNameEdit, std::string(12, '\b') + "Boiler_room-2");
      harness.press(n, kNewNameSubmit);
    });
    harness.press(f, kChmCreate);
    // A new storage goes to the end of the list, not into the order the server gave.
    EXPECT_EQ((std::vector<std::string>{"office", "plant", "Boiler_room-2"}), Rows(f, kChmList));
    EXPECT_EQ("3", harness.text(f, kChmCountText));
    EXPECT_EQ("Boiler_room-2", harness.text(f, kChmStorageGroup));
    // A new storage gets 30 days, the plan at position 1.
    EXPECT_EQ(1, SliderOf(f));
    harness.press(f, 2);
  }));
  EXPECT_EQ((std::vector<std::string>{"Register Name Error ...|Cannot register a name with special characters.",
                                      "Register Name Error ...|Cannot register a name with special characters.",
                                      "Register Name Error ...|Cannot register a blank name."}),
            errors);
  const KitHistStorage made = Hist().Storage("Boiler_room-2");
  EXPECT_EQ("alice@example.com", made.account);
  EXPECT_EQ(30, made.days);
  const std::vector<KitHistRequest> requests = Hist().Requests();
  size_t sets = 0;
  for (const KitHistRequest &r : requests)
    if (r.requestId == kCloudHistSetInfo) {
      ++sets;
      // The account, the name, the default retention of 30 days and the flag 0.
      EXPECT_EQ((std::vector<std::string>{"t:alice@example.com", "t:Boiler_room-2", "i:30", "b:0"}), r.fields);
    }
  // The names refused in the dialog and the cancelled one sent nothing.
  EXPECT_EQ(1u, sets);
}

// Goes through a delete with nothing selected, a cancel, a refusal by the server and at last the
// deletion.
TEST_F(CloudHistDialogsTest, DeletingAsksWithTheStoredSpanAndAFailureKeepsTheEntry) {
  std::vector<std::string> errors;
  std::vector<std::string> questions;
  EXPECT_FALSE(Manage([&](Form &f) {
    ExpectError(&errors);
    // Ends in the error before any question, so three questions are expected below from four
    // presses.
    harness.press(f, kChmDelete); // nothing selected
    harness.choose(f, kChmList, 1);
    // Cancel, then a refusal by the server, then the deletion.
    AnswerQuestion(&questions, kPromptCancel);
    harness.press(f, kChmDelete);
    // Set after plant was chosen: its data is loaded by then and not requested again, so the
    // refusal meets the delete request itself.
    Hist().Kit().SetErrorReply(900777, "Storage locked");
    AnswerQuestion(&questions, kPromptAffirm);
    ExpectError(&errors);
    harness.press(f, kChmDelete);
    // The entry is removed only after the server agrees, so the refused delete leaves both rows.
    EXPECT_EQ(2u, Rows(f, kChmList).size());
    Hist().Kit().SetErrorReply(0, nullptr);
    AnswerQuestion(&questions, kPromptAffirm);
    harness.press(f, kChmDelete);
    EXPECT_EQ(std::vector<std::string>{"office"}, Rows(f, kChmList));
    EXPECT_EQ("1", harness.text(f, kChmCountText));
    // Deleting clears the selection, which hides the panel.
    EXPECT_FALSE(harness.visible(f, kChmSlider));
    harness.press(f, 2);
  }));
  EXPECT_EQ((std::vector<std::string>{"Error|Out of Range", "Error|Storage locked"}), errors);
  ASSERT_EQ(3u, questions.size());
  const std::string from = FileTimeToZoneDate(kNow - 10 * kTicksPerDay);
  const std::string to = FileTimeToZoneDate(kNow - 2 * kTicksPerDay + 12 * 3600 * HistTime::kTicksPerSecond);
  // 8 days 12 hours: 9 days.
  EXPECT_EQ("Warnning|Are you sure you want to delete plant?\n9 Days of history data\nFrom: " + from + " \nTo: " + to,
            questions[0]);
  EXPECT_FALSE(Hist().HasStorage("plant"));
  EXPECT_TRUE(Hist().HasStorage("office"));
}

// The question about unsaved changes comes up when another row is chosen; agreeing must store the
// change under the old row, not the new one.
TEST_F(CloudHistDialogsTest, APendingRetentionIsAppliedToTheEntryStillSelected) {
  std::vector<std::string> questions;
  EXPECT_FALSE(Manage([&](Form &f) {
    harness.choose(f, kChmList, 1);
    // Position 5 stands for 360 days. Nothing is sent yet; the bar and the text change from the
    // entry in memory.
    harness.slide(f, kChmSlider, 5);
    EXPECT_EQ("1 year", harness.text(f, kChmPositionText));
    EXPECT_TRUE(harness.enabled(f, kChmApply));
    EXPECT_NEAR(2.8, ProgressOf(f), 1); // 10 of 360 days
    // Queued before the row is chosen, as the question appears during that call.
    AnswerQuestion(&questions, kPromptAffirm);
    harness.choose(f, kChmList, 0);
    EXPECT_EQ("office", harness.text(f, kChmStorageGroup));
    // Ignored this time: nothing is sent.
    harness.slide(f, kChmSlider, 3);
    AnswerQuestion(&questions, kPromptCancel);
    harness.choose(f, kChmList, 1);
    // No question without a change.
    harness.choose(f, kChmList, 0);
    harness.press(f, 2);
  }));
  ASSERT_EQ(2u, questions.size());
  EXPECT_EQ("Warning|Changes to the history storage name definition that have not been applied\r\n Click apply to "
            "save your changes.",
            questions[0]);
  // The first answer stored 360 days for plant, while office kept its 1800 at the server after the
  // second.
  EXPECT_EQ(360, Hist().Storage("plant").days);
  EXPECT_EQ(1800, Hist().Storage("office").days);
}

// A storage whose reading fails is not shown in place of the one before:
// a retention set and applied then goes to no storage.
TEST_F(CloudHistDialogsTest, AStorageThatCannotBeReadIsNotShownAndTakesNoRetention) {
  std::vector<std::string> errors;
  EXPECT_FALSE(Manage([&](Form &f) {
    harness.choose(f, kChmList, 1);
    ASSERT_EQ("plant", harness.text(f, kChmStorageGroup));
    // Refuses from here on, before office has been read. A storage already loaded would be shown
    // from memory without asking the server.
    Hist().Kit().SetErrorReply(900199, "Server busy");
    ExpectError(&errors);
    harness.choose(f, kChmList, 0); // office
    Hist().Kit().SetErrorReply(0, nullptr);
    // The panel of plant must go as well: nothing is selected after the failed read.
    EXPECT_FALSE(harness.visible(f, kChmSlider));
    EXPECT_FALSE(harness.visible(f, kChmApply));
    EXPECT_FALSE(harness.enabled(f, kChmSelect));
    // The slider is hidden, so the harness has nothing to move.
    EXPECT_FALSE(harness.slide(f, kChmSlider, 5));
    if (QWidget *apply = harness.widget(f, kChmApply))
      harness.systemclick(f, kChmApply, apply->rect().center());
    // Chosen again once the server answers, it shows as it is kept.
    harness.choose(f, kChmList, 0);
    EXPECT_EQ("office", harness.text(f, kChmStorageGroup));
    EXPECT_EQ(6, SliderOf(f));
    harness.press(f, 2);
  }));
  EXPECT_EQ(std::vector<std::string>{"Error|Server busy"}, errors);
  EXPECT_EQ(1800, Hist().Storage("office").days);
  EXPECT_EQ(60, Hist().Storage("plant").days);
  EXPECT_EQ(0u, Hist().CountRequests(kCloudHistSetInfo)); // no retention was stored
}

// Buying credits updates the balance, and a total on display follows a newly created storage.
TEST_F(CloudHistDialogsTest, CreditsAndTotalsAreRefreshed) {
  Accounts().AddRedeemCode("CODE-50", 50);
  for (auto [credits, price] : {std::pair{100, 1550}, {1000, 10000}, {2000, 19000}, {5000, 45000}})
    Accounts().SetPrice(credits, price);
  EXPECT_FALSE(Manage([&](Form &f) {
    // Each answer is queued before the press that opens its dialog, so they nest: the manager's
    // button opens the purchase dialog, whose button opens the redeem dialog.
    harness.answer(kPurchaseCreditDialog, [&](Form &buy) {
      harness.answer(kRedeemCreditDialog, [&](Form &redeem) {
        harness.type(redeem, kRedeemCodeEdit, "CODE-50");
        harness.press(redeem, kRedeemSubmitButton);
      });
      harness.press(buy, kCreditRedeemButton);
    });
    harness.press(f, kChmAddCredit);
    // The 10 credits alice starts with plus the 50 of the code.
    EXPECT_EQ("60.00", harness.text(f, kChmCreditsText));

    // No row has been chosen yet, so computing the total loads both storages and their costs
    // itself.
    harness.press(f, kChmGetTotal);
    EXPECT_EQ("2.00 Credits/Day", harness.text(f, kChmTotalText));
    // Once shown, the total follows a new storage (priced by the server).
    KitHistStorage priced;
    priced.account = "alice@example.com";
    priced.costPerDay = 4.0f;
    // Added behind the open manager, which read the names at opening and does not list it yet.
    // Registering the same name below then gives the new entry a cost of 4.0.
    Hist().AddStorage("priced", priced);
    harness.answer(kNewCloudHistNameDialog, [&](Form &n) {
      harness.type(n, kNewNameEdit, "priced");
      harness.press(n, kNewNameSubmit);
    });
    harness.press(f, kChmCreate);
    // (3.0 + 1.0 + 4.0) * 0.5, computed again without a press of the button.
    EXPECT_EQ("4.00 Credits/Day", harness.text(f, kChmTotalText));
    EXPECT_EQ("3", harness.text(f, kChmCountText));
    harness.press(f, 2);
  }));
}

// Sends one report for the period set at opening and one after a changed start date, then compares
// what the server received.
TEST_F(CloudHistDialogsTest, TheReportGoesForThePeriodAChangedDateIsReadAsLocal) {
  EXPECT_FALSE(Manage([&](Form &f) {
    harness.press(f, kChmSendReport);
    // Midnight in local time, which the manager has to turn into UTC before sending.
    harness.pickdate(f, kChmFromPicker, QDateTime(QDate(2025, 11, 20), QTime(0, 0, 0)));
    harness.press(f, kChmSendReport);
    harness.press(f, 2);
  }));
  const std::vector<KitAccountsRequest> requests = Accounts().Requests();
  std::vector<std::vector<std::string>> reports;
  for (const KitAccountsRequest &r : requests)
    if (r.requestId == kAcctSendReport)
      reports.push_back(r.fields);
  ASSERT_EQ(2u, reports.size());
  const FILETIME from = kNow - 30 * kTicksPerDay;
  // The bounds of the first report are exact, as the manual clock gives kNow. The account is sent
  // both first and last.
  EXPECT_EQ((std::vector<std::string>{"t:alice@example.com", "u:" + std::to_string(from), "u:" + std::to_string(kNow),
                                      "t:alice@example.com"}),
            reports[0]);
  SYSTEMTIME local{};
  local.wYear = 2025;
  local.wMonth = 11;
  local.wDay = 20;
  // The expected start goes through the same local-to-UTC conversion, so the check holds in any
  // time zone.
  FILETIME localTime = 0;
  ASSERT_TRUE(SystemTimeToFileTime(local, localTime));
  FILETIME utc = 0;
  ASSERT_TRUE(LocalFileTimeToFileTime(localTime, utc));
  // Field 1 is the start of the period, the one date that was changed.
  EXPECT_EQ("u:" + std::to_string(utc), reports[1][1]);
}

} // namespace
