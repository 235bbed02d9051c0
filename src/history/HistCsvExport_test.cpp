/*
 * Checks the CSV text WriteHistCsv produces and the file name MakeHistCsvFileName builds. A test
 * parameter answers a fixed history, given in minutes after 08:00 on 1 March 2026, and logs each
 * request it gets. The fixture exports such parameters to a file in a temporary folder and reads
 * it back as one string, which the tests compare whole, count by cells, or leave on disk for
 * Python's csv reader. Expected dates are local times, so a ZoneScope has to be in force before
 * anything is formatted.
 */
#include "history/HistCsvExport.h"

#include "HistTestData_test.h"
#include "base/TestPeer.h"
#include "base/ZoneScope_test.h"
#include "history/HistParmMgr.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

/// 2026-03-01 08:00:00 in Asia/Kolkata (UTC+05:30), the zone of these tests.
const HistTime kMarch1At8 = histtest::At(59 * 86400 + 2 * 3600 + 1800);

// The base is 59 days (January's 31 and February's 28) plus 02:30 UTC, which is 08:00 local. So 90
// gives 09:30 and -480 gives midnight.
HistTime Minutes(int32_t minutes) { return kMarch1At8.AddSeconds(minutes * 60); }

/// A parameter answering a history given as segments of (minutes, value).
class CsvTestParm final : public HistqnParm {
public:
  CsvTestParm(const char *controller, int32_t address, std::string name, const char *units, bool analog,
              std::vector<std::vector<std::pair<int32_t, float>>> segments)
      : name_(std::move(name)), scale_(ValueFormat(units, 1, 0, 100), analog), segments_(std::move(segments)) {
    cord_.Set(controller, "COM1", address, name_.c_str());
  }

  void GetCord(Cord &out) const override { out = cord_; }
  const char *Name() const override { return name_.c_str(); }
  int32_t Index() const override { return 0; }
  HistqnScale *Scale() const override { return const_cast<PointHistqnScale *>(&scale_); }
  // The window is only logged, never used to filter: every given record comes back. A value v gets
  // minimum v - 1 and maximum v + 1, so 20.5 has to appear in the CSV as 20.5, 19.5, 21.5.
  ParmHistData *GetData(HistTime start, HistTime end, int32_t records) const override {
    asked.push_back({start, end, records});
    VectorHistData data({"P"});
    for (const auto &segment : segments_) {
      data.segments.emplace_back();
      for (const auto &[minutes, value] : segment)
        data.segments.back().records.push_back({Minutes(minutes), {{value, value - 1, value + 1}}});
    }
    return new ParmHistDataImpl(data);
  }

  struct Asked {
    HistTime start, end;
    int32_t records;
  };
  // Mutable because GetData is const and still has to log its call.
  mutable std::vector<Asked> asked;

private:
  std::string name_;
  PointHistqnScale scale_;
  std::vector<std::vector<std::pair<int32_t, float>>> segments_;
  Cord cord_;
};

