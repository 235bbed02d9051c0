// The trend graph's drawing parts: the value scale's ticks and labels, the
// time and value mappings of the curves with their clamps, the analog
// curve's masks drawn in the line colour and the highlight tint, the reuse
// of a rendered image when the window is panned, the digital steps, the time
// scale's ticks for anchored and centred windows, the label texts and the
// palettes; the brush-through-mask raster codes over a known destination.
#include "graphics/GrTrendDrawing.h"
#include "graphics/ValueObjectsTestKit.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr FILETIME kHour = 3600ull * 10000000ull;
constexpr FILETIME kStart = 133000000000000000ull;

/// Segments of records for the curves.
class FakeHistData final : public ParmHistData {
public:
  int32_t SegmentCount() const override { return static_cast<int32_t>(segments.size()); }
  int32_t RecordCount(int32_t seg) const override { return static_cast<int32_t>(segments[seg].size()); }
  const ParmHistRecord *Record(int32_t seg, int32_t rec) const override { return &segments[seg][rec]; }
  /// Adds a record to the last segment: at the time, value v within lo..hi.
  void Add(FILETIME t, float v, float lo, float hi) {
    ParmHistRecord r;
    r.time = HistTime(static_cast<int64_t>(t));
    r.value.value = v;
    r.value.min = lo;
    r.value.max = hi;
    segments.back().push_back(r);
  }
  std::vector<std::vector<ParmHistRecord>> segments{1};
};

class FakeScale final : public HistqnScale {
public:
  FakeScale(bool analog, float min, float max, const char *units) : analog_(analog), min_(min), max_(max), units_(units) {}
  bool IsAnalog() const override { return analog_; }
  char *ValueText(char *buffer, int32_t size, float value) const override {
    std::snprintf(buffer, static_cast<size_t>(size), "%.1f", static_cast<double>(value));
    return buffer;
  }
  const char *Units() const override { return units_; }
  float Min() const override { return min_; }
  float Max() const override { return max_; }
  int32_t MajorDivisions() const override { return 10; }
  int32_t MinorDivisions() const override { return 5; }

private:
  bool analog_;
  float min_, max_;
  const char *units_;
};

class FakeParm final : public HistqnParm {
public:
  FakeParm(int32_t index, FakeScale scale) : index_(index), scale_(scale) {}
  void GetCord(Cord &) const override {}
  const char *Name() const override { return "Supply"; }
  int32_t Index() const override { return index_; }
  HistqnScale *Scale() const override { return &scale_; }
  ParmHistData *GetData(HistTime, HistTime, int32_t) const override { return nullptr; }

private:
  int32_t index_;
  mutable FakeScale scale_;
};

TEST(TrendDrawingTest, TimeAndValueMappingsClampToThePlot) {
  struct X {
    FILETIME t;
    int32_t x;
  } const xs[] = {{kStart, 0}, {kStart + kHour, 600}, {kStart + kHour / 2, 300}, {kStart - kHour, 0},
                  {kStart + 5 * kHour, 600}, {0, 0}, {~0ull, 600}, {kStart + kHour / 1200, 1}};
  for (const X &c : xs)
    EXPECT_EQ(TrendTimeX(c.t, kStart, kStart + kHour, 600), c.x) << c.t;
  EXPECT_EQ(TrendTimeX(kStart, kStart, kStart, 600), 0) << "an empty window";
  EXPECT_EQ(TrendTimeX(kStart + 10, kStart, kStart + kHour, 0), 0) << "a plot of no width";
  struct Y {
    float v;
    int32_t y;
  } const ys[] = {{100, 0}, {0, 200}, {50, 100}, {150, 0}, {-20, 200}, {25, 150}};
  for (const Y &c : ys)
    EXPECT_EQ(TrendValueY(c.v, 0, 100, 200), c.y) << c.v;
  EXPECT_EQ(TrendValueY(7, 5, 5, 200), 200) << "min equal to max: the bottom line";
  EXPECT_EQ(TrendValueY(std::nanf(""), 0, 100, 200), 200);
  EXPECT_EQ(TrendValueY(25, 100, 0, 200), 50) << "a descending scale";
}

