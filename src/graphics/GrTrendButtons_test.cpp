// The trend's buttons and CSV export: the placement with B = 56, the strip
// of four states with its mask drawn through onto a striped page, each
// painter's opaque shape by state, the presets; the export's name, preamble
// and table read back by Python's csv module, the parameters sorted by
// name, the empty file without curves and the second export replacing the
// first.
#include "graphics/GrTrendButtons.h"
#include "graphics/ValueObjectsTestKit.h"

#include "base/ProgramFolders.h"
#include "base/TestPeer.h"
#include "history/HistCsvExport.h"
#include "history/HistTestData_test.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

TEST(TrendButtonsTest, PlacementWithB56) {
  auto tools = ToolsOfScale(1000);
  ASSERT_EQ(tools->ScaleX(5600), 56);
  const std::array<GrRect, kTrendButtons> at = TrendButtonLayout(*tools, 400, 700, 300);
  const int32_t r = 400 - 56;
  struct Want {
    int32_t index, x, y, w, h;
  } const wants[] = {
      {kTrendZoomOut, 67, r, 56, 56}, {kTrendZoomIn, 105, r, 56, 56}, {3, 159, r + 28 - 18, 56, 36},
      {4, 214, r + 10, 91, 36},       {5, 304, r + 10, 91, 36},       {6, 394, r + 10, 91, 36},
      {7, 484, r + 10, 56, 36},       {kTrendExport, 784, r + 10, 44, 44}, {kTrendHiLo, 0, r + 5, 72, 50},
      {kTrendLive, 700 - 50, 300 + 5, 40, 40},
  };
  for (const Want &w : wants) {
    const GrRect &g = at[static_cast<size_t>(w.index)];
    EXPECT_EQ(g, (GrRect{w.x, w.y, w.x + w.w, w.y + w.h})) << w.index;
  }
  EXPECT_STREQ(TrendPresetOf(3).label, "1Hr");
  EXPECT_EQ(TrendPresetOf(7).seconds, 29030400);
  // The presets set the largest level whose span does not exceed them.
  const int32_t levels[] = {10, 15, 18, 19, 24};
  for (int32_t i = 0; i < 5; ++i) {
    HistTimeWindow window;
    window.SetSpanSeconds(TrendPresetOf(3 + i).seconds);
    EXPECT_EQ(window.SpanIndex(), levels[i]) << TrendPresetOf(3 + i).label;
  }
}

/// Opaque pixels of a state's row of the mask.
int32_t OpaqueIn(const GrBtn &button, int32_t state) {
  const QImage &m = button.Mask()->image();
  int32_t n = 0;
  for (int32_t y = state * button.GetHeight(); y < (state + 1) * button.GetHeight(); ++y)
    for (int32_t x = 0; x < button.GetWidth(); ++x)
      n += m.pixel(x, y) != qRgb(0, 0, 0);
  return n;
}

TEST(TrendButtonsTest, StripsMasksAndStates) {
  auto tools = ToolsOfScale(1000);
  HistDrawingTools drawing(900, 400, *tools);
  struct Case {
    const char *name;
    std::unique_ptr<GrBtnDraw> painter;
    int32_t w, h;
  };
  std::vector<Case> cases;
  cases.push_back({"text", std::unique_ptr<GrBtnDraw>(CreateTextButton(91, 36, "1Day", "1Day", &drawing)), 91, 36});
  cases.push_back({"zoom out", std::unique_ptr<GrBtnDraw>(CreateMagButton(56, 56, true, &drawing)), 56, 56});
  cases.push_back({"zoom in", std::unique_ptr<GrBtnDraw>(CreateMagButton(56, 56, false, &drawing)), 56, 56});
  cases.push_back({"hilo", std::unique_ptr<GrBtnDraw>(CreateHiLoButton(72, 50, &drawing)), 72, 50});
  cases.push_back({"play", std::unique_ptr<GrBtnDraw>(CreatePlayButton(40, 40, &drawing)), 40, 40});
  cases.push_back({"csv", std::unique_ptr<GrBtnDraw>(CreateSaveCSVButton(44, 44, &drawing)), 44, 44});
  std::vector<std::unique_ptr<GrBtn>> buttons;
  for (Case &c : cases) {
    std::unique_ptr<GrBtn> button(CreateGrBtn(c.w, c.h, c.painter.get(), tools->GetBackDC()));
    ASSERT_EQ(button->GetWidth(), c.w);
    ASSERT_EQ(button->GetHeight(), c.h);
    ASSERT_EQ(button->Mask()->height(), 4 * c.h);
    for (int32_t state = 0; state < 4; ++state) {
      EXPECT_GT(OpaqueIn(*button, state), c.w) << c.name << " " << state;
      // Drawn: the page changes only within the button and only under the
      // state's mask.
      StripedPage page(c.w + 20, c.h + 20);
      button->Draw(&page.dc, 10, 10, state);
      EXPECT_TRUE(page.UntouchedOutside(QRect(10, 10, c.w, c.h))) << c.name;
      const QImage &m = button->Mask()->image();
      int32_t leaked = 0;
      for (int32_t y = 0; y < c.h; ++y)
        for (int32_t x = 0; x < c.w; ++x)
          leaked += m.pixel(x, state * c.h + y) == qRgb(0, 0, 0) && !page.Untouched(10 + x, 10 + y);
      EXPECT_EQ(leaked, 0) << c.name << " " << state;
    }
    buttons.push_back(std::move(button));
  }
  // The zoom-in magnifier has its vertical bar; the zoom-out one has none.
  EXPECT_GT(OpaqueIn(*buttons[2], 1), OpaqueIn(*buttons[1], 1));
  // The hi/lo band shows only while inactive.
  EXPECT_GT(OpaqueIn(*buttons[3], 1), OpaqueIn(*buttons[3], 3));
  // Hover states are drawn larger than the plain ones.
  EXPECT_GT(OpaqueIn(*buttons[4], 1), OpaqueIn(*buttons[4], 0));
  // The csv disk is opaque over its whole body.
  EXPECT_EQ(OpaqueIn(*buttons[5], 1), 44 * 44);
  // A size no item asks for makes a button that draws nothing.
  std::unique_ptr<GrBtn> none(CreateGrBtn(0, 10, cases[0].painter.get(), nullptr));
  StripedPage page(20, 20);
  none->Draw(&page.dc, 0, 0, 1);
  EXPECT_TRUE(page.UntouchedOutside(QRect()));
}

