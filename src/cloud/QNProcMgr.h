// QNProcMgr: the server side's keeper of processing objects. It holds each
// object added to it and, on a thread of its own, removes objects whose last
// use lies more than an hour back, at most one every 12 s pass. Times come
// from the run-time clock (runtime/RTClock.h).
#pragma once

#include "base/RefHolder.h"

#include <atomic>
#include <cstdint>

class QNProcMgr;

/// How long a processing object may stay unused, in seconds.
inline constexpr int64_t kQNProcIdleSeconds = 3600;
/// The time between two removal passes.
inline constexpr int32_t kQNProcPassMs = 12000;

/// A managed object: a type number and the time of its last use.
class QNProc {
public:
  /// The last use is now.
  explicit QNProc(int32_t type);
  virtual ~QNProc() = default;
  QNProc(const QNProc &) = delete;
  QNProc &operator=(const QNProc &) = delete;

  int32_t Type() const { return type_; }
  QNProcMgr *Manager() const { return manager_.load(); }
  void SetManager(QNProcMgr *manager) { manager_.store(manager); }
  /// The last use becomes now.
  void Touch();
  /// The last use (UTC FILETIME).
  uint64_t LastUse() const { return lastUse_.load(); }
  void SetLastUse(uint64_t filetime) { lastUse_.store(filetime); }
  /// When unused for more than an hour: logs "RemoveIfUnsued type %d",
  /// hands itself to its manager's DeleteProc and answers true.
  bool RemoveIfUnused();

private:
  const int32_t type_;
  std::atomic<QNProcMgr *> manager_{nullptr};
  std::atomic<uint64_t> lastUse_;
};

class QNProcMgr {
public:
  /// Ends the thread, then releases both lists (deleting the objects only
  /// the manager held).
  virtual ~QNProcMgr() = default;
  virtual int32_t Count() = 0;
  /// Every managed object's last use becomes now.
  virtual void TouchAll() = 0;
  /// Holds the object and makes this its manager.
  virtual void Add(RefHolder<QNProc> object) = 0;
  /// Moves the object's holder to the delete list, which the next pass
  /// clears; an object not held is logged as an error.
  virtual void DeleteProc(QNProc *object) = 0;
};

/// A new manager (owned by the caller) whose thread "QNProcMgrImpl" runs.
QNProcMgr *QNProcMgrFactory();
