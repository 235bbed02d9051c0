/*
 * Checks pixel heights, stretch, style bits and face names of the fonts. The first three tests use
 * a 96-per-inch image or a fake paint device with chosen resolutions, so their heights do not
 * depend on the real screen; the last one goes through a form's control and computes its
 * expectation from that widget's own resolution. Fonts need the Qt application, so each test makes
 * it first, directly or through the harness.
 */
#include "forms/ScaledFont.h"

#include "forms/Form.h"
#include "forms/Formintl.h"
#include "forms/testkit/FormHarness.h"

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QImage>
#include <QPaintDevice>
#include <QPaintEngine>

namespace {

/// A drawing device whose logical and physical resolutions differ, as a
/// printer's or a high-density screen's do.
class Device : public QPaintDevice {
public:
  Device(int logical, int physical) : logical_(logical), physical_(physical) {}
  // Nothing is painted on this device; it is only asked for its metrics.
  QPaintEngine *paintEngine() const override { return nullptr; }

protected:
  int metric(PaintDeviceMetric m) const override {
    switch (m) {
    case PdmDpiX:
    case PdmDpiY: return logical_;
    case PdmPhysicalDpiX:
    case PdmPhysicalDpiY: return physical_;
    case PdmWidth:
    case PdmHeight: return 1000;
    case PdmWidthMM:
    // Millimetres that agree with 1000 pixels at the physical resolution: at 144 per inch, 254000
    // / 1440 = 176.
    case PdmHeightMM: return 1000 * 254 / (physical_ * 10);
    case PdmDepth: return 32;
    case PdmDevicePixelRatio: return 1;
    // QPaintDevice divides this answer by the same scale, so the ratio comes out as 1.
    case PdmDevicePixelRatioScaled: return static_cast<int>(QPaintDevice::devicePixelRatioFScale());
    default: return 0;
    }
  }

private:
  int logical_, physical_;
};

QImage Screen96() {
  QImage image(4, 4, QImage::Format_RGB32);
  image.setDotsPerMeterX(3780); // 96 per inch
  image.setDotsPerMeterY(3780);
  return image;
}

TEST(ScaledFontTest, HeightFromTenthsOfAPoint) {
  EnsureFormsApplication();
  const QImage screen = Screen96();
  // 120 tenths are 12 points, and 12 * 96 / 72 = 16 pixels.
  QFont f = CreateScaledFont(&screen, "DejaVu Sans", 120, 0, kFontBold, true);
  EXPECT_EQ(f.pixelSize(), 16);
  EXPECT_EQ(f.weight(), QFont::Bold);
  EXPECT_EQ(f.family(), "DejaVu Sans");

  // A case with screen false reads the 144: 12 * 144 / 72 = 24 pixels.
  const Device printer(96, 144);
  struct Case {
    int32_t size;
    bool screen;
    int pixels;
  } cases[] = {
      {120, true, 16},  {120, false, 24}, // the screen flag takes the logical resolution
      {100, true, 13},  {90, true, 12},   // 13.3 and 12.0 rounded
      {-120, true, 16}, {1, true, 1},     // the size's sign does not matter; never below a pixel
  };
  for (const Case &c : cases)
    EXPECT_EQ(CreateScaledFont(&printer, "DejaVu Sans", c.size, 0, 0, c.screen).pixelSize(), c.pixels)
        << c.size << (c.screen ? " screen" : " device");
}

TEST(ScaledFontTest, WidthWidensTheLettersInProportion) {
  EnsureFormsApplication();
  const QImage screen = Screen96();
  const QFont natural = CreateScaledFont(&screen, "DejaVu Sans", 120, 0, 0, true);
  const QFont same = CreateScaledFont(&screen, "DejaVu Sans", 120, 120, 0, true);
  const QFont twice = CreateScaledFont(&screen, "DejaVu Sans", 120, 240, 0, true);
  const int average = QFontMetrics(natural, &screen).averageCharWidth();
  // With an average width of 0 CreateScaledFont skips the stretch, and the comparisons below would
  // prove nothing.
  ASSERT_GT(average, 0);
  EXPECT_EQ(QFontMetrics(same, &screen).averageCharWidth(), average);
  // The stretch works on whole pixels and whole percents, so one pixel of difference is allowed.
  EXPECT_NEAR(QFontMetrics(twice, &screen).averageCharWidth(), 2 * average, 1);
  EXPECT_EQ(twice.pixelSize(), natural.pixelSize()) << "the height stays";
}

TEST(ScaledFontTest, StyleBitsAndFaceNames) {
  EnsureFormsApplication();
  const QImage screen = Screen96();
  // The styles are written as plain numbers, which pins the values of the bits too; 15 sets all
  // four.
  struct Case {
    int32_t style;
    bool bold, italic, underline, strike;
  } cases[] = {{0, false, false, false, false}, {1, true, false, false, false}, {2, false, true, false, false},
               {4, false, false, true, false},  {8, false, false, false, true}, {15, true, true, true, true}};
  for (const Case &c : cases) {
    QFont f = CreateScaledFont(&screen, "DejaVu Sans", 100, 0, c.style, true);
    EXPECT_EQ(f.bold(), c.bold) << c.style;
    EXPECT_EQ(f.italic(), c.italic) << c.style;
    EXPECT_EQ(f.underline(), c.underline) << c.style;
    EXPECT_EQ(f.strikeOut(), c.strike) << c.style;
  }
  const std::string longName(40, 'x');
  // Forty characters go in and the first 31 remain.
  EXPECT_EQ(CreateScaledFont(&screen, longName.c_str(), 100, 0, 0, true).family().size(), 31);

  // A point font: height from the logical resolution, no strike-out.
  QFont p = CreatePointFont(&screen, "arial", 10, 15);
  EXPECT_EQ(p.pixelSize(), 13);
  EXPECT_TRUE(p.bold() && p.italic() && p.underline());
  EXPECT_FALSE(p.strikeOut());
  const Device printer(300, 300);
  // 12 * 300 / 72 = 50.
  EXPECT_EQ(CreatePointFont(&printer, "arial", 12, 0).pixelSize(), 50);
}

TEST(ScaledFontTest, AControlsFontIsMadeAtThePhysicalResolution) {
  FormHarness harness;
  Form f(100, nullptr, nullptr);
  QWidget *name = harness.widget(f, 1001);
  ASSERT_TRUE(f.setfont(1001, "DejaVu Serif", 140, kFontItalic));
  // Repeats the two steps of CreateScaledFont: down to whole tenths of a pixel, then to the
  // nearest pixel. At 96 per inch, 140 gives 186 tenths and 19 pixels.
  const int expected = static_cast<int>(static_cast<int64_t>(140.0 * name->physicalDpiY() / 72) / 10.0 + 0.5);
  EXPECT_EQ(name->font().pixelSize(), expected);
  EXPECT_EQ(name->font().family(), "DejaVu Serif");
  EXPECT_TRUE(name->font().italic());
  // Without a face the control keeps its own.
  const QString family = harness.widget(f, 1002)->font().family();
  f.setfont(1002, "", 100, 0);
  EXPECT_EQ(harness.widget(f, 1002)->font().family(), family);
  f.close();
}

} // namespace
