// The value page items driven as their owner drives them: keys, mouse and
// timer ticks go in through one small driver, the events come back through
// a recording owner, the time of the tool-tip delay from a clock the test
// moves.
#include "graphics/GrValueItems.h"

#include "graphics/GrBarGraph.h"
#include "graphics/GrLED.h"
#include "graphics/GrTextObjects.h"
#include "graphics/ValueObjectsTestKit.h"
#include "testkit/ReviewFolder.h"

#include <QDir>

#include <cmath>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int32_t kItemId = 17;

/// Records the events of one item in order.
class Recorder final : public GrItemParent {
public:
  bool ItemEvent(int32_t itemId, int32_t code) override {
    EXPECT_EQ(itemId, kItemId);
    events.push_back(code);
    return true;
  }
  std::vector<int32_t> Take() { return std::exchange(events, {}); }
  std::vector<int32_t> events;
};

/// The clock of the tool-tip delay, moved by the tests.
FILETIME gNow = 133000000000000000ull;
FILETIME TestNow() { return gNow; }
void AdvanceMs(int64_t ms) { gNow += static_cast<FILETIME>(ms * 10000); }

enum class Kind { kBarGraph, kQNBarGraph, kQNBarGraphSmall, kLed, kLedSmall, kNumeric };
const char *KindName(Kind k) {
  static const char *names[] = {"bar graph", "monitor", "small monitor", "LED", "small LED", "numeric"};
  return names[static_cast<int>(k)];
}

class ValueItemsTest : public ::testing::Test {
protected:
  void SetUp() override {
    tools = ToolsOfScale(1000);
    previousClock = SetGrItemClock(TestNow);
    // Range 0..10, one decimal.
    fmt.reset(CreateGrItemFmt(false, "degF", 1, 0, 10, nullptr));
  }
  void TearDown() override { SetGrItemClock(previousClock); }

  std::unique_ptr<GrValueItem> Make(Kind kind) {
    GrValueItem *item = nullptr;
    switch (kind) {
    case Kind::kBarGraph: item = CreateGrItemBarGraph(tools.get(), "Zone Temp", fmt.get(), kItemId, &owner); break;
    case Kind::kQNBarGraph: item = CreateGrItemQNBarGraph(tools.get(), fmt.get(), kItemId, &owner); break;
    case Kind::kQNBarGraphSmall: item = CreateGrItemQNBarGraphSmall(tools.get(), fmt.get(), kItemId, &owner); break;
    case Kind::kLed: item = CreateGrItemLed(tools.get(), "Fan", fmt.get(), kItemId, &owner); break;
    case Kind::kLedSmall: item = CreateGrItemLedSmall(tools.get(), "DO 1", fmt.get(), kItemId, &owner); break;
    case Kind::kNumeric: item = CreateGrItemNumeric(tools.get(), "Zone Temp", fmt.get(), kItemId, &owner); break;
    }
    return std::unique_ptr<GrValueItem>(item);
  }

  /// Feeds the characters ('~' stands for the character 0); answers the
  /// result of the last one.
  static bool Type(GrItem &item, const std::string &keys) {
    bool result = false;
    for (char c : keys)
      result = item.KeyChar(c == '~' ? '\0' : c);
    return result;
  }

  /// The first point of the w × h area where the test holds, scanning rows.
  static QPoint Find(int32_t w, int32_t h, const std::function<bool(int32_t, int32_t)> &hit) {
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x)
        if (hit(x, y))
          return {x, y};
    ADD_FAILURE() << "no such point";
    return {-1, -1};
  }
  /// A point of the area where the first test holds and the others do not.
  static QPoint FindOnly(int32_t w, int32_t h, const std::function<bool(int32_t, int32_t)> &hit,
                         const std::function<bool(int32_t, int32_t)> &notHit) {
    return Find(w, h, [&](int32_t x, int32_t y) { return hit(x, y) && !notHit(x, y); });
  }

  std::unique_ptr<SizedDrawingTools> tools;
  std::unique_ptr<GrItemFmt> fmt;
  Recorder owner;
  GrItemClock previousClock = nullptr;
};

