// ControllerRT: the run time of one controller, through which the whole
// program talks to it (hosted by this program, an ESP32 controller over one
// of its links, or a remote network controller).
//
// The project declares the operations it calls on a run time it has just
// made; the run-time libraries above it implement them and grow the
// interface. It depends on the base library alone, so the project holds run
// times without linking any of the libraries that make them.
#pragma once

#include "base/FileTime.h"
#include "base/StatusResult.h"

#include <cstdint>
#include <vector>

class Blob;
class Cord;
class NameList;
struct QNPointDef;

class ControllerRT {
public:
  virtual ~ControllerRT() = default;

  /// Sets the record rate in seconds. When a or b is not 0 and both equal
  /// the pair held, the pair becomes (newA, newB). A run time that is
  /// recording restarts the history recorder with the new rate.
  virtual StatusResult SetRecordingRate(int32_t rate, int32_t a, int32_t b, int32_t newA, int32_t newB) = 0;
  /// For a hosted controller, starts the history recorder with the
  /// controller's record rate.
  virtual StatusResult ResumeRecord() = 0;

  /// The device's history from from to to at dt seconds apart for the named
  /// points: on 101001 *out is a new history blob owned by the caller.
  virtual StatusResult GetHistData(const Cord &device, FILETIME from, FILETIME to, int32_t dt, NameList *names,
                                   Blob **out) {
    (void)device, (void)from, (void)to, (void)dt, (void)names, (void)out;
    return StatusResult(101007, "Not Implemented Yet");
  }
  /// One live value of the block the Cord addresses.
  virtual StatusResult DevGetV(const Cord &block, float *value) = 0;
  /// Writes one value of the block the Cord addresses.
  virtual StatusResult DevSetV(const Cord &block, float value) = 0;
  /// The values of several points of one device, values[k] for points[k]
  /// (values holds points.size() floats).
  virtual StatusResult DevGetVsSM(const std::vector<QNPointDef> &points, float *values) = 0;
};
