// The CSV writer of trend-parameter history.
#include "history/HistCsvExport.h"

#include "base/FileTime.h"
#include "defs/Cord.h"
#include "history/HistParmMgr.h"
#include "history/ParmHistData.h"

#include <memory>
#include <string>

namespace {

/// How many records a column asks of its parameter over the window.
constexpr int32_t kCsvRecords = 2000;
/// The device text is cut to this many characters.
constexpr size_t kCsvDeviceTextMax = 79;
/// Values at or below this are the no-value marker: their cells stay empty.
constexpr float kCsvNoValue = -1e36f;

// One line of a column. A break takes a line of its own and leaves time and value unset: segments
// of 3 and 2 records fill rows 0 to 2 and 4 to 5, with breaks at 3 and 6.
struct HistCsvRow {
  bool isBreak = false; // ends a segment
  HistTime time;
  HistValue value;
};

// One parameter's history, copied out of its data. A parameter without data keeps its column, with
// no rows, so its headings are still written.
struct HistCsvColumn {
  // Not owned; Write asks it for its name and scale, so it must outlive the export.
  HistqnParm *parm = nullptr;
  Cord device; // the parameter's Cord cut to its device
  std::vector<HistCsvRow> rows;
  // Time of the first record, from which the Sec cells count.
  HistTime first = HistTime::Empty();

  int32_t RowCount() const { return static_cast<int32_t>(rows.size()); }
  /// True when row i exists and is a record.
  bool HasRecord(int32_t i) const { return i < RowCount() && !rows[static_cast<size_t>(i)].isBreak; }
};

using HistCsvGroup = std::vector<HistCsvColumn *>;

/// text as one CSV cell: quoted, with its quotes doubled, when it holds a
/// comma, a quote or a line break; as it stands otherwise.
std::string CsvCell(const std::string &text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos)
    return text;
  std::string cell = "\"";
  for (const char c : text) {
    if (c == '"')
      cell += '"';
    cell += c;
  }
  return cell + "\"";
}

std::string CsvNumber(float value) {
  if (value <= kCsvNoValue)
    return {};
  // The largest float has 39 digits before the point; with the point and six decimals that is 46
  // characters, so 64 are enough.
  char text[64];
  std::snprintf(text, sizeof text, "%f", static_cast<double>(value));
  return text;
}

/// Rows of the same times and breaks.
bool SameRowTimes(const HistCsvColumn &a, const HistCsvColumn &b) {
  if (a.RowCount() != b.RowCount())
    return false;
  // The time of a break is not compared, since it carries none. The size check above lets one
  // index serve both columns, and two columns without rows match.
  for (size_t i = 0; i < a.rows.size(); ++i)
    if (a.rows[i].isBreak != b.rows[i].isBreak || (!a.rows[i].isBreak && a.rows[i].time != b.rows[i].time))
      return false;
  return true;
}

// Reads the history once in the constructor, then joins columns of the same device and the same
// row times into groups that share one set of Date, Time and Sec cells. Write only formats what
// was gathered. A group of n parameters has 3 + 3n cells on every line, and the headings and
// records must keep to that or the columns shift.
class HistCsvExport {
public:
  HistCsvExport(const std::vector<HistqnParm *> &parms, HistTime start, HistTime end) {
    columns_.reserve(parms.size());
    for (HistqnParm *parm : parms) {
      if (!parm)
        continue;
      HistCsvColumn column;
      column.parm = parm;
      Cord point;
      parm->GetCord(point);
      column.device = Cord::Truncate(point, 3);
      std::unique_ptr<ParmHistData> data(parm->GetData(start, end, kCsvRecords));
      if (data && data->SegmentCount() > 0) {
        column.first = data->Record(0, 0)->time;
        for (int32_t seg = 0; seg < data->SegmentCount(); ++seg) {
          for (int32_t rec = 0; rec < data->RecordCount(seg); ++rec) {
            const ParmHistRecord *record = data->Record(seg, rec);
            column.rows.push_back({false, record->time, record->value});
          }
          // The last segment gets a break too, so the longest column ends the file with a line of
          // empty cells.
          column.rows.push_back({true, HistTime(), HistValue::Unset()});
        }
      }
      columns_.push_back(std::move(column));
    }
    // Groups point into columns_, so they are built once it is full; a later push_back could move
    // the columns and leave the pointers dangling.
    for (HistCsvColumn &column : columns_) {
      HistCsvGroup *joined = nullptr;
      for (HistCsvGroup &group : groups_) {
        const HistCsvColumn &leader = *group.front();
        // Comparing with the leader is enough, as all members match it. A column joins the first
        // group that fits, so parameters of devices X, Y, X are written in the order X, X, Y.
        if (leader.device.Equals(column.device) && SameRowTimes(leader, column)) {
          joined = &group;
          break;
        }
      }
      if (joined)
        joined->push_back(&column);
      else
        groups_.push_back({&column});
    }
  }

