// The bar graphs: sizes, the bar's filled rows at three scales, the
// fraction under the mouse, the value text's place, the hit boxes, the
// texts' 19 characters, the small monitor's text, and the resources shared
// per scale.
#include "graphics/GrBarGraph.h"
#include "graphics/ValueObjectsTestKit.h"

#include <functional>
#include <limits>
#include <string>

namespace {

/// One of the two panels with a bar, seen through the same calls.
struct BarKind {
  const char *name;
  // Makes a new panel with the given tools. The caller owns it and wraps it in a unique_ptr.
  std::function<GrObject *(SizedDrawingTools *)> make;
  // Left, top, right and bottom, in units that come to a hundredth of a pixel at scale 1000: the
  // monitor's 1276 becomes 13 and its 8838 becomes 88.
  int32_t bar[4]; ///< logical bar rectangle
};

// The three panel classes declare Draw separately, so the object's class is found by casting. An
// object of another class is left undrawn.
void DrawBar(GrObject *o, DrawContext *dc, int32_t x, int32_t y, float f, const char *text, bool hl, bool sel) {
  if (auto *b = dynamic_cast<GrBarGraph *>(o))
    b->Draw(dc, x, y, f, text, hl, sel);
  else if (auto *q = dynamic_cast<GrQNBarGraph *>(o))
    q->Draw(dc, x, y, f, text, hl, sel);
  else if (auto *s = dynamic_cast<GrQNSmallBarGraph *>(o))
    s->Draw(dc, x, y, f, text, hl, sel);
}
// Takes one of the three panel classes: whatever fails the first two casts is treated as the small
// monitor without a further check.
QSize BarSize(GrObject *o) {
  if (auto *b = dynamic_cast<GrBarGraph *>(o))
    return {b->GetWidth(), b->GetHeight()};
  if (auto *q = dynamic_cast<GrQNBarGraph *>(o))
    return {q->GetWidth(), q->GetHeight()};
  auto *s = dynamic_cast<GrQNSmallBarGraph *>(o);
  return {s->GetWidth(), s->GetHeight()};
}

// The small monitor is left out because it draws no bar. The range texts and units are short, so
// they stay clear of the pixels that the tests probe.
const BarKind kBarKinds[] = {
    {"bar graph", [](SizedDrawingTools *t) -> GrObject * { return CreateGrBarGraph("AHU 1", "%", "0", "100", t); },
     {3000, 7500, 5000, 18000}},
    {"monitor", [](SizedDrawingTools *t) -> GrObject * { return CreateGrQNBarGraph("%", "0", "100", t); },
     {1276, 3682, 2258, 8838}},
};

// Pins the rounded pixel sizes. Other tests here lean on them: the title box ends at x = 159, the
// bar graph's width, and a 160 by 245 page just holds that panel.
TEST(GrBarGraphTest, SizesAtScale1000) {
  auto tools = ToolsOfScale(1000);
  std::unique_ptr<GrBarGraph> bar(CreateGrBarGraph("a", "b", "c", "d", tools.get()));
  std::unique_ptr<GrQNBarGraph> monitor(CreateGrQNBarGraph("b", "c", "d", tools.get()));
  std::unique_ptr<GrQNSmallBarGraph> small(CreateGrQNSmallBarGraph("b", tools.get()));
  EXPECT_EQ(BarSize(bar.get()), QSize(159, 244));
  EXPECT_EQ(BarSize(monitor.get()), QSize(78, 120));
  EXPECT_EQ(BarSize(small.get()), QSize(80, 40));
}

// Checks each row of the bar's middle column for both panels at three scales. Fractions below 0,
// above 1 and NaN are included, since Draw must hold them within the bar or draw none.
TEST(GrBarGraphTest, BarFillsItsLowestRowsAtEachScale) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    float fraction;
    float expect; ///< the fraction of rows filled; -1 for none
  } fills[] = {{0, 0}, {0.5f, 0.5f}, {1, 1}, {0.25f, 0.25f}, {-0.5f, 0}, {1.5f, 1}, {nan, 0}};
  for (const auto &kind : kBarKinds) {
    for (int32_t scale : {700, 1000, 1600}) {
      auto tools = ToolsOfScale(scale);
      std::unique_ptr<GrObject> panel(kind.make(tools.get()));
      const QSize size = BarSize(panel.get());
      // All four edges go through ScaleX, top and bottom included, so the expected rows hold only
      // if the panel scales its bar's height by the same amount.
      const GrRect bar{tools->ScaleX(kind.bar[0]), tools->ScaleX(kind.bar[1]), tools->ScaleX(kind.bar[2]),
                       tools->ScaleX(kind.bar[3])};
      for (const auto &f : fills) {
        // The page is 20 pixels larger each way and the panel sits at (10, 10). That leaves a
        // border of 10 pixels on every side, where stray drawing would show.
        StripedPage page(size.width() + 20, size.height() + 20);
        DrawBar(panel.get(), &page.dc, 10, 10, f.fraction, "5", false, false);
        // The cast drops the partial row: 105 rows at 0.25 give 26.25, so 26. It uses expect
        // rather than fraction because a NaN must not reach an integer cast and 1.5 must count as
        // 1.
        const int32_t rows = static_cast<int32_t>(static_cast<float>(bar.bottom - bar.top) * f.expect);
        const int32_t mid = 10 + (bar.left + bar.right) / 2;
        int32_t filled = 0;
        for (int32_t y = bar.top; y < bar.bottom; ++y) {
          const bool navy = page.At(mid, 10 + y) == StdColorRef(5);
          filled += navy;
          // Filled rows must be one unbroken run ending at the bar's bottom edge. With 26 rows and
          // a bottom of 180, rows 154 to 179 are navy and those above are not.
          EXPECT_EQ(navy, y >= bar.bottom - rows) << kind.name << " " << scale << " " << f.fraction << " row " << y;
        }
        EXPECT_EQ(filled, rows) << kind.name << " " << scale << " " << f.fraction;
        // The bar's columns, and only they.
        EXPECT_EQ(page.At(10 + bar.left, 10 + bar.bottom - 1) == StdColorRef(5), rows > 0);
        // The right edge is exclusive, so the column at bar.right already lies outside the fill.
        EXPECT_NE(page.At(10 + bar.right, 10 + bar.bottom - 1), StdColorRef(5));
        EXPECT_TRUE(page.UntouchedOutside(QRect(10, 10, size.width(), size.height())))
            << kind.name << " " << scale;
        // The panel is rounded and copied through its mask, so the extreme corner pixels of its
        // rectangle must keep the page's own content.
        EXPECT_TRUE(page.Untouched(10, 10) && page.Untouched(10 + size.width() - 1, 10 + size.height() - 1))
            << kind.name << " " << scale;
      }
    }
  }
  // The figures of the large bar graph at 1000: bar (30, 75, 50, 180), and
  // half of it is 52 rows.
  auto tools = ToolsOfScale(1000);
  std::unique_ptr<GrBarGraph> bar(CreateGrBarGraph("", "", "", "", tools.get()));
  StripedPage page(160, 245);
  bar->Draw(&page.dc, 0, 0, 0.5f, "", false, false);
  EXPECT_EQ(page.At(40, 179), StdColorRef(5));
  // The topmost filled row is 180 - 52 = 128, so row 127 must still be clear. Rounding 52.5 up
  // instead of down would fail here.
  EXPECT_EQ(page.At(40, 128), StdColorRef(5));
  EXPECT_NE(page.At(40, 127), StdColorRef(5));
  EXPECT_EQ(page.At(30, 179), StdColorRef(5));
  EXPECT_NE(page.At(50, 179), StdColorRef(5));
}

