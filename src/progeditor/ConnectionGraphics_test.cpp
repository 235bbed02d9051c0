#include "progeditor/ConnectionGraphics.h"

#include "BlkPainterFixtures_test.h"
#include "forms/DIBSect.h"
#include "forms/DrawObjects.h"
#include "graphics/GlobalGraphics.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <vector>

namespace {

using Stroke = std::vector<QPoint>;

/// Writes the strokes down: each move starts a new one.
class RecordedPath final : public WirePath {
public:
  void MoveTo(int32_t x, int32_t y) override { strokes.push_back({QPoint(x, y)}); }
  void LineTo(int32_t x, int32_t y) override { strokes.back().push_back(QPoint(x, y)); }
  std::vector<Stroke> strokes;
};

std::string Text(const std::vector<Stroke> &strokes) {
  std::ostringstream out;
  for (const Stroke &s : strokes) {
    out << "[";
    for (size_t i = 0; i < s.size(); ++i)
      out << (i ? " " : "") << s[i].x() << "," << s[i].y();
    out << "]";
  }
  return out.str();
}

constexpr int32_t kL = 10;

struct RouteCase {
  const char *row;
  WirePoint p;
  WirePoint q;
  const char *path;
};

// One row per row of the combination table (combo, A left of B, B above A),
// with the whole path each draws at stub length 10.
const RouteCase kRoutes[] = {
    {"1 no no", {1, 100, 0}, {1, 0, 50}, "[0,50 -10,50][-10,50 -10,0 100,0]"},
    {"1 no yes", {1, 100, 50}, {1, 0, 0}, "[0,0 -10,0][-10,0 -10,50 100,50]"},
    {"1 yes no", {1, 0, 0}, {1, 100, 50}, "[0,0 -10,0][-10,0 -10,50 100,50]"},
    {"1 yes yes", {1, 0, 50}, {1, 100, 0}, "[0,50 -10,50][-10,50 -10,0 100,0]"},
    {"2 no no", {2, 100, 0}, {2, 0, 50}, "[100,0 110,0][110,0 110,50 0,50]"},
    {"2 no yes", {2, 100, 50}, {2, 0, 0}, "[100,50 110,50][110,50 110,0 0,0]"},
    {"2 yes no", {2, 0, 0}, {2, 100, 50}, "[100,50 110,50][110,50 110,0 0,0]"},
    {"2 yes yes", {2, 0, 50}, {2, 100, 0}, "[100,0 110,0][110,0 110,50 0,50]"},
    // A right side to a left side further left: one stub right, then down or
    // up toward the other end.
    {"3 no no", {2, 100, 0}, {1, 0, 50}, "[100,0 110,0][0,50 -10,50][-10,50 -10,25 110,25 110,0]"},
    {"3 no yes", {2, 100, 50}, {1, 0, 0}, "[100,50 110,50][0,0 -10,0][110,50 110,25 -10,25 -10,0]"},
    {"3 yes no", {2, 0, 0}, {1, 100, 50}, "[0,0 50,0 50,50 100,50]"},
    {"3 yes yes", {1, 100, 0}, {2, 0, 50}, "[0,50 50,50 50,0 100,0]"},
    {"4 no no", {4, 100, 0}, {4, 0, 50}, "[0,50 0,60][100,0 100,60 0,60]"},
    {"4 no yes", {4, 100, 50}, {4, 0, 0}, "[100,50 100,60][0,0 0,60 100,60]"},
    {"4 yes no", {4, 0, 0}, {4, 100, 50}, "[100,50 100,60][0,0 0,60 100,60]"},
    {"4 yes yes", {4, 0, 50}, {4, 100, 0}, "[0,50 0,60][100,0 100,60 0,60]"},
    {"5 no no", {4, 100, 0}, {1, 0, 50}, "[0,50 -10,50][-10,50 -10,25 100,25 100,0]"},
    {"5 no yes", {4, 100, 50}, {1, 0, 0}, "[100,50 100,60][0,0 -10,0][-10,0 -10,60 100,60]"},
    {"5 yes no", {4, 0, 0}, {1, 100, 50}, "[0,0 0,50 100,50]"},
    {"5 yes yes", {4, 0, 50}, {1, 100, 0}, "[0,50 0,60][0,60 50,60 50,0 100,0]"},
    {"6 no no", {4, 100, 0}, {2, 0, 50}, "[100,0 100,50 0,50]"},
    {"6 no yes", {4, 100, 50}, {2, 0, 0}, "[100,50 100,60][0,0 50,0 50,60 100,60]"},
    {"6 yes no", {4, 0, 0}, {2, 100, 50}, "[100,50 110,50][110,50 110,25 0,25 0,0]"},
    {"6 yes yes", {4, 0, 50}, {2, 100, 0}, "[100,0 110,0][0,50 0,60][110,0 110,60 0,60]"},
    {"8 no no", {8, 100, 0}, {8, 0, 50}, "[100,0 100,-10][0,50 0,-10 100,-10]"},
    {"8 no yes", {8, 100, 50}, {8, 0, 0}, "[0,0 0,-10][100,50 100,-10 0,-10]"},
    {"8 yes no", {8, 0, 0}, {8, 100, 50}, "[0,0 0,-10][100,50 100,-10 0,-10]"},
    {"8 yes yes", {8, 0, 50}, {8, 100, 0}, "[100,0 100,-10][0,50 0,-10 100,-10]"},
    {"9 no no", {8, 100, 0}, {1, 0, 50}, "[100,0 100,-10][0,50 -10,50][-10,50 -10,-10 100,-10]"},
    {"9 no yes", {8, 100, 50}, {1, 0, 0}, "[0,0 -10,0][100,50 100,25 -10,25 -10,0]"},
    {"9 yes no", {8, 0, 0}, {1, 100, 50}, "[0,0 0,-10][0,-10 50,-10 50,50 100,50]"},
    {"9 yes yes", {1, 100, 0}, {8, 0, 50}, "[0,50 0,0 100,0]"},
    {"10 no no", {8, 100, 0}, {2, 0, 50}, "[100,0 100,-10][0,50 50,50 50,-10 100,-10]"},
    {"10 no yes", {8, 100, 50}, {2, 0, 0}, "[100,50 100,0 0,0]"},
    {"10 yes no", {8, 0, 0}, {2, 100, 50}, "[100,50 110,50][0,0 0,-10][110,50 110,-10 0,-10]"},
    {"10 yes yes", {8, 0, 50}, {2, 100, 0}, "[100,0 110,0][0,50 0,25 110,25 110,0]"},
    {"12 no no", {8, 100, 0}, {4, 0, 50}, "[100,0 100,-10][0,50 0,60][0,60 50,60 50,-10 100,-10]"},
    // Facing ends above each other: a vertical Z through midY.
    {"12 no yes", {8, 100, 50}, {4, 0, 0}, "[100,50 100,25 0,25 0,0]"},
    {"12 yes no", {8, 0, 0}, {4, 100, 50}, "[0,0 0,-10][100,50 100,60][0,-10 50,-10 50,60 100,60]"},
    {"12 yes yes", {4, 100, 0}, {8, 0, 50}, "[0,50 0,25 100,25 100,0]"},
    // Right side to a left side further right at the same height: one
    // horizontal line (both vertical parts of length 0).
    {"3 level", {2, 0, 20}, {1, 100, 20}, "[0,20 50,20 50,20 100,20]"},
    // Three directions in one (7, 11) and ends of no single direction draw
    // nothing.
    {"7", {3, 0, 0}, {4, 100, 50}, ""},
    {"11", {9, 0, 0}, {2, 100, 50}, ""},
    {"dir 0", {0, 0, 0}, {1, 100, 50}, ""},
};

TEST(WireRouteTest, EveryRowOfTheCombinationTable) {
  for (const RouteCase &c : kRoutes) {
    RecordedPath path;
    RouteWire(c.p, c.q, kL, path);
    EXPECT_EQ(Text(path.strokes), c.path) << c.row;
  }
}

/// Checks that the strokes join p to q: every stroke starts at one of the
/// two current ends; a stub (any stroke but the last) moves that end, the
/// last one runs from one end to the other. Every segment is horizontal or
/// vertical.
::testing::AssertionResult JoinsTheEnds(const std::vector<Stroke> &strokes, WirePoint p, WirePoint q) {
  QPoint ends[2] = {QPoint(p.x, p.y), QPoint(q.x, q.y)};
  if (strokes.empty())
    return ::testing::AssertionFailure() << "nothing drawn";
  for (size_t i = 0; i < strokes.size(); ++i) {
    const Stroke &s = strokes[i];
    if (s.size() < 2)
      return ::testing::AssertionFailure() << "stroke " << i << " has no line";
    for (size_t k = 1; k < s.size(); ++k)
      if (s[k].x() != s[k - 1].x() && s[k].y() != s[k - 1].y())
        return ::testing::AssertionFailure() << "slanted segment in stroke " << i;
    const int from = s.front() == ends[0] ? 0 : s.front() == ends[1] ? 1 : -1;
    if (from < 0)
      return ::testing::AssertionFailure() << "stroke " << i << " starts at no end";
    if (i + 1 < strokes.size()) {
      if (s.size() != 2)
        return ::testing::AssertionFailure() << "stub " << i << " is not one line";
      ends[from] = s.back();
    } else if (s.back() != ends[1 - from]) {
      return ::testing::AssertionFailure() << "the last stroke misses the other end";
    }
  }
  return ::testing::AssertionSuccess();
}

TEST(WireRouteTest, RandomEndPairsAllRouteWithinFewStubs) {
  std::mt19937 random(20261214);
  std::uniform_int_distribution<int32_t> coordinate(-2000, 2000);
  std::uniform_int_distribution<int32_t> direction(0, 3);
  int32_t most = 0;
  for (int i = 0; i < 100000; ++i) {
    const WirePoint p{1 << direction(random), coordinate(random), coordinate(random)};
    const WirePoint q{1 << direction(random), coordinate(random), coordinate(random)};
    RecordedPath path;
    const int32_t stubs = RouteWire(p, q, 25, path);
    ASSERT_GE(stubs, 0) << p.dir << " " << p.x << "," << p.y << " to " << q.dir << " " << q.x << "," << q.y;
    ASSERT_EQ(path.strokes.size(), static_cast<size_t>(stubs) + 1);
    ASSERT_TRUE(JoinsTheEnds(path.strokes, p, q))
        << p.dir << " " << p.x << "," << p.y << " to " << q.dir << " " << q.x << "," << q.y << ": "
        << Text(path.strokes);
    most = std::max(most, stubs);
  }
  // The largest number of stubs any pair takes.
  EXPECT_EQ(most, 4);
}

TEST(WireRouteTest, EndPointsOnBlockSides) {
  EnsureFormsApplication();
  struct Case {
    int32_t side;
    double p;
    WirePoint expected;
  } cases[] = {
      {1, 0.5, {1, 10, 20 + 25}},    {2, 0.5, {2, 10 + 40, 20 + 25}}, {4, 0.25, {4, 10 + 10, 20 + 51}},
      {8, 0.99, {8, 10 + 39, 20}},   {1, 0.0, {1, 10, 20}},           {2, 1.0, {2, 50, 71}},
      {4, -0.49, {4, 10 - 19, 71}}, {8, 0.3, {8, 10 + 12, 20}},
  };
  for (const Case &c : cases)
    EXPECT_EQ(WirePointOnBlock(10, 20, 40, 51, c.side, c.p), c.expected) << c.side << " " << c.p;
  // Fractions of no number or beyond any size stay defined.
  EXPECT_EQ(WirePointOnBlock(10, 20, 40, 51, 1, std::nan("")), (WirePoint{1, 10, 20}));
  EXPECT_EQ(WirePointOnBlock(0, 0, 40, 51, 4, 1e300).x, 2147483647);
  auto tools = ToolsOfScale(1600);
  EXPECT_EQ(StubEndOf({2, 100, 30}, *tools), (WirePoint{1, 100 + 51, 30}));
}

// ---- lengths and hits ----

class WireToolsTest : public ::testing::Test {
protected:
  void SetUp() override {
    EnsureFormsApplication();
    tools = ToolsOfScale(1600);
    wires = CreateConnectionGraphics(*tools);
    L = tools->GetUnit() / 2;
    t = tools->GetThickWidth();
  }
  std::unique_ptr<SizedDrawingTools> tools;
  std::unique_ptr<ConnectionGraphics> wires;
  int32_t L = 0;
  int32_t t = 0;
};

TEST_F(WireToolsTest, ToolsGiveTheStubAndLineWidths) {
  ASSERT_EQ(tools->GetUnit(), 102);
  EXPECT_EQ(L, 51);
  EXPECT_EQ(t, 8);
}

TEST_F(WireToolsTest, RunLengthsAsTheTables) {
  struct Case {
    WirePoint p, q;
    int32_t first, last;
  } cases[] = {
      // 2: first L or Q.x + L - P.x.
      {{2, 300, 0}, {2, 100, 0}, 51, 0},
      {{2, 100, 0}, {2, 300, 0}, 300 + 51 - 100, 0},
      // 3: midX, or L when the right-facing end is not left of the other.
      {{2, 100, 0}, {1, 301, 40}, 200 - 100, 301 - 200},
      {{2, 300, 0}, {1, 100, 40}, 51, 51},
      {{1, 100, 40}, {2, 301, 0}, 51, 51},
      // 6 and 10: Q.x - P.x or L.
      {{2, 100, 0}, {4, 300, 40}, 200, 0},
      {{2, 300, 0}, {8, 100, 40}, 51, 0},
      // 1: L, or Q.x - (P.x - L).
      {{1, 100, 0}, {1, 300, 40}, 0, 51},
      {{1, 300, 0}, {1, 100, 40}, 0, 100 - (300 - 51)},
      // 5 and 9: Q.x - P.x or L.
      {{4, 100, 0}, {1, 300, 40}, 0, 200},
      {{8, 300, 0}, {1, 100, 40}, 0, 51},
      // Others: 0.
      {{4, 100, 0}, {8, 300, 40}, 0, 0},
      {{8, 100, 0}, {8, 300, 40}, 0, 0},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(wires->SegmentLength(c.p, c.q, 2), c.first) << c.p.dir << " " << c.q.dir << " " << c.p.x;
    EXPECT_EQ(wires->SegmentLength(c.p, c.q, 3), c.last) << c.p.dir << " " << c.q.dir << " " << c.p.x;
    EXPECT_EQ(wires->SegmentLength(c.p, c.q, 7), c.last);
    EXPECT_EQ(wires->SegmentLength(c.p, c.q, 1), c.q.x - c.p.x);
  }
  // A run of length 0 answers 0: midX on the start, or the end on midX.
  EXPECT_EQ(wires->SegmentLength({2, 100, 0}, {1, 101, 40}, 2), 0);
  EXPECT_EQ(wires->SegmentLength({2, 100, 0}, {1, 100, 40}, 3), 0);
  EXPECT_EQ(wires->SegmentLength({2, 100, 0}, {1, 100, 0}, 1), 0);
}

TEST_F(WireToolsTest, SegmentAtWithinTheThickWidthInclusiveBothWays) {
  // Right side to a left side further right: the first run to midX (200),
  // the last run from there.
  const WirePoint p{2, 100, 50}, q{1, 300, 90};
  struct Case {
    int32_t x, y, segment;
  } cases[] = {
      {100, 50, 2},         {200, 50, 2},         {150, 50 - t / 2, 2}, {150, 50 - t / 2 + t, 2},
      {150, 50 - t / 2 - 1, 0}, {150, 50 - t / 2 + t + 1, 0}, {99, 50, 0}, {201, 50, 0},
      {200, 90, 3},         {300, 90, 3},         {250, 90 - t / 2, 3}, {250, 90 - t / 2 + t, 3},
      {250, 90 + t, 0},     {301, 90, 0},         {199, 90, 0},         {150, 70, 0},
  };
  for (const Case &c : cases)
    EXPECT_EQ(wires->SegmentAt(p, q, c.x, c.y), c.segment) << c.x << "," << c.y;
  // The run toward an end further left counts from the end, in either order.
  EXPECT_EQ(wires->SegmentAt({2, 400, 50}, {1, 300, 90}, 420, 50), 2);
  // A right-facing start whose end lies to its left: segment 2 only within
  // the first L of the path.
  const WirePoint back{1, 0, 200};
  EXPECT_EQ(wires->SegmentAt(p, back, 100, 50), 2);
  EXPECT_EQ(wires->SegmentAt(p, back, 100 + L, 50), 2);
  EXPECT_EQ(wires->SegmentAt(p, back, 100 + L + 1, 50), 0);
  EXPECT_EQ(wires->SegmentAt(p, back, 99, 50), 0);
  // Ends facing other ways have no runs to find.
  EXPECT_EQ(wires->SegmentAt({4, 100, 50}, {8, 300, 90}, 100, 50), 0);
}

// ---- drawing ----

constexpr ColorRef Palette(int i) { return StandardPalette[static_cast<size_t>(i)].ToColorRef(); }

TEST_F(WireToolsTest, DrawUsesThePenOfTheKindAndTheArrowBrush) {
  struct Case {
    uint8_t analog, hot;
    ColorRef colour;
    int32_t width;
  } cases[] = {
      {1, 0, Palette(12), t},
      {1, 1, Palette(5), t},
      {0, 0, Palette(13), 1},
      {0, 1, Palette(8), tools->GetMediumWidth()},
  };
  const WirePoint p{2, 20, 60}, q{1, 200, 60};
  for (const Case &c : cases) {
    FacePicture pic(260, 120);
    wires->Draw(pic.dc.get(), c.analog, p, q, c.hot, 1, 0);
    EXPECT_EQ(pic.at(100, 60), c.colour);
    // The line's thickness where no arrow is.
    const QRect ink = InkOf(pic.image, QRect(100, 0, 1, 120), [&](ColorRef r) { return r == c.colour; });
    EXPECT_EQ(ink.height(), c.width) << int(c.analog) << int(c.hot);
    // The head: a filled triangle pointing right with its tip a scaled 400
    // inside the end (x + 6), its base a = (S - 1) / 2 = 16 behind.
    EXPECT_EQ(tools->ScaleX(400), 6);
    const QRect head = InkOf(pic.image, QRect(190, 30, 60, 60), [&](ColorRef r) { return r == c.colour; });
    EXPECT_LE(head.right(), 200 + 6);
    EXPECT_GE(head.right(), 200 + 4);
    EXPECT_NEAR(head.top(), 60 - 16, 1);
    EXPECT_NEAR(head.bottom(), 60 + 16, 1);
    // The null pen and the arrow brush stay selected.
    pic.dc->rectangle(230, 90, 250, 110);
    EXPECT_EQ(pic.at(230, 90), c.colour) << "brush";
    EXPECT_EQ(pic.at(240, 100), c.colour);
  }
}

TEST_F(WireToolsTest, ArrowheadsByTheEndsDirection) {
  // The end at (120, 100); the head's tip lies scaled 400 (6) or 300 (5)
  // into the block along the direction the wire arrives in.
  struct Case {
    WirePoint q;
    QPoint tip;
  } cases[] = {
      {{1, 120, 100}, {126, 100}},
      {{2, 120, 100}, {114, 100}},
      {{4, 120, 100}, {120, 95}},
      {{8, 120, 100}, {120, 105}},
  };
  for (const Case &c : cases) {
    FacePicture with(240, 200), without(240, 200);
    const WirePoint p{2, 10, 10};
    wires->Draw(with.dc.get(), 0, p, c.q, 0, 1, 0);
    wires->Draw(without.dc.get(), 0, p, c.q, 0, 0, 0);
    QRect head;
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 240; ++x)
        if (with.image.pixel(x, y) != without.image.pixel(x, y))
          head |= QRect(x, y, 1, 1);
    ASSERT_FALSE(head.isEmpty()) << c.q.dir;
    EXPECT_TRUE(head.adjusted(-1, -1, 1, 1).contains(c.tip)) << c.q.dir;
    EXPECT_LE(std::max(head.width(), head.height()), 2 * 16 + 1) << c.q.dir;
    EXPECT_EQ(with.at(head.center().x(), head.center().y()), Palette(13)) << c.q.dir;
  }
}

