#include "webviewer/VSDataMgr.h"

#include "base/Blob.h"
#include "base/ErrorHandler.h"
#include "base/MsgBase.h"
#include "base/NameList.h"
#include "base/RefHolder.h"
#include "history/HistData.h"
#include "history/HistDataBlob.h"
#include "webviewer/VSFilesMgr.h"
#include "webviewer/VSHistDataStreamer.h"
#include "webviewer/VSRT.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>

namespace {

class VSDataRspImpl final : public VSDataRsp, public ErrorHandler {
public:
  VSDataRspImpl() { SetError("Not Set"); }

  VSDataRsp *Succeed(const void *data, int32_t size) {
    if (!ok_) // a run of answers keeps the text it has
      SetError("Success");
    ok_ = true;
    data_ = static_cast<const uint8_t *>(data);
    size_ = size;
    return this;
  }
  /// The text is kept as it stands.
  VSDataRsp *Fail(const char *text) {
    ok_ = false;
    SetError("%s", text);
    data_ = nullptr;
    size_ = 0;
    return this;
  }

  bool IsOK() override { return ok_; }
  const uint8_t *Data() override { return data_; }
  int32_t Size() override { return size_; }
  const char *ErrorText() override { return ErrorHandler::ErrorText(); }

private:
  bool ok_ = false;
  const uint8_t *data_ = nullptr;
  int32_t size_ = 0;
};

/// FNV-1a over the point's count and the names in use, as Equals compares them.
uint64_t PointHash(const QNPointDef &point) {
  uint64_t hash = 14695981039346656037ull;
  auto mix = [&hash](uint8_t byte) {
    hash ^= byte;
    hash *= 1099511628211ull;
  };
  mix(static_cast<uint8_t>(point.count));
  const int32_t count = std::clamp(point.count, 0, QNPointDef::kNameCount);
  for (int32_t i = 0; i < count; ++i) {
    for (const char *c = point.names[i]; c < point.names[i] + QNPointDef::kNameSize && *c; ++c)
      mix(static_cast<uint8_t>(*c));
    mix(0);
  }
  return hash;
}

/// For every requested point, the index of its first occurrence in the
/// request (its own index when it is the first), without allocating once
/// the vectors have grown: the indexes are sorted by the points' hashes,
/// ties by index, and points of equal hashes compared.
void FindFirstOccurrences(const std::vector<QNPointDef> &points, std::vector<std::pair<uint64_t, int32_t>> &keys,
                          std::vector<int32_t> &first) {
  const auto count = static_cast<int32_t>(points.size());
  keys.resize(static_cast<size_t>(count));
  for (int32_t k = 0; k < count; ++k)
    keys[static_cast<size_t>(k)] = {PointHash(points[static_cast<size_t>(k)]), k};
  std::sort(keys.begin(), keys.end());
  first.resize(static_cast<size_t>(count));
  for (size_t run = 0; run < keys.size();) {
    size_t end = run + 1;
    while (end < keys.size() && keys[end].first == keys[run].first)
      ++end;
    for (size_t a = run; a < end; ++a) {
      const int32_t k = keys[a].second;
      first[static_cast<size_t>(k)] = k;
      for (size_t b = run; b < a; ++b)
        if (points[static_cast<size_t>(keys[b].second)].Equals(points[static_cast<size_t>(k)])) {
          first[static_cast<size_t>(k)] = first[static_cast<size_t>(keys[b].second)];
          break;
        }
    }
    run = end;
  }
}

/// Live values: the requested points grouped by controller, each group read
/// through its controller's reader into its own stretch of one value array.
/// The grouping of a points list makes a plan, built without allocating once
/// the vectors have grown. The plan of a shared list also holds its points'
/// run-time addresses and is kept while the same list comes again (a page
/// polls the same points), so such a request only reads.
class VSDataMgr_FloatDataMgr final : public Blob, public ErrorHandler {
public:
  VSDataMgr_FloatDataMgr(VSRTmgr *readers, MsgBase &log) : readers_(readers), log_(log) {}

  bool GetData(const std::vector<QNPointDef> &points) {
    count_ = 0;
    if (!CheckCount(points))
      return false;
    Plan(points, plan_, false);
    return Read(plan_);
  }