TEST_F(ValueItemsTest, NewItemsShowTheBlankValueAndLedsOff) {
  for (Kind k : {Kind::kBarGraph, Kind::kQNBarGraph, Kind::kQNBarGraphSmall, Kind::kNumeric}) {
    auto item = Make(k);
    EXPECT_EQ(item->GetValue(), kGrBlankValue) << KindName(k);
    EXPECT_EQ(item->GetShownText(), "") << KindName(k);
    EXPECT_EQ(item->GetShownValue(), k == Kind::kNumeric ? kGrBlankValue : 0.0f) << KindName(k);
  }
  for (Kind k : {Kind::kLed, Kind::kLedSmall}) {
    auto item = Make(k);
    EXPECT_EQ(item->GetValue(), 0) << KindName(k);
    EXPECT_EQ(item->GetShownValue(), 0) << KindName(k);
  }
  const struct {
    Kind kind;
    int32_t code;
  } kinds[] = {{Kind::kBarGraph, kGrKindBarGraph}, {Kind::kQNBarGraph, kGrKindQNBarGraph},
               {Kind::kQNBarGraphSmall, kGrKindQNBarGraphSmall}, {Kind::kLed, kGrKindLed},
               {Kind::kLedSmall, kGrKindLedSmall}, {Kind::kNumeric, kGrKindNumeric}};
  for (const auto &c : kinds) {
    auto item = Make(c.kind);
    EXPECT_EQ(item->GetKind(), c.code);
    EXPECT_GT(item->GetWidth(), 0);
    EXPECT_GT(item->GetHeight(), 0);
  }
  // No format: a default one of the item's own.
  std::unique_ptr<GrValueItem> bare(CreateGrItemNumeric(tools.get(), nullptr, nullptr, 1, nullptr));
  ASSERT_NE(bare, nullptr);
  EXPECT_TRUE(bare->KeyChar('4'));
  EXPECT_TRUE(bare->KeyChar('\r'));
  EXPECT_EQ(bare->GetValue(), 4);
  EXPECT_EQ(CreateGrItemLed(nullptr, "x", fmt.get(), 1, nullptr), nullptr);
}

struct TypedCase {
  Kind kind;
  float start;
  const char *keys;
  std::vector<int32_t> events;
  bool result;
  float value;
};

TEST_F(ValueItemsTest, TypedEntryEventsResultsAndValues) {
  const float blank = kGrBlankValue;
  const TypedCase cases[] = {
      {Kind::kNumeric, 3, "12.5\r", {1, 1, 1, 1, 2, 1}, true, 12.5f},
      {Kind::kNumeric, 3, "3", {1}, true, 3},
      {Kind::kNumeric, 3, "3\r", {1}, false, 3},
      {Kind::kBarGraph, 3, "3\r", {1, 1}, false, 3},
      {Kind::kBarGraph, 3, "12.5\r", {1, 1, 1, 1, 2, 1}, true, 12.5f},
      {Kind::kQNBarGraph, 3, "4\r", {1, 2, 1}, true, 4},
      {Kind::kQNBarGraphSmall, 3, "3\r", {1}, false, 3},
      // Signs.
      {Kind::kNumeric, 3, "-5\r", {1, 1, 2, 1}, true, -5},
      {Kind::kNumeric, 3, "-+5\r", {1, 1, 1, 2, 1}, true, 5},
      {Kind::kNumeric, 3, "--5\r", {1, 1, 1, 2, 1}, true, -5},
      // Esc and Backspace clear the entry and keep it: Enter commits 0.
      {Kind::kNumeric, 7, "5\x1b\r", {1, 1, 2, 1}, true, 0},
      {Kind::kBarGraph, 7, "5\b\r", {1, 1, 2, 1}, true, 0},
      {Kind::kBarGraph, 7, "\b\r", {1, 2, 1}, true, 0},
      // A text that holds no number commits 0.
      {Kind::kNumeric, 7, ".\r", {1, 2, 1}, true, 0},
      {Kind::kNumeric, 7, "-\r", {1, 2, 1}, true, 0},
      // Enter without an entry: nothing to commit.
      {Kind::kNumeric, 7, "\r", {1}, true, 7},
      {Kind::kBarGraph, 7, "\r", {1}, true, 7},
      // Characters the entry ignores still ask for a redraw.
      {Kind::kBarGraph, 7, "x", {1}, true, 7},
      {Kind::kNumeric, 7, "x", {1}, true, 7},
      // The character 0: the bar graph ends an entry, or answers false.
      {Kind::kBarGraph, blank, "~", {}, false, blank},
      {Kind::kBarGraph, 7, "5~", {1, 1}, true, 7},
      {Kind::kBarGraph, 7, "5~\r", {1, 1, 1}, true, 7},
      // ... the monitor rule sends 0, then 1.
      {Kind::kNumeric, blank, "~", {0, 1}, true, blank},
      {Kind::kQNBarGraph, blank, "~", {0, 1}, true, blank},
      {Kind::kQNBarGraphSmall, blank, "~", {0, 1}, true, blank},
      {Kind::kNumeric, 7, "5~\r", {1, 0, 1, 1}, true, 7},
      // LEDs do not type.
      {Kind::kLed, 0, "5", {}, false, 0},
      {Kind::kLed, 0, "\r", {2}, true, 1},
      {Kind::kLed, 1, "~", {}, false, 1},
      // The character 0 says the keyboard left the lamp: it toggles nothing.
      {Kind::kLedSmall, 0, "~", {}, false, 0},
      {Kind::kLedSmall, 1, "~", {}, false, 1},
      {Kind::kLedSmall, blank, "~", {}, false, blank},
      {Kind::kLedSmall, 0, "5", {}, false, 0},
      {Kind::kLedSmall, 0, "\r", {}, false, 0},
  };
  for (const auto &c : cases) {
    auto item = Make(c.kind);
    item->SetValue(c.start);
    owner.Take();
    const bool result = Type(*item, c.keys);
    const std::string where = std::string(KindName(c.kind)) + " \"" + c.keys + "\"";
    EXPECT_EQ(owner.Take(), c.events) << where;
    EXPECT_EQ(result, c.result) << where;
    EXPECT_EQ(item->GetValue(), c.value) << where;
  }
}