TEST_F(WireToolsTest, ManualEndsShortWithoutArrow) {
  FacePicture manual(260, 120), plain(260, 120);
  const WirePoint p{2, 20, 60}, q{1, 200, 60};
  wires->Draw(manual.dc.get(), 0, p, q, 0, 1, 1);
  EXPECT_EQ(tools->ScaleX(1000), 16);
  // The digital line leaves out its end point 16 before the block.
  EXPECT_EQ(manual.at(200 - 17, 60), Palette(13));
  EXPECT_EQ(manual.at(200 - 16, 60), RGBRef(255, 255, 255));
  EXPECT_EQ(manual.at(203, 60), RGBRef(255, 255, 255));
  // The same as a wire without arrow to the moved end, in every direction.
  wires->Draw(plain.dc.get(), 0, p, {1, 200 - 16, 60}, 0, 0, 0);
  EXPECT_EQ(manual.image, plain.image);
  for (const WirePoint end : {WirePoint{2, 120, 100}, WirePoint{4, 120, 100}, WirePoint{8, 120, 100}}) {
    FacePicture drawn(240, 200), expected(240, 200);
    wires->Draw(drawn.dc.get(), 1, {2, 10, 10}, end, 0, 1, 1);
    WirePoint moved = end;
    moved.x += end.dir == 2 ? 16 : 0;
    moved.y += end.dir == 4 ? 16 : end.dir == 8 ? -16 : 0;
    wires->Draw(expected.dc.get(), 1, {2, 10, 10}, moved, 0, 0, 0);
    EXPECT_EQ(drawn.image, expected.image) << end.dir;
    EXPECT_EQ(drawn.at(end.x, end.y), RGBRef(255, 255, 255)) << end.dir;
  }
}