TEST(TrendDrawingTest, PalettesTextsAndTools) {
  EXPECT_EQ(TrendDarkColor(33), TrendDarkColor(1));
  EXPECT_EQ(TrendDarkColor(1), RGBRef(225, 0, 0));
  EXPECT_EQ(TrendLightColor(10), RGBRef(211, 255, 179));
  EXPECT_EQ(TrendDarkBrush(33), TrendDarkBrush(1)) << "one brush per entry";
  EXPECT_EQ(TrendLightBrush(5)->color, RGBRef(246, 211, 179));
  const FakeScale analog(true, 0, 100, "C"), bare(true, 0, 100, ""), digital(false, 0, 1, "");
  char text[64];
  EXPECT_STREQ(TrendValueText(text, sizeof text, analog, 21.5f), "21.5C");
  EXPECT_STREQ(TrendValueText(text, sizeof text, bare, 21.5f), "21.5");
  EXPECT_STREQ(TrendValueText(text, 4, analog, 21.5f), "21.");
  EXPECT_STREQ(TrendValueText(text, sizeof text, digital, 1), "ON");
  EXPECT_STREQ(TrendValueText(text, sizeof text, digital, 0), "OFF");
  EXPECT_STREQ(TrendHiLoText(text, sizeof text, analog, 24, 18), "18.0:24.0");
  EXPECT_STREQ(TrendHiLoText(text, sizeof text, digital, 0, 0), "");
  EXPECT_STREQ(TrendHiLoText(text, sizeof text, digital, 1, 0), "ON & OFF");
  auto tools = ToolsOfScale(1000);
  const HistDrawingTools drawing(800, 400, *tools);
  EXPECT_EQ(drawing.fontA, 25);
  EXPECT_EQ(drawing.fontB, 30);
  EXPECT_EQ(drawing.lineWidth, 4);
  EXPECT_EQ(drawing.cornerRadius, 5);
  EXPECT_EQ(drawing.verticalFont.Get()->escapement, 900);
  auto tiny = ToolsOfScale(100);
  const HistDrawingTools small(40, 40, *tiny);
  EXPECT_EQ(small.fontA, 4);
  EXPECT_EQ(small.fontV, 3);
  EXPECT_EQ(small.lineWidth, 3);
  EXPECT_EQ(small.cornerRadius, 2);
}

TEST(TrendDrawingTest, ValueScaleTicksAndLabels) {
  auto tools = ToolsOfScale(1000);
  HistDrawingTools drawing(800, 600, *tools);
  std::unique_ptr<GrScales> scales(CreateGrScales(tools.get(), &drawing));
  const int32_t w = scales->GetWidth(), inset = std::max(tools->ScaleX(500), 2),
                tick = std::max(tools->ScaleX(1200), 2);
  EXPECT_EQ(w, 100);
  // min 0, max 100, 4 divisions, height 400: ticks every 100 pixels up from
  // the bottom, each with its label ending tick + inset left of the axis.
  StripedPage page(w + 20, 460);
  scales->Draw(&page.dc, 10, 20, 400, "", 0, 100, 4);
  const int32_t a = 10 + w - inset, b = 20 + 400;
  for (int32_t i = 0; i <= 4; ++i) {
    const int32_t t = b - 100 * i;
    EXPECT_EQ(page.At(a - 1, t), RGBRef(0, 0, 0)) << i;
    EXPECT_EQ(page.At(a - tick + 1, t), RGBRef(0, 0, 0)) << i;
    const QRect ink = InkOf(page.image, QRect(10, t - 15, a - tick - inset - 10, 30), StdColorRef(2));
    ASSERT_FALSE(ink.isEmpty()) << i;
    EXPECT_LE(ink.right(), a - tick - inset) << i;
    EXPECT_NEAR((ink.top() + ink.bottom()) / 2.0, t, 4) << i;
  }
  EXPECT_EQ(page.At(a, 20 + 200), RGBRef(0, 0, 0)) << "the axis";
  // Labels of 0..1 in 5 divisions have no decimals: 0, 0, 0, 1, 1, 1; their
  // widths match those of single digits. Divisions 0 draw as 1.
  for (int32_t divisions : {5, 0, -3}) {
    StripedPage again(w + 20, 460);
    scales->Draw(&again.dc, 10, 20, 400, "Temp", 0, 1, divisions);
    const int32_t n = std::max(divisions, 1);
    for (int32_t i = 0; i <= n; ++i) {
      const int32_t t = static_cast<int32_t>(b - int64_t{400} * i / n);
      const QRect ink = InkOf(again.image, QRect(10, t - 15, a - tick - inset - 10, 30), StdColorRef(2));
      EXPECT_LT(ink.width(), 20) << divisions << " " << i;
    }
    // The title written upward beside the axis, in black.
    EXPECT_FALSE(InkOf(again.image, QRect(10, 20, 40, 400), RGBRef(0, 0, 0)).isEmpty());
  }
}

