// The cloud-history fetcher and its thread.
#include "accountcore/CloudHistAsyncFetchImpl.h"

#include "accountcore/CloudHistClient.h"
#include "base/CThread.h"
#include "base/EventFlag.h"
#include "base/LogRecord.h"
#include "base/MsgBase.h"
#include "base/NameList.h"
#include "base/SmpLock.h"
#include "history/HistDeviceCord.h"

#include <cstdio>
#include <memory>
#include <vector>

namespace {

// Runs cloud-history queries on a thread of its own and keeps the outcome for a later collect.
// InitiateHistDataFetch stores the request under lock_, raises requestCount_, closes done_ and
// sets request_. threadloop wakes on that, copies the request, queries client_ without the lock
// and publishes the blob if the count has not moved. GetHistData waits for done_ and takes result_
// over.
class CloudHistAsyncFetchImpl final : public CloudHistAsyncFetch, public CThread, public MsgBase {
public:
  // done_ starts set, so a collect before the first initiation gives null at once instead of
  // waiting out waitMs.
  CloudHistAsyncFetchImpl(const char *account, const char *storage, const char *host, int32_t waitMs)
      : MsgBase("CloudHistAsyncFetch"), waitMs_(waitMs), lock_(CreateSmpLock()),
        request_(CreateEventFlag(false, false)), quit_(CreateEventFlag(false, false)),
        done_(CreateEventFlag(true, true)) {
    std::snprintf(account_, sizeof account_, "%s", account ? account : "");
    std::snprintf(storage_, sizeof storage_, "%s", storage ? storage : "");
    std::snprintf(host_, sizeof host_, "%s", host ? host : "");
    client_.reset(CreateCloudHistDataClient(false, host_));
    // threadloop tells a request from a quit by position, so request_ must stay at index 0. The
    // thread starts last because it uses events_ and client_ straight away.
    events_ = {request_, quit_};
    StartThread("CloudHistAsyncFetchImpl", 0);
  }

  // Quit, and the fetch in flight ends at once; then the thread is waited
  // for, never ended by force.
  ~CloudHistAsyncFetchImpl() override {
    quit_->Set();
    client_->Abort();
    // The thread uses the members, which are destroyed after this body, so it must have ended by
    // here.
    StopThread();
  }

  void InitiateHistDataFetch(Cord device, FILETIME start, FILETIME end, int32_t interval,
                             NameList *points) override {
    Msg(kLogMsg, "InitiateHistDataFetch");
    SmpLockGuard hold(lock_.get());
    Msg(kLogMsg, "InitiateHistDataFetchLK");
    device_ = device;
    start_ = start;
    end_ = end;
    interval_ = interval;
    points_.reset(CreateNameListBlob(points));
    ++requestCount_;
    // Closing done_ makes a later collect wait for this request rather than take an earlier one's
    // blob.
    done_->Reset();
    request_->Set();
  }

  Blob *GetHistData() override {
    Msg(kLogMsg, "GetHistData");
    // A timeout leaves the fetch and result_ alone, so a later call can still collect the blob.
    if (WaitEventFlag(done_.get(), waitMs_) != 0) {
      Msg(kLogMsg, "GetHistData -EVENT_WAIT_TIMEOUT");
      return nullptr;
    }
    Msg(kLogMsg, "GetHistData -Done");
    // Handed out once: the caller owns it from here.
    SmpLockGuard hold(lock_.get());
    return result_.release();
  }

  // The pending fetch goes on; its result is kept for GetHistData.
  void CancelHistDataFetch() override { Msg(kLogMsg, "CancelHistDataFetch"); }

  bool threadloop() override {
    if (WaitAnyEventFlag(events_, false, -1) != 0)
      return false; // quit (or a failed wait)
    Msg(kLogMsg, "DataFetch");
    HistDeviceCord device;
    FILETIME start = 0;
    FILETIME end = 0;
    int32_t interval = 0;
    std::unique_ptr<NameList> points;
    uint64_t count = 0;
    {
      // The lock covers just the copying. Held during the query, it would block
      // InitiateHistDataFetch for as long as the server takes.
      SmpLockGuard hold(lock_.get());
      Msg(kLogMsg, "DataFetchLK");
      device.Set(device_.GetControllerName(), device_.GetCommName(), device_.GetDevAddr());
      start = start_;
      end = end_;
      interval = interval_;
      points.reset(CreateNameListBlob(points_.get()));
      count = requestCount_;
    }
    Msg(kLogMsg, "GetHistData");
    Blob *fetched = nullptr;
    const StatusResult status =
        client_->GetHistData(account_, storage_, device, start, end, interval, points.get(), &fetched);
    // A failed query becomes a null blob but still sets done_ below, so the collector gets null
    // without waiting for the timeout.
    std::unique_ptr<Blob> blob(status.code == 0 ? fetched : nullptr);
    Msg(kLogMsg, "GetHistData -Done");
    // The count and the events change together under the lock: an
    // initiation either came before (the blob is void and the request
    // event, set again, fetches the newer request) or comes after.
    SmpLockGuard hold(lock_.get());
    if (requestCount_ == count) {
      result_ = std::move(blob);
      // An initiation between the wake and the copy sets request_ again although the copy already
      // includes it. Clearing it avoids fetching the same request twice.
      request_->Reset();
      done_->Set();
    } else {
      // done_ stays closed here, so a collector keeps waiting for the newer request.
      result_.reset();
    }
    return true;
  }

private:
  const int32_t waitMs_;
  Cord device_;
  int32_t interval_ = 0;
  FILETIME start_ = 0;
  FILETIME end_ = 0;
  std::unique_ptr<NameList> points_;
  std::unique_ptr<CloudHistDataClientIntf> client_;
  char account_[256] = {};
  char storage_[256] = {};
  char host_[256] = {};
  std::unique_ptr<Blob> result_;
  // Guarded by lock_. If the thread copied 1 and an initiation made it 2 during the query, the
  // blob of request 1 is dropped.
  uint64_t requestCount_ = 0;
  std::unique_ptr<SmpLock> lock_;
  RefHolder<EventFlag> request_;
  RefHolder<EventFlag> quit_;
  std::vector<RefHolder<EventFlag>> events_;
  RefHolder<EventFlag> done_;
};

} // namespace

CloudHistAsyncFetch *CreateCloudHistAsyncFetchImpl(const char *account, const char *storage, const char *host,
                                                   int32_t waitMs) {
  return new CloudHistAsyncFetchImpl(account, storage, host, waitMs);
}

void InstallCloudHistAsyncFetch() {
  // No wait is passed on, so fetchers made this way use the default of 60000 ms.
  SetCloudHistAsyncFetchFactory([](const char *account, const char *storage, const char *host) {
    return CreateCloudHistAsyncFetchImpl(account, storage, host);
  });
}