  bool GetData(const std::shared_ptr<const std::vector<QNPointDef>> &points) {
    count_ = 0;
    if (!points) {
      SetError("VSDataMgr_FloatDataMgr::GetData() points list empty");
      return false;
    }
    if (!CheckCount(*points))
      return false;
    auto found = std::find_if(kept_.begin(), kept_.end(), [&](const Kept &k) { return k.points == points; });
    if (found == kept_.end()) {
      // A new list takes the place of the one used longest ago.
      if (kept_.size() < kVSKeptValueLists)
        kept_.emplace_back();
      found = kept_.end() - 1;
      found->points.reset();
      Plan(*points, found->plan, true);
      found->points = points;
    }
    std::rotate(kept_.begin(), found, found + 1); // the latest first
    return Read(kept_.front().plan);
  }

  uint8_t *Data() override { return reinterpret_cast<uint8_t *>(values_); }
  int32_t Size() override { return 4 * count_; }

private:
  struct Place {
    int32_t group = -1;
    int32_t index = 0;
  };
  struct CTRLPointsGroup {
    std::string controller;
    std::vector<QNPointDef> points; // distinct, in order of first occurrence
    int32_t offset = 0;             // of its values in groupValues_
    VSCordBatches batches;          // their run-time addresses, in a kept plan
  };
  struct ValuesPlan {
    std::vector<CTRLPointsGroup> groups; // the first groupCount are in use
    int32_t groupCount = 0;
    std::vector<Place> places; // of every requested point
    bool addresses = false;    // the groups hold their batches
    bool direct = false;       // one group holding every point once, in order
  };
  struct Kept {
    std::shared_ptr<const std::vector<QNPointDef>> points; // empty while its plan is made
    ValuesPlan plan;
  };

  bool CheckCount(const std::vector<QNPointDef> &points) {
    const auto n = static_cast<int32_t>(points.size());
    if (n <= 0) {
      SetError("VSDataMgr_FloatDataMgr::GetData() points list empty");
      return false;
    }
    if (n > kVSMaxValuePoints) {
      SetError("VSDataMgr_FloatDataMgr::GetData() Request for %d points exceeds capacity(%d)", n, kVSMaxValuePoints);
      return false;
    }
    return true;
  }

  bool Read(const ValuesPlan &plan) {
    const auto n = static_cast<int32_t>(plan.places.size());
    if (plan.direct) { // the group's values are the answer's
      ReadData(plan.groups.front(), plan.addresses, values_);
      count_ = n;
      return true;
    }
    for (int32_t g = 0; g < plan.groupCount; ++g) {
      const CTRLPointsGroup &group = plan.groups[static_cast<size_t>(g)];
      ReadData(group, plan.addresses, groupValues_ + group.offset);
    }
    for (int32_t k = 0; k < n; ++k) {
      const Place &place = plan.places[static_cast<size_t>(k)];
      values_[k] = place.group < 0 ? kVSValueNotRead
                                   : groupValues_[plan.groups[static_cast<size_t>(place.group)].offset + place.index];
    }
    count_ = n;
    return true;
  }

  /// Groups by controller name (case-sensitive) in the order of each
  /// group's first point, each distinct point once.
  void Plan(const std::vector<QNPointDef> &points, ValuesPlan &plan, bool addresses) {
    FindFirstOccurrences(points, keys_, first_);
    plan.places.assign(points.size(), Place{});
    plan.groupCount = 0;
    plan.addresses = addresses;
    int32_t last = -1;
    for (size_t k = 0; k < points.size(); ++k) {
      const int32_t first = first_[k];
      if (first != static_cast<int32_t>(k)) {
        plan.places[k] = plan.places[static_cast<size_t>(first)];
        continue;
      }
      const char *controller = points[k].Controller();
      // Points of one controller usually come together.
      if (last < 0 || plan.groups[static_cast<size_t>(last)].controller != controller) {
        last = -1;
        for (int32_t g = 0; g < plan.groupCount && last < 0; ++g)
          if (plan.groups[static_cast<size_t>(g)].controller == controller)
            last = g;
        if (last < 0)
          last = NewGroup(plan, controller);
      }
      CTRLPointsGroup &group = plan.groups[static_cast<size_t>(last)];
      plan.places[k] = {last, static_cast<int32_t>(group.points.size())};
      group.points.push_back(points[k]);
    }
    plan.direct = plan.groupCount == 1 && plan.groups.front().points.size() == points.size();
    int32_t offset = 0;
    for (int32_t g = 0; g < plan.groupCount; ++g) {
      CTRLPointsGroup &group = plan.groups[static_cast<size_t>(g)];
      group.offset = offset;
      offset += static_cast<int32_t>(group.points.size());
      // A group too large to be read needs no addresses.
      if (addresses && group.points.size() <= static_cast<size_t>(kVSMaxControllerPoints))
        group.batches = VSPointBatches(group.points);
    }
  }