  void Write(std::FILE *file) const {
    WriteLine(file, [](const HistCsvGroup &group) {
      std::string device = group.front()->device.Text(3);
      // Cut before quoting, so that the closing quote is not lost.
      if (device.size() > kCsvDeviceTextMax)
        device.resize(kCsvDeviceTextMax);
      // The device cell and two empty ones stand over Date, Time and Sec; each parameter then adds
      // three empty cells.
      std::string part = CsvCell(device) + ",,";
      for (size_t c = 0; c < group.size(); ++c)
        part += ",,,";
      return part;
    });
    WriteLine(file, [](const HistCsvGroup &group) {
      std::string part = ",,DT";
      for (const HistCsvColumn *column : group) {
        const std::string name = CsvCell(column->parm->Name());
        part += "," + name + "," + name + "," + name;
      }
      return part;
    });
    WriteLine(file, [](const HistCsvGroup &group) {
      std::string part = "Date,Time,Sec";
      for (const HistCsvColumn *column : group) {
        const HistqnScale *scale = column->parm->Scale();
        // A parameter without a scale, or whose scale gives null units, gets an empty cell; a
        // std::string must not be built from null.
        const char *units = IsDigitalParm(*column->parm) ? "On/Off" : scale ? scale->Units() : "";
        part += ',';
        part += CsvCell(units ? units : "");
        part += ", Min, Max";
      }
      return part;
    });
    // The longest column sets the number of lines; shorter ones are filled up with empty cells.
    int32_t rows = 0;
    for (const HistCsvColumn &column : columns_)
      if (column.RowCount() > rows)
        rows = column.RowCount();
    for (int32_t i = 0; i < rows; ++i)
      WriteLine(file, [i](const HistCsvGroup &group) { return RecordPart(group, i); });
  }

private:
  /// One line: each group's part, ",," between two groups.
  template <typename PartOf> void WriteLine(std::FILE *file, PartOf partOf) const {
    std::string line;
    for (size_t g = 0; g < groups_.size(); ++g) {
      // Two commas leave one empty cell between groups, so two groups of one parameter each make 6
      // + 1 + 6 = 13 cells.
      if (g > 0)
        line += ",,";
      line += partOf(groups_[g]);
    }
    line += "\n";
    std::fputs(line.c_str(), file);
  }

  // The leader's time stands for the whole group, because its columns were joined for having the
  // same times.
  static std::string RecordPart(const HistCsvGroup &group, int32_t i) {
    const HistCsvColumn &leader = *group.front();
    std::string part;
    if (!leader.HasRecord(i)) {
      part = ",,";
    } else {
      const auto time = static_cast<FILETIME>(leader.rows[static_cast<size_t>(i)].time.Ticks());
      char seconds[64];
      // Seconds from the group's first record, rounded to a whole number: 12.6 is written as 13.
      std::snprintf(seconds, sizeof seconds, "%0.0lf",
                    FileTimeDiffSeconds(static_cast<FILETIME>(leader.first.Ticks()), time));
      part = std::string(FileTimeToZoneDate(time)) + "," + FileTimeToZoneTime(time) + "," + seconds;
    }
    for (const HistCsvColumn *column : group) {
      part += ",";
      if (!column->HasRecord(i)) {
        // With the comma above, this still makes three cells, so the next column stays in place.
        part += ",,";
        continue;
      }
      const HistValue &v = column->rows[static_cast<size_t>(i)].value;
      part += CsvNumber(v.value) + "," + CsvNumber(v.min) + "," + CsvNumber(v.max);
    }
    return part;
  }

  std::vector<HistCsvColumn> columns_;
  std::vector<HistCsvGroup> groups_;
};

/// dMMMyyyy_HHmmss of the local time of t.
std::string CsvFileTimeText(HistTime t) {
  SYSTEMTIME local;
  FileTimeToLocalSystemTime(local, static_cast<FILETIME>(t.Ticks()));
  return DateTimeText(5, &local);
}

} // namespace

// Returns the buffer it was given, untouched when it is null or size is not positive. A name that
// does not fit is cut and still terminated: size 10 keeps 9 characters.
char *MakeHistCsvFileName(char *buffer, int32_t size, HistTime start, HistTime end) {
  if (!buffer || size <= 0)
    return buffer;
  const std::string from = CsvFileTimeText(start);
  const std::string to = CsvFileTimeText(end);
  std::snprintf(buffer, static_cast<size_t>(size), "%s-%s.csv", from.c_str(), to.c_str());
  return buffer;
}

// Without a file it returns before asking for any history. The file is left open for the caller.
// With no parameters it writes just three empty lines, one for each heading.
void WriteHistCsv(const std::vector<HistqnParm *> &parms, HistTime start, HistTime end, std::FILE *file) {
  if (!file)
    return;
  HistCsvExport(parms, start, end).Write(file);
}

// A parameter without a scale does not count as digital, so it gets no On/Off heading.
bool IsDigitalParm(const HistqnParm &parm) {
  const HistqnScale *scale = parm.Scale();
  return scale && !scale->IsAnalog();
}