TEST_F(WireToolsTest, PickPathReadsBackItsCodeEverywhereAndPutsThePenBack) {
  std::unique_ptr<DIBSect> pick = NewDIBSect64k(400, 300);
  ASSERT_TRUE(pick);
  std::mt19937 random(7);
  std::uniform_int_distribution<int32_t> x(20, 380), y(20, 280), d(0, 3);
  for (int round = 0; round < 40; ++round) {
    pick->fill(0);
    const uint32_t code = static_cast<uint32_t>(round * 8 + 2);
    const WirePoint p{1 << d(random), x(random), y(random)}, q{1 << d(random), x(random), y(random)};
    DrawPen *marker = new DrawPen(kPsSolid, 1, RGBRef(255, 255, 255));
    pick->hdc().selectobject(marker);
    wires->DrawPick(&pick->hdc(), p, q, pick->colorof(code));
    int32_t painted = 0;
    for (int32_t py = 0; py < pick->height(); ++py)
      for (int32_t px = 0; px < pick->width(); ++px) {
        const uint32_t v = pick->pixel(px, py);
        ASSERT_TRUE(v == 0 || v == code) << v << " at " << px << "," << py;
        painted += v == code;
      }
    EXPECT_GT(painted, 0);
    // The thick pen covers the start's run across its width.
    RecordedPath path;
    RouteWire(p, q, L, path);
    const QPoint a = path.strokes.front()[0], b = path.strokes.front()[1];
    const QPoint mid = (a + b) / 2;
    if (a.y() == b.y() && a.x() != b.x())
      EXPECT_EQ(pick->pixel(mid.x(), mid.y() - t / 2 + 1), code);
    // The pen selected before is back.
    pick->hdc().moveto(0, 5);
    pick->hdc().lineto(10, 5);
    EXPECT_EQ(pick->pixel(3, 5), 0x7FFFu);
    pick->hdc().selectobject(StockPen(kBlackStock));
    DeleteObject(marker);
  }
}

} // namespace

