// Test fixture: a HistData held in plain vectors, so tests can build shapes
// the recorder never makes (empty segments, cleared point bits).
#pragma once

#include "history/HistData.h"

#include <memory>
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
