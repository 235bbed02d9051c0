// VSRT: the web viewer's reader of one controller. It turns point paths into
// the calls of the controller's run time: live values in batches of 10
// points, value writes, and a device's history at the interval that gives
// the requested number of samples. VSRTmgr finds a controller's run time in
// the open project by the controller's name and keeps one reader per name.
//
// Every call runs on the served site's thread; the project is reached
// through its holders (HoldOpenProject, HoldControllerRT), taken under its
// locks.
#pragma once

#include "defs/Cord.h"
#include "project/QNPointDef.h"
#include "webviewer/VSStatus.h"

#include <cstdint>
#include <span>
#include <vector>

class Blob;
class ControllerRT;
class NameList;

/// Points read by one run-time call.
inline constexpr int32_t kVSReadBatch = 10;
/// The sample count a history request gets when it asks for none.
inline constexpr int32_t kVSDefaultSamples = 250;

/// The run-time addresses of points cut into the batches a read calls the
/// run time with (kVSReadBatch each, the last one shorter), for points that
/// are read again and again: a page polls the same points.
using VSCordBatches = std::vector<std::vector<Cord>>;
/// The batches of the points' addresses (VSPointCord), in the points' order.
VSCordBatches VSPointBatches(std::span<const QNPointDef> points);

class VSRT {
public:
  virtual ~VSRT() = default;
  /// values[k] for points[k], read kVSReadBatch points per call. A failing
  /// call ends the read with the run time's text; the values of the calls
  /// before it stay written.
  virtual VSStatus &ReadValues(VSStatus &out, const std::vector<QNPointDef> &points, float *values) = 0;
  /// values[k] for the k-th address of the batches, one run-time call a
  /// batch; fails as ReadValues does.
  virtual VSStatus &ReadBatches(VSStatus &out, const VSCordBatches &batches, float *values) = 0;
  /// Writes the point; a refusal answers the run time's text unchanged.
  virtual VSStatus &SetValue(VSStatus &out, const QNPointDef &point, float value) = 0;
  /// The history of the point's device from start to end (FILETIMEs) for
  /// the named points, at the interval VSHistInterval gives; on success
  /// *history is a new blob owned by the caller (the run time may give none).
  virtual VSStatus &GetHist(VSStatus &out, const QNPointDef &point, NameList *pointNames, int64_t start, int64_t end,
                            int32_t sampleCount, Blob **history) = 0;
};

class VSRTmgr {
public:
  virtual ~VSRTmgr() = default;
  /// The reader of the named controller (names compare case-sensitively),
  /// owned by the manager; null with *errorText "Controller name not found"
  /// when the open project has no run time of that name.
  virtual VSRT *GetVSRT(const char *controllerName, const char **errorText) = 0;
};

/// A new manager over the open project (HoldOpenProject), owned by the
/// caller. Its readers are kept while the open project's run-time map stays
/// as it was when they were made (RunTimesChange); it holds no project. Each
/// reader holds its run time, so no run time is deleted while its reader is
/// in use; one its project let go of is shut down and answers a failure.
VSRTmgr *CreateLocalVSRTMgr();
/// A new reader over the run time, which it uses but does not own.
VSRT *CreateVSRT(ControllerRT *runTime);

/// The address of a point for the run time: level 4, the point's names,
/// block index -1, the device address read from the device name as a
/// decimal number (0 when it holds none), the second device stamp all ones.
Cord VSPointCord(const QNPointDef &point);
/// The address of the point's device for a history read: level 3, with the
/// controller, comm and device address only.
Cord VSDeviceCord(const QNPointDef &point);
/// The history interval in whole seconds for a sample count over start to
/// end (FILETIMEs): a count of 0 or less counts as kVSDefaultSamples; the
/// span in whole seconds divided by the count, rounded up, and at least 1.
int32_t VSHistInterval(int64_t start, int64_t end, int32_t sampleCount);