// The fraction is the distance up from the bar's bottom over its height, held to 0..1. It mirrors
// the drawing: a half-full bar starts at row 128, and y = 128 gives 52/105. The x passed is off
// the bar on purpose (0, or 99 on a monitor 78 wide), as it must not matter.
TEST(GrBarGraphTest, PositionToFractionIsHeldWithinTheBar) {
  auto tools = ToolsOfScale(1000);
  std::unique_ptr<GrBarGraph> bar(CreateGrBarGraph("", "", "", "", tools.get()));
  std::unique_ptr<GrQNBarGraph> monitor(CreateGrQNBarGraph("", "", "", tools.get()));
  const struct {
    int32_t y;
    float f;
  } points[] = {{180, 0}, {181, 0}, {400, 0}, {75, 1}, {74, 1}, {-5, 1}, {128, 52.0f / 105}};
  for (const auto &p : points)
    EXPECT_FLOAT_EQ(bar->PosToFraction(0, p.y), p.f) << p.y;
  // The monitor's bar at 1000: (13, 37, 23, 88).
  EXPECT_EQ(monitor->PosToFraction(99, 88), 0);
  EXPECT_EQ(monitor->PosToFraction(99, 37), 1);
  // (88 - 60) / (88 - 37) = 28/51.
  EXPECT_FLOAT_EQ(monitor->PosToFraction(99, 60), 28.0f / 51);
}