TEST_F(ValueItemsTest, TheEntryShowsWhatIsTyped) {
  const struct {
    const char *keys;
    const char *text;
    bool active;
  } cases[] = {
      {"-5", "-5", true},
      {"-5+", "5", true},
      {"--5", "-5", true},
      {"+", "", true},
      {"1.2.3", "1.23", true},
      {"..", ".", true},
      {"12345678901234567890", "1234567890123456789", true},
      {"-12345678901234567890", "-123456789012345678", true},
      {"1234567890123456789-", "-1234567890123456789", true},
      {"12\b", "", true},
      {"12\x1b", "", true},
      {"12\r", "", false},
      {"x", "", false},
      {"", "", false},
  };
  for (const auto &c : cases) {
    ValueEntry entry;
    for (const char *k = c.keys; *k; ++k)
      entry.Feed(*k);
    EXPECT_STREQ(entry.Text(), c.text) << c.keys;
    EXPECT_EQ(entry.IsActive(), c.active) << c.keys;
  }
  // While an entry is active the item shows its text instead of the value.
  auto item = Make(Kind::kNumeric);
  item->SetValue(3);
  EXPECT_EQ(item->GetShownText(), "3.0");
  Type(*item, "-4.");
  EXPECT_EQ(item->GetShownText(), "-4.");
  EXPECT_TRUE(item->GetEntry()->IsActive());
  Type(*item, "\r");
  EXPECT_EQ(item->GetShownText(), "-4.0");
  // Reset answers whether an entry was active and clears the value.
  ValueEntry entry;
  EXPECT_FALSE(entry.Reset());
  entry.Feed('8');
  entry.Feed('\r');
  EXPECT_EQ(entry.Value(), 8);
  entry.Feed('1');
  EXPECT_TRUE(entry.Reset());
  EXPECT_EQ(entry.Value(), 0);
}