namespace {

/// Strokes each run of the route with the context's own lines, as a wire
/// was drawn before its runs were filled.
void StrokeRoute(DrawContext &dc, const WirePoint &p, const WirePoint &q, int32_t stub) {
  RecordedPath path;
  RouteWire(p, q, stub, path);
  for (const Stroke &s : path.strokes) {
    dc.moveto(s[0].x(), s[0].y());
    for (size_t i = 1; i < s.size(); ++i)
      dc.lineto(s[i].x(), s[i].y());
  }
}

/// The drawn wires and their pick paths have the very pixels of the runs
/// stroked one by one with the same pen, at each thick width, on a top-down
/// picture and a bottom-up 16-bit pick buffer, whole and within a clip.
TEST(WireRunFillTest, RunsHaveThePixelsOfTheirStrokes) {
  EnsureFormsApplication();
  std::mt19937 random(11);
  std::uniform_int_distribution<int32_t> x(10, 590), y(10, 390), d(0, 3);
  const QRect clip(137, 61, 211, 243);
  for (int32_t scale : {400, 600, 800, 1100, 1600, 2400, 3200, 4800}) {
    const std::unique_ptr<SizedDrawingTools> tools = ToolsOfScale(scale);
    const std::unique_ptr<ConnectionGraphics> wires = CreateConnectionGraphics(*tools);
    const int32_t t = tools->GetThickWidth(), stub = tools->GetUnit() / 2;
    for (int32_t clipped = 0; clipped < 2; ++clipped) {
      FacePicture filled(600, 400), stroked(600, 400);
      std::unique_ptr<DIBSect> pickFilled = NewDIBSect64k(600, 400), pickStroked = NewDIBSect64k(600, 400);
      ASSERT_TRUE(pickFilled && pickStroked);
      pickFilled->fill(0);
      pickStroked->fill(0);
      if (clipped) {
        for (DrawContext *dc : {filled.dc.get(), stroked.dc.get(), &pickFilled->hdc(), &pickStroked->hdc()})
          dc->setcliprect(clip);
      }
      for (int32_t round = 0; round < 30; ++round) {
        const WirePoint p{1 << d(random), x(random), y(random)}, q{1 << d(random), x(random), y(random)};
        const uint8_t analog = round % 2;
        wires->Draw(filled.dc.get(), analog, p, q, round % 3 == 0, 0, 0, clipped ? &clip : nullptr);
        stroked.dc->selectobject(analog ? tools->GetLavenderPen() : tools->GetRosePen());
        if (round % 3 == 0)
          stroked.dc->selectobject(analog ? tools->GetNavyPen() : tools->GetMaroonPen());
        StrokeRoute(*stroked.dc, p, q, stub);
        const ColorRef code = pickFilled->colorof(static_cast<uint32_t>(round * 8 + 2));
        wires->DrawPick(&pickFilled->hdc(), p, q, code, clipped ? &clip : nullptr);
        DrawPen *pen = new DrawPen(kPsSolid, t, code);
        DrawPen *before = pickStroked->hdc().selectobject(pen);
        StrokeRoute(pickStroked->hdc(), p, q, stub);
        pickStroked->hdc().selectobject(before);
        DeleteObject(pen);
      }
      EXPECT_TRUE(filled.image == stroked.image) << "width " << t << (clipped ? " clipped" : "");
      EXPECT_TRUE(pickFilled->hdc().image()->operator==(*pickStroked->hdc().image()))
          << "pick, width " << t << (clipped ? " clipped" : "");
    }
  }
}

} // namespace