TEST(GrBarGraphTest, HitBoxesFollowTheirRectangles) {
  auto tools = ToolsOfScale(1000);
  std::unique_ptr<GrBarGraph> bar(CreateGrBarGraph("", "", "", "", tools.get()));
  std::unique_ptr<GrQNBarGraph> monitor(CreateGrQNBarGraph("", "", "", tools.get()));
  std::unique_ptr<GrQNSmallBarGraph> small(CreateGrQNSmallBarGraph("", tools.get()));
  using Hit = std::function<bool(int32_t, int32_t)>;
  // Each box is in panel coordinates with its right and bottom edges exclusive. The bar area is
  // wider than the bar, 30 to 70 against 30 to 50, because the scale beside it counts as a hit
  // too.
  const struct {
    const char *what;
    Hit hit;
    GrRect r;
  } boxes[] = {
      {"bar area", [&](int32_t x, int32_t y) { return bar->HitBar(x, y); }, {30, 75, 70, 180}},
      {"title", [&](int32_t x, int32_t y) { return bar->HitTitle(x, y); }, {0, 0, 159, 35}},
      {"monitor bar area", [&](int32_t x, int32_t y) { return monitor->HitBar(x, y); }, {0, 35, 45, 95}},
      {"monitor cross", [&](int32_t x, int32_t y) { return monitor->HitCross(x, y); }, {57, 5, 68, 16}},
      {"monitor collapse", [&](int32_t x, int32_t y) { return monitor->HitCollapse(x, y); }, {42, 5, 52, 16}},
      {"small cross", [&](int32_t x, int32_t y) { return small->HitCross(x, y); }, {58, 5, 69, 16}},
      {"small expand", [&](int32_t x, int32_t y) { return small->HitExpand(x, y); }, {42, 5, 53, 16}},
  };
  for (const auto &b : boxes) {
    const GrRect &r = b.r;
    EXPECT_TRUE(b.hit(r.left, r.top)) << b.what;
    EXPECT_TRUE(b.hit(r.right - 1, r.bottom - 1)) << b.what;
    EXPECT_FALSE(b.hit(r.right, r.top)) << b.what;
    EXPECT_FALSE(b.hit(r.left, r.bottom)) << b.what;
    // For boxes that start at 0, such as the title, this passes -1, so points just off the panel
    // must be refused as well.
    EXPECT_FALSE(b.hit(r.left - 1, r.top)) << b.what;
    EXPECT_FALSE(b.hit(r.left, r.top - 1)) << b.what;
  }
}

// A value narrower than the panel is centred. One that is too wide starts at the left edge and
// runs over the right one, so its first digits stay visible.
TEST(GrBarGraphTest, ValueTextIsCentredOrStartsAtTheLeftEdge) {
  for (int32_t scale : {700, 1000, 1600}) {
    auto tools = ToolsOfScale(scale);
    for (const auto &kind : kBarKinds) {
      std::unique_ptr<GrObject> panel(kind.make(tools.get()));
      const QSize size = BarSize(panel.get());
      // Below the bar, where only the value text is navy.
      const int32_t below = tools->ScaleX(kind.bar[3]) + 2;
      // The band runs from just under the bar to the panel's bottom row, across the full page
      // width, so text that leaves the panel sideways is still measured.
      const QRect band(0, 20 + below, size.width() + 400, size.height() - below);
      StripedPage narrow(size.width() + 400, size.height() + 40);
      DrawBar(panel.get(), &narrow.dc, 20, 20, 0, "75", false, false);
      const QRect ink = InkOf(narrow.image, band, StdColorRef(5));
      ASSERT_FALSE(ink.isEmpty()) << kind.name << " " << scale;
      // QRect::right() is the last column inside, hence the - 1 on the panel's side. The two
      // margins may differ by 4 pixels, since glyphs carry blank columns that the ink does not
      // show.
      EXPECT_LE(std::abs((ink.left() - 20) - (20 + size.width() - 1 - ink.right())), 4) << kind.name << " " << scale;
      StripedPage wide(size.width() + 400, size.height() + 40);
      DrawBar(panel.get(), &wide.dc, 20, 20, 0, "88888888888888888888", false, false);
      const QRect wideInk = InkOf(wide.image, band, StdColorRef(5));
      // Plain centring would put text wider than the panel left of x = 20, so this bound proves
      // that the start is held at the edge.
      EXPECT_GE(wideInk.left(), 20) << kind.name << " " << scale;
      EXPECT_LE(wideInk.left(), 24) << kind.name << " " << scale;
      EXPECT_GT(wideInk.right(), 20 + size.width()) << kind.name << " " << scale;
    }
  }
}