class CsvExport : public ::testing::Test {
protected:
  /// The file WriteHistCsv writes for the parameters.
  std::string Export(const std::vector<HistqnParm *> &parms) {
    const std::string path = folder / "export.csv";
    std::FILE *file = std::fopen(path.c_str(), "w");
    EXPECT_NE(file, nullptr);
    WriteHistCsv(parms, Minutes(0), Minutes(180), file);
    // Closing flushes the buffered output; reading before this could see a shortened file.
    std::fclose(file);
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // Holds the zone for the whole test, so the expected local times do not depend on the machine's
  // own zone.
  ZoneScope zone{"Asia/Kolkata"};
  TempFolder folder;
};

TEST_F(CsvExport, TwoDevicesThreeParametersAndASegmentBreak) {
  CsvTestParm tint("Plant", 1, "Tint", "oC", true, {{{0, 20.5f}, {30, 21.0f}, {60, 21.5f}}, {{90, 22.0f}, {120, 22.5f}}});
  CsvTestParm fan("Plant", 1, "Fan", "", false, {{{0, 0.0f}, {30, 1.0f}, {60, 1.0f}}, {{90, 0.0f}, {120, 1.0f}}});
  CsvTestParm tout("Plant", 2, "Tout", "oC", true, {{{0, 5.0f}, {60, 6.25f}}});
  const std::string csv = Export({&tint, &fan, &tout});
  // Every line has 16 cells: 3 time cells and 2 x 3 values for device 1, a blank separator, then 3
  // + 3 for device 2. Rows pair records by position, not by time: the second row holds 8:30 on the
  // left and 9:00 on the right. Tout runs out after two records, so its six cells stay empty from
  // then on. A row of bare commas ends each segment, the last one too, and Sec runs on across the
  // break (5400 at 9:30).
  const std::string expected =
      "Plant.COM1.DevAddr(1),,,,,,,,,,Plant.COM1.DevAddr(2),,,,,\n"
      ",,DT,Tint,Tint,Tint,Fan,Fan,Fan,,,,DT,Tout,Tout,Tout\n"
      "Date,Time,Sec,oC, Min, Max,On/Off, Min, Max,,Date,Time,Sec,oC, Min, Max\n"
      "3/1/2026,8:00:00 AM,0,20.500000,19.500000,21.500000,0.000000,-1.000000,1.000000,,"
      "3/1/2026,8:00:00 AM,0,5.000000,4.000000,6.000000\n"
      "3/1/2026,8:30:00 AM,1800,21.000000,20.000000,22.000000,1.000000,0.000000,2.000000,,"
      "3/1/2026,9:00:00 AM,3600,6.250000,5.250000,7.250000\n"
      "3/1/2026,9:00:00 AM,3600,21.500000,20.500000,22.500000,1.000000,0.000000,2.000000,,"
      ",,,,,\n"
      ",,,,,,,,,,,,,,,\n"
      "3/1/2026,9:30:00 AM,5400,22.000000,21.000000,23.000000,0.000000,-1.000000,1.000000,,,,,,,\n"
      "3/1/2026,10:00:00 AM,7200,22.500000,21.500000,23.500000,1.000000,0.000000,2.000000,,,,,,,\n"
      ",,,,,,,,,,,,,,,\n";
  EXPECT_EQ(csv, expected);
  // Each parameter is to be asked once, with the unchanged window.
  for (const CsvTestParm *parm : {&tint, &fan, &tout}) {
    ASSERT_EQ(parm->asked.size(), 1u);
    EXPECT_EQ(parm->asked[0].start, Minutes(0));
    EXPECT_EQ(parm->asked[0].end, Minutes(180));
    EXPECT_EQ(parm->asked[0].records, 2000);
  }
}

TEST_F(CsvExport, PythonsCsvReaderSeesTheGroupsAndTheTextsAsWritten) {
  SKIP_WITHOUT_PEER(HavePython(), "python3");
  CsvTestParm quoted("Plant,East", 1, "Temp, \"in\"", "deg\"C", true, {{{0, 1.0f}, {1, HistValue::kUnset}}});
  CsvTestParm plain("Plant,East", 1, "Hum", "%", true, {{{0, 40.0f}, {1, 41.0f}}});
  CsvTestParm other("Plant", 2, "Line\nBreak", "", false, {{{0, 1.0f}}});
  Export({&quoted, &plain, &other});
  // The reader is opened with newline='' so that the line break inside a quoted name reaches the
  // csv module untouched. Cell 9 is the separator between the blocks, and 13 is the first name
  // cell of the second block (10 + 3). The six rows are three header lines, two records and the
  // segment's closing row; the name with a line break must not add a seventh.
  const std::string script =
      "import csv,sys\n"
      "rows=list(csv.reader(open(sys.argv[1],newline='')))\n"
      "for r in rows:\n"
      "  assert len(r)==3+3*2+1+3+3*1, r\n"
      "  assert r[9]=='', r\n"
      "print(repr(rows[0][0]));print(repr(rows[1][3]));print(repr(rows[2][3]));print(repr(rows[1][13]))\n"
      "print(repr(rows[4][3:6]));print(len(rows))\n";
  const std::string scriptPath = folder / "read.py";
  std::ofstream(scriptPath) << script;
  const auto out = RunPeer("python3 " + scriptPath + " " + (folder / "export.csv"));
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(*out, "'Plant,East.COM1.DevAddr(1)'\n"
                  "'Temp, \"in\"'\n"
                  "'deg\"C'\n"
                  "'Line\\nBreak'\n"
                  "['', '', '']\n" // the unset value leaves its cells empty
                  "6\n");
}

TEST_F(CsvExport, ColumnsShareATimeColumnOnlyForTheSameDeviceAndTimes) {
  // A shared block gives 3 + 6 = 9 cells, separate blocks give 13. The second case differs only in
  // its last record time, so equal record counts are not enough to share.
  const struct {
    const char *what;
    int32_t address;
    int32_t secondTime;
    size_t cells;
  } cases[] = {
      {"same device, same times", 1, 30, 3 + 3 * 2},
      {"same device, other times", 1, 40, 3 + 3 + 1 + 3 + 3},
      {"other device, same times", 2, 30, 3 + 3 + 1 + 3 + 3},
  };
  for (const auto &c : cases) {
    CsvTestParm first("Plant", 1, "A", "", true, {{{0, 1.0f}, {30, 2.0f}}});
    CsvTestParm second("Plant", c.address, "B", "", true, {{{0, 1.0f}, {c.secondTime, 2.0f}}});
    const std::string csv = Export({&first, &second});
    // Plain comma counting works here because no text in these cases contains a comma.
    const std::string line = csv.substr(0, csv.find('\n'));
    EXPECT_EQ(static_cast<size_t>(std::count(line.begin(), line.end(), ',')) + 1, c.cells) << c.what;
  }
}

TEST_F(CsvExport, AParameterWithoutHistoryLeavesItsCellsEmpty) {
  CsvTestParm some("Plant", 1, "A", "", true, {{{0, 1.0f}}});
  // With no segments its times differ from those of the first parameter, so it gets a block of its
  // own although the device is the same.
  CsvTestParm none("Plant", 1, "B", "", true, {});
  const std::string csv = Export({&some, &none});
  EXPECT_EQ(csv, "Plant.COM1.DevAddr(1),,,,,,,Plant.COM1.DevAddr(1),,,,,\n"
                 ",,DT,A,A,A,,,,DT,B,B,B\n"
                 "Date,Time,Sec,, Min, Max,,Date,Time,Sec,, Min, Max\n"
                 "3/1/2026,8:00:00 AM,0,1.000000,0.000000,2.000000,,,,,,,\n"
                 ",,,,,,,,,,,,\n");
}

TEST(HistCsvFileName, IsTheWindowInLocalTimeOnTheTwentyFourHourClock) {
  ZoneScope zone("Asia/Kolkata");
  // The third case crosses midnight at both ends: 08:00 less 8 hours is 00:00, and 08:00 plus
  // 16:05 is 00:05 the next day. Size 12 leaves room for 11 characters and the terminator.
  const struct {
    int32_t startMinutes, endMinutes;
    int32_t size;
    const char *name;
  } cases[] = {
      {0, 24 * 60, 64, "1Mar2026_080000-2Mar2026_080000.csv"},
      {12 * 60, 36 * 60, 64, "1Mar2026_200000-2Mar2026_200000.csv"},
      {-8 * 60, 16 * 60 + 5, 64, "1Mar2026_000000-2Mar2026_000500.csv"},
      {0, 24 * 60, 12, "1Mar2026_08"}, // cut to the buffer
  };
  for (const auto &c : cases) {
    char buffer[64];
    EXPECT_STREQ(MakeHistCsvFileName(buffer, c.size, Minutes(c.startMinutes), Minutes(c.endMinutes)), c.name)
        << c.name;
  }
}

} // namespace