TEST_F(ValueItemsTest, ArrowsStepPastTheRangeOrToggleTheLamp) {
  const struct {
    Kind kind;
    float start;
    std::vector<int32_t> keys;
    float value;
    bool result;
  } cases[] = {
      {Kind::kBarGraph, 20, {0x26}, 20.1f, true},
      {Kind::kBarGraph, 9.9f, {0x26, 0x26, 0x26}, 10.2f, true},
      {Kind::kNumeric, 0, {0x28}, -0.1f, true},
      {Kind::kQNBarGraph, 5, {0x28, 0x26, 0x26}, 5.1f, true},
      {Kind::kQNBarGraphSmall, 5, {0x26}, 5.1f, true},
      {Kind::kBarGraph, 5, {0x25}, 5, false},
      {Kind::kLed, 0, {0x26}, 1, true},
      {Kind::kLed, 1, {0x28}, 0, true},
      {Kind::kLed, 7, {0x28}, 0, true},
      {Kind::kLed, kGrBlankValue, {0x26}, 0, true},
      {Kind::kLedSmall, 0, {0x28, 0x28, 0x26}, 1, true},
      {Kind::kLedSmall, 0, {0x0D}, 0, false},
  };
  for (const auto &c : cases) {
    auto item = Make(c.kind);
    item->SetValue(c.start);
    bool result = false;
    for (int32_t key : c.keys)
      result = item->KeyDown(key);
    EXPECT_EQ(result, c.result) << KindName(c.kind) << " " << c.start;
    EXPECT_FLOAT_EQ(item->GetValue(), c.value) << KindName(c.kind) << " " << c.start;
    EXPECT_EQ(owner.Take(), std::vector<int32_t>(c.result ? c.keys.size() : 0, 2)) << KindName(c.kind);
  }
}

TEST_F(ValueItemsTest, ArrowsOnAValueNotKnownYetEnterNothing) {
  for (Kind k : {Kind::kBarGraph, Kind::kQNBarGraph, Kind::kQNBarGraphSmall, Kind::kNumeric}) {
    for (int32_t key : {0x26, 0x28}) {
      auto item = Make(k);
      ASSERT_EQ(item->GetValue(), kGrBlankValue) << KindName(k);
      owner.Take();
      EXPECT_TRUE(item->KeyDown(key)) << KindName(k) << ": the key is the item's";
      EXPECT_EQ(item->GetValue(), kGrBlankValue) << KindName(k);
      EXPECT_EQ(item->GetShownText(), "") << KindName(k);
      EXPECT_EQ(owner.Take(), std::vector<int32_t>{}) << KindName(k) << " " << key << ": nothing entered";
    }
  }
}

TEST_F(ValueItemsTest, DraggingTheBarGraph) {
  auto item = Make(Kind::kBarGraph);
  std::unique_ptr<GrBarGraph> shape(CreateGrBarGraph("Zone Temp", "degF", "0.0", "10.0", tools.get()));
  const int32_t w = item->GetWidth(), h = item->GetHeight();
  const QPoint onBar = Find(w, h, [&](int32_t x, int32_t y) { return shape->HitBar(x, y); });
  const QPoint off = FindOnly(w, h, [](int32_t, int32_t) { return true; },
                              [&](int32_t x, int32_t y) { return shape->HitBar(x, y); });
  EXPECT_FALSE(item->LButtonDown(off.x(), off.y(), 0));
  EXPECT_TRUE(owner.Take().empty());
  // The plain bar graph stores every dragged value at once.
  EXPECT_TRUE(item->LButtonDown(onBar.x(), onBar.y() + 40, 0));
  const float pressed = item->GetValue();
  EXPECT_GT(pressed, 0);
  EXPECT_LT(pressed, 10);
  item->MouseMove(onBar.x(), h + 100);
  EXPECT_EQ(item->GetValue(), 0);
  item->MouseMove(onBar.x(), -100);
  EXPECT_EQ(item->GetValue(), 10);
  item->LButtonUp(onBar.x(), h + 100);
  EXPECT_EQ(item->GetValue(), 0);
  EXPECT_EQ(owner.Take(), (std::vector<int32_t>{1, 1, 1, 2}));
  // After the release moves do nothing.
  item->MouseMove(onBar.x(), -100);
  item->LButtonUp(onBar.x(), -100);
  EXPECT_EQ(item->GetValue(), 0);
  EXPECT_TRUE(owner.Take().empty());
}