  static int32_t NewGroup(ValuesPlan &plan, const char *controller) {
    if (plan.groupCount == static_cast<int32_t>(plan.groups.size()))
      plan.groups.emplace_back();
    CTRLPointsGroup &group = plan.groups[static_cast<size_t>(plan.groupCount)];
    group.controller = controller;
    group.points.clear();
    group.batches.clear();
    return plan.groupCount++;
  }

  /// Reads the group's values into values; a group that cannot be read
  /// gets the not-read value at every point, and the other groups go on.
  void ReadData(const CTRLPointsGroup &group, bool addresses, float *values) {
    const auto count = static_cast<int32_t>(group.points.size());
    char error[ErrorHandler::kErrorTextSize];
    const char *managerText = "Controller name not found";
    VSRT *reader = readers_ ? readers_->GetVSRT(group.controller.c_str(), &managerText) : nullptr;
    if (!reader) {
      std::snprintf(error, sizeof error, "CTRLPointsGroup:ReadData, Error(%s) getting access to %s", managerText,
                    group.controller.c_str());
    } else if (count > kVSMaxControllerPoints) {
      std::snprintf(error, sizeof error,
                    "CTRLPointsGroup:ReadData, Request for %d points exceeds capacity for one controller(%d)", count,
                    kVSMaxControllerPoints);
    } else {
      VSStatus status;
      const bool read = addresses ? reader->ReadBatches(status, group.batches, values).ok
                                  : reader->ReadValues(status, group.points, values).ok;
      if (read) {
        if (!reported_.empty())
          reported_.erase(group.controller);
        return;
      }
      std::snprintf(error, sizeof error, "%s", status.text.c_str());
    }
    std::fill(values, values + count, kVSValueNotRead);
    // A page asks again every second: a controller's failure is logged once
    // while it lasts, and again once the controller has read or fails
    // otherwise.
    auto reported = reported_.find(group.controller);
    if (reported != reported_.end() && reported->second == error)
      return;
    if (reported != reported_.end())
      reported->second = error;
    else if (reported_.size() < kReportedControllers)
      reported_.emplace(group.controller, error);
    log_.Msg(kLogRW, "%s", error);
  }

  // How many controllers' failures are remembered; past it a failure of
  // another controller is logged every time.
  static constexpr size_t kReportedControllers = 256;

  VSRTmgr *readers_;
  MsgBase &log_;
  float values_[kVSMaxValuePoints];
  int32_t count_ = 0;
  float groupValues_[kVSMaxValuePoints];
  ValuesPlan plan_; // of a list not kept
  // The plans of the last shared lists, the latest first (each page polls
  // its own list).
  std::vector<Kept> kept_;
  // The failure last logged of each controller that fails to read.
  std::map<std::string, std::string> reported_;
  // Scratch of Plan, kept for its capacity.
  std::vector<std::pair<uint64_t, int32_t>> keys_;
  std::vector<int32_t> first_;
};

/// History: one read per distinct point, laid out in a new answer buffer.
class VSDataMgr_HistDataMgr final : public Blob, public ErrorHandler {
public:
  explicit VSDataMgr_HistDataMgr(VSRTmgr *readers) : readers_(readers) {}

  bool GetData(const std::vector<QNPointDef> &points, int64_t start, int64_t end, int32_t sampleCount) {
    const auto n = static_cast<int32_t>(points.size());
    if (n <= 0) {
      SetError("GetHist() points list empty");
      return false;
    }
    if (n > kVSHistMaxPoints) {
      SetError("GetHist() Request for %d points exceeds capacity(%d)", n, kVSHistMaxPoints);
      return false;
    }
    FindFirstOccurrences(points, keys_, first_);
    groups_.clear();
    groupOf_.assign(points.size(), -1);
    for (size_t k = 0; k < points.size(); ++k) {
      const auto first = static_cast<size_t>(first_[k]);
      if (first != k) {
        groupOf_[k] = groupOf_[first];
        continue;
      }
      groupOf_[k] = static_cast<int32_t>(groups_.size());
      HistPointsGroup &group = groups_.emplace_back();
      group.point = &points[k];
      if (!Read(group, start, end, sampleCount))
        return false;
    }

    streamer_.reset(CreateVSHistDataStreamer(n));
    for (size_t k = 0; k < points.size(); ++k)
      AddPoint(groups_[static_cast<size_t>(groupOf_[k])], points[k]);
    return true;
  }

