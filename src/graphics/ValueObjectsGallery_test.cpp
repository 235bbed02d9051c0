// Every value drawing object made from the formats of real value blocks and
// drawn headless in each state (blank, 0, 1, highlighted, selected); the
// picture goes to the build folder for a person to review, and the test
// reads back what was drawn: the lamp's look, the bar's rows, the page left
// alone outside each object, and the texts the objects were given.
#include "graphics/GrBarGraph.h"
#include "graphics/GrLED.h"
#include "graphics/GrTextObjects.h"
#include "graphics/ValueObjectsTestKit.h"
#include "testkit/ReviewFolder.h"

#include <QDir>

#include <cmath>
#include <string>

namespace {

/// A state of a column: the value shown and the two flags.
struct GalleryState {
  const char *name;
  bool blank;
  float value; ///< the value, or with an analog format the fraction of its range
  bool highlight, selected;
};
const GalleryState kGalleryStates[] = {
    {"blank", true, 0, false, false}, {"0", false, 0, false, false},  {"1", false, 1, false, false},
    {"highlighted", false, 1, true, false}, {"selected", false, 1, false, true},
};
constexpr int32_t kCellWidth = 280, kCellHeight = 270;

/// The value of a state in a format: blank, or the range end.
float GalleryValue(const GrItemFmt &fmt, const GalleryState &s) {
  if (s.blank)
    return kGrBlankValue;
  return fmt.IsDigital() ? s.value : fmt.FractionToValue(s.value);
}

std::string FmtText(const GrItemFmt &fmt, float value) {
  char text[64];
  return fmt.Format(text, sizeof text, value, false);
}

TEST(ValueObjectsGalleryTest, RealFormatsInEveryState) {
  auto tools = ToolsOfScale(1000);
  // A digital block's 0..1, and the unit formats of analog inputs.
  std::unique_ptr<GrItemFmt> digital(CreateGrItemFmt(true, "", 0, 0, 1, nullptr));
  std::unique_ptr<GrItemFmt> percent(CreateGrItemFmt(false, UnitFormat(UnitFormatId::Percent)));
  std::unique_ptr<GrItemFmt> thermistor(CreateGrItemFmt(false, UnitFormat(UnitFormatId::Thermistor)));
  std::unique_ptr<GrItemFmt> counts(CreateGrItemFmt(false, UnitFormat(UnitFormatId::Counts)));
  char lo[32], hi[32];

  std::unique_ptr<GrLED> led(CreateGrLED("Fan Status", tools.get()));
  std::unique_ptr<GrQNLED> smallLed(CreateGrQNLED("DO 1", tools.get()));
  std::unique_ptr<GrNumeric> numeric(CreateGrNumeric(thermistor->GetUnits(), "Zone Temp", tools.get()));
  std::unique_ptr<GrText> text(CreateGrText("Times New Roman", StdColor(5), "Second floor", tools.get(), 9, true,
                                            true));
  std::unique_ptr<GrLink> link(CreateGrLink("Arial", 5, "Boiler room", 180, tools.get()));
  std::unique_ptr<GrBarGraph> bar(CreateGrBarGraph("Damper", percent->GetUnits(), percent->FormatMin(lo, 32),
                                                   percent->FormatMax(hi, 32), tools.get()));
  EXPECT_STREQ(lo, "0.00");
  EXPECT_STREQ(hi, "100.00");
  std::unique_ptr<GrQNBarGraph> monitor(CreateGrQNBarGraph(counts->GetUnits(), counts->FormatMin(lo, 32),
                                                           counts->FormatMax(hi, 32), tools.get()));
  EXPECT_STREQ(hi, "4095");
  std::unique_ptr<GrQNSmallBarGraph> smallMonitor(CreateGrQNSmallBarGraph(thermistor->GetUnits(), tools.get()));

  const int32_t rows = 8, columns = static_cast<int32_t>(std::size(kGalleryStates));
  StripedPage page(kCellWidth * columns, kCellHeight * rows);
  for (int32_t c = 0; c < columns; ++c) {
    const GalleryState &s = kGalleryStates[c];
    const int32_t x = c * kCellWidth + 15;
    auto y = [](int32_t row) { return row * kCellHeight + 15; };
    const float on = GalleryValue(*digital, s);
    led->Draw(&page.dc, x, y(0), on, s.highlight, s.selected);
    smallLed->Draw(&page.dc, x, y(1), on, s.highlight, s.selected);
    const float temp = GalleryValue(*thermistor, s);
    numeric->Draw(&page.dc, x, y(2), temp, FmtText(*thermistor, temp).c_str(), s.highlight, s.selected);
    text->Draw(&page.dc, x, y(3), s.highlight, s.selected);
    link->Draw(&page.dc, x, y(4), s.highlight, s.selected);
    const float damper = GalleryValue(*percent, s);
    bar->Draw(&page.dc, x, y(5), percent->ValueToFraction(damper), FmtText(*percent, damper).c_str(), s.highlight,
              s.selected);
    const float count = GalleryValue(*counts, s);
    monitor->Draw(&page.dc, x, y(6), counts->ValueToFraction(count), FmtText(*counts, count).c_str(), s.highlight,
                  s.selected);
    smallMonitor->Draw(&page.dc, x, y(7), thermistor->ValueToFraction(temp), FmtText(*thermistor, temp).c_str(),
                       s.highlight, s.selected);

    // The lamps: grey, dark, bright.
    const int32_t look = s.blank ? 3 : on == 0 ? 16 : 14;
    EXPECT_EQ(LampLookAt(page.At(x + 185, y(0) + 21)), look) << s.name;
    EXPECT_EQ(LampLookAt(page.At(x + 10, y(1) + 8)), look) << s.name;
    // The bars: blank and the low end show none, the high end a full bar.
    const int32_t barRows = s.blank || s.value == 0 ? 0 : 105;
    int32_t filled = 0;
    for (int32_t r = 75; r < 180; ++r)
      filled += page.At(x + 40, y(5) + r) == StdColorRef(5);
    EXPECT_EQ(filled, barRows) << s.name;
    EXPECT_EQ(page.At(x + 18, y(6) + 87) == StdColorRef(5), barRows > 0) << s.name;
    // The page outside each object, frames included, stays as it was.
    const QSize sizes[] = {{led->GetWidth(), led->GetHeight()},
                           {tools->ScaleX(3000), smallLed->GetHeight()},
                           {numeric->GetWidth() + 60, numeric->GetHeight()},
                           {text->GetWidth(), text->GetHeight()},
                           {link->GetWidth(), link->GetHeight()},
                           {bar->GetWidth(), bar->GetHeight()},
                           {monitor->GetWidth(), monitor->GetHeight()},
                           {smallMonitor->GetWidth() + 60, smallMonitor->GetHeight()}};
    for (int32_t r = 0; r < rows; ++r) {
      const QRect cell(c * kCellWidth, r * kCellHeight, kCellWidth, kCellHeight);
      const QRect object = QRect(QPoint(x, y(r)), sizes[r]).adjusted(-4, -4, 4, 4);
      for (int32_t py = cell.top(); py <= cell.bottom(); py += 1)
        for (int32_t px = cell.left(); px <= cell.right(); px += 1)
          if (!object.contains(px, py) && !page.Untouched(px, py)) {
            ADD_FAILURE() << "row " << r << " " << s.name << " touched at " << px << "," << py;
            py = cell.bottom() + 1;
            break;
          }
    }
  }
  // The texts the formats gave the objects.
  EXPECT_EQ(FmtText(*thermistor, thermistor->FractionToValue(1)), "100.0");
  EXPECT_EQ(FmtText(*percent, kGrBlankValue), "");
  EXPECT_STREQ(thermistor->GetUnits(), "oC");
  EXPECT_STREQ(counts->GetUnits(), "cnts");

  const QString folder = QString::fromStdString(testkit::ReviewFolder(QUILLON_REVIEW_DIR));
  ASSERT_TRUE(QDir().mkpath(folder));
  EXPECT_TRUE(page.image.save(folder + "/value_objects.png"));
}

} // namespace