TEST_F(ValueItemsTest, TheMonitorShowsTheDragValueAndStoresItAtTheRelease) {
  auto item = Make(Kind::kQNBarGraph);
  std::unique_ptr<GrQNBarGraph> shape(CreateGrQNBarGraph("degF", "0.0", "10.0", tools.get()));
  const int32_t w = item->GetWidth(), h = item->GetHeight();
  const QPoint onBar = Find(w, h, [&](int32_t x, int32_t y) { return shape->HitBar(x, y); });
  const QPoint cross = Find(w, h, [&](int32_t x, int32_t y) { return shape->HitCross(x, y); });
  const QPoint collapse = Find(w, h, [&](int32_t x, int32_t y) { return shape->HitCollapse(x, y); });
  item->SetValue(4);
  EXPECT_TRUE(item->LButtonDown(onBar.x(), onBar.y(), 0));
  item->MouseMove(onBar.x(), -100);
  EXPECT_EQ(item->GetValue(), 4);
  EXPECT_EQ(item->GetShownText(), "10.0");
  EXPECT_EQ(item->GetShownValue(), 1);
  item->LButtonUp(onBar.x(), h + 100);
  EXPECT_EQ(item->GetValue(), 0);
  EXPECT_EQ(item->GetShownText(), "0.0");
  EXPECT_EQ(owner.Take(), (std::vector<int32_t>{1, 1, 2}));

  // The cross and the collapse square: the event at a release inside; a
  // release elsewhere keeps the flag, so a later release inside still sends.
  EXPECT_TRUE(item->LButtonDown(cross.x(), cross.y(), 0));
  item->LButtonUp(cross.x(), cross.y());
  EXPECT_EQ(owner.Take(), (std::vector<int32_t>{50}));
  EXPECT_TRUE(item->LButtonDown(collapse.x(), collapse.y(), 0));
  item->LButtonUp(onBar.x(), onBar.y());
  EXPECT_TRUE(owner.Take().empty());
  item->LButtonUp(collapse.x(), collapse.y());
  EXPECT_EQ(owner.Take(), (std::vector<int32_t>{100}));
  item->LButtonUp(collapse.x(), collapse.y());
  EXPECT_TRUE(owner.Take().empty());

  // A NaN draws an empty bar and, being no number, no text.
  item->SetValue(std::numeric_limits<float>::quiet_NaN());
  EXPECT_EQ(item->GetShownValue(), 0);
  EXPECT_EQ(item->GetShownText(), "");
  StripedPage page(w + 20, h + 20);
  item->Draw(&page.dc, 10, 10, false, false);
  int32_t navy = 0;
  for (int32_t y = 10; y < 10 + h; ++y)
    navy += page.At(10 + tools->ScaleX(1700), y) == StdColorRef(5);
  EXPECT_EQ(navy, 0);
  item->SetValue(10);
  item->Draw(&page.dc, 10, 10, false, false);
  navy = 0;
  for (int32_t y = 10; y < 10 + h; ++y)
    navy += page.At(10 + tools->ScaleX(1700), y) == StdColorRef(5);
  EXPECT_GT(navy, 30);
}

TEST_F(ValueItemsTest, TheSmallMonitorsSquareAndCross) {
  auto item = Make(Kind::kQNBarGraphSmall);
  std::unique_ptr<GrQNSmallBarGraph> shape(CreateGrQNSmallBarGraph("degF", tools.get()));
  const int32_t w = item->GetWidth() + 60, h = item->GetHeight();
  const QPoint cross = Find(w, h, [&](int32_t x, int32_t y) { return shape->HitCross(x, y); });
  const QPoint expand = Find(w, h, [&](int32_t x, int32_t y) { return shape->HitExpand(x, y); });
  EXPECT_FALSE(item->LButtonDown(w + 100, h + 100, 0));
  EXPECT_TRUE(item->LButtonDown(expand.x(), expand.y(), 0));
  item->MouseMove(cross.x(), cross.y());
  item->LButtonUp(cross.x(), cross.y());
  EXPECT_TRUE(owner.Take().empty());
  item->LButtonUp(expand.x(), expand.y());
  EXPECT_EQ(owner.Take(), (std::vector<int32_t>{101}));
  EXPECT_TRUE(item->LButtonDown(cross.x(), cross.y(), 0));
  item->LButtonUp(cross.x(), cross.y());
  EXPECT_EQ(owner.Take(), (std::vector<int32_t>{50}));
}

