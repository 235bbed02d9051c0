// Test fixture: a HistData held in plain vectors, so tests can build shapes
// the recorder never makes (empty segments, cleared point bits), and a
// small generator of histories (segments, gaps, points, levels) that the
// view, builder and concatenation tests share.
#pragma once

#include "history/HistData.h"
#include "history/HistFile.h"

#include <memory>
#include <random>
#include <string>
#include <vector>

class VectorHistData final : public HistData {
public:
  struct Record {
    HistTime time;
    std::vector<HistValue> values;
  };
  struct Segment {
    std::vector<Record> records;
    std::vector<bool> present; // empty: every point present
  };

  explicit VectorHistData(std::vector<std::string> names) : defs_(CreateMutableQNPointDefList()), names_(defs_.get()) {
    cord_.Set("C1", "COM1", 5);
    for (size_t i = 0; i < names.size(); ++i) {
      PointValueFormat f;
      f.kind = PointValueFormat::kAnalog;
      f.pointIndex = static_cast<int32_t>(i);
      f.analog.decimals = 2;
      defs_->Add(names[i].c_str(), f);
    }
  }

  /// A segment of count records from start, dt seconds apart, value = base + record.
  Segment &AddSegment(int32_t count, HistTime start = HistTime::Empty(), int32_t dt = 60, float base = 0) {
    segments.emplace_back();
    for (int32_t r = 0; r < count; ++r) {
      Record rec{start.AddSeconds(r * dt), {}};
      for (int32_t p = 0; p < PointCount(); ++p)
        rec.values.push_back({base + r + p, base + r + p - 1, base + r + p + 1});
      segments.back().records.push_back(rec);
    }
    return segments.back();
  }

  void SetDevice(const char *controller, const char *comm, int32_t address) { cord_.Set(controller, comm, address); }

  const HistDeviceCord *Device() const override { return &cord_; }
  const NameList *PointNames() const override { return &names_; }
  const QNPointDefList *PointDefs() const override { return defs_.get(); }
  int32_t SegmentCount() const override { return static_cast<int32_t>(segments.size()); }
  int32_t RecordCount(int32_t seg) const override {
    return static_cast<int32_t>(segments[static_cast<size_t>(seg)].records.size());
  }
  HistTime RecordTime(int32_t seg, int32_t rec) const override {
    return segments[static_cast<size_t>(seg)].records[static_cast<size_t>(rec)].time;
  }
  HistValue RecordValue(int32_t seg, int32_t rec, int32_t point) const override {
    return segments[static_cast<size_t>(seg)].records[static_cast<size_t>(rec)].values[static_cast<size_t>(point)];
  }
  bool HasPoint(int32_t seg, int32_t point) const override {
    const auto &present = segments[static_cast<size_t>(seg)].present;
    return present.empty() || present[static_cast<size_t>(point)];
  }

  std::vector<Segment> segments;

private:
  HistDeviceCord cord_;
  std::unique_ptr<MutableQNPointDefList> defs_;
  QNPointDefListNameListImpl names_;
};

/// The history clock's zero, 2000-01-01 00:00:00 UTC.
inline constexpr HistTime T0 = HistTime::Empty();

namespace histtest {

/// T0 of the generated histories: 2026-01-01 00:00 UTC.
inline constexpr HistTime kT0{HistTime::kEmpty + int64_t{9497} * HistTime::kTicksPerDay};

inline HistTime At(int64_t seconds) { return HistTime(kT0.Ticks() + seconds * HistTime::kTicksPerSecond); }

/// count records from At(start), dt seconds apart.
struct SegmentShape {
  int32_t start;
  int32_t count;
  int32_t dt;
};

/// Point names "P0", "P1", ...
inline std::vector<std::string> PointNamesOf(int points) {
  std::vector<std::string> names;
  for (int p = 0; p < points; ++p)
    names.push_back("P" + std::to_string(p));
  return names;
}

/// A history of the given segments; record r of segment s holds value
/// 1000 s + r + point (min one below, max one above), so every value tells
/// where it came from.
inline std::unique_ptr<VectorHistData> MakeHistory(int points, const std::vector<SegmentShape> &shapes) {
  auto data = std::make_unique<VectorHistData>(PointNamesOf(points));
  for (size_t s = 0; s < shapes.size(); ++s)
    data->AddSegment(shapes[s].count, At(shapes[s].start), shapes[s].dt, 1000.0f * static_cast<float>(s));
  return data;
}

/// One to four segments of 0 to 40 records, 1 to 60 s apart, with gaps of
/// 1 s to an hour between them.
inline std::vector<SegmentShape> RandomShapes(std::mt19937 &rng) {
  std::uniform_int_distribution<int> segments(1, 4), count(0, 40), dt(1, 60), gap(1, 3600);
  std::vector<SegmentShape> shapes;
  int32_t t = 0;
  for (int s = segments(rng); s > 0; --s) {
    const SegmentShape shape{t, count(rng), dt(rng)};
    shapes.push_back(shape);
    t += (shape.count > 0 ? (shape.count - 1) * shape.dt : 0) + gap(rng);
  }
  return shapes;
}

/// A recorded history with levels: for each shape a segment of count
/// records (point p of record r holds r + p), the segments ended.
inline std::unique_ptr<HistFile> MakeLeveledHistory(int points, const std::vector<SegmentShape> &shapes) {
  std::unique_ptr<MutableQNPointDefList> defs(CreateMutableQNPointDefList());
  for (const std::string &name : PointNamesOf(points))
    defs->Add(name.c_str(), PointValueFormat());
  HistDeviceCord cord;
  cord.Set("C1", "COM1", 5);
  std::unique_ptr<HistFile> file(CreateHistDataRAM(cord, *defs));
  std::vector<HistValue> values(static_cast<size_t>(points));
  for (const SegmentShape &shape : shapes) {
    for (int32_t r = 0; r < shape.count; ++r) {
      for (int p = 0; p < points; ++p)
        values[static_cast<size_t>(p)].Set(static_cast<float>(r + p));
      file->AddRecord(At(int64_t{shape.start} + int64_t{r} * shape.dt), values.data());
    }
    file->EndSegment();
  }
  return file;
}

/// Every record of every segment, as (time, value of point 0) pairs.
struct SeenRecord {
  int32_t segment;
  int64_t ticks;
  float value;
  friend bool operator==(const SeenRecord &, const SeenRecord &) = default;
};
inline std::vector<SeenRecord> AllRecords(const HistData &data) {
  std::vector<SeenRecord> seen;
  for (int32_t s = 0; s < data.SegmentCount(); ++s)
    for (int32_t r = 0; r < data.RecordCount(s); ++r)
      seen.push_back({s, data.RecordTime(s, r).Ticks(), data.RecordValue(s, r, 0).value});
  return seen;
}

} // namespace histtest
