/*
 * Decouples callers from the network with a fixed ring and one worker thread. Send copies a
 * datagram into the ring and sets data_; the worker's Step waits on stop_ and data_, then drains
 * the ring through Take and hands the entries to the endpoint with the lock released. Once the
 * thread runs, ring_, head_ and tail_ are touched only under lock_. Destruction sets stop_ first
 * and then ends the thread, so the endpoint must still exist at that point.
 */
#include "net/UDPSendQueue.h"

#include "base/ConsoleMsgs.h"
#include "net/Emailer.h"
#include "net/voEventFlagGroup.h"
#include "net/voSmpLock.h"
#include "net/voThread.h"
#include "net/voUdp.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

namespace {

struct UDPSendQueueEntry {
  char host[32];
  uint32_t port;
  uint8_t data[UDPSendQueue::kMaxData];
  int32_t length;
};

class UDPSendQueueImpl : public UDPSendQueue, public voThreadParent, public ConsoleMsgs {
public:
  UDPSendQueueImpl(voUdp *endpoint, const UDPSendQueueTimings &timings)
      : ConsoleMsgs("UDPSendQueue"), endpoint_(endpoint), timings_(timings), lock_(CreatevoSmpLock("UDPSendQueue")),
        group_(CreatevoEventFlagGroup("UDPSendQueue")) {
    stop_ = group_->CreateFlag(false, true);
    data_ = group_->CreateFlag(false, true);
    thread_.reset(CreatevoThread("UDPSendQueue"));
  }

  // Kept apart from the constructor so that the thread cannot enter Step before the object is
  // complete.
  bool Start() { return thread_ && stop_ && data_ && thread_->Start(this, 0); }

  ~UDPSendQueueImpl() override {
    if (stop_)
      stop_->Set();
    thread_.reset(); // waits for the thread to end
  }

  bool Send(const uint8_t *data, int32_t length, const char *host, uint16_t port, const char **error) override {
    if (length < 0 || (length > 0 && !data) || length > kMaxData) {
      // The text outlives the call, but the same thread's next refusal overwrites it.
      static thread_local char text[96]; // callers may send from many threads
      std::snprintf(text, sizeof text, "UDP datagram of %d bytes refused (at most %d)", length,
                    kMaxData);
      if (error)
        *error = text;
      return false;
    }
    auto entry = std::make_unique<UDPSendQueueEntry>();
    std::memset(entry.get(), 0, sizeof *entry);
    std::snprintf(entry->host, sizeof entry->host, "%s", host ? host : "");
    entry->port = port;
    if (length > 0)
      std::memcpy(entry->data, data, static_cast<size_t>(length));
    entry->length = length;
    for (int attempt = 1;; ++attempt) {
      {
        voSmpLockGuard guard(lock_.get());
        // One slot stays unused so that a full ring differs from an empty one: with tail_ 0 and
        // head_ 19, (19 + 1) % 20 is 0, so 19 entries count as full.
        if ((head_ + 1) % kSlots != tail_) {
          ring_[static_cast<size_t>(head_)] = *entry;
          head_ = (head_ + 1) % kSlots;
          // Set under the lock that also covers the Reset in Step; otherwise that Reset could
          // erase the signal for an entry just added.
          data_->Set();
          return true;
        }
      }
      if (attempt == 3)
        break;
      // Sleeps with the lock released, so the worker can free a slot before the next try.
      std::this_thread::sleep_for(std::chrono::milliseconds(timings_.fullRetryMs));
    }
    if (error)
      *error = "UDP send queue full";
    return false;
  }

  // One round of the worker: false comes back only on a stop. With the default times, the idle
  // branch is reached after 900000 ms, or 15 minutes, without data.
  bool Step() override {
    voGrpEventFlag *flags[2] = {stop_, data_};
    const int which = group_->WaitAny(flags, 2, timings_.idleAlertMs);
    if (which == 0)
      return false;
    if (which != 1) {
      // Nothing to send for the whole interval: the queue's owner stopped
      // its periodic traffic. Tell support, then keep waiting.
      const std::string support = GetSupportEmailAddress();
      const char *error = nullptr;
      if (!GetEmailer()->Send("UNEXPECTED TIMEOUT 1", support.c_str(), support.c_str(), "UDPSrvVNodeMgrImpl",
                              "UDP_Name_Server", "Email_Alert", &error))
        Printf(kConsoleError, "UNEXPECTED TIMEOUT 1, alert not sent: %s", error ? error : "");
      else
        Printf(kConsoleError, "UNEXPECTED TIMEOUT 1, support alerted");
      // Time for the e-mailer to pick the alert up; a stop ends the wait.
      return group_->Wait(stop_, 1000) != 0;
    }
    // A private copy lets SendTo block without holding up callers of Send.
    UDPSendQueueEntry entry;
    // A stop drops what is still queued.
    while (group_->Wait(stop_, 0) != 0 && Take(entry))
      endpoint_->SendTo(entry.data, entry.length, entry.host, static_cast<uint16_t>(entry.port), nullptr);
    voSmpLockGuard guard(lock_.get());
    // Checked again under the lock, because Send may have added an entry after Take found the ring
    // empty; data_ then stays set and the next Step takes it.
    if (head_ == tail_)
      data_->Reset();
    return true;
  }

private:
  bool Take(UDPSendQueueEntry &entry) {
    voSmpLockGuard guard(lock_.get());
    if (head_ == tail_)
      return false;
    entry = ring_[static_cast<size_t>(tail_)];
    ring_[static_cast<size_t>(tail_)].length = 0;
    tail_ = (tail_ + 1) % kSlots;
    return true;
  }

  voUdp *endpoint_;
  UDPSendQueueTimings timings_;
  std::unique_ptr<voSmpLock> lock_;
  std::unique_ptr<voEventFlagGroup> group_;
  voGrpEventFlag *stop_ = nullptr;
  voGrpEventFlag *data_ = nullptr;
  std::array<UDPSendQueueEntry, kSlots> ring_{};
  // head_ is the next slot to write and tail_ the next to read; equal values mean empty.
  int32_t head_ = 0;
  int32_t tail_ = 0;
  std::unique_ptr<voThread> thread_;
};

} // namespace

UDPSendQueue *CreateUDPSendQueueWith(voUdp *endpoint, const UDPSendQueueTimings &timings) {
  if (!endpoint)
    return nullptr;
  auto queue = std::make_unique<UDPSendQueueImpl>(endpoint, timings);
  // On failure the unique_ptr destroys the half-started queue; on success the caller takes
  // ownership.
  if (!queue->Start())
    return nullptr;
  return queue.release();
}

UDPSendQueue *CreateUDPSendQueue(voUdp *endpoint) { return CreateUDPSendQueueWith(endpoint, UDPSendQueueTimings{}); }