  uint8_t *Data() override { return streamer_ ? streamer_->GetBlob()->Data() : nullptr; }
  int32_t Size() override { return streamer_ ? streamer_->GetBlob()->Size() : 0; }

private:
  struct HistPointsGroup {
    const QNPointDef *point = nullptr;
    RefHolder<Blob> history;
    std::unique_ptr<HistData> data; // read from history when first needed
  };

  bool Read(HistPointsGroup &group, int64_t start, int64_t end, int32_t sampleCount) {
    const char *managerText = "Controller name not found";
    VSRT *reader = readers_ ? readers_->GetVSRT(group.point->Controller(), &managerText) : nullptr;
    if (!reader) {
      SetError("Error(%s) getting values for %s", managerText, group.point->Controller());
      return false;
    }
    std::unique_ptr<MutableNameList> names(CreateMutableNameList());
    names->Add(group.point->Point());
    Blob *history = nullptr;
    VSStatus status;
    reader->GetHist(status, *group.point, names.get(), start, end, sampleCount, &history);
    group.history.reset(history);
    if (!status.ok) {
      SetError("%s", status.text.c_str());
      return false;
    }
    return true;
  }

  void AddPoint(HistPointsGroup &group, const QNPointDef &point) {
    if (!group.data) {
      if (group.history)
        group.data.reset(ReadHistDataBlob(group.history));
      else
        group.data = std::make_unique<EmptyHistData>();
    }
    const HistData &data = *group.data;
    const NameList *names = data.PointNames();
    const int32_t index = names ? names->Find(point.Point()) : -1;
    if (index < 0) {
      streamer_->AddPoint(0);
      return;
    }
    const int32_t segments = data.SegmentCount();
    streamer_->AddPoint(segments);
    for (int32_t s = 0; s < segments; ++s) {
      const int32_t records = data.RecordCount(s);
      streamer_->AddSegment(records);
      for (int32_t r = 0; r < records; ++r) {
        const HistValue v = data.RecordValue(s, r, index);
        streamer_->AddRecord(data.RecordTime(s, r).Ticks(), v.value, v.min, v.max);
      }
    }
  }

  VSRTmgr *readers_;
  RefHolder<VSHistDataStreamer> streamer_;
  std::vector<HistPointsGroup> groups_;
  std::vector<int32_t> groupOf_;
  std::vector<std::pair<uint64_t, int32_t>> keys_;
  std::vector<int32_t> first_;
};

class VSDataMgrImpl final : public VSDataMgr, public MsgBase {
public:
  VSDataMgrImpl(VSRTmgr *readers, VSFilesMgr *files)
      : MsgBase("VSDataMgrImpl"), floats_(readers, *this), hist_(readers), readers_(readers), files_(files) {}

  VSDataRsp *GetValues(const std::vector<QNPointDef> &points) override {
    if (!floats_.GetData(points))
      return response_.Fail(floats_.ErrorText());
    return response_.Succeed(floats_.Data(), floats_.Size());
  }

  VSDataRsp *GetSharedValues(const std::shared_ptr<const std::vector<QNPointDef>> &points) override {
    if (!floats_.GetData(points))
      return response_.Fail(floats_.ErrorText());
    return response_.Succeed(floats_.Data(), floats_.Size());
  }

  VSDataRsp *GetHist(const std::vector<QNPointDef> &points, int64_t start, int64_t end,
                     int32_t sampleCount) override {
    if (!hist_.GetData(points, start, end, sampleCount))
      return response_.Fail(hist_.ErrorText());
    return response_.Succeed(hist_.Data(), hist_.Size());
  }

  VSDataRsp *SetValue(const QNPointDef &point, float value, uint8_t admin, const char *pageName) override {
    if (!admin && (!files_ || !files_->IsWritable(pageName ? pageName : "", point)))
      return response_.Fail("Read-Only error");
    const char *managerText = "Controller name not found";
    VSRT *reader = readers_ ? readers_->GetVSRT(point.Controller(), &managerText) : nullptr;
    if (!reader)
      return response_.Fail(managerText);
    VSStatus status;
    if (!reader->SetValue(status, point, value).ok)
      return response_.Fail(status.text.c_str());
    static constexpr char kOK[] = "OK";
    return response_.Succeed(kOK, sizeof kOK);
  }

private:
  VSDataMgr_FloatDataMgr floats_;
  VSDataMgr_HistDataMgr hist_;
  VSRTmgr *readers_;
  VSFilesMgr *files_;
  VSDataRspImpl response_;
};

} // namespace

VSDataMgr *CreateVSDataMgr(VSRTmgr *readers, VSFilesMgr *files) { return new VSDataMgrImpl(readers, files); }
