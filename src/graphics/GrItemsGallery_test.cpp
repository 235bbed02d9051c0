// The page items over the formats of real value blocks, driven into their
// states (entry active, tip shown, pressed, dragging, both monitor forms)
// and drawn headless into one picture in the build folder for a person to
// review; the test reads back what each drew: the text it was handed, the
// bar's filled rows, the lamp's look, the bubble's frame colour and its
// clamped position.
#include "base/TextUtils.h"
#include "blocks/FncBlkDef.h"
#include "blocks/FncBlkFactory.h"
#include "graphics/GrBarGraph.h"
#include "graphics/GrLED.h"
#include "graphics/GrPageItems.h"
#include "graphics/GrToolTip.h"
#include "graphics/GrValueItems.h"
#include "graphics/ValueObjectsTestKit.h"
#include "testkit/ReviewFolder.h"

#include <QDir>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

class GalleryOwner final : public GrItemParent {
public:
  bool ItemEvent(int32_t, int32_t code) override {
    events.push_back(code);
    return true;
  }
  std::vector<int32_t> events;
};

FILETIME gGalleryNow = 133000000000000000ull;
FILETIME GalleryNow() { return gGalleryNow; }

/// Navy rows of the column x from y0 to y1 (excluded).
int32_t NavyRows(const StripedPage &page, int32_t x, int32_t y0, int32_t y1) {
  int32_t n = 0;
  for (int32_t y = y0; y < y1; ++y)
    n += page.At(x, y) == StdColorRef(5);
  return n;
}

void TypeInto(GrItem &item, const char *keys) {
  for (const char *k = keys; *k; ++k)
    item.KeyChar(*k);
}