TEST(GrBarGraphTest, TextsKeepNineteenCharacters) {
  auto tools = ToolsOfScale(1600);
  const std::string longText = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  const std::string cut = longText.substr(0, 19);
  // Takes ownership of the panel and draws it with fixed arguments, so two pictures can differ
  // only through the texts the panel was made with.
  auto picture = [&](GrObject *o) {
    std::unique_ptr<GrObject> hold(o);
    // The extra 600 pixels give long units room to run past the small monitor's right edge without
    // being lost.
    StripedPage page(BarSize(o).width() + 600, BarSize(o).height() + 20);
    DrawBar(o, &page.dc, 10, 10, 0.3f, "1", false, false);
    return page.image;
  };
  const char *l = longText.c_str(), *c = cut.c_str();
  // Equal pictures show that nothing after the nineteenth character counts. A shorter cut would
  // pass these three checks too, which is why 18 characters are compared at the end.
  EXPECT_EQ(picture(CreateGrBarGraph(l, l, l, l, tools.get())), picture(CreateGrBarGraph(c, c, c, c, tools.get())));
  EXPECT_EQ(picture(CreateGrQNBarGraph(l, l, l, tools.get())), picture(CreateGrQNBarGraph(c, c, c, tools.get())));
  EXPECT_EQ(picture(CreateGrQNSmallBarGraph(l, tools.get())), picture(CreateGrQNSmallBarGraph(c, tools.get())));
  // The small monitor writes its units on the page, where the nineteenth
  // character shows.
  EXPECT_NE(picture(CreateGrQNSmallBarGraph(l, tools.get())),
            picture(CreateGrQNSmallBarGraph(cut.substr(0, 18).c_str(), tools.get())));
}

TEST(GrQNSmallBarGraphTest, ShowsTextAndUnitsAndIgnoresTheFraction) {
  for (int32_t scale : {700, 1000, 1600}) {
    auto tools = ToolsOfScale(scale);
    std::unique_ptr<GrQNSmallBarGraph> small(CreateGrQNSmallBarGraph("oC", tools.get()));
    std::unique_ptr<GrQNSmallBarGraph> bare(CreateGrQNSmallBarGraph("", tools.get()));
    const int32_t w = small->GetWidth(), h = small->GetHeight();
    // The expected page is built by hand: a bare panel first, then the text written over it with
    // the same font, colour and offset that Draw must use.
    StripedPage zero(w + 200, h + 20), one(w + 200, h + 20), expected(w + 200, h + 20);
    small->Draw(&zero.dc, 10, 10, 0, "21.3", false, false);
    small->Draw(&one.dc, 10, 10, 1, "21.3", false, false);
    EXPECT_EQ(zero.image, one.image) << scale;
    bare->Draw(&expected.dc, 10, 10, 0, "", false, false);
    // The font height follows the scale but never drops below 4 pixels, and heights of 7 or less
    // switch to Small Fonts. At scale 1000 it is about 16, so Arial Black is used.
    const int32_t fh = std::max(tools->ScaleX(1593), 4);
    std::unique_ptr<DrawFont> font(MakeFont(fh > 7 ? "Arial Black" : "Small Fonts", fh, false, false, 0));
    expected.dc.selectobject(font.get());
    expected.dc.settextcolor(StdColorRef(5));
    expected.dc.setbkmode(kBkTransparent);
    // Value, one space and units form a single string, placed from the panel's corner at (10, 10).
    expected.dc.textout(10 + tools->ScaleX(1062), 10 + tools->ScaleY(1593), "21.3 oC");
    expected.dc.selectobject(StockBrush(kNullStock));
    EXPECT_EQ(zero.image, expected.image) << scale;
    // Too long for the 256 characters: no value text.
    StripedPage overlong(w + 200, h + 20), empty(w + 200, h + 20);
    // 254 digits, a space and the two characters of "oC" make 257, one over the limit. The whole
    // text is then left out rather than cut.
    small->Draw(&overlong.dc, 10, 10, 0, std::string(254, '1').c_str(), false, false);
    bare->Draw(&empty.dc, 10, 10, 0, "", false, false);
    EXPECT_EQ(overlong.image, empty.image) << scale;
    EXPECT_TRUE(empty.UntouchedOutside(QRect(10, 10, w, h))) << scale;
  }
}