TEST_F(ValueItemsTest, TheLedButtonShowsTheInverseWhilePressed) {
  auto item = Make(Kind::kLed);
  std::unique_ptr<GrLED> shape(CreateGrLED("Fan", tools.get()));
  const int32_t w = item->GetWidth(), h = item->GetHeight();
  const QPoint button = Find(w, h, [&](int32_t x, int32_t y) { return shape->HitButton(x, y); });
  const QPoint off = FindOnly(w, h, [](int32_t, int32_t) { return true; },
                              [&](int32_t x, int32_t y) { return shape->HitButton(x, y); });
  EXPECT_FALSE(item->LButtonDown(off.x(), off.y(), 0));
  // Released on the button: kept.
  EXPECT_TRUE(item->LButtonDown(button.x(), button.y(), 0));
  EXPECT_EQ(item->GetShownValue(), 1);
  EXPECT_EQ(item->GetValue(), 0);
  item->LButtonUp(button.x(), button.y());
  EXPECT_EQ(item->GetValue(), 1);
  EXPECT_EQ(item->GetShownValue(), 1);
  EXPECT_EQ(owner.Take(), (std::vector<int32_t>{1, 2}));
  // Released elsewhere: the old value again.
  EXPECT_TRUE(item->LButtonDown(button.x(), button.y(), 0));
  EXPECT_EQ(item->GetShownValue(), 0);
  item->LButtonUp(off.x(), off.y());
  EXPECT_EQ(item->GetValue(), 1);
  EXPECT_EQ(item->GetShownValue(), 1);
  EXPECT_EQ(owner.Take(), (std::vector<int32_t>{1, 1}));
  // A release without a press does nothing.
  item->LButtonUp(button.x(), button.y());
  EXPECT_TRUE(owner.Take().empty());
  // The lamp drawn shows the pressed look.
  item->SetValue(0);
  StripedPage page(w + 20, h + 20);
  item->LButtonDown(button.x(), button.y(), 0);
  item->Draw(&page.dc, 10, 10, false, false);
  EXPECT_EQ(LampLookAt(page.At(10 + 185, 10 + 21)), 14);
}

TEST_F(ValueItemsTest, TheSmallLedTogglesAtThePressAndClosesByItsCross) {
  auto item = Make(Kind::kLedSmall);
  std::unique_ptr<GrQNLED> shape(CreateGrQNLED("DO 1", tools.get()));
  const int32_t w = item->GetWidth() + 60, h = item->GetHeight() + 20;
  const QPoint body = Find(w, h, [&](int32_t x, int32_t y) { return shape->HitBody(x, y); });
  const QPoint cross = FindOnly(w, h, [&](int32_t x, int32_t y) { return shape->HitCross(x, y); },
                                [&](int32_t x, int32_t y) { return shape->HitBody(x, y); });
  EXPECT_FALSE(item->LButtonDown(body.x(), body.y(), 0));
  EXPECT_EQ(item->GetValue(), 1);
  EXPECT_EQ(owner.Take(), (std::vector<int32_t>{2}));
  item->LButtonUp(body.x(), body.y());
  EXPECT_TRUE(owner.Take().empty());
  EXPECT_TRUE(item->LButtonDown(cross.x(), cross.y(), 0));
  item->LButtonUp(body.x(), body.y());
  EXPECT_TRUE(owner.Take().empty());
  item->LButtonUp(cross.x(), cross.y());
  EXPECT_EQ(owner.Take(), (std::vector<int32_t>{50}));
}

/// Ticks every 50 ms from the entry until the tip shows; answers the time
/// waited in ms, or -1 when it did not show within 3 s.
int32_t TicksUntilShown(GrItem &item, Recorder &owner) {
  for (int32_t waited = 50; waited <= 3000; waited += 50) {
    AdvanceMs(50);
    item.Tick();
    if (!owner.events.empty())
      return waited;
  }
  return -1;
}

