/*
 * Serves the web viewer's reads, writes and history requests by turning each into calls of one
 * controller's run time and passing the result on as a VSStatus. The manager finds the reader by
 * controller name and drops its readers when the open project's run-time change number differs
 * from the one it last saw. The free functions build the addresses and the interval; a caller that
 * polls the same points can cut them once with VSPointBatches and hand the result to ReadBatches.
 */
#include "webviewer/VSRT.h"

#include "base/ErrorHandler.h"
#include "base/RefHolder.h"
#include "defs/Cord.h"
#include "project/ControllerRT.h"
#include "project/ProjectMgr.h"

#include <algorithm>
#include <climits>
#include <map>
#include <string>

namespace {

// A FILETIME counts steps of 100 ns.
constexpr int64_t kTicksPerSecond = 10000000;

class VSRTImpl final : public VSRT {
public:
  explicit VSRTImpl(ControllerRT *runTime) : runTime_(runTime) {}

  // For 25 points first is 0, 10 and 20, and the last call takes 5 points. An empty list makes no
  // call and succeeds.
  VSStatus &ReadValues(VSStatus &out, const std::vector<QNPointDef> &points, float *values) override {
    const size_t count = points.size();
    for (size_t first = 0; first < count; first += kVSReadBatch) {
      const size_t end = std::min(count, first + kVSReadBatch);
      // batch_ is shared by the reads of this reader, so two of them must not run at once. clear()
      // keeps the vector's storage for the next batch.
      batch_.clear();
      for (size_t k = first; k < end; ++k)
        batch_.push_back(VSPointCord(points[k]));
      const StatusResult result = runTime_->DevGetVs(batch_, values + first);
      if (!result.IsOK())
        return SetVSError(out, result.text);
    }
    return SetVSOk(out);
  }

  VSStatus &ReadBatches(VSStatus &out, const VSCordBatches &batches, float *values) override {
    for (const std::vector<Cord> &batch : batches) {
      const StatusResult result = runTime_->DevGetVs(batch, values);
      if (!result.IsOK())
        return SetVSError(out, result.text);
      // Steps by the batch's own length, so values stays in line with the addresses even if a
      // batch is not of the usual size.
      values += batch.size();
    }
    return SetVSOk(out);
  }

  VSStatus &SetValue(VSStatus &out, const QNPointDef &point, float value) override {
    const StatusResult result = runTime_->DevSetV(VSPointCord(point), value);
    return result.IsOK() ? SetVSOk(out) : SetVSError(out, result.text);
  }

  VSStatus &GetHist(VSStatus &out, const QNPointDef &point, NameList *pointNames, int64_t start, int64_t end,
                    int32_t sampleCount, Blob **history) override {
    const int32_t interval = VSHistInterval(start, end, sampleCount);
    const StatusResult result =
        runTime_->GetHistData(VSDeviceCord(point), static_cast<FILETIME>(start), static_cast<FILETIME>(end), interval,
                              pointNames, history);
    return result.IsOK() ? SetVSOk(out) : SetVSError(out, result.text);
  }

private:
  ControllerRT *runTime_;
  std::vector<Cord> batch_; // reused by every read
};

class LocalVSRTMgr final : public VSRTmgr, public ErrorHandler {
public:
  // The pointer is good until a later call, for whichever name, finds the change number altered;
  // ask again rather than keep it.
  VSRT *GetVSRT(const char *controllerName, const char **errorText) override {
    const std::string name = controllerName ? controllerName : "";
    // The open project and its run times change on the GUI thread: the
    // readers are kept only while the run-time map is the one they were made
    // from, which its change tells whichever project it belongs to. The
    // project itself is not held here, so a closed one goes at once.
    RefHolder<ProjectMgr> project = HoldOpenProject();
    // No open project counts as 0, the value change_ starts with.
    const uint64_t change = project ? project->RunTimesChange() : 0;
    if (change != change_) {
      readers_.clear();
      change_ = change;
    }
    const auto cached = readers_.find(name);
    if (cached != readers_.end())
      return cached->second.reader.get();
    // Without a project the empty holder takes the same failure path as an unknown name.
    RefHolder<ControllerRT> runTime = project ? project->HoldControllerRT(name.c_str()) : RefHolder<ControllerRT>();
    if (!runTime) {
      SetError("Controller name not found");
      if (errorText)
        *errorText = ErrorText();
      return nullptr;
    }
    // Made only once the run time is found: an entry added earlier would stay behind with a null
    // reader, which the lookup above would then answer.
    Entry &entry = readers_[name];
    entry.runTime = runTime;
    entry.reader.reset(CreateVSRT(runTime.get()));
    return entry.reader.get();
  }

private:
  struct Entry {
    // Kept alive while its reader is; one its project let go of answers
    // as shut down.
    RefHolder<ControllerRT> runTime;
    // Declared after runTime so that it is destroyed first, as the reader uses the run time
    // through a bare pointer.
    RefHolder<VSRT> reader;
  };

  uint64_t change_ = 0; // of the run-time map the readers were made from
  std::map<std::string, Entry> readers_;
};

} // namespace

VSRTmgr *CreateLocalVSRTMgr() { return new LocalVSRTMgr; }

VSRT *CreateVSRT(ControllerRT *runTime) { return new VSRTImpl(runTime); }

VSCordBatches VSPointBatches(std::span<const QNPointDef> points) {
  VSCordBatches batches;
  // Rounds up: 25 points give 34 / 10 = 3 batches, none give 9 / 10 = 0.
  batches.reserve((points.size() + kVSReadBatch - 1) / kVSReadBatch);
  for (size_t first = 0; first < points.size(); first += kVSReadBatch) {
    std::vector<Cord> &batch = batches.emplace_back();
    const size_t end = std::min(points.size(), first + kVSReadBatch);
    batch.reserve(end - first);
    for (size_t k = first; k < end; ++k)
      batch.push_back(VSPointCord(points[k]));
  }
  return batches;
}

Cord VSPointCord(const QNPointDef &point) {
  return Cord::FromPointPath(4, point.Controller(), point.Comm(), point.Device(), point.Point());
}

Cord VSDeviceCord(const QNPointDef &point) {
  Cord cord = Cord::FromPointPath(3, point.Controller(), point.Comm(), point.Device(), nullptr);
  // Without this the second stamp would not be the 0 that a device address carries.
  cord.DeviceStamps().Clear();
  return cord;
}

int32_t VSHistInterval(int64_t start, int64_t end, int32_t sampleCount) {
  const int64_t count = sampleCount > 0 ? sampleCount : kVSDefaultSamples;
  int64_t span = 0;
  // The difference of two 64-bit times can leave the range; it is then held at the end it passed.
  if (__builtin_sub_overflow(end, start, &span))
    span = end > start ? INT64_MAX : INT64_MIN;
  span /= kTicksPerSecond;
  // One hour at 250 samples gives (3600 + 249) / 250 = 15. The span is already in seconds, so
  // adding the count cannot overflow. An end before the start gives 0 or less, which the clamp
  // lifts to 1.
  const int64_t interval = (span + count - 1) / count;
  return static_cast<int32_t>(std::clamp<int64_t>(interval, 1, INT32_MAX));
}