TEST(GrItemsGalleryTest, ItemsOfRealBlocksInTheirStates) {
  auto tools = ToolsOfScale(1000);
  const GrItemClock before = SetGrItemClock(GalleryNow);
  GalleryOwner owner;
  std::unique_ptr<GrItemFmt> digital(CreateGrItemFmt(true, "", 0, 0, 1, nullptr));
  std::unique_ptr<GrItemFmt> percent(CreateGrItemFmt(false, UnitFormat(UnitFormatId::Percent)));
  std::unique_ptr<GrItemFmt> thermistor(CreateGrItemFmt(false, UnitFormat(UnitFormatId::Thermistor)));
  std::unique_ptr<GrItemFmt> counts(CreateGrItemFmt(false, UnitFormat(UnitFormatId::Counts)));

  constexpr int32_t cellW = 280, cellH = 270, columns = 4, rows = 7;
  StripedPage page(std::max(cellW * columns, tools->GetPageWidth() + 40), cellH * rows);
  auto at = [&](int32_t column, int32_t row) { return QPoint(column * cellW + 15, row * cellH + 15); };

  // Row 0: bar graphs of a damper: a value, an entry, the tip shown, a drag.
  std::vector<std::unique_ptr<GrValueItem>> bars;
  for (int32_t c = 0; c < columns; ++c)
    bars.emplace_back(CreateGrItemBarGraph(tools.get(), "Damper", percent.get(), 1, &owner));
  bars[0]->SetValue(62.5f);
  bars[1]->SetValue(62.5f);
  TypeInto(*bars[1], "-4.");
  bars[2]->SetValue(100);
  std::unique_ptr<GrBarGraph> barShape(CreateGrBarGraph("Damper", "%", "0.00", "100.00", tools.get()));
  QPoint title, onBar;
  for (int32_t y = bars[0]->GetHeight() - 1; y >= 0; --y)
    for (int32_t x = 0; x < bars[0]->GetWidth(); ++x) {
      if (barShape->HitTitle(x, y))
        title = {x, y};
      if (barShape->HitBar(x, y))
        onBar = {x, y};
    }
  bars[2]->MouseHover(title.x(), title.y());
  for (int32_t i = 0; i < 30; ++i) {
    gGalleryNow += 500000; // 50 ms
    bars[2]->Tick();
  }
  EXPECT_TRUE(bars[2]->IsToolTipShown());
  bars[3]->LButtonDown(onBar.x(), onBar.y(), 0);
  bars[3]->MouseMove(onBar.x(), -50);
  EXPECT_EQ(bars[0]->GetShownText(), "62.50");
  EXPECT_EQ(bars[1]->GetShownText(), "-4.");
  EXPECT_EQ(bars[3]->GetShownText(), "100.00");
  for (int32_t c = 0; c < columns; ++c)
    bars[c]->Draw(&page.dc, at(c, 0).x(), at(c, 0).y(), c == 2, false);
  // The bar runs 105 rows at this scale: 62.5 % fills 66 of them.
  const int32_t full = NavyRows(page, at(2, 0).x() + 40, at(2, 0).y() + 70, at(2, 0).y() + 185);
  EXPECT_EQ(full, 105);
  const int32_t part = NavyRows(page, at(0, 0).x() + 40, at(0, 0).y() + 70, at(0, 0).y() + 185);
  EXPECT_NEAR(part, 0.625 * full, 1.0);
  EXPECT_EQ(NavyRows(page, at(1, 0).x() + 40, at(1, 0).y() + 70, at(1, 0).y() + 185), part);

  // Row 1: the large analog monitor over counts, and its small form.
  std::unique_ptr<GrValueItem> monitor(CreateGrItemQNBarGraph(tools.get(), counts.get(), 2, &owner));
  std::unique_ptr<GrValueItem> empty(CreateGrItemQNBarGraph(tools.get(), counts.get(), 2, &owner));
  std::unique_ptr<GrValueItem> small(CreateGrItemQNBarGraphSmall(tools.get(), thermistor.get(), 3, &owner));
  std::unique_ptr<GrValueItem> smallEntry(CreateGrItemQNBarGraphSmall(tools.get(), thermistor.get(), 3, &owner));
  monitor->SetValue(1024);
  empty->SetValue(std::nanf(""));
  small->SetValue(21.46f);
  smallEntry->SetValue(21.46f);
  TypeInto(*smallEntry, "23.5");
  EXPECT_EQ(monitor->GetShownText(), "1024");
  EXPECT_EQ(small->GetShownText(), "21.5");
  EXPECT_EQ(smallEntry->GetShownText(), "23.5");
  monitor->Draw(&page.dc, at(0, 1).x(), at(0, 1).y(), false, false);
  empty->Draw(&page.dc, at(1, 1).x(), at(1, 1).y(), false, false);
  small->Draw(&page.dc, at(2, 1).x(), at(2, 1).y(), false, false);
  smallEntry->Draw(&page.dc, at(3, 1).x(), at(3, 1).y(), true, false);
  const int32_t monitorRows = NavyRows(page, at(0, 1).x() + 18, at(0, 1).y() + 30, at(0, 1).y() + 95);
  EXPECT_NEAR(monitorRows, 52 * 1024.0 / 4095, 1.5);
  EXPECT_EQ(NavyRows(page, at(1, 1).x() + 18, at(1, 1).y() + 30, at(1, 1).y() + 95), 0);

  // Row 2: LEDs of a digital block: off, on, pressed; the small one on.
  std::unique_ptr<GrValueItem> ledOff(CreateGrItemLed(tools.get(), "Fan Status", digital.get(), 4, &owner));
  std::unique_ptr<GrValueItem> ledOn(CreateGrItemLed(tools.get(), "Fan Status", digital.get(), 4, &owner));
  std::unique_ptr<GrValueItem> ledPressed(CreateGrItemLed(tools.get(), "Fan Status", digital.get(), 4, &owner));
  std::unique_ptr<GrValueItem> ledSmall(CreateGrItemLedSmall(tools.get(), "DO 1", digital.get(), 5, &owner));
  ledOn->SetValue(1);
  std::unique_ptr<GrLED> ledShape(CreateGrLED("Fan Status", tools.get()));
  for (int32_t y = 0; y < ledShape->GetHeight(); ++y)
    for (int32_t x = 0; x < ledShape->GetWidth(); ++x)
      if (ledShape->HitButton(x, y)) {
        ledPressed->LButtonDown(x, y, 0);
        y = ledShape->GetHeight();
        break;
      }
  ledSmall->KeyDown(0x26); // the up arrow toggles it on
  ledOff->Draw(&page.dc, at(0, 2).x(), at(0, 2).y(), false, false);
  ledOn->Draw(&page.dc, at(1, 2).x(), at(1, 2).y(), false, false);
  ledPressed->Draw(&page.dc, at(2, 2).x(), at(2, 2).y(), true, false);
  ledSmall->Draw(&page.dc, at(3, 2).x(), at(3, 2).y(), false, false);
  EXPECT_EQ(LampLookAt(page.At(at(0, 2).x() + 185, at(0, 2).y() + 21)), 16);
  EXPECT_EQ(LampLookAt(page.At(at(1, 2).x() + 185, at(1, 2).y() + 21)), 14);
  EXPECT_EQ(LampLookAt(page.At(at(2, 2).x() + 185, at(2, 2).y() + 21)), 14);
  EXPECT_EQ(LampLookAt(page.At(at(3, 2).x() + 10, at(3, 2).y() + 8)), 14);

  // Row 3: numeric panels of a thermistor: blank, a value, an entry.
  std::vector<std::unique_ptr<GrValueItem>> numbers;
  for (int32_t c = 0; c < 3; ++c)
    numbers.emplace_back(CreateGrItemNumeric(tools.get(), "Zone Temp", thermistor.get(), 6, &owner));
  numbers[1]->SetValue(21.46f);
  numbers[2]->SetValue(21.46f);
  TypeInto(*numbers[2], "-1");
  EXPECT_EQ(numbers[0]->GetShownText(), "");
  EXPECT_EQ(numbers[1]->GetShownText(), "21.5");
  EXPECT_EQ(numbers[2]->GetShownText(), "-1");
  for (int32_t c = 0; c < 3; ++c)
    numbers[c]->Draw(&page.dc, at(c, 3).x(), at(c, 3).y(), false, c == 2);

  // Row 4: the text, link and tool-tip items.
  std::unique_ptr<GrItem> text(
      CreateGrItemText(tools.get(), "Times New Roman", StdColor(5), "Second floor", 9, true, true, 0, 0));
  std::unique_ptr<GrItem> blank(CreateGrItemText(tools.get(), "Times New Roman", StdColor(5), " ", 9, true, false, 0, 0));
  std::unique_ptr<GrPointItem> link(CreateGrItemLink(tools.get(), "Boiler room", 180, 0, &owner));
  std::unique_ptr<GrItem> tip(CreateGrItemQNToolTip(tools.get(), "Mixed air damper", 0, 0));
  text->Draw(&page.dc, at(0, 4).x(), at(0, 4).y(), false, false);
  blank->Draw(&page.dc, at(0, 4).x(), at(0, 4).y() + 60, false, false);
  link->Draw(&page.dc, at(1, 4).x(), at(1, 4).y(), true, true);
  tip->Draw(&page.dc, at(2, 4).x(), at(2, 4).y(), false, false);
  tip->Draw(&page.dc, at(3, 4).x(), at(3, 4).y(), true, false);

  // Rows 5 and 6: info bubbles of a setpoint block, in both frame colours,
  // one held at the page top, one at its right edge.
  std::unique_ptr<FncBlkDef> block(CreateFncBlkDef(kBlkAV, "Setpoint", 0));
  ASSERT_NE(block, nullptr);
  block->Register = 40;
  block->Description = "Heating water supply temperature setpoint, reset from outdoor air between 20 and 60 degrees "
                       "and held at the low limit while the boiler is off";
  char bubbleText[256];
  FormatText(bubbleText, sizeof bubbleText, "Reg #: %d\n%s", block->Register, block->Description.c_str());
  std::unique_ptr<GrInfoBubble> blue(CreateGrToolInfoBubble(bubbleText, 5, tools.get(), nullptr));
  std::unique_ptr<GrInfoBubble> red(CreateGrToolInfoBubble("Reg #: 40", 8, tools.get(), nullptr));
  const int32_t pageWidth = tools->GetPageWidth();
  const QPoint blueAt(at(0, 5).x() + 20, at(0, 6).y()), redAt(pageWidth + 100, at(0, 6).y() + 200);
  blue->Draw(&page.dc, blueAt.x(), blueAt.y());
  red->Draw(&page.dc, redAt.x(), redAt.y());
  const GrRect blueBody = blue->BodyRectAt(blueAt.x(), blueAt.y());
  const GrRect redBody = red->BodyRectAt(redAt.x(), redAt.y());
  EXPECT_EQ(red->TextRectAt(redAt.x(), redAt.y()).right, pageWidth);
  EXPECT_EQ(blue->TextRectAt(blueAt.x(), blueAt.y()).bottom, blueAt.y() - tools->ScaleX(1500));
  EXPECT_GT(blue->GetHeight(), 3 * red->GetHeight());
  auto topMid = [&](const GrRect &r) { return page.At((r.left + r.right) / 2, r.top); };
  EXPECT_TRUE(ColorNear(topMid(blueBody), RGBRef(120, 120, 185), 8)) << Rgb{topMid(blueBody)};
  EXPECT_TRUE(ColorNear(topMid(redBody), RGBRef(185, 120, 120), 8)) << Rgb{topMid(redBody)};
  // The red one ends at the page's right edge plus its frame.
  EXPECT_FALSE(page.Untouched(redBody.right - 2, (redBody.top + redBody.bottom) / 2));
  EXPECT_TRUE(page.Untouched(redBody.right + 2, (redBody.top + redBody.bottom) / 2));

  SetGrItemClock(before);
  const QString folder = QString::fromStdString(testkit::ReviewFolder(QUILLON_REVIEW_DIR));
  ASSERT_TRUE(QDir().mkpath(folder));
  EXPECT_TRUE(page.image.save(folder + "/page_items.png"));
}

} // namespace
