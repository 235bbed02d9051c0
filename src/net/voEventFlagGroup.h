// voEventFlagGroup: a named group of up to 24 event flags whose owner thread
// waits on any or all of them; the portable layer's signalling primitive.
#pragma once

#include <cstdint>

class voGrpEventFlag {
public:
  virtual ~voGrpEventFlag() = default;
  /// "<group>:<slot>", for example "TimerMonitor:00".
  virtual const char *GetName() = 0;
  virtual void Set() = 0;
  virtual void Reset() = 0;
};

class voEventFlagGroup {
public:
  static constexpr int kMaxFlags = 24;

  /// Destroys the group's flags.
  virtual ~voEventFlagGroup() = default;
  /// A flag in the lowest free slot, owned by the group; null when all 24
  /// slots are in use. Creating and deleting flags is the owner's business
  /// while no other thread uses the group.
  virtual voGrpEventFlag *CreateFlag(bool initiallySet, bool manualReset) = 0;
  /// Frees the flag's slot, destroying the flag.
  virtual void DeleteFlag(voGrpEventFlag *flag) = 0;
  /// 0 when the flag is set within ms (-1: without limit), -1 on time-out. A
  /// successful wait clears an automatic-reset flag.
  virtual int Wait(voGrpEventFlag *flag, int32_t ms) = 0;
  /// Waits on the first count flags (at most 24) until any is set: its index,
  /// the lowest when several are; -1 on time-out or failure.
  virtual int WaitAny(voGrpEventFlag *const *flags, int count, int32_t ms) = 0;
  /// The same until all are set: 0 then, -1 on time-out or failure.
  virtual int WaitAll(voGrpEventFlag *const *flags, int count, int32_t ms) = 0;
  virtual const char *GetName() = 0;
};

/// A new empty group named name (63 characters kept), owned by the caller.
voEventFlagGroup *CreatevoEventFlagGroup(const char *name);