TEST_F(ValueItemsTest, TheToolTipShowsAfterOverASecondOnTheTitleOrLabel) {
  std::unique_ptr<GrBarGraph> bar(CreateGrBarGraph("Zone Temp", "degF", "0.0", "10.0", tools.get()));
  std::unique_ptr<GrLED> led(CreateGrLED("Fan", tools.get()));
  std::unique_ptr<GrNumeric> numeric(CreateGrNumeric("degF", "Zone Temp", tools.get()));
  const struct {
    Kind kind;
    std::function<bool(int32_t, int32_t)> tipArea, other;
  } cases[] = {
      {Kind::kBarGraph, [&](int32_t x, int32_t y) { return bar->HitTitle(x, y); },
       [&](int32_t x, int32_t y) { return bar->HitBar(x, y); }},
      {Kind::kLed, [&](int32_t x, int32_t y) { return led->HitLabel(x, y); },
       [&](int32_t x, int32_t y) { return led->HitButton(x, y); }},
      {Kind::kNumeric, [&](int32_t x, int32_t y) { return numeric->HitLabel(x, y); },
       [&](int32_t x, int32_t y) { return !numeric->HitLabel(x, y); }},
  };
  for (const auto &c : cases) {
    auto item = Make(c.kind);
    const int32_t w = item->GetWidth(), h = item->GetHeight();
    const QPoint tip = FindOnly(w, h, c.tipArea, c.other);
    const QPoint other = FindOnly(w, h, c.other, c.tipArea);
    // Ticks while outside show nothing.
    item->Tick();
    EXPECT_FALSE(item->MouseHover(other.x(), other.y()));
    AdvanceMs(5000);
    item->Tick();
    EXPECT_TRUE(owner.Take().empty()) << KindName(c.kind);
    // In: the first tick more than a second later shows it.
    EXPECT_FALSE(item->MouseHover(tip.x(), tip.y()));
    EXPECT_EQ(TicksUntilShown(*item, owner), 1050) << KindName(c.kind);
    EXPECT_EQ(owner.Take(), (std::vector<int32_t>{4}));
    EXPECT_TRUE(item->IsToolTipShown());
    // Moves inside the area and ticks keep it.
    EXPECT_FALSE(item->MouseHover(tip.x(), tip.y()));
    AdvanceMs(50);
    item->Tick();
    EXPECT_TRUE(owner.Take().empty());
    // Onto another part: hidden at that move.
    EXPECT_FALSE(item->MouseHover(other.x(), other.y()));
    EXPECT_EQ(owner.Take(), (std::vector<int32_t>{5}));
    EXPECT_FALSE(item->IsToolTipShown());
    // Back in and out of the item before the second is over: nothing.
    item->MouseHover(tip.x(), tip.y());
    AdvanceMs(1000);
    item->Tick();
    EXPECT_FALSE(item->MouseLeave());
    AdvanceMs(1000);
    item->Tick();
    EXPECT_TRUE(owner.Take().empty());
    // Shown, then the pointer leaves the item.
    item->MouseHover(tip.x(), tip.y());
    EXPECT_EQ(TicksUntilShown(*item, owner), 1050);
    owner.Take();
    EXPECT_FALSE(item->MouseLeave());
    EXPECT_EQ(owner.Take(), (std::vector<int32_t>{5}));
    item->Tick();
    EXPECT_TRUE(owner.Take().empty());
  }
  // The other kinds have no tip.
  for (Kind k : {Kind::kQNBarGraph, Kind::kQNBarGraphSmall, Kind::kLedSmall}) {
    auto item = Make(k);
    for (int32_t y = 0; y < item->GetHeight(); y += 3)
      EXPECT_FALSE(item->MouseHover(5, y));
    AdvanceMs(5000);
    item->Tick();
    EXPECT_FALSE(item->IsToolTipShown());
    EXPECT_TRUE(owner.Take().empty()) << KindName(k);
  }
}

// Every kind that shows a number rounds a half away from zero as a user
// reads the value (as the page in the browser shows it), never shows "-0",
// and shows nothing for a value that is no number.
TEST_F(ValueItemsTest, AValueReadsAsTheBrowserShowsIt) {
  const struct {
    int32_t formatIndex;
    float value;
    const char *text;
  } cases[] = {
      {0, 20.5f, "21"},    {0, 2.5f, "3"},       {0, -2.5f, "-3"},  {2, 0.125f, "0.13"},
      {1, 21.25f, "21.3"}, {1, -0.04f, "0.0"},   {0, -0.0f, "0"},   {0, -0.4f, "0"},
      {0, std::numeric_limits<float>::quiet_NaN(), ""},  {1, std::numeric_limits<float>::infinity(), ""},
      {1, -std::numeric_limits<float>::infinity(), ""},
  };
  for (const auto &c : cases) {
    fmt.reset(CreateGrItemFmt(false, "", c.formatIndex, -100, 100, nullptr));
    for (Kind k : {Kind::kBarGraph, Kind::kQNBarGraph, Kind::kQNBarGraphSmall, Kind::kNumeric}) {
      auto item = Make(k);
      item->SetValue(c.value);
      EXPECT_EQ(item->GetShownText(), c.text) << KindName(k) << " " << c.value;
    }
  }
}

