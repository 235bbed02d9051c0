#include "base/MsgMgr.h"

#include "base/CThread.h"
#include "base/EventFlag.h"
#include "base/OsEvent.h"
#include "base/RefHolder.h"
#include "base/SmpLock.h"
#include "base/TextUtils.h"

#include <strings.h>

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

namespace {

// One flag per kind 0-12.
using KindFlags = uint16_t;
constexpr KindFlags kEveryKind = (1u << (kLogErr + 1)) - 1;

KindFlags KindBit(int32_t kind) { return static_cast<KindFlags>(1u << kind); }

// The records waiting to be sent. The ring is empty when both indexes are
// equal and full when one more write would make them equal, so at most 99
// records wait.
struct LogRing {
  LogRing()
      : lock(CreateSmpLock()), data(CreateEventFlag(false, true)), empty(CreateEventFlag(true, true)) {}

  int32_t write = 0;
  int32_t read = 0;
  LogRecord slots[MsgMgr::kRingSlots];
  int32_t overflow = 0; // records refused while full, since the last report
  RefHolder<SmpLock> lock;
  RefHolder<EventFlag> data;  // set while records wait
  RefHolder<EventFlag> empty; // set while nothing waits

  static int32_t Next(int32_t i) { return (i + 1) % MsgMgr::kRingSlots; }
};

class MsgMgrImpl : public CThread, public MsgMgrTransportParent, public MsgMgr {
public:
  explicit MsgMgrImpl(const MsgMgrTiming &timing) : timing_(timing) {}
  ~MsgMgrImpl() override;

  bool Accept(uint32_t kind, const char *category) override {
    return AcceptView(kind, category ? std::string_view(category) : std::string_view());
  }
  void Post(LogRecord *record) override;
  bool Start(MsgMgrTransport *transport) override;
  void Flush() override;
  void Stop() override;
  bool IsActive() override {
    return started_.load(std::memory_order_acquire) && hasTransport_.load(std::memory_order_acquire) &&
           !failed_.load(std::memory_order_acquire);
  }

  void EnableKind(int32_t kind) override;
  void DisableKind(int32_t kind) override;
  void ClearCategory(const char *name, int32_t kind) override;
  void DisableCategoryKind(const char *name, int32_t kind) override;

  bool threadloop() override;

private:
  bool AcceptView(uint32_t kind, std::string_view category);
  bool SendRecord(LogRecord *record);
  void EmptyRing();
  static void EmptyRingLocked(LogRing &ring);

  const MsgMgrTiming timing_;

  // Changed only while the sender thread is stopped; read by that thread.
  RefHolder<MsgMgrTransport> transport_;
  std::atomic<bool> hasTransport_{false};
  std::atomic<bool> failed_{false};
  std::atomic<bool> opened_{false};
  std::atomic<bool> started_{false};

  // The filters: read by every logging thread, changed by the monitor's
  // commands on the transport's receive thread and by Accept itself when a
  // category logs for the first time. The global flags are one atomic word;
  // the category map takes a shared lock to read and an exclusive one to
  // change, so Accept stays a lock-free test plus one shared look-up.
  std::atomic<KindFlags> kindEnabled_{0};
  std::shared_mutex filterLock_;
  std::map<std::string, KindFlags, std::less<>> categories_;