// A scale up to 1e38 labels its ticks in a form that fits beside the axis
// within the scale's width (the exponent form), not cut to other numbers
// reaching past the scale's left edge.
TEST(TrendDrawingTest, ValueScaleLabelsOfAWideRangeFitTheScale) {
  auto tools = ToolsOfScale(1000);
  HistDrawingTools drawing(800, 600, *tools);
  std::unique_ptr<GrScales> scales(CreateGrScales(tools.get(), &drawing));
  const int32_t w = scales->GetWidth();
  for (const auto &[min, max] : {std::pair{0.0f, 1e38f}, std::pair{-4e9f, 4e9f}, std::pair{0.0f, 100.0f}}) {
    StripedPage page(w + 400, 460);
    scales->Draw(&page.dc, 300, 20, 400, "", min, max, 4);
    EXPECT_TRUE(InkOf(page.image, QRect(0, 0, 300, 460), StdColorRef(2)).isEmpty()) << min << ".." << max;
    EXPECT_FALSE(InkOf(page.image, QRect(300, 0, w, 460), StdColorRef(2)).isEmpty()) << min << ".." << max;
  }
}

// A label halfway between two whole numbers reads as the browser's trend
// labels it, a half away from zero: 2.5 of a 0..5 scale is drawn as the 3 of
// a 0..6 scale, -2.5 of a -5..0 scale as the -3 of a -6..0 scale.
TEST(TrendDrawingTest, ValueScaleLabelsRoundAHalfAwayFromZero) {
  auto tools = ToolsOfScale(1000);
  HistDrawingTools drawing(800, 600, *tools);
  std::unique_ptr<GrScales> scales(CreateGrScales(tools.get(), &drawing));
  const int32_t w = scales->GetWidth();
  const auto middleLabel = [&](float min, float max) {
    StripedPage page(w + 20, 460);
    scales->Draw(&page.dc, 10, 20, 400, "", min, max, 2);
    return page.image.copy(QRect(0, 20 + 200 - 15, w + 20, 30));
  };
  EXPECT_EQ(middleLabel(0, 5), middleLabel(0, 6));
  EXPECT_NE(middleLabel(0, 5), middleLabel(0, 4));
  EXPECT_EQ(middleLabel(-5, 0), middleLabel(-6, 0));
}

