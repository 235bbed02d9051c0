// Event flags: the signalling primitive of event-driven threads. An EventFlag
// stands alone and is shared through RefHolder; an EventFlagGroup owns a set
// of GrpEventFlags and waits on them itself. A flag is manual-reset (stays set
// until Reset) or automatic-reset (the wait it ends clears it).
#pragma once

#include "base/RefHolder.h"

#include <cstdint>
#include <vector>

class OsEvent;

/// The most flags one wait watches; flags after these are never waited on.
inline constexpr int kMaxWaitFlags = 64;

class EventFlag {
public:
  virtual ~EventFlag() = default;
  virtual void Set() = 0;
  virtual void Reset() = 0;
  /// The event under the flag, for the waits below.
  virtual OsEvent *Event() = 0;
};

class GrpEventFlag {
public:
  virtual ~GrpEventFlag() = default;
  virtual void Set() = 0;
  virtual void Reset() = 0;
  virtual OsEvent *Event() = 0;
};

class EventFlagGroup {
public:
  /// Releases the group's flags.
  virtual ~EventFlagGroup() = default;
  /// Makes a flag owned by the group (valid while the group lives).
  virtual GrpEventFlag *AddFlag(bool initiallySet, bool manualReset) = 0;
  /// As WaitAnyEventFlag, for flags of a group.
  virtual int WaitAny(const std::vector<GrpEventFlag *> &flags, bool waitAll, int32_t ms) = 0;
  /// 0 when the flag was set within ms, -1 on time-out.
  virtual int Wait(GrpEventFlag *flag, int32_t ms) = 0;
  /// Does nothing.
  virtual void Hook(void *) {}
};

EventFlag *CreateEventFlag(bool initiallySet, bool manualReset);
EventFlagGroup *CreateEventFlagGroup();

/// Waits on the first 64 flags of the list (negative ms: without limit).
/// Returns the position of the flag that ended the wait, the lowest one when
/// several are set (with waitAll: 0 once all are set), or -1 on time-out,
/// failure or an empty list. The list is taken by value, so the flags stay
/// alive during the wait.
int WaitAnyEventFlag(const std::vector<RefHolder<EventFlag>> &flags, bool waitAll, int32_t ms);
/// 0 when the flag was set within ms, -1 on time-out.
int WaitEventFlag(EventFlag *flag, int32_t ms);