  int32_t idleCount_ = 0; // sender thread only
  std::vector<RefHolder<EventFlag>> waitList_; // [0] quit, [1] the ring's data flag
  RefHolder<LogRing> ring_;
  ApplicationMsgMgr *previous_ = nullptr;
  bool installed_ = false;
};

MsgMgrImpl::~MsgMgrImpl() {
  Stop();
  ring_.reset();
}

void MsgMgrImpl::Stop() {
  if (started_.load(std::memory_order_acquire))
    Flush();
  if (installed_ && GetApplicationMsgMgr() == this)
    SetApplicationMsgMgr(previous_);
  installed_ = false;
  if (started_.load(std::memory_order_acquire)) {
    waitList_[0]->Set();
    StopThread();
  }
  // From here on Accept refuses every record, so nothing reaches the ring or
  // the transport any more; the ring itself stays for a Post in flight.
  started_.store(false, std::memory_order_release);
  hasTransport_.store(false, std::memory_order_release);
  if (opened_.load(std::memory_order_acquire) && transport_)
    transport_->Close();
  opened_.store(false, std::memory_order_release);
  transport_.reset();
}

bool MsgMgrImpl::AcceptView(uint32_t kind, std::string_view category) {
  if (kind > kLogErr || !started_.load(std::memory_order_acquire) ||
      !hasTransport_.load(std::memory_order_acquire) || failed_.load(std::memory_order_relaxed))
    return false;
  KindFlags bit = KindBit(static_cast<int32_t>(kind));
  if (!(kindEnabled_.load(std::memory_order_relaxed) & bit))
    return false;
  {
    std::shared_lock<std::shared_mutex> reading(filterLock_);
    auto found = categories_.find(category);
    if (found != categories_.end())
      return found->second & bit;
  }
  // First record of this category (or first since it was cleared).
  std::unique_lock<std::shared_mutex> writing(filterLock_);
  auto entry = categories_.try_emplace(std::string(category), kEveryKind).first;
  return entry->second & bit;
}

void MsgMgrImpl::Post(LogRecord *record) {
  if (!record ||
      !AcceptView(record->kind, std::string_view(record->category, strnlen(record->category, LogRecord::kCategorySize))))
    return;
  LogRing &ring = *ring_;
  SmpLockGuard guard(ring.lock.get());
  ring.data->Set();
  ring.empty->Reset();
  if (LogRing::Next(ring.write) == ring.read) {
    ++ring.overflow;
    return;
  }
  ring.slots[ring.write] = *record;
  ring.write = LogRing::Next(ring.write);
}

bool MsgMgrImpl::Start(MsgMgrTransport *transport) {
  ApplicationMsgMgr *previous = SetApplicationMsgMgr(this);
  if (previous != this) {
    previous_ = previous;
    installed_ = true;
  }
  if (!started_.load(std::memory_order_acquire)) {
    if (!ring_)
      ring_.reset(new LogRing);
    kindEnabled_.store(kEveryKind, std::memory_order_relaxed);
    waitList_ = {RefHolder<EventFlag>(CreateEventFlag(false, false)), ring_->data};
    started_.store(true, std::memory_order_release);
  }
  // The thread of an earlier start may be sending through the transport
  // that is about to go: stop it first.
  StopThread();
  if (opened_.load(std::memory_order_acquire) && transport_ && transport_.get() != transport)
    transport_->Close();
  failed_.store(false, std::memory_order_release);
  opened_.store(false, std::memory_order_release);
  if (transport_.get() != transport)
    transport_.reset(transport);
  hasTransport_.store(transport != nullptr, std::memory_order_release);
  if (transport)
    transport->SetParent(this);
  return StartThread("MsgMgrImpl", 0);
}

void MsgMgrImpl::Flush() {
  if (!started_.load(std::memory_order_acquire) || !CThread::IsActive())
    return;
  // A manager that fails meanwhile empties its ring as its thread ends, so
  // the wait does not outlast the failure.
  WaitEventFlag(ring_->empty.get(), timing_.flushMs);
}

bool MsgMgrImpl::threadloop() {
  if (!started_.load(std::memory_order_acquire))
    return false;
  OsEvent *events[] = {waitList_[0]->Event(), waitList_[1]->Event(), &StopEvent()};
  int which = OsEvent::WaitMany(events, 3, false, timing_.waitMs);
  if (which == 0 || which == 2)
    return false;
  LogRing &ring = *ring_;
  if (which < 0) {
    if (++idleCount_ >= timing_.idleWaits) {
      idleCount_ = 0;
      LogRecord idle(kLogMessageServer, "ALL", "MsgMgr", "Idle");
      SendRecord(&idle);
    }
    return true;
  }
  idleCount_ = 0;

  int32_t overflow;
  {
    SmpLockGuard guard(ring.lock.get());
    overflow = ring.overflow;
    ring.overflow = 0;
    // The records that waited while the ring overflowed are dropped, in the
    // same step, so records posted while the report goes out are kept.
    if (overflow > 0)
      EmptyRingLocked(ring);
  }
  if (overflow > 0) {
    char text[LogRecord::kTextSize];
    FormatText(text, sizeof text, "%d OVERFLOWS", overflow);
    LogRecord report(kLogMessageClient, "ALL", "MsgMgr", text);
    return SendRecord(&report);
  }

  LogRecord record;
  bool taken = false;
  {
    SmpLockGuard guard(ring.lock.get());
    if (ring.read != ring.write) {
      record = ring.slots[ring.read];
      ring.slots[ring.read] = LogRecord();
      ring.read = LogRing::Next(ring.read);
      taken = true;
    }
    if (ring.read == ring.write) {
      ring.data->Reset();
      ring.empty->Set();
    }
  }
  if (!taken)
    return true;
  if (!SendRecord(&record)) {
    EmptyRing();
    return false;
  }
  if (timing_.pauseMs > 0)
    StopEvent().Wait(timing_.pauseMs);
  return true;
}

bool MsgMgrImpl::SendRecord(LogRecord *record) {
  if (!transport_ || failed_.load(std::memory_order_relaxed))
    return false;
  if (!opened_.load(std::memory_order_relaxed)) {
    if (!transport_->Open()) {
      failed_.store(true, std::memory_order_release);
      return false;
    }
    opened_.store(true, std::memory_order_release);
  }
  if (!transport_->Send(record)) {
    failed_.store(true, std::memory_order_release);
    return false;
  }
  return true;
}

void MsgMgrImpl::EmptyRing() {
  LogRing &ring = *ring_;
  SmpLockGuard guard(ring.lock.get());
  EmptyRingLocked(ring);
}

void MsgMgrImpl::EmptyRingLocked(LogRing &ring) {
  ring.write = 0;
  ring.read = 0;
  ring.overflow = 0;
  ring.data->Reset();
  ring.empty->Set();
}

void MsgMgrImpl::EnableKind(int32_t kind) {
  if (kind >= 0 && kind <= static_cast<int32_t>(kLogErr))
    kindEnabled_.fetch_or(KindBit(kind), std::memory_order_relaxed);
  else if (kind == static_cast<int32_t>(kLogAll))
    kindEnabled_.store(kEveryKind, std::memory_order_relaxed);
}

void MsgMgrImpl::DisableKind(int32_t kind) {
  if (kind >= 0 && kind <= static_cast<int32_t>(kLogErr))
    kindEnabled_.fetch_and(static_cast<KindFlags>(~KindBit(kind)), std::memory_order_relaxed);
  else if (kind == static_cast<int32_t>(kLogAll))
    kindEnabled_.store(0, std::memory_order_relaxed);
}

void MsgMgrImpl::ClearCategory(const char *name, int32_t) {
  if (!name)
    return;
  std::unique_lock<std::shared_mutex> writing(filterLock_);
  if (strcasecmp(name, "all") == 0) {
    categories_.clear();
    return;
  }
  auto found = categories_.find(std::string_view(name));
  if (found != categories_.end())
    categories_.erase(found);
}

void MsgMgrImpl::DisableCategoryKind(const char *name, int32_t kind) {
  if (!name)
    return;
  std::unique_lock<std::shared_mutex> writing(filterLock_);
  KindFlags &flags = categories_.try_emplace(std::string(name), kEveryKind).first->second;
  if (kind == static_cast<int32_t>(kLogAll))
    flags = 0;
  else if (kind >= 1 && kind <= static_cast<int32_t>(kLogErr))
    flags = static_cast<KindFlags>(flags & ~KindBit(kind));
}

MsgMgrImpl theMsgMgr(MsgMgrTiming{});

} // namespace

MsgMgr *const TheMsgMgr = &theMsgMgr;

std::unique_ptr<MsgMgr> CreateMsgMgr(const MsgMgrTiming &timing) { return std::make_unique<MsgMgrImpl>(timing); }