TEST(TrendDrawingTest, BrushThroughMaskRasterCodes) {
  EnsureFormsApplication();
  DrawBitmap mask(8, 4, true);
  DrawContext maskDC;
  maskDC.selectobject(&mask);
  maskDC.fillrect(QRect(0, 0, 8, 4), 0);
  maskDC.fillrect(QRect(2, 0, 3, 4), 0xFFFFFF);
  QImage image(8, 4, QImage::Format_RGB32);
  image.fill(qRgb(0x10, 0x20, 0x30));
  DrawContext dc(&image);
  DrawBrush brush(RGBRef(0x41, 0x02, 0x80));
  dc.selectobject(&brush);
  dc.brushblt(0, 0, 8, 4, mask, 0, 0, DrawContext::kRopBrushOrNotTargetUnderMask);
  // Brush OR NOT destination under white: 0x41 | 0xEF, 0x02 | 0xDF, 0x80 | 0xCF.
  EXPECT_EQ(dc.pixel(3, 1), RGBRef(0xEF, 0xDF, 0xCF));
  EXPECT_EQ(dc.pixel(1, 1), RGBRef(0x10, 0x20, 0x30));
  dc.brushblt(0, 0, 8, 4, mask, 0, 0, DrawContext::kRopBrushUnderMask);
  EXPECT_EQ(dc.pixel(2, 0), RGBRef(0x41, 0x02, 0x80));
  EXPECT_EQ(dc.pixel(5, 3), RGBRef(0x10, 0x20, 0x30));
  // Shifted: the mask read from column 2 onto column 0.
  QImage shifted(8, 4, QImage::Format_RGB32);
  shifted.fill(Qt::white);
  DrawContext sdc(&shifted);
  sdc.selectobject(&brush);
  sdc.brushblt(0, 0, 6, 4, mask, 2, 0, DrawContext::kRopBrushUnderMask);
  EXPECT_EQ(sdc.pixel(0, 0), RGBRef(0x41, 0x02, 0x80));
  EXPECT_EQ(sdc.pixel(3, 0), RGBRef(255, 255, 255));
  sdc.brushblt(0, 0, 6, 4, mask, 0, 0, 0x00CC0020);
  EXPECT_EQ(sdc.pixel(4, 0), RGBRef(255, 255, 255)) << "another code changes nothing";
}