/// The values a point may hold, from small to wider than any item.
const float kWideTable[] = {5, -12.5f, 123456, 4e9f, -4e9f, 1e38f, 1.5e-7f, kGrBlankValue};

// A value wider than the room its item has for it is shown in a shorter
// form of the same number (fewer decimals, the exponent form) or as marks no
// one reads as one, never cut to another number; one that fits keeps its
// decimals. Drawn alone, with nothing to cut it, no item inks past its panel.
TEST_F(ValueItemsTest, AValueShowsInAFormThatFitsItsItem) {
  // Without units: they follow the value on the page and may be cut there.
  fmt.reset(CreateGrItemFmt(false, "", 1, 0, 10, nullptr));
  // For a person to look at: every kind and value at scale 1000.
  constexpr int32_t kCellW = 180, kCellH = 270;
  StripedPage review(kCellW * static_cast<int32_t>(std::size(kWideTable)), kCellH * 4);
  for (int32_t scale : {700, 1000, 1600}) {
    tools = ToolsOfScale(scale);
    int32_t row = 0;
    for (Kind k : {Kind::kBarGraph, Kind::kQNBarGraph, Kind::kQNBarGraphSmall, Kind::kNumeric}) {
      int32_t column = 0;
      for (float v : kWideTable) {
        auto item = Make(k);
        item->SetValue(v);
        if (scale == 1000)
          item->Draw(&review.dc, kCellW * column + 10, kCellH * row + 10, false, false);
        ++column;
        const std::string text = item->GetShownText();
        char formatted[64];
        fmt->Format(formatted, sizeof formatted, v, false);
        const std::string what = std::string(KindName(k)) + " at " + std::to_string(scale) + ": " + formatted +
                                 " shown as " + text;
        if (v == kGrBlankValue)
          EXPECT_EQ(text, "") << what;
        else
          EXPECT_TRUE(ReadsAsValue(text, v)) << what;
        if (std::fabs(v) < 1000)
          EXPECT_EQ(text, formatted) << what;
        if (v == 4e9f || v == 1e38f)
          EXPECT_NE(text.find('e'), std::string::npos) << what;
        StripedPage page(item->GetWidth() + 400, item->GetHeight() + 40);
        item->Draw(&page.dc, 20, 20, false, false);
        EXPECT_TRUE(page.UntouchedOutside(QRect(20, 20, item->GetWidth(), item->GetHeight()))) << what;
      }
      ++row;
    }
  }
  const QString folder = QString::fromStdString(testkit::ReviewFolder(QUILLON_REVIEW_DIR));
  ASSERT_TRUE(QDir().mkpath(folder));
  EXPECT_TRUE(review.image.save(folder + "/value_items_wide_values.png"));
}

// The range ends of a bar graph are written beside its scale in a form that
// stops short of the panel's side band: a range of -4e9 to 1e38 leaves the
// band as a range of 0 to 10 does.
TEST_F(ValueItemsTest, TheRangeEndsOfABarGraphStopShortOfItsSideBand) {
  for (int32_t scale : {700, 1000, 1600}) {
    tools = ToolsOfScale(scale);
    for (Kind k : {Kind::kBarGraph, Kind::kQNBarGraph}) {
      const int32_t band = tools->ScaleX(k == Kind::kBarGraph ? 1274 : 641);
      const auto picture = [&](float min, float max) {
        fmt.reset(CreateGrItemFmt(false, "", 1, min, max, nullptr));
        auto item = Make(k);
        StripedPage page(item->GetWidth(), item->GetHeight());
        item->Draw(&page.dc, 0, 0, false, false);
        return page.image.copy(QRect(item->GetWidth() - band, 0, band, item->GetHeight()));
      };
      EXPECT_EQ(picture(-4e9f, 1e38f), picture(0, 10)) << KindName(k) << " at " << scale;
    }
  }
}

} // namespace