TEST(GrBarGraphTest, FramesOfHighlightAndSelection) {
  auto tools = ToolsOfScale(1000);
  std::unique_ptr<GrBarGraph> bar(CreateGrBarGraph("Fan", "%", "0", "100", tools.get()));
  StripedPage page(200, 290);
  bar->Draw(&page.dc, 20, 20, 0, "0", true, true);
  // One frame lies outside the panel, two pixels left of its edge at x = 20. The other is drawn
  // inside, so the next check probes half a thick line in from that edge.
  EXPECT_EQ(page.At(18, 20 + 120), StdColorRef(9));
  const int32_t half = tools->GetThickWidth() / 2;
  EXPECT_EQ(page.At(20 + half, 20 + 120), StdColorRef(5));
  DrawBrush white(RGBRef(255, 255, 255));
  bar->Erase(&page.dc, 20, 20, &white);
  EXPECT_EQ(page.At(20 + 80, 20 + 120), RGBRef(255, 255, 255));
}

TEST(GrBarGraphTest, ResourcesAreSharedPerScale) {
  auto tools1000 = ToolsOfScale(1000);
  auto tools1200 = ToolsOfScale(1200);
  std::unique_ptr<GrBarGraph> a(CreateGrBarGraph("a", "", "", "", tools1000.get()));
  std::unique_ptr<GrBarGraph> b(CreateGrBarGraph("b", "", "", "", tools1000.get()));
  std::unique_ptr<GrQNBarGraph> qa(CreateGrQNBarGraph("", "", "", tools1000.get()));
  std::unique_ptr<GrQNBarGraph> qb(CreateGrQNBarGraph("", "", "", tools1000.get()));
  std::unique_ptr<GrQNSmallBarGraph> sa(CreateGrQNSmallBarGraph("", tools1000.get()));
  std::unique_ptr<GrQNSmallBarGraph> sb(CreateGrQNSmallBarGraph("", tools1000.get()));
  // The names differ but the pointers match, so the set depends on the scale and not on a panel's
  // texts.
  EXPECT_EQ(a->SharedResources(), b->SharedResources());
  EXPECT_EQ(qa->SharedResources(), qb->SharedResources());
  EXPECT_EQ(sa->SharedResources(), sb->SharedResources());
  // The three classes keep sets of their own.
  EXPECT_NE(a->SharedResources(), qa->SharedResources());
  EXPECT_NE(qa->SharedResources(), sa->SharedResources());
  // Taken while scale 1000 is the latest one made, to compare with the same drawing after panels
  // of another scale exist.
  StripedPage before(170, 260);
  a->Draw(&before.dc, 5, 5, 0.4f, "40", false, false);
  std::unique_ptr<GrBarGraph> c(CreateGrBarGraph("c", "", "", "", tools1200.get()));
  std::unique_ptr<GrQNBarGraph> qc(CreateGrQNBarGraph("", "", "", tools1200.get()));
  std::unique_ptr<GrQNSmallBarGraph> sc(CreateGrQNSmallBarGraph("", tools1200.get()));
  EXPECT_NE(c->SharedResources(), a->SharedResources());
  EXPECT_NE(qc->SharedResources(), qa->SharedResources());
  EXPECT_NE(sc->SharedResources(), sa->SharedResources());
  // Going back to 1000 does not find the set that a still holds: making c at 1200 replaced the one
  // offered to new panels, so d gets a fresh set.
  std::unique_ptr<GrBarGraph> d(CreateGrBarGraph("d", "", "", "", tools1000.get()));
  EXPECT_NE(d->SharedResources(), a->SharedResources());
  StripedPage after(170, 260);
  // Panel a must draw exactly as before, so a replaced set has to stay alive and unchanged while
  // older panels use it.
  a->Draw(&after.dc, 5, 5, 0.4f, "40", false, false);
  EXPECT_EQ(before.image, after.image);
}

} // namespace