TEST(TrendDrawingTest, AnalogCurveDrawsThroughItsMasksAndReusesThemWhenPanned) {
  EnsureFormsApplication();
  const FakeParm parm(1, FakeScale(true, 0, 100, "C"));
  constexpr int32_t W = 600, H = 200;
  std::unique_ptr<HistCurve> curve(CreateHistCurve(parm, W, H));
  // A flat line at 50 across the hour, with a band from 25 to 75.
  FakeHistData data;
  for (int32_t i = 0; i <= 60; ++i)
    data.Add(kStart + kHour * i / 60, 50, 25, 75);
  const ColorRef line = TrendDarkColor(1);
  {
    StripedPage page(W, H + 5);
    curve->Draw(&page.dc, 0, 0, kStart, kStart + kHour, false);
    EXPECT_TRUE(page.UntouchedOutside(QRect())) << "nothing before the first render";
  }
  curve->Render(data, kStart, kStart + kHour, true);
  StripedPage page(W, H + 5);
  curve->Draw(&page.dc, 0, 0, kStart, kStart + kHour, false);
  EXPECT_EQ(page.At(300, 100), line);
  EXPECT_EQ(page.At(300, 99), line) << "3 pixels wide";
  EXPECT_TRUE(page.Untouched(300, 60)) << "the band only when highlighted";
  EXPECT_TRUE(page.Untouched(300, 140));
  // Highlighted: the band in brush OR NOT destination, then the line.
  StripedPage lit(W, H + 5);
  curve->Draw(&lit.dc, 0, 0, kStart, kStart + kHour, true);
  const ColorRef tint = TrendLightColor(1), under = StripedPage::Stripe(70);
  EXPECT_EQ(lit.At(300, 70), tint | (~under & 0xFFFFFF));
  EXPECT_EQ(lit.At(300, 100), line);
  EXPECT_TRUE(lit.Untouched(300, 20));
  // Panned by 6 minutes: the image moves 60 pixels; a record at 30 minutes
  // (x 300) shows at 240 for the later window and 360 for the earlier one.
  FakeHistData spike;
  spike.Add(kStart + kHour / 2, 100, 100, 100);
  spike.Add(kStart + kHour / 2, 0, 0, 0);
  curve->Render(spike, kStart, kStart + kHour, false);
  const auto column = [&](FILETIME s) {
    StripedPage p(W, H + 5);
    curve->Draw(&p.dc, 0, 0, s, s + kHour, false);
    QRect ink = InkOf(p.image, p.image.rect(), line);
    return ink.isEmpty() ? -1 : (ink.left() + ink.right()) / 2;
  };
  EXPECT_EQ(column(kStart), 300);
  EXPECT_EQ(column(kStart + kHour / 10), 240);
  EXPECT_EQ(column(kStart - kHour / 10), 360);
  EXPECT_EQ(column(kStart + 2 * kHour), -1) << "no overlap";
  StripedPage zoomed(W, H + 5);
  curve->Draw(&zoomed.dc, 0, 0, kStart, kStart + 2 * kHour, false);
  EXPECT_TRUE(zoomed.UntouchedOutside(QRect())) << "another span draws nothing until rendered";
  // The hit mask: the same line 15 pixels wide in the code's colour.
  curve->Render(data, kStart, kStart + kHour, false);
  StripedPage hits(W, H + 5);
  curve->DrawHitMask(&hits.dc, 0, 0, kStart, kStart + kHour, RGBRef(0, 0, 7));
  EXPECT_EQ(hits.At(300, 93), RGBRef(0, 0, 7));
  EXPECT_EQ(hits.At(300, 107), RGBRef(0, 0, 7));
  EXPECT_TRUE(hits.Untouched(300, 120));
  // A scale without a range draws on the bottom line; a plot of no width
  // draws nothing.
  const FakeParm flat(2, FakeScale(true, 5, 5, ""));
  std::unique_ptr<HistCurve> bottom(CreateHistCurve(flat, W, H));
  bottom->Render(data, kStart, kStart + kHour, false);
  StripedPage low(W, H + 5);
  bottom->Draw(&low.dc, 0, 0, kStart, kStart + kHour, false);
  EXPECT_EQ(low.At(300, H), TrendDarkColor(2));
  std::unique_ptr<HistCurve> none(CreateHistCurve(parm, 0, H));
  none->Render(data, kStart, kStart + kHour, true);
  StripedPage empty(20, H + 5);
  none->Draw(&empty.dc, 0, 0, kStart, kStart + kHour, true);
  EXPECT_TRUE(empty.UntouchedOutside(QRect()));
}

TEST(TrendDrawingTest, BandsTakeAnyNumberOfRecords) {
  EnsureFormsApplication();
  const FakeParm parm(3, FakeScale(true, 0, 100, ""));
  constexpr int32_t W = 3000, H = 40;
  std::unique_ptr<HistCurve> curve(CreateHistCurve(parm, W, H));
  FakeHistData data;
  for (int32_t i = 0; i < 5000; ++i)
    data.Add(kStart + kHour * i / 5000, 50, 10, 90);
  curve->Render(data, kStart, kStart + kHour, true);
  QImage image(W, H + 5, QImage::Format_RGB32);
  image.fill(Qt::white);
  DrawContext dc(&image);
  curve->Draw(&dc, 0, 0, kStart, kStart + kHour, true);
  // The band reaches the last records too.
  EXPECT_NE(dc.pixel(W - 20, 10), RGBRef(255, 255, 255));
  EXPECT_NE(dc.pixel(20, 10), RGBRef(255, 255, 255));
}

