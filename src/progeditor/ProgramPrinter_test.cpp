#include "progeditor/ProgramPrinter.h"

#include "BlkPainterFixtures_test.h"
#include "ProgramFixtures_test.h"
#include "base/TestPeer.h"
#include "blocks/DIFncBlkDef.h"
#include "blocks/DOFncBlkDef.h"
#include "progeditor/DevProgqnImpl.h"
#include "forms/DrawObjects.h"
#include "graphics/GlobalGraphics.h"
#include "progeditor/BlkDrawingTools.h"
#include "progeditor/ConnectionGraphics.h"
#include "shell/MainWindowFixtures_test.h"
#include "shell/ProgramPrint.h"

#include <gtest/gtest.h>

#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QPrinter>

#include <algorithm>
#include <regex>
#include <set>
#include <sstream>

namespace {

using programfixtures::ProgramDevice;

constexpr ColorRef kWhite = RGBRef(255, 255, 255);

int32_t IndexOf(ProqnContents &contents, const std::string &name) {
  for (int32_t i = 0; i < contents.BlockCount(); ++i)
    if (contents.Block(i)->Name() == name)
      return i;
  return -1;
}

bool IsOnePage(const std::string &info) { return std::regex_search(info, std::regex(R"(\nPages:\s+1\n)")); }

bool IsBlack(ColorRef c) { return RefRed(c) < 90 && RefGreen(c) < 90 && RefBlue(c) < 90; }

/// A program with inputs on rows 0, 1, 2 and 5, an output on row 0, an AND
/// over two of them and an FX block whose output nobody reads; tall moves
/// the FX block far down.
struct PrintProgramFixture {
  explicit PrintProgramFixture(bool tall = false) {
    FncBlkDef &ai = device.AnalogIn("Supply", 1);
    ai.Row = 0;
    auto *di = new DIFncBlkDef("Alarm", 2);
    di->Row = 1;
    device.Store(RefHolder<FncBlkDef>(di));
    device.AnalogIn("Return", 3).Row = 2;
    device.AnalogIn("Outside", 4).Row = 5;
    device.AnalogOut("Valve", 1, "Supply").Row = 0;
    device.And("Both", "Alarm", "Alarm").SetPosition(30000, 12000);
    device.Fx("Calc", "A+1").SetPosition(50000, tall ? 300000 : 30000);
    contents = CreateProqnContents(device.device.get(), nullptr);
    contents->SetPageWidth(100000);
  }
  ProgramDevice device;
  std::unique_ptr<ProqnContentsMgr> contents;
};

class ProgramPrinterTest : public ::testing::Test {
protected:
  void SetUp() override { EnsureFormsApplication(); }
  programfixtures::RecordingMainForm mainForm;
};

TEST_F(ProgramPrinterTest, LayoutOfHeaderExtentAndScale) {
  PrintProgramFixture f;
  struct Case {
    const char *what;
    int32_t x, y, pageWidth;
    int32_t width, height, printWidth, printHeight;
  } cases[] = {
      // Narrower than the stored view width: printed at the view's scale.
      {"narrow", 50000, 30000, 100000, 100000, 36400, 1000, 1372},
      // Wider: W is the largest x + 6400 + 4800.
      {"wide", 200000, 30000, 100000, 211200, 36400, 1000, 1372},
      {"view wider", 50000, 30000, 300000, 300000, 36400, 1000, 1372},
      // The I/O rows set H: 5 × 4800 + 4000 + 4800.
      {"rows", 50000, 1000, 100000, 100000, 32800, 1000, 1372},
      // Taller than the rectangle at the fitted width: fitted to its height.
      {"tall", 50000, 500000, 100000, 100000, 506400, 270, 1372},
  };
  for (const Case &c : cases) {
    f.contents->SetPageWidth(c.pageWidth);
    f.contents->MoveBlock(IndexOf(*f.contents, "Calc"), c.x, c.y);
    ProgramPrintLayout layout;
    ASSERT_TRUE(LayOutProgramPrint(10, 20, 1010, 1420, *f.contents, layout)) << c.what;
    // The strip is trunc(1400 × 0.02) high along the bottom.
    EXPECT_EQ(layout.header, QRect(10, 1420 - 28, 1000, 28)) << c.what;
    EXPECT_EQ(layout.logicalWidth, c.width) << c.what;
    EXPECT_EQ(layout.logicalHeight, c.height) << c.what;
    EXPECT_EQ(layout.printWidth, c.printWidth) << c.what;
    EXPECT_EQ(layout.printHeight, c.printHeight) << c.what;
    // W maps onto the print width, H stays inside the print height.
    std::unique_ptr<SizedDrawingTools> tools(CreateSizedDrawingTools(nullptr, 0, 0, layout.zoom));
    EXPECT_NEAR(tools->ScaleX(layout.logicalWidth), layout.printWidth, 1) << c.what;
    EXPECT_LE(tools->ScaleY(layout.logicalHeight), 1372) << c.what;
  }
  // A rectangle without pixels lays out nothing and prints nothing.
  ProgramPrintLayout layout;
  EXPECT_FALSE(LayOutProgramPrint(10, 20, 10, 1420, *f.contents, layout));
  EXPECT_FALSE(LayOutProgramPrint(10, 20, 1010, 20, *f.contents, layout));
  FacePicture pic(100, 100);
  EXPECT_FALSE(PrintProgram(pic.dc.get(), 10, 20, 10, 1420, "T", *f.contents));
  EXPECT_FALSE(PrintProgram(nullptr, 10, 20, 100, 100, "T", *f.contents));
  EXPECT_EQ(pic.image, FacePicture(100, 100).image);
  // Contents that are no program model are refused by the page printer.
  ProgramPrintContents other;
  EXPECT_FALSE(PrintProgramPage(*pic.dc, QRect(0, 0, 90, 90), "T", other));
}

/// A page printed into an image, with the tools of its layout to find
/// where things went.
struct PrintedPage {
  PrintedPage(ProqnContents &contents, const char *title, QRect rect = QRect(20, 30, 1160, 1650))
      : pic(1200, 1700), rect(rect) {
    ok = PrintProgram(pic.dc.get(), rect.left(), rect.top(), rect.left() + rect.width(), rect.top() + rect.height(),
                      title, contents);
    LayOutProgramPrint(rect.left(), rect.top(), rect.left() + rect.width(), rect.top() + rect.height(), contents,
                       layout);
    tools.reset(CreateSizedDrawingTools(nullptr, 0, 0, layout.zoom));
    blocks = CreateBlkDrawingTools(*tools);
  }
  /// Where the Part puts an I/O block of the row (input or output column).
  QPoint Io(int32_t row, bool input) const {
    // Outputs stand right of the program area, which ends a column's
    // width before the print width.
    const int32_t x = input ? tools->ScaleX(150) : layout.printWidth - blocks->Width(kBlkAO);
    return {rect.left() + x, rect.top() + tools->ToDeviceX(4000) + row * blocks->Height(kBlkAO)};
  }
  QPoint Logic(int32_t x, int32_t y) const {
    return {rect.left() + tools->ToDeviceX(x), rect.top() + tools->ToDeviceY(y)};
  }
  FacePicture pic;
  QRect rect;
  bool ok = false;
  ProgramPrintLayout layout;
  std::unique_ptr<SizedDrawingTools> tools;
  std::unique_ptr<BlkDrawingTools> blocks;
};

TEST_F(ProgramPrinterTest, InputSeparatorsOnlyAboveRowsWithAFreeRowAbove) {
  PrintProgramFixture f;
  PrintedPage page(*f.contents, "AHU1(05)");
  ASSERT_TRUE(page.ok);
  // The input column drawn by hand: the blocks, and separators above rows
  // 0 and 5 only, in the Part's order (separator, then its block).
  FacePicture expected(1200, 1700);
  const int32_t strip = page.blocks->Height(kFaceInputSeparator);
  const struct {
    const char *name;
    int32_t type, channel, row;
    bool separator;
  } inputs[] = {{"Supply", kBlkAI, 1, 0, true},
                {"Alarm", kBlkDI, 2, 1, false},
                {"Return", kBlkAI, 3, 2, false},
                {"Outside", kBlkAI, 4, 5, true}};
  for (const auto &in : inputs) {
    const QPoint at = page.Io(in.row, true);
    if (in.separator)
      page.blocks->DrawBlock(expected.dc.get(), at.x(), at.y() - strip, kFaceInputSeparator, "", 0, 0, 0);
    page.blocks->DrawBlock(expected.dc.get(), at.x(), at.y(), in.type, in.name, in.channel, 0, 0);
  }
  // Compared left of where the wires leave the blocks.
  const QPoint first = page.Io(0, true);
  const QRect column(first.x(), first.y() - strip, page.blocks->Width(kBlkAI) - 12,
                     page.Io(6, true).y() - first.y() + strip);
  EXPECT_EQ(page.pic.image.copy(column), expected.image.copy(column));
  // Rows 1 and 2 really differ from a separator above them.
  for (int32_t row : {1, 2}) {
    FacePicture separated(1200, 1700);
    const QPoint at = page.Io(row, true);
    page.blocks->DrawBlock(separated.dc.get(), at.x(), at.y() - strip, kFaceInputSeparator, "", 0, 0, 0);
    const QRect band(at.x(), at.y() - strip, page.blocks->Width(kBlkAI) - 12, strip);
    EXPECT_NE(page.pic.image.copy(band), separated.image.copy(band)) << row;
  }
}

TEST_F(ProgramPrinterTest, RowsFromOneHundredOnFollowTheSameRule) {
  ProgramDevice device;
  for (int32_t row : {100, 101, 140})
    device.AnalogIn(("In" + std::to_string(row)).c_str(), 1).Row = row;
  auto contents = CreateProqnContents(device.device.get(), nullptr);
  contents->SetPageWidth(100000);
  PrintedPage page(*contents, "T", QRect(0, 0, 300, 12000));
  FacePicture pic(300, 12000);
  ASSERT_TRUE(PrintProgram(pic.dc.get(), 0, 0, 300, 12000, "T", *contents));
  FacePicture expected(300, 12000);
  const int32_t strip = page.blocks->Height(kFaceInputSeparator);
  for (int32_t row : {100, 101, 140}) {
    const QPoint at = page.Io(row, true);
    if (row != 101)
      page.blocks->DrawBlock(expected.dc.get(), at.x(), at.y() - strip, kFaceInputSeparator, "", 0, 0, 0);
    page.blocks->DrawBlock(expected.dc.get(), at.x(), at.y(), kBlkAI, ("In" + std::to_string(row)).c_str(), 1, 0,
                           0);
  }
  const QPoint first = page.Io(100, true);
  const QRect column(first.x(), first.y() - strip, page.blocks->Width(kBlkAI) - 4,
                     page.Io(141, true).y() - first.y() + strip);
  EXPECT_EQ(pic.image.copy(column), expected.image.copy(column));
}

TEST_F(ProgramPrinterTest, WithoutIoBlocksTheColumnsStayEmpty) {
  ProgramDevice device;
  device.Fx("Calc", "1").SetPosition(20000, 10000);
  device.And("Both", "Calc", "Calc").SetPosition(50000, 10000);
  auto contents = CreateProqnContents(device.device.get(), nullptr);
  contents->SetPageWidth(100000);
  PrintedPage page(*contents, "T");
  ASSERT_TRUE(page.ok);
  const int32_t aow = page.blocks->Width(kBlkAO);
  const QRect header = page.layout.header;
  const QRect left(page.rect.left(), page.rect.top(), aow - 1, header.top() - page.rect.top());
  const QRect right(page.rect.left() + page.layout.printWidth - aow + 2, page.rect.top(), aow - 2,
                    header.top() - page.rect.top());
  for (const QRect &r : {left, right})
    EXPECT_TRUE(InkOf(page.pic.image, r, [](ColorRef c) { return c != kWhite; }).isEmpty());
  // Both function blocks were drawn where they stand.
  for (const QPoint &at : {page.Logic(20000, 10000), page.Logic(50000, 10000)}) {
    const int32_t w = page.blocks->Width(kBlkFX);
    EXPECT_FALSE(InkOf(page.pic.image, QRect(at.x() + w / 4, at.y() + w / 4, w / 2, w / 2), [](ColorRef c) {
                   return HueOf(c) == Hue::kBlue || HueOf(c) == Hue::kRed;
                 }).isEmpty());
  }
}

TEST_F(ProgramPrinterTest, FunctionBlocksWiresStubAndHeaderBoxes) {
  PrintProgramFixture f;
  PrintedPage page(*f.contents, "AHU1(05)");
  ASSERT_TRUE(page.ok);
  const QImage &image = page.pic.image;
  // Function blocks at their positions, number 0: their middle as drawn
  // alone.
  for (const auto &[x, y, type, name] :
       {std::tuple{30000, 12000, kBlkAND, "Both"}, std::tuple{50000, 30000, kBlkFX, "Calc"}}) {
    FacePicture alone(1200, 1700);
    const QPoint at = page.Logic(x, y);
    page.blocks->DrawBlock(alone.dc.get(), at.x(), at.y(), type, name, 0, 0, 0);
    const int32_t w = page.blocks->Width(type), h = page.blocks->Height(type);
    const QRect middle(at.x() + w / 4, at.y() + h / 4, w / 2, h / 2);
    EXPECT_EQ(image.copy(middle), alone.image.copy(middle)) << name;
  }
  // The unread FX block's stub: the analog pen from its right side's middle.
  const int32_t fxW = page.blocks->Width(kBlkFX), fxH = page.blocks->Height(kBlkFX);
  const QPoint fx = page.Logic(50000, 30000);
  const int32_t stub = page.tools->ScaleX(3200);
  const ColorRef analog = StandardPalette[12].ToColorRef();
  EXPECT_EQ(page.pic.at(fx.x() + fxW + stub / 2, fx.y() + fxH / 2), analog);
  EXPECT_EQ(page.pic.at(fx.x() + fxW + stub / 2, fx.y() + fxH / 2 - page.tools->GetThickWidth()), kWhite);
  // The wire from "Supply" into the output "Valve" runs across the page.
  const QPoint supply = page.Io(0, true);
  const int32_t midX = (supply.x() + page.blocks->Width(kBlkAI) + page.Io(0, false).x()) / 2;
  EXPECT_FALSE(InkOf(image, QRect(midX - 1, page.rect.top(), 3, page.layout.header.top() - page.rect.top()),
                     [&](ColorRef c) { return c == analog; })
                   .isEmpty());
  // The header: three framed boxes of equal width (the third takes the
  // remainder and ends at the strip's right edge less the column width).
  const int32_t aow = page.blocks->Width(kBlkAO);
  const QRect h = page.layout.header;
  const int32_t left = h.left() + aow, right = h.left() + h.width() - aow, third = (right - left) / 3;
  const int32_t midY = h.top() + h.height() / 2;
  for (int32_t edge : {left, left + third, left + 2 * third, right - 1}) {
    bool framed = false;
    for (int32_t x = edge - 2; x <= edge + 2; ++x)
      framed |= IsBlack(page.pic.at(x, midY));
    EXPECT_TRUE(framed) << edge;
  }
  for (int32_t x = right + 3; x < h.left() + h.width(); ++x)
    EXPECT_EQ(page.pic.at(x, midY), kWhite) << x;
  // Each box holds its text, inside the frame.
  for (int box = 0; box < 3; ++box) {
    const int32_t from = left + box * third + 4, to = (box == 2 ? right : left + (box + 1) * third) - 4;
    EXPECT_FALSE(InkOf(image, QRect(from, h.top() + 3, to - from, h.height() - 6), IsBlack).isEmpty()) << box;
  }
  // The sunken bevel frames the program area, between the columns.
  const int32_t bevelX = page.rect.left() + aow;
  EXPECT_NE(page.pic.at(bevelX, page.rect.top() + page.layout.printHeight / 2), kWhite);
  image.save(ReviewFolder() + "/print_program.png");
}

TEST_F(ProgramPrinterTest, TallProgramIsFittedAboveTheHeader) {
  PrintProgramFixture f(true);
  PrintedPage page(*f.contents, "Tall");
  ASSERT_TRUE(page.ok);
  const QRect h = page.layout.header;
  EXPECT_LT(page.layout.printWidth, page.rect.width());
  EXPECT_EQ(page.layout.printHeight, h.top() - page.rect.top());
  // The lowest block lies wholly above the header, drawn.
  const QPoint fx = page.Logic(50000, 300000);
  const int32_t w = page.blocks->Width(kBlkFX), hh = page.blocks->Height(kBlkFX);
  EXPECT_LE(fx.y() + hh, h.top());
  EXPECT_FALSE(InkOf(page.pic.image, QRect(fx.x() + w / 4, fx.y() + hh / 4, w / 2, hh / 2), [](ColorRef c) {
                 return HueOf(c) == Hue::kBlue;
               }).isEmpty());
  // Nothing right of the fitted program, nor below the page's rectangle.
  const int32_t aow = page.blocks->Width(kBlkAO);
  const QRect beside(page.rect.left() + page.layout.printWidth + 2, page.rect.top(),
                     page.rect.width() - page.layout.printWidth - 2, h.top() - page.rect.top() - 1);
  EXPECT_TRUE(InkOf(page.pic.image, beside, [](ColorRef c) { return c != kWhite; }).isEmpty()) << aow;
  const QRect below(0, h.top() + h.height() + 2, 1200, 1700 - h.top() - h.height() - 2);
  EXPECT_TRUE(InkOf(page.pic.image, below, [](ColorRef c) { return c != kWhite; }).isEmpty());
  // The header's top frame line is whole.
  for (int32_t x = h.left() + aow + 4; x < h.left() + h.width() - aow - 4; x += 37) {
    bool framed = false;
    for (int32_t y = h.top() - 2; y <= h.top() + 2; ++y)
      framed |= IsBlack(page.pic.at(x, y));
    EXPECT_TRUE(framed) << x;
  }
  page.pic.image.save(ReviewFolder() + "/print_program_tall.png");
}

// ---- PDF pages, read back by poppler ----

bool HavePoppler() {
  static const bool have = RunPeer("command -v pdftoppm >/dev/null && command -v pdftotext >/dev/null && "
                                   "command -v pdfinfo >/dev/null")
                               .has_value();
  return have;
}

/// The page of the PDF as a PNG at the resolution.
QImage Rasterise(const std::string &pdf, int dpi, const std::string &png) {
  const std::string stem = png.substr(0, png.size() - 4);
  if (!RunPeer("pdftoppm -r " + std::to_string(dpi) + " -png -singlefile " + pdf + " " + stem))
    return {};
  return QImage(QString::fromStdString(png));
}

std::string PdfText(const std::string &pdf) { return RunPeer("pdftotext -layout " + pdf + " -").value_or(""); }

TEST_F(ProgramPrinterTest, PdfAtAFixedResolutionReadsBackTextAndFrames) {
  SKIP_WITHOUT_PEER(HavePoppler(), "pdftoppm, pdftotext and pdfinfo (poppler-utils)");
  TempFolder folder;
  for (bool tall : {false, true}) {
    PrintProgramFixture f(tall);
    const std::string pdf = folder / (tall ? "tall.pdf" : "program.pdf");
    QRect rect;
    {
      QPdfWriter writer(QString::fromStdString(pdf));
      writer.setResolution(100);
      writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
      DrawContext dc(&writer);
      rect = ProgramPrintRect(QSize(writer.width(), writer.height()));
      ASSERT_TRUE(PrintProgramPage(dc, rect, "AHU1(05)", *f.contents));
    }
    const std::string info = RunPeer("pdfinfo " + pdf).value_or("");
    EXPECT_TRUE(IsOnePage(info)) << info;
    const std::string text = PdfText(pdf);
    for (const char *word : {"Supply", "Alarm", "Return", "Outside", "Valve", "Both", "Calc", "Site", "AHU1(05)"})
      EXPECT_NE(text.find(word), std::string::npos) << word << " in\n" << text;
    EXPECT_TRUE(std::regex_search(text, std::regex(R"(\d{1,2}/\d{1,2}/\d{4} \d{1,2}:\d{2}:\d{2} [AP]M)"))) << text;
    const std::string png =
        ReviewFolder().toStdString() + (tall ? "/print_program_pdf_tall.png" : "/print_program_pdf.png");
    const QImage page = Rasterise(pdf, 100, png);
    ASSERT_FALSE(page.isNull());
    ProgramPrintLayout layout;
    ASSERT_TRUE(LayOutProgramPrint(rect.left(), rect.top(), rect.left() + rect.width(), rect.top() + rect.height(),
                                   *f.contents, layout));
    std::unique_ptr<SizedDrawingTools> tools(CreateSizedDrawingTools(nullptr, 0, 0, layout.zoom));
    auto blocks = CreateBlkDrawingTools(*tools);
    const int32_t aow = blocks->Width(kBlkAO);
    const QRect h = layout.header;
    const int32_t left = h.left() + aow, right = h.left() + h.width() - aow, third = (right - left) / 3;
    auto blackNear = [&](int32_t x, int32_t y) {
      for (int32_t dy = -2; dy <= 2; ++dy)
        for (int32_t dx = -2; dx <= 2; ++dx)
          if (IsBlack(RefOfRgb(page.pixel(x + dx, y + dy))))
            return true;
      return false;
    };
    for (int32_t edge : {left, left + third, left + 2 * third, right - 1})
      EXPECT_TRUE(blackNear(edge, h.top() + h.height() / 2)) << edge << (tall ? " tall" : "");
    // The FX block's face where the layout puts it, above the header.
    const QPoint fx(rect.left() + tools->ToDeviceX(50000), rect.top() + tools->ToDeviceY(tall ? 300000 : 30000));
    const int32_t w = blocks->Width(kBlkFX), bh = blocks->Height(kBlkFX);
    EXPECT_LE(fx.y() + bh, h.top());
    EXPECT_FALSE(InkOf(page, QRect(fx.x() + w / 4, fx.y() + bh / 4, w / 2, bh / 2), [](ColorRef c) {
                   return HueOf(c) == Hue::kBlue;
                 }).isEmpty())
        << (tall ? "tall" : "");
  }
}

/// A word pdftotext reads off the page, its box in device units of the page
/// at the resolution.
struct PdfWord {
  std::string text;
  QRectF box;
};
std::vector<PdfWord> PdfWords(const std::string &pdf, int dpi) {
  std::vector<PdfWord> words;
  const std::string html = RunPeer("pdftotext -bbox " + pdf + " -").value_or("");
  const std::regex word(R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re");
  const double k = dpi / 72.0;
  for (auto i = std::sregex_iterator(html.begin(), html.end(), word); i != std::sregex_iterator(); ++i) {
    const auto &m = *i;
    words.push_back({m[5].str(), QRectF(QPointF(std::stod(m[1].str()) * k, std::stod(m[2].str()) * k),
                                        QPointF(std::stod(m[3].str()) * k, std::stod(m[4].str()) * k))});
  }
  return words;
}

/// An A4 page at the resolution, with the program printed on it.
struct PdfPage {
  PdfPage(const std::string &path, ProqnContents &contents, int dpi) : pdf(path) {
    QPdfWriter writer(QString::fromStdString(pdf));
    writer.setResolution(dpi);
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
    DrawContext dc(&writer);
    rect = ProgramPrintRect(QSize(writer.width(), writer.height()));
    ok = PrintProgramPage(dc, rect, "Names", contents) &&
         LayOutProgramPrint(rect.left(), rect.top(), rect.left() + rect.width(), rect.top() + rect.height(), contents,
                            layout);
    tools.reset(CreateSizedDrawingTools(nullptr, 0, 0, layout.zoom));
    blocks = CreateBlkDrawingTools(*tools);
  }
  std::string pdf;
  QRect rect;
  bool ok = false;
  ProgramPrintLayout layout;
  std::unique_ptr<SizedDrawingTools> tools;
  std::unique_ptr<BlkDrawingTools> blocks;
};

// Names wider than their faces, two of them on neighbouring blocks: on
// paper each name is read whole, inside its own face (white ink beyond the
// face is lost on the paper, and the neighbour drawn later covers it).
TEST_F(ProgramPrinterTest, ANameWiderThanItsFacePrintsWholeInsideIt) {
  SKIP_WITHOUT_PEER(HavePoppler(), "pdftoppm, pdftotext and pdfinfo (poppler-utils)");
  TempFolder folder;
  ProgramDevice device;
  device.Add(kBlkAV, "SupplySetpoint").SetPosition(30000, 12000);
  device.Add(kBlkAV, "ReturnSetpoint").SetPosition(30000 + 6400, 12000);
  device.And("OutsideAirDampr", "SupplySetpoint", "ReturnSetpoint").SetPosition(50000, 30000);
  device.And("Fan", "", "").SetPosition(50000, 45000);
  auto contents = CreateProqnContents(device.device.get(), nullptr);
  contents->SetPageWidth(100000);
  constexpr int kDpi = 300;
  PdfPage page(folder / "names.pdf", *contents, kDpi);
  ASSERT_TRUE(page.ok);
  const std::vector<PdfWord> words = PdfWords(page.pdf, kDpi);
  const struct {
    const char *name;
    int32_t type, x, y;
  } named[] = {{"SupplySetpoint", kBlkAV, 30000, 12000},
               {"ReturnSetpoint", kBlkAV, 36400, 12000},
               {"OutsideAirDampr", kBlkAND, 50000, 30000},
               {"Fan", kBlkAND, 50000, 45000}};
  for (const auto &b : named) {
    const QRect block(page.rect.left() + page.tools->ToDeviceX(b.x), page.rect.top() + page.tools->ToDeviceY(b.y),
                      page.blocks->Width(b.type), page.blocks->Height(b.type));
    const auto word = std::find_if(words.begin(), words.end(), [&](const PdfWord &w) { return w.text == b.name; });
    ASSERT_NE(word, words.end()) << b.name;
    EXPECT_GE(word->box.left(), block.left() - 1) << b.name;
    EXPECT_LE(word->box.right(), block.left() + block.width() + 1) << b.name;
    EXPECT_GE(word->box.top(), block.top() - 1) << b.name;
    EXPECT_LE(word->box.bottom(), block.top() + block.height() + 1) << b.name;
  }
  EXPECT_FALSE(Rasterise(page.pdf, 150, ReviewFolder().toStdString() + "/print_program_long_names.png").isNull());
}

// Names of the longest kind on inputs, outputs and function blocks, printed
// at each resolution a printer may have: every letter of each name lies
// inside the face of its block, which is what shows on paper (white ink on
// the bevel or beyond the face is lost).
TEST_F(ProgramPrinterTest, LongNamesPrintWholeInsideTheirFacesAtEveryResolution) {
  SKIP_WITHOUT_PEER(HavePoppler(), "pdftoppm, pdftotext and pdfinfo (poppler-utils)");
  TempFolder folder;
  ProgramDevice device;
  device.AnalogIn("ReturnAirTempSn", 1).Row = 0;
  device.AnalogIn("Fan", 2).Row = 1;
  device.AnalogOut("OutsideAirDampr", 1, "ReturnAirTempSn").Row = 0;
  device.AnalogOut("MMMMMMMMMMMMMMM", 2, "Fan").Row = 1;
  device.And("WWWWWWWWWWWWWWW", "Fan", "Fan").SetPosition(30000, 12000);
  device.Add(kBlkAV, "OutsideAirDampr").SetPosition(50000, 30000);
  auto contents = CreateProqnContents(device.device.get(), nullptr);
  contents->SetPageWidth(100000);
  for (const int dpi : {72, 96, 150, 300, 1200}) {
    SCOPED_TRACE(std::to_string(dpi) + " dpi");
    PdfPage page(folder / ("names" + std::to_string(dpi) + ".pdf"), *contents, dpi);
    ASSERT_TRUE(page.ok);
    const GrBlkToolsImpl &set = SetOf(GetGrBlkTools(*page.tools));
    // The face of a block of the type whose corner is at, on the page.
    const auto face = [&](int32_t type, QPoint at) {
      const Blk &painter = set.Painter(type);
      const GrRect cell = painter.StripRect(), f = painter.FaceRect();
      const GrRect client = painter.ClientRect();
      // An I/O face is its body inside the bevel; any other its face rectangle.
      const bool io = type == kBlkAI || type == kBlkAO;
      return io ? QRectF(at.x() + client.left, at.y() + client.top, client.right - client.left,
                         client.bottom - client.top)
                : QRectF(at.x() + f.left - cell.left, at.y() + f.top - cell.top, f.right - f.left, f.bottom - f.top);
    };
    const int32_t inputX = page.tools->ScaleX(150), outputX = page.layout.printWidth - page.blocks->Width(kBlkAO);
    const auto row = [&](bool input, int32_t r) {
      return QPoint(page.rect.left() + (input ? inputX : outputX),
                    page.rect.top() + page.tools->ToDeviceX(4000) + r * page.blocks->Height(kBlkAO));
    };
    const auto logic = [&](int32_t x, int32_t y) {
      return QPoint(page.rect.left() + page.tools->ToDeviceX(x), page.rect.top() + page.tools->ToDeviceY(y));
    };
    const struct {
      const char *name;
      int32_t type;
      QPoint at;
    } named[] = {{"ReturnAirTempSn", kBlkAI, row(true, 0)},       {"Fan", kBlkAI, row(true, 1)},
                 {"OutsideAirDampr", kBlkAO, row(false, 0)},      {"MMMMMMMMMMMMMMM", kBlkAO, row(false, 1)},
                 {"WWWWWWWWWWWWWWW", kBlkAND, logic(30000, 12000)}, {"OutsideAirDampr", kBlkAV, logic(50000, 30000)}};
    std::vector<PdfWord> words = PdfWords(page.pdf, dpi);
    for (const auto &b : named) {
      const QRectF inside = face(b.type, b.at);
      const auto word = std::find_if(words.begin(), words.end(), [&](const PdfWord &w) {
        return w.text == b.name && w.box.intersects(inside.adjusted(-inside.width(), 0, inside.width(), 0));
      });
      ASSERT_NE(word, words.end()) << b.name << " at " << b.at.x() << "," << b.at.y();
      // pdftotext's boxes run from the first glyph's origin to the last
      // one's advance, to a pixel.
      const double slack = 1;
      EXPECT_GE(word->box.left(), inside.left() - slack) << b.name << " type " << b.type << ": face " << inside.left()
                                                        << ".." << inside.right() << ", name " << word->box.left()
                                                        << ".." << word->box.right();
      EXPECT_LE(word->box.right(), inside.right() + slack) << b.name << " type " << b.type << ": face "
                                                          << inside.left() << ".." << inside.right() << ", name "
                                                          << word->box.left() << ".." << word->box.right();
      words.erase(word);
    }
  }
}

// 32 inputs and 32 outputs on an A4 page at 300 dpi: every row lies inside
// the framed program area, above the header strip, and reads back.
TEST_F(ProgramPrinterTest, ThirtyTwoRowsOfInputsAndOutputsStayAboveTheHeader) {
  SKIP_WITHOUT_PEER(HavePoppler(), "pdftoppm, pdftotext and pdfinfo (poppler-utils)");
  TempFolder folder;
  ProgramDevice device;
  constexpr int kRows = 32;
  for (int row = 0; row < kRows; ++row) {
    device.AnalogIn(("In" + std::to_string(row + 1)).c_str(), row).Row = row;
    device.AnalogOut(("Out" + std::to_string(row + 1)).c_str(), row).Row = row;
  }
  auto contents = CreateProqnContents(device.device.get(), nullptr);
  contents->SetPageWidth(100000);
  constexpr int kDpi = 300;
  PdfPage page(folder / "rows.pdf", *contents, kDpi);
  ASSERT_TRUE(page.ok);
  const QRect h = page.layout.header;
  const int32_t frameBottom = page.rect.top() + page.layout.printHeight;
  EXPECT_LE(frameBottom, h.top());
  const int32_t lowest = page.rect.top() + page.tools->ToDeviceX(4000) + kRows * page.blocks->Height(kBlkAO);
  EXPECT_LE(lowest, frameBottom);
  // Every name reads back, above the header.
  const std::vector<PdfWord> words = PdfWords(page.pdf, kDpi);
  for (int row = 0; row < kRows; ++row)
    for (const std::string &name : {"In" + std::to_string(row + 1), "Out" + std::to_string(row + 1)}) {
      const auto word = std::find_if(words.begin(), words.end(), [&](const PdfWord &w) { return w.text == name; });
      ASSERT_NE(word, words.end()) << name;
      EXPECT_LT(word->box.bottom(), h.top()) << name;
    }
  // On the page: no block's colour inside the header strip.
  const QImage png = Rasterise(page.pdf, kDpi, ReviewFolder().toStdString() + "/print_program_32_rows.png");
  ASSERT_FALSE(png.isNull());
  const QRect strip = QRect(h.left(), h.top() + 3, h.width(), h.height() - 6);
  EXPECT_TRUE(InkOf(png, strip, [](ColorRef c) { return HueOf(c) == Hue::kBlue || HueOf(c) == Hue::kRed; }).isEmpty());
}

// A device whose model names its terminals: the printed I/O blocks carry
// the names the canvas shows (AI1, AO1, K1), not the raw channel numbers,
// and every face lies on the page, the columns beside the framed area.
TEST_F(ProgramPrinterTest, IoBlocksCarryTheTerminalNamesOfTheModelAndStayOnThePage) {
  SKIP_WITHOUT_PEER(HavePoppler(), "pdftoppm, pdftotext and pdfinfo (poppler-utils)");
  TempFolder folder;
  ProgramDevice device(22, "AHU7");
  device.AnalogIn("Temp", 3).Row = 0;
  device.AnalogOut("Valve", 13, "Temp").Row = 0;
  auto *fan = new DOFncBlkDef("Fan", 17);
  fan->Row = 1;
  device.Store(RefHolder<FncBlkDef>(fan));
  auto contents = CreateProqnContents(device.device.get(), nullptr);
  contents->SetPageWidth(100000);
  ASSERT_EQ(contents->DeviceModelCode(), 22);
  // The numbers the canvas gives the painters for this model.
  EXPECT_EQ(IoBlockNumber(3, 22), DevProgqnImpl::IoNumber(3, 22));

  const std::string pdf = folder / "terminals.pdf";
  QRect rect;
  {
    QPdfWriter writer(QString::fromStdString(pdf));
    writer.setResolution(100);
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
    DrawContext dc(&writer);
    rect = ProgramPrintRect(QSize(writer.width(), writer.height()));
    ASSERT_TRUE(PrintProgramPage(dc, rect, "AHU7", *contents));
  }
  const std::string text = PdfText(pdf);
  for (const char *word : {"AI1", "AO1", "K1", "Temp", "Valve", "Fan"})
    EXPECT_TRUE(std::regex_search(text, std::regex(std::string("\\b") + word + "\\b"))) << word << " in\n" << text;
  // The raw channel numbers plus one would read 4, 14 and 18.
  for (const char *number : {"14", "18"})
    EXPECT_FALSE(std::regex_search(text, std::regex(std::string("(^|\\s)") + number + "(\\s|$)")))
        << number << " in\n" << text;

  PrintedPage page(*contents, "AHU7");
  ASSERT_TRUE(page.ok);
  const int32_t aow = page.blocks->Width(kBlkAO);
  const QRect printed(page.rect.left(), page.rect.top(), page.layout.printWidth, page.layout.printHeight);
  const QRect framed = printed.adjusted(aow, 0, -aow, 0);
  for (const auto &[row, input, type] :
       {std::tuple{0, true, kBlkAI}, std::tuple{0, false, kBlkAO}, std::tuple{1, false, kBlkDO}}) {
    const QPoint at = page.Io(row, input);
    const QRect face(at, QSize(page.blocks->Width(type), page.blocks->Height(type) - page.blocks->Height(48)));
    EXPECT_TRUE(printed.contains(face)) << row << input;
    EXPECT_TRUE(page.rect.contains(face)) << row << input;
    // Beside the framed program area, as on the canvas (the input column
    // starts a scaled 150 in, so it may reach that far over the frame).
    EXPECT_FALSE(framed.contains(face.center())) << row << input;
    EXPECT_LE(input ? face.right() - framed.left() : framed.right() - face.left(), page.tools->ScaleX(150) + 1)
        << row << input;
    EXPECT_FALSE(InkOf(page.pic.image, face, [](ColorRef c) { return c != kWhite; }).isEmpty()) << row << input;
  }
  page.pic.image.save(ReviewFolder() + "/print_program_terminals.png");
}

/// The image rows of pdfimages -list: each placement's object number,
/// encoding and horizontal resolution.
struct PdfImage {
  int object = 0;
  std::string encoding;
  int ppi = 0;
};
std::vector<PdfImage> PdfImages(const std::string &pdf) {
  std::vector<PdfImage> images;
  std::istringstream list(RunPeer("pdfimages -list " + pdf).value_or(""));
  std::string line;
  while (std::getline(list, line)) {
    std::istringstream row(line);
    std::string page, num, type, width, height, color, comp, bpc, enc, interp, object, id, ppi;
    if (row >> page >> num >> type >> width >> height >> color >> comp >> bpc >> enc >> interp >> object >> id >> ppi &&
        type == "image")
      images.push_back({std::stoi(object), enc, std::stoi(ppi)});
  }
  return images;
}

// What the print command gets from a printer at its high resolution: a page
// of the program's print resolution whose faces are pictures, each face
// drawn from one picture kept once in the file and kept as it is (no lossy
// compression), and whose names, wires and frames are drawn as such.
TEST_F(ProgramPrinterTest, AHighResolutionPdfHoldsEachFacePictureOnceLosslessAtThePrintResolution) {
  SKIP_WITHOUT_PEER(HavePoppler() && RunPeer("command -v pdfimages >/dev/null").has_value(),
                    "pdftoppm, pdftotext, pdfinfo and pdfimages (poppler-utils)");
  TempFolder folder;
  PrintProgramFixture f;
  // A second block of the AND's type: its face is the same picture.
  f.device.And("Again", "Alarm", "Alarm").SetPosition(30000, 30000);
  f.contents = CreateProqnContents(f.device.device.get(), nullptr);
  f.contents->SetPageWidth(100000);
  const std::string pdf = folder / "high.pdf";
  auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
  printer->setOutputFormat(QPrinter::PdfFormat);
  printer->setOutputFileName(QString::fromStdString(pdf));
  printer->setPageSize(QPageSize(QPageSize::A4));
  const QRect paper = printer->pageLayout().paintRectPixels(kProgramPrintResolution);
  std::unique_ptr<ProgramPrintTarget> target = NewQPrinterTarget(std::move(printer));
  std::string error;
  ASSERT_TRUE(target->StartDocument(kProgramPrintDocName, error)) << error;
  const QRect rect = ProgramPrintRect(target->PrintableSize());
  ASSERT_TRUE(PrintProgramPage(target->StartPage(), rect, "AHU1(05)", *f.contents));
  target->EndPage();
  ASSERT_TRUE(target->EndDocument(error)) << error;

  const std::vector<PdfImage> images = PdfImages(pdf);
  // Eight blocks, the separators above the inputs of rows 0 and 5 and the
  // one above the output of row 0.
  EXPECT_EQ(images.size(), 11u);
  std::set<int> objects;
  for (const PdfImage &image : images) {
    objects.insert(image.object);
    EXPECT_EQ(image.encoding, "image") << "a lossless picture, not " << image.encoding;
    EXPECT_NEAR(image.ppi, kProgramPrintResolution, 1);
  }
  // AI, DI, AO, AND, FX and the two separators.
  EXPECT_EQ(objects.size(), 7u);
  const std::string text = PdfText(pdf);
  for (const char *word : {"Supply", "Alarm", "Return", "Outside", "Valve", "Both", "Again", "Calc", "AHU1(05)"})
    EXPECT_NE(text.find(word), std::string::npos) << word << " in\n" << text;
  const QImage page = Rasterise(pdf, 100, ReviewFolder().toStdString() + "/print_program_high_resolution.png");
  ASSERT_FALSE(page.isNull());
  // The header's frames on the page (at 100 of its 300 dots an inch; the
  // page's drawing starts at the printable area).
  ProgramPrintLayout layout;
  ASSERT_TRUE(LayOutProgramPrint(rect.left(), rect.top(), rect.left() + rect.width(), rect.top() + rect.height(),
                                 *f.contents, layout));
  const int32_t y = (paper.top() + layout.header.top() + layout.header.height() / 2) / 3;
  int32_t black = 0;
  for (int32_t x = 0; x < page.width(); ++x)
    black += IsBlack(RefOfRgb(page.pixel(x, y)));
  EXPECT_GE(black, 4) << "the four edges of the three boxes";
}

// ---- through the main window ----

class PrintProgramCommandTest : public mainwindow::MainWindowFixture {
protected:
  ~PrintProgramCommandTest() override {
    TheProgramPrinting() = ProgramPrinting();
    theMainForm = previous_;
  }
  /// The window as start-up makes it: the process-wide main window.
  void OpenAsMainWindow() {
    Open();
    theMainForm = window.get();
  }

private:
  QNMainForm *previous_ = theMainForm;
};

TEST_F(PrintProgramCommandTest, PrintProgramDrawsTheSelectedDevicesDiagram) {
  SKIP_WITHOUT_PEER(HavePoppler(), "pdftoppm, pdftotext and pdfinfo (poppler-utils)");
  TempFolder folder;
  OpenAsMainWindow();
  FillSmallProject();
  const char *error = nullptr;
  ASSERT_TRUE(theProjectMgr->SaveAs((folder / "Boiler House.prj").c_str(), &error)) << (error ? error : "");
  const std::string pdf = folder / "program.pdf";
  TheProgramPrinting().createContents = [](DeviceDef &device, int32_t) -> std::unique_ptr<ProgramPrintContents> {
    return CreateProqnContents(&device, nullptr);
  };
  TheProgramPrinting().print = PrintProgramPage;
  QRect paperRect;
  TheProgramPrinting().choosePrinter = [&](Form &) {
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setOutputFileName(QString::fromStdString(pdf));
    printer->setResolution(100);
    paperRect = printer->pageLayout().paintRectPixels(100);
    return NewQPrinterTarget(std::move(printer));
  };
  window->tree->select(window->treeModel->FindPath(projecttree::DefCordOf("Plant", "bus", 5)));
  EXPECT_TRUE(window->Action(kCmdPrintProgram));
  const std::string info = RunPeer("pdfinfo " + pdf).value_or("");
  EXPECT_TRUE(IsOnePage(info)) << info;
  DeviceDef *device = theProjectMgr->GetDeviceByCord(projecttree::CordOf("Plant", "bus", 5));
  ASSERT_TRUE(device);
  const std::string text = PdfText(pdf);
  EXPECT_NE(text.find("Boiler House"), std::string::npos) << text;
  EXPECT_NE(text.find("AHU1(05)"), std::string::npos) << text;
  auto contents = CreateProqnContents(device, nullptr);
  int32_t named = 0;
  for (int32_t i = 0; i < contents->BlockCount(); ++i) {
    const std::string name = contents->Block(i)->Name();
    // Blocks far off the page (the new device's "ADD" helper) are not seen.
    if (name.empty() || contents->Block(i)->X() < 0)
      continue;
    EXPECT_NE(text.find(name), std::string::npos) << name << " in\n" << text;
    ++named;
  }
  EXPECT_GT(named, 0);
  // The PNG: the header's frames and an input block's face where the layout
  // puts them (the page's origin at the paint rectangle's top left).
  const QImage page = Rasterise(pdf, 100, ReviewFolder().toStdString() + "/print_program_command.png");
  ASSERT_FALSE(page.isNull());
  const QRect rect = ProgramPrintRect(paperRect.size()).translated(paperRect.topLeft());
  ProgramPrintLayout layout;
  ASSERT_TRUE(LayOutProgramPrint(rect.left(), rect.top(), rect.left() + rect.width(), rect.top() + rect.height(),
                                 *contents, layout));
  std::unique_ptr<SizedDrawingTools> tools(CreateSizedDrawingTools(nullptr, 0, 0, layout.zoom));
  auto blocks = CreateBlkDrawingTools(*tools);
  const int32_t aow = blocks->Width(kBlkAO);
  const QRect h = layout.header;
  const int32_t left = h.left() + aow, right = h.left() + h.width() - aow, third = (right - left) / 3;
  for (int32_t edge : {left, left + third, left + 2 * third, right - 1}) {
    bool framed = false;
    for (int32_t x = edge - 2; x <= edge + 2; ++x)
      framed |= IsBlack(RefOfRgb(page.pixel(x, h.top() + h.height() / 2)));
    EXPECT_TRUE(framed) << edge;
  }
  const std::vector<int32_t> inputs = contents->ListBlocks(kProqnInput, 0);
  ASSERT_FALSE(inputs.empty());
  ProqnBlock *input = contents->Block(inputs.front());
  const QPoint at(rect.left() + tools->ScaleX(150),
                  rect.top() + tools->ToDeviceX(4000) + input->Y() * blocks->Height(kBlkAO));
  const int32_t w = blocks->Width(input->Type());
  EXPECT_FALSE(InkOf(page, QRect(at.x() + w / 4, at.y() + w / 8, w / 2, w / 4), [](ColorRef c) {
                 return HueOf(c) == Hue::kBlue || HueOf(c) == Hue::kRed;
               }).isEmpty());
}

} // namespace