/// A parameter whose history is one segment of (minutes, value) from t0.
class ExportParm final : public HistqnParm {
public:
  ExportParm(std::string name, HistTime t0, std::vector<std::pair<int32_t, float>> records)
      : name_(std::move(name)), t0_(t0), scale_(ValueFormat("C", 1, 0, 100), true), records_(std::move(records)) {
    cord_.Set("NC1", "COM1", 3, name_.c_str());
  }
  void GetCord(Cord &out) const override { out = cord_; }
  const char *Name() const override { return name_.c_str(); }
  int32_t Index() const override { return 0; }
  HistqnScale *Scale() const override { return const_cast<PointHistqnScale *>(&scale_); }
  ParmHistData *GetData(HistTime, HistTime, int32_t) const override {
    VectorHistData data({"P"});
    data.segments.emplace_back();
    for (const auto &[minutes, value] : records_)
      data.segments.back().records.push_back({t0_.AddSeconds(minutes * 60), {{value, value, value}}});
    return new ParmHistDataImpl(data);
  }

private:
  std::string name_;
  HistTime t0_;
  PointHistqnScale scale_;
  std::vector<std::pair<int32_t, float>> records_;
  Cord cord_;
};

std::string ReadAll(const std::string &path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(TrendExportTest, PreambleTableNameAndReplacement) {
  const FILETIME end = static_cast<FILETIME>(histtest::At(86400).Ticks());
  HistTimeWindow window(1, end, 3600);
  const HistTime start(static_cast<int64_t>(window.StartTime()));
  ExportParm zone("Zone Temp", start, {{0, 20.5f}, {30, 21}, {59, 21.5f}});
  ExportParm air("Air Flow", start, {{0, 10}, {30, 12}});
  std::string path, error;
  ASSERT_TRUE(ExportTrendCsv(window, {&zone, &air}, &path, &error)) << error;
  char name[256];
  MakeHistCsvFileName(name, sizeof name, start, HistTime(static_cast<int64_t>(window.EndTime())));
  EXPECT_EQ(path, DataFolder() + "HIST_EXPORTS/" + name);
  const std::string text = ReadAll(path);
  std::istringstream lines(text);
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line, "CSV HISTORT DATA EXPORT (2) parameters");
  std::getline(lines, line);
  EXPECT_EQ(line.rfind("FROM: ", 0), 0u) << line;
  std::getline(lines, line);
  EXPECT_EQ(line.rfind("  TO: ", 0), 0u) << line;
  std::getline(lines, line);
  EXPECT_EQ(line, "");
  // The table as the history exporter writes it, the parameters in name order.
  const std::string table = text.substr(static_cast<size_t>(lines.tellg()));
  const std::string tablePath = path + ".table";
  {
    std::FILE *file = std::fopen(tablePath.c_str(), "w");
    ASSERT_NE(file, nullptr);
    WriteHistCsv({&air, &zone}, start, HistTime(static_cast<int64_t>(window.EndTime())), file);
    std::fclose(file);
  }
  EXPECT_EQ(table, ReadAll(tablePath));
  EXPECT_LT(table.find("Air Flow"), table.find("Zone Temp"));
  // Python's csv module reads the whole file: four preamble rows, then rows.
  SKIP_WITHOUT_PEER(HavePython(), "python3");
  const auto rows = RunPeer("python3 -c \"import csv,sys; r=list(csv.reader(open(sys.argv[1]))); "
                            "print(len(r)); print(r[0][0]); print(len(r[3]))\" '" + path + "'");
  ASSERT_TRUE(rows.has_value());
  std::istringstream got(*rows);
  int32_t count = 0;
  got >> count;
  EXPECT_GT(count, 6);
  std::string first;
  std::getline(got >> std::ws, first);
  EXPECT_EQ(first, "CSV HISTORT DATA EXPORT (2) parameters");

  // The same window again: the same name, the file replaced whole; no
  // curves give an empty file.
  std::string again;
  ASSERT_TRUE(ExportTrendCsv(window, {}, &again, &error)) << error;
  EXPECT_EQ(again, path);
  EXPECT_EQ(ReadAll(path), "");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(DataFolder() + "HIST_EXPORTS"),
                          std::filesystem::directory_iterator{}),
            2) << "the export and the table beside it, no temporaries";
  std::filesystem::remove(tablePath);
}

TEST(TrendExportTest, AFolderThatCannotBeMadeFailsWithAnError) {
  // A file where the folder should be.
  const std::string folder = DataFolder() + "HIST_EXPORTS";
  std::filesystem::remove_all(folder);
  { std::ofstream(folder) << "x"; }
  HistTimeWindow window(1, static_cast<FILETIME>(histtest::At(86400).Ticks()), 3600);
  std::string path, error;
  EXPECT_FALSE(ExportTrendCsv(window, {}, &path, &error));
  EXPECT_FALSE(error.empty());
  std::filesystem::remove(folder);
}

} // namespace