TEST(TrendDrawingTest, DigitalCurveStepsUpForOn) {
  EnsureFormsApplication();
  const FakeParm parm(4, FakeScale(false, 0, 1, ""));
  constexpr int32_t W = 400, H = 400;
  std::unique_ptr<HistCurve> curve(CreateHistDCurve(parm, W, H));
  const int32_t lane = H / 40;
  // 0, 0, 1, 1, 0 at x 0, 100, 200, 300, 400.
  FakeHistData data;
  const float values[] = {0, 0, 1, 1, 0};
  for (int32_t i = 0; i < 5; ++i)
    data.Add(kStart + kHour * i / 4, values[i], values[i], values[i]);
  curve->Render(data, kStart, kStart + kHour, false);
  StripedPage page(W + 20, 60);
  const int32_t base = 40;
  curve->Draw(&page.dc, 10, base, kStart, kStart + kHour, false);
  const ColorRef c = TrendDarkColor(4);
  EXPECT_EQ(page.At(10 + 100, base), c) << "low from X0 to X2";
  EXPECT_EQ(page.At(10 + 200, base - lane / 2), c) << "up at X2";
  EXPECT_EQ(page.At(10 + 250, base - lane), c) << "high to X4";
  EXPECT_EQ(page.At(10 + 400, base - lane / 2), c) << "down at X4";
  EXPECT_TRUE(page.Untouched(10 + 100, base - lane));
  EXPECT_TRUE(page.Untouched(10 + 250, base));
  // Highlighted: 3 pixels in the light colour.
  StripedPage lit(W + 20, 60);
  curve->Draw(&lit.dc, 10, base, kStart, kStart + kHour, true);
  EXPECT_EQ(lit.At(10 + 100, base + 1), TrendLightColor(4));
  // Panned 6 minutes later on a 400-pixel plot: 40 pixels left.
  StripedPage panned(W + 20, 60);
  curve->Draw(&panned.dc, 10, base, kStart + kHour / 10, kStart + kHour + kHour / 10, false);
  EXPECT_EQ(panned.At(10 + 160, base - lane / 2), c);
  // A one-record segment is one point: nothing visible.
  FakeHistData one;
  one.Add(kStart + kHour / 2, 1, 1, 1);
  curve->Render(one, kStart, kStart + kHour, false);
  StripedPage dot(W + 20, 60);
  curve->Draw(&dot.dc, 10, base, kStart, kStart + kHour, false);
  EXPECT_TRUE(dot.UntouchedOutside(QRect()));
}

TEST(TrendDrawingTest, TimeScaleTicksForAnchoredAndCentredWindows) {
  auto tools = ToolsOfScale(1000);
  HistDrawingTools drawing(800, 400, *tools);
  std::unique_ptr<DrawTScales> scale(CreateDrawTScales(tools.get(), &drawing));
  EXPECT_EQ(scale->GetHeight(), 80);
  const int32_t offset = 5;
  // Level 5: 3 steps of a minute. Anchored: two ticks and the leader at the
  // right end (outside the counted columns); centred: the leader only.
  HistTimeWindow level5(1, kStart, 180);
  ASSERT_EQ(level5.SpanIndex(), 5);
  ASSERT_EQ(level5.SpanSteps(), 3);
  const auto count = [&](HistTimeWindow window) {
    StripedPage page(700, 120);
    scale->Draw(&page.dc, 50, 10, 600, window);
    int32_t n = 0;
    for (int32_t x = 51; x < 649; ++x)
      n += page.At(x, 10 + offset + 2) == RGBRef(0, 0, 0) && page.At(x - 1, 10 + offset + 2) != RGBRef(0, 0, 0);
    return n;
  };
  EXPECT_EQ(count(HistTimeWindow(1, kStart, 180)), 2);
  EXPECT_EQ(count(HistTimeWindow(0, kStart, 180)), 1) << "the centre's leader alone";
  // One hour, 12 steps of 5 minutes: anchored 11 ticks, centred 5 on each
  // side and the leader.
  ASSERT_EQ(HistTimeWindow(1, kStart, 3600).SpanSteps(), 12);
  EXPECT_EQ(count(HistTimeWindow(1, kStart, 3600)), 11);
  EXPECT_EQ(count(HistTimeWindow(0, kStart, 3600)), 11);
}

} // namespace
