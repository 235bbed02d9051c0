// PointItemDataMgr: the live values of the points on a viewer page. Each
// point item registers its point once and receives a value slot; a worker
// thread, woken by Trigger, reads the values of all registered points from
// the controllers' run times, one request per device, into the slots; the
// viewer reads the slots when it draws and writes a value through the
// manager.
//
// Threads: the owner (the viewer) calls every operation; the worker reads.
// Slots are atomic, so GetValue takes no lock; registration and the reads
// share a short lock, so AddPoint is safe at any time; a device's read and a
// write are serialised. A pass ends by storing true into the done flag
// (release order).
#pragma once

#include "defs/Cord.h"

#include <atomic>
#include <cstdint>

class PointItemDataMgr {
public:
  static constexpr int32_t kSlotCount = 512;
  /// The value of a slot never read, of a failed read and of a slot beyond
  /// the 512 kept.
  static constexpr float kUnsetValue = -1e37f;

  /// Stops the worker (waiting for it, never killing it).
  virtual ~PointItemDataMgr() = default;
  /// Starts the worker once; later calls do nothing.
  virtual void Start() = 0;
  /// Registers a point (a Cord of level 4) and answers its slot: slots are
  /// handed out in registration order without limit, but only the first
  /// 512 hold values.
  virtual int32_t AddPoint(Cord point) = 0;
  /// The slot's last value read or written; the unset value for a slot not
  /// handed out or beyond 512.
  virtual float GetValue(int32_t slot) = 0;
  /// Writes the value to the slot's point through its controller's run
  /// time; the slot keeps the value only when the run time accepted it.
  /// Ignored for a slot not handed out.
  virtual void SetValue(int32_t slot, float value) = 0;
  /// Asks for one pass over all devices; the worker stores true into *done
  /// at its end (*done must outlive the pass). A trigger before Start runs
  /// its pass as soon as the worker starts.
  virtual void Trigger(std::atomic<bool> *done) = 0;
};

/// A new manager, its worker not started; the caller owns it.
PointItemDataMgr *CreatePointItemDataMgr();
