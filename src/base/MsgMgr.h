// MsgMgr: the process-wide message manager. Once started it becomes the
// application message manager of MsgBase: it decides which log records are
// wanted (a filter by kind and one per category, both set remotely by the
// message monitor), keeps accepted records in a ring of 100 slots and sends
// them one at a time from its own thread through a transport.
//
// The transport to the monitor, MsgMgrTransportUDP, lives with the sockets in
// net; this layer only knows the MsgMgrTransport interface.
#pragma once

#include "base/MsgBase.h"

#include <cstdint>
#include <memory>

/// Receiver of the monitor's filter commands. Every operation does nothing
/// unless overridden.
class MsgMgrTransportParent {
public:
  /// Kind 0-12 or 14 (every kind).
  virtual void EnableKind(int32_t) {}
  virtual void DisableKind(int32_t) {}
  /// Forgets the category's filter ("all" in any letter case: every
  /// category's); the kind is not used.
  virtual void ClearCategory(const char *, int32_t) {}
  /// Stops one kind (1-12) or every kind (14) of one category.
  virtual void DisableCategoryKind(const char *, int32_t) {}

protected:
  ~MsgMgrTransportParent() = default;
};

/// Carries log records to the monitor and the monitor's filter commands back.
class MsgMgrTransport {
public:
  virtual ~MsgMgrTransport() = default;
  /// Where filter commands go (not owned); the default ignores them.
  virtual void SetParent(MsgMgrTransportParent *) {}
  /// Opens the link; called on the manager's thread before the first send.
  virtual bool Open() = 0;
  virtual void Close() = 0;
  /// Sends one record; the transport may fill in the record's source.
  virtual bool Send(LogRecord *record) = 0;
};

/// The times the manager works with. Tests shorten them.
struct MsgMgrTiming {
  int32_t waitMs = 10000;  ///< one wait of the sender thread for records
  int32_t idleWaits = 30;  ///< waits without records before an "Idle" record
  int32_t pauseMs = 10;    ///< pause after each record sent
  int32_t flushMs = 5000;  ///< longest wait of Flush for the ring to empty
};

class MsgMgr : public ApplicationMsgMgr {
public:
  static constexpr int32_t kRingSlots = 100;

  /// Waits for the ring to empty (at most flushMs), puts the previous
  /// application message manager back, stops the thread and closes and
  /// releases the transport.
  virtual ~MsgMgr() = default;

  /// True when the kind (0-12) is enabled globally and for the category; a
  /// category seen for the first time starts with every kind enabled. False
  /// before Start, without a transport and once the manager has failed.
  bool Accept(uint32_t kind, const char *category) override = 0;
  /// Queues a copy of an accepted record; when the ring is full the record
  /// is counted as an overflow instead. Never blocks longer than the ring's
  /// lock.
  void Post(LogRecord *record) override = 0;

  /// Installs this manager as the application message manager, takes
  /// ownership of the transport (replacing and deleting an earlier one) and
  /// starts the sender thread; the transport opens with the first record.
  /// Clears an earlier failure. The result is that of starting the thread.
  virtual bool Start(MsgMgrTransport *transport) = 0;
  /// Waits until every queued record has been taken for sending, at most
  /// flushMs; returns at once when the manager is not running.
  virtual void Flush() = 0;
  /// What the destructor does, for a program that ends its threads before
  /// its statics go: waits for the ring to empty (at most flushMs), puts the
  /// previous application message manager back, stops the thread and closes
  /// and releases the transport. Records are dropped afterwards, as before
  /// Start; Start may run again. Does nothing when not started.
  virtual void Stop() = 0;
  /// Started, a transport set, and not failed.
  virtual bool IsActive() = 0;
};

/// The process-wide message manager, built before main and destroyed at
/// program exit. Start it from main on.
extern MsgMgr *const TheMsgMgr;

/// A further manager with its own timing, for tests and benchmarks. While it
/// is started it is the application message manager; deleting it puts the
/// previous one back.
std::unique_ptr<MsgMgr> CreateMsgMgr(const MsgMgrTiming &timing = {});
