/*
 * Implements a group of event flags as a fixed table of slots, each holding one flag built around
 * an OsEvent. Every wait or delete first passes its flags through Mine, which ties a flag back to
 * this group and its slot, and the waits then work on the events behind the flags. Set and Reset
 * go straight to the event without touching the table. The table itself has no lock.
 */
#include "net/voEventFlagGroup.h"

#include "base/ConsoleMsgs.h"
#include "base/OsEvent.h"
#include "base/RefHolder.h"
#include "base/TextHelpers.h"

#include <cstdio>
#include <string>

namespace {

class voEventFlagGroupImpl;

class voGrpEventFlagImpl : public voGrpEventFlag {
public:
  voGrpEventFlagImpl(voEventFlagGroupImpl *group, const char *groupName, int slot,
                     bool initiallySet, bool manualReset)
      : group_(group), slot_(slot), event_(manualReset, initiallySet) {
    // The widest text is 63 + 3 = 66 characters, but name_ keeps 31, so a group name longer than
    // 28 characters pushes the slot number partly or wholly out.
    char full[96]; // the group's name is at most 63 characters
    std::snprintf(full, sizeof full, "%s:%02d", groupName, slot);
    SafeStrCopy(name_, full, sizeof name_);
  }
  const char *GetName() override { return name_; }
  void Set() override { event_.Set(); }
  void Reset() override { event_.Reset(); }

  voEventFlagGroupImpl *Group() const { return group_; }
  int Slot() const { return slot_; }
  OsEvent *Event() { return &event_; }

private:
  voEventFlagGroupImpl *group_;
  int slot_;
  OsEvent event_;
  char name_[32];
};

// Used to construct the ConsoleMsgs base, before name_ is filled, so it works from the caller's
// text and cuts it to 63 itself.
std::string GroupLogName(const char *name) {
  char full[96];
  std::snprintf(full, sizeof full, "%.63s:EFG", name ? name : "");
  return full;
}

class voEventFlagGroupImpl : public voEventFlagGroup, public ConsoleMsgs {
public:
  explicit voEventFlagGroupImpl(const char *name) : ConsoleMsgs(GroupLogName(name).c_str()) {
    SafeStrCopy(name_, name, sizeof name_);
  }

  voGrpEventFlag *CreateFlag(bool initiallySet, bool manualReset) override {
    for (int i = 0; i < kMaxFlags; ++i) {
      if (slots_[i].isNull()) {
        slots_[i].reset(new voGrpEventFlagImpl(this, name_, i, initiallySet, manualReset));
        return slots_[i].get();
      }
    }
    Printf(kConsoleWarning, "No More Event Flags Group");
    return nullptr;
  }

  void DeleteFlag(voGrpEventFlag *flag) override {
    if (voGrpEventFlagImpl *mine = Mine(flag))
      slots_[mine->Slot()].reset();
  }

  int Wait(voGrpEventFlag *flag, int32_t ms) override {
    voGrpEventFlagImpl *mine = Mine(flag);
    return mine && mine->Event()->Wait(ms) ? 0 : -1;
  }

  int WaitAny(voGrpEventFlag *const *flags, int count, int32_t ms) override {
    return WaitMany(flags, count, false, ms);
  }

  int WaitAll(voGrpEventFlag *const *flags, int count, int32_t ms) override {
    return WaitMany(flags, count, true, ms);
  }

  const char *GetName() override { return name_; }

private:
  // A flag of this group, or null.
  voGrpEventFlagImpl *Mine(voGrpEventFlag *flag) {
    // The cast turns a null flag into null. The group test comes before the table lookup, since a
    // foreign flag's slot number means nothing here.
    auto *impl = dynamic_cast<voGrpEventFlagImpl *>(flag);
    if (!impl || impl->Group() != this || slots_[impl->Slot()].get() != impl)
      return nullptr;
    return impl;
  }

  int WaitMany(voGrpEventFlag *const *flags, int count, bool all, int32_t ms) {
    if (!flags || count <= 0)
      return -1;
    if (count > kMaxFlags)
      count = kMaxFlags;
    OsEvent *events[kMaxFlags];
    for (int i = 0; i < count; ++i) {
      // One flag that is not this group's fails the whole call before any waiting starts, so no
      // automatic flag is cleared by it.
      voGrpEventFlagImpl *mine = Mine(flags[i]);
      if (!mine)
        return -1;
      events[i] = mine->Event();
    }
    return OsEvent::WaitMany(events, count, all, ms);
  }

  char name_[64];
  // A null entry marks a free slot, and a flag's Slot() is its index here.
  RefHolder<voGrpEventFlagImpl> slots_[kMaxFlags];
};

} // namespace

voEventFlagGroup *CreatevoEventFlagGroup(const char *name) { return new voEventFlagGroupImpl(name); }
