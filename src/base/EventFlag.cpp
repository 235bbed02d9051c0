/*
 * Wraps OsEvent in flags that can be set, reset and waited for, singly or several at once. Single
 * waits go straight to the flag's event; both forms of multiple wait collect the events in flag
 * order and pass them to WaitOnEvents, which checks the list before the system wait. A group holds
 * the flags it creates.
 */
#include "base/EventFlag.h"

#include "base/OsEvent.h"

#include <algorithm>

namespace {

class EventFlagImpl : public EventFlag {
public:
  // OsEvent takes manualReset first, the reverse of the order here. Both are bool, so the compiler
  // would not notice a swap.
  EventFlagImpl(bool initiallySet, bool manualReset) : event_(manualReset, initiallySet) {}
  void Set() override { event_.Set(); }
  void Reset() override { event_.Reset(); }
  OsEvent *Event() override { return &event_; }

private:
  OsEvent event_;
};

class GrpEventFlagImpl : public GrpEventFlag {
public:
  GrpEventFlagImpl(bool initiallySet, bool manualReset) : event_(manualReset, initiallySet) {}
  void Set() override { event_.Set(); }
  void Reset() override { event_.Reset(); }
  OsEvent *Event() override { return &event_; }

private:
  OsEvent event_;
};

// An empty list or a null event gives -1 without waiting. The list is cut to kMaxWaitFlags before
// the null check.
int WaitOnEvents(std::vector<OsEvent *> &events, bool waitAll, int32_t ms) {
  if (events.empty())
    return -1;
  if (events.size() > static_cast<size_t>(kMaxWaitFlags))
    events.resize(kMaxWaitFlags);
  if (std::find(events.begin(), events.end(), nullptr) != events.end())
    return -1;
  return OsEvent::WaitMany(events.data(), static_cast<int>(events.size()), waitAll, ms);
}

class EventFlagGroupImpl : public EventFlagGroup {
public:
  // The group keeps the flag; the caller gets a plain pointer that it must not delete. Growth of
  // the vector moves the holders, not the flag.
  GrpEventFlag *AddFlag(bool initiallySet, bool manualReset) override {
    flags_.emplace_back(new GrpEventFlagImpl(initiallySet, manualReset));
    return flags_.back().get();
  }

  int WaitAny(const std::vector<GrpEventFlag *> &flags, bool waitAll, int32_t ms) override {
    std::vector<OsEvent *> events;
    events.reserve(std::min(flags.size(), static_cast<size_t>(kMaxWaitFlags)));
    // A null flag goes in as a null event instead of being skipped, so WaitOnEvents refuses the
    // whole wait.
    for (size_t i = 0; i < flags.size() && i < static_cast<size_t>(kMaxWaitFlags); ++i)
      events.push_back(flags[i] ? flags[i]->Event() : nullptr);
    return WaitOnEvents(events, waitAll, ms);
  }

  int Wait(GrpEventFlag *flag, int32_t ms) override {
    return flag && flag->Event()->Wait(ms) ? 0 : -1;
  }

private:
  std::vector<RefHolder<GrpEventFlag>> flags_;
};

} // namespace

EventFlag *CreateEventFlag(bool initiallySet, bool manualReset) {
  return new EventFlagImpl(initiallySet, manualReset);
}

EventFlagGroup *CreateEventFlagGroup() { return new EventFlagGroupImpl; }

int WaitAnyEventFlag(const std::vector<RefHolder<EventFlag>> &flags, bool waitAll, int32_t ms) {
  std::vector<OsEvent *> events;
  events.reserve(std::min(flags.size(), static_cast<size_t>(kMaxWaitFlags)));
  for (size_t i = 0; i < flags.size() && i < static_cast<size_t>(kMaxWaitFlags); ++i)
    events.push_back(flags[i] ? flags[i]->Event() : nullptr);
  return WaitOnEvents(events, waitAll, ms);
}

// A null flag gives -1, the same result as a wait that did not succeed.
int WaitEventFlag(EventFlag *flag, int32_t ms) { return flag && flag->Event()->Wait(ms) ? 0 : -1; }
