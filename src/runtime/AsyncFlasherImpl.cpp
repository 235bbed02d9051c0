// The self-contained flash job and its thread.
#include "runtime/AsyncFlasher.h"

#include "base/AsyncProgressMonitor.h"
#include "base/CThread.h"
#include "runtime/DevISPintf.h"
#include "runtime/HexFileReader.h"
#include "runtime/RTClock.h"

#include <atomic>
#include <cstdio>

namespace {

class AsyncFlasherImpl final : public AsyncFlasher, public CThread {
public:
  AsyncFlasherImpl(DevISPintf &isp, const HexFileReader &reader)
      : isp_(isp), reader_(reader), pageCount_(reader.PageCount()) {}
  // A job stopped before its end reports so once its thread has ended,
  // whether the stop came during a wait or during a page write.
  ~AsyncFlasherImpl() override {
    StopThread();
    if (started_ && !ended_)
      Failed("Flash Job Closed");
  }

  bool Start(AsyncProgressMonitor *progress) override {
    progress_ = progress;
    started_ = true;
    return StartThread("AsyncFlasher", 0);
  }
  void Abort() override { abort_ = true; }

  bool threadloop() override;

private:
  /// Waits ms on the run-time clock; true when the job is being stopped.
  bool Stopping(int32_t ms) { return GetRTClock().WaitEvent(StopEvent(), ms); }
  void Failed(const char *text) {
    ended_ = true;
    if (progress_)
      progress_->Error(text, nextPage_ + 1, pageCount_);
  }
  void Status(const char *text) {
    if (progress_)
      progress_->Status(text, nextPage_ + 1, pageCount_);
  }

  DevISPintf &isp_;
  const HexFileReader &reader_;
  AsyncProgressMonitor *progress_ = nullptr;
  const int32_t pageCount_;
  int32_t nextPage_ = 0;
  bool started_ = false;
  bool ended_ = false; ///< Done or Failed was reported (by the thread)
  std::atomic<bool> abort_{false};
  int32_t failures_ = 0;
};

bool AsyncFlasherImpl::threadloop() {
  if (Stopping(kStepWaitMs))
    return false;
  if (nextPage_ >= pageCount_) {
    ended_ = true;
    if (progress_)
      progress_->Done();
    return false;
  }
  if (abort_) {
    Failed("Flashing Aborted");
    return false;
  }
  char text[300];
  if (failures_ > 0) {
    std::snprintf(text, sizeof text, "Retrying(%d) ...", failures_);
    Status(text);
  }
  const char *error = "";
  if (isp_.SendProgPage(reader_.PageData(nextPage_), reader_.PageAddress(nextPage_), reader_.PageSize(nextPage_),
                        &error)) {
    failures_ = 0;
    ++nextPage_;
    if (progress_)
      progress_->Progress(nextPage_, pageCount_);
    return true;
  }
  if (++failures_ > kMaxRetries) {
    Failed("Flashing Failed");
    return false;
  }
  std::snprintf(text, sizeof text, "Flash line failed with error:%s", error);
  Status(text);
  return !Stopping(kRetryWaitMs);
}

} // namespace

AsyncFlasher *CreateAsyncFlasher(DevISPintf &isp, const HexFileReader &reader) {
  return new AsyncFlasherImpl(isp, reader);
}
