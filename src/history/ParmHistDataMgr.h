// ParmHistDataMgr: the parameter history behind the trend graphs. It keeps
// the history of each device of a set of points and, on request, its worker
// thread reads the selected points of every device for a time window,
// extending what it holds where it can instead of reading it all again.
// The graph then takes each point's records as a ParmHistData.
//
// Threads: the owner calls every operation; the worker runs the scans. A
// scan ends by storing true into the owner's ready flag (release order), so
// an owner that reads true (acquire) sees the finished data. The device
// data are also guarded by a lock the worker holds while it scans, so a
// Select or GetParmHistData during a scan waits for the scan rather than
// reading half-made data.
#pragma once

#include "defs/Cord.h"
#include "history/HistTime.h"
#include "history/ParmHistData.h"

#include <atomic>
#include <cstdint>
#include <vector>

class HistDataSource;

class ParmHistDataMgr {
public:
  /// Stops the worker (waiting for it, never killing it) and releases the
  /// devices.
  virtual ~ParmHistDataMgr() = default;
  /// The points to read from now on: each device's selection becomes the
  /// block names of its points, in the given order. Reaches the data with
  /// the next scan.
  virtual void Select(const std::vector<Cord> &points) = 0;
  /// Asks for the window start to end at dt = ceil(span / 400) whole
  /// seconds. When the data held already answer it (no selection change,
  /// the window inside the one read, dt not finer), *ready becomes true at
  /// once; otherwise *ready becomes false and the worker sets it true when
  /// the scan has ended. *ready must outlive the scan.
  virtual void RequestScan(HistTime start, HistTime end, std::atomic<bool> *ready) = 0;
  /// The point's records from start to end resampled to dt seconds, owned by
  /// the caller: a BlankParmHistData for a point of no device of the
  /// manager, no segment for a point its device's history lacks.
  virtual ParmHistData *GetParmHistData(const Cord *point, HistTime start, HistTime end, int32_t dt) = 0;
};

/// A manager over the distinct devices (controller, comm and device address)
/// of points, reading through source (not owned; it must outlive the
/// manager). The worker thread is started. The caller owns the manager.
ParmHistDataMgr *CreateParmHistDataMgr(HistDataSource *source, const std::vector<Cord> &points);

/// The record spacing that gives about records records from start to end:
/// the integer part of (span + records - 1) / records for the span in
/// seconds (records below 1 count as 1), held within 32 bits.
int32_t ParmHistDt(HistTime start, HistTime end, int32_t records);
/// The spacing of a scan: ParmHistDt(start, end, 400).
int32_t ParmHistScanDt(HistTime start, HistTime end);
