// The upload and flash jobs of a comm and the scanner steps that run them.
#include "runtime/DeviceJobs.h"

#include "base/AsyncProgressMonitor.h"
#include "base/MsgBase.h"
#include "base/RefHolder.h"
#include "base/SyncMonitor.h"
#include "base/pStreamRecord.h"
#include "compiler/HwProgBuf.h"
#include "project/RTResultCodes.h"
#include "runtime/CommRTDev.h"
#include "runtime/DevCommands.h"
#include "runtime/DevISPintf.h"
#include "runtime/HexFileReader.h"
#include "runtime/RTClock.h"
#include "runtime/qnCommNet.h"

#include <memory>
#include <mutex>
#include <vector>

namespace {

/// Pages a job sends in one scanner pass.
constexpr int32_t kJobPagesPerPass = 20;
/// Consecutive failures of one flash page that the job survives.
constexpr int32_t kFlashPageRetries = 4;

// Upload --------------------------------------------------------------------

class DeviceUploadMgrImpl final : public DeviceUploadMgr {
public:
  // Only stores what the steps will need; nothing is sent here. A refused image leaves pageCount
  // at 0 and the address, stamp and bytes of the previous job as they were.
  StatusResult Start(int32_t address, const HwProgBuf &image, int32_t &pageCount) override {
    pageCount = 0;
    const int32_t pages = HwProgBuf::PageCount(image);
    StatusResult result;
    // The page count is rounded up, so an image of 255 * 64 + 1 bytes counts as 256 pages and is
    // refused.
    if (pages > kMaxProgramPages)
      return ResultPrintf(result, kRTAddressError,
                          "Program Upload error:a program of %d pages cannot be uploaded (at most %d)", pages,
                          kMaxProgramPages);
    address_ = address;
    programStamp_ = image.ProgramId();
    const uint8_t *data = image.Data();
    // The bytes are copied, so the steps do not depend on the image after Start returns. A null
    // pointer gives an empty range and with it a job of 0 pages.
    bytes_.assign(data, data ? data + image.Size() : data);
    pageCount = pages;
    return kResultOK;
  }
  StatusResult WritePage(qnNet &transport, int32_t page) override {
    // The page number must be below PageCount(), or size - at is no longer positive. With 130
    // bytes and 64-byte pages, page 2 starts at 128 and is min(64, 2) = 2 bytes long.
    const int64_t at = int64_t{page} * HwProgBuf::kPageSize;
    const auto size = static_cast<int64_t>(bytes_.size());
    const auto length = static_cast<int32_t>(std::min<int64_t>(HwProgBuf::kPageSize, size - at));
    return DevProgramUpload(transport, address_, bytes_.data() + at, length, page, PageCount());
  }
  // RunUpload calls this a second time when the first call fails, so it must bear repeating.
  StatusResult Finish(qnNet &transport) override { return DevIdentCheck(transport, address_); }
  int32_t Address() const override { return address_; }
  uint64_t ProgramStamp() const override { return programStamp_; }

private:
  // Rounds up so that a partly filled last page counts: (130 + 63) / 64 = 3, while no bytes give
  // 0.
  int32_t PageCount() const {
    return static_cast<int32_t>((bytes_.size() + HwProgBuf::kPageSize - 1) / HwProgBuf::kPageSize);
  }

  int32_t address_ = 0;
  uint64_t programStamp_ = 0;
  std::vector<uint8_t> bytes_;
};

// Flash ---------------------------------------------------------------------

class DeviceFlashMgrImpl final : public DeviceFlashMgr {
public:
  explicit DeviceFlashMgrImpl(SyncMonitor *stop) : stop_(stop) {}

  StatusResult Start(int32_t address, const uint8_t *bytes, int32_t length, int32_t &pageCount) override;
  StatusResult Step(qnNet &transport, int32_t page) override;
  int32_t Address() const override { return address_; }

private:
  static StatusResult IspFailure(const char *text) { return StatusResult(kRTAddressError, text); }
  // Tells whether a stop request cut the erase wait short. Without a stop monitor the condition
  // never comes true, so the whole time passes.
  bool EraseWaitStopped() {
    if (!stop_)
      return GetRTClock().Wait([](int32_t) { return false; }, kEraseWaitMs);
    return GetRTClock().WaitRequest(*stop_, kEraseWaitMs);
  }

  // Not owned and may be null; otherwise it has to outlive this object.
  SyncMonitor *stop_;
  RefHolder<HexFileReader> hex_;
  int32_t address_ = 0;
};

// The bytes are the stream record of a hex file reader, not hex text. The members change only
// after both checks have passed, so a refused image leaves the former one in place.
StatusResult DeviceFlashMgrImpl::Start(int32_t address, const uint8_t *bytes, int32_t length, int32_t &pageCount) {
  pageCount = 0;
  // With a null pointer the length is taken as 0 whatever the caller passed, and the reader made
  // from it then reports the record as invalid.
  pStreamReader record(bytes, bytes ? length : 0);
  RefHolder<HexFileReader> hex(CreateHexFileReaderFromStream(record));
  const char *error = "";
  if (!hex->IsValid(&error)) {
    StatusResult result;
    return ResultPrintf(result, kRTAddressError, "Firmware image not usable: %s", error);
  }
  // Entering ISP mode erases the device: an image without data would leave
  // it with nothing.
  if (!hex->HasData()) {
    StatusResult result;
    return ResultPrintf(result, kRTAddressError, "No data in hex file %s", hex->FileName());
  }
  address_ = address;
  hex_ = hex;
  pageCount = hex_->PageCount();
  return kResultOK;
}

// The page number selects the work. For 3 pages the calls are 0 (enter ISP mode, erase, wait, send
// page 0), 1 and 2 (send that page) and 3, which equals PageCount() and ends ISP mode. A second
// call with 0 would erase the device again.
StatusResult DeviceFlashMgrImpl::Step(qnNet &transport, int32_t page) {
  const char *error = "";
  // An ISP interface keeps nothing but its error text: one is made for each
  // step, on the transport of the step, which a new comm setting may have
  // replaced since the last.
  std::unique_ptr<DevISPintf> isp(CreateDevISPintf(kIspCommand, transport, address_));
  if (page == 0) {
    if (!isp->SetIspMode(&error) || !isp->EraseFlash(&error))
      return IspFailure(error);
    // Page 0 follows in this same call, so the wait has to lie between the erase and the first
    // write. A stop request ends the step before any page is sent.
    if (EraseWaitStopped())
      return IspFailure("Flash stopped: the comm is closing");
  }
  if (page < hex_->PageCount()) {
    if (!isp->SendProgPage(hex_->PageData(page), hex_->PageAddress(page), hex_->PageSize(page), &error))
      return IspFailure(error);
  } else if (!isp->SetIspEOF(&error)) {
    return IspFailure(error);
  }
  return kResultOK;
}

// The queue -----------------------------------------------------------------

class NoProgress final : public AsyncProgressMonitor {
public:
  void Progress(int32_t, int32_t) override {}
  void Error(const char *, int32_t, int32_t) override {}
  void Done() override {}
};

// Takes the place of a null monitor, so the steps can report without testing the pointer. It holds
// no state of its own, which lets all queues share it.
NoProgress theNoProgress;

// Holds at most one pending job. Callers set it up or ask for its cancel under lock_, and the
// scanner then moves it on by one page per step and reports to its monitor.
class DeviceJobQueueImpl final : public DeviceJobQueue, public MsgBase {
public:
  DeviceJobQueueImpl(UploadedFn uploaded, SyncMonitor *stop)
      : MsgBase("DeviceJobQueue"), uploaded_(std::move(uploaded)), uploadJob_(CreateDeviceUploadMgr()),
        flashJob_(CreateDeviceFlashMgr(stop)), uploadStep_(*this, &DeviceJobQueueImpl::RunUpload),
        flashStep_(*this, &DeviceJobQueueImpl::RunFlash) {}

  StatusResult InitUpload(int32_t address, AsyncProgressMonitor *progress, const HwProgBuf &image) override;
  StatusResult InitFlash(int32_t address, AsyncProgressMonitor *progress, const uint8_t *bytes,
                         int32_t length) override;
  StatusResult Cancel() override;
  CommScanStep &UploadStep() override { return uploadStep_; }
  CommScanStep &FlashStep() override { return flashStep_; }

private:
  // Binds one of the two Run methods to the queue, so that both jobs share one step class. A true
  // result asks for another step in the same pass; false gives up the turn until the next pass.
  class PhaseStep final : public CommScanStep {
  public:
    using Run = bool (DeviceJobQueueImpl::*)(qnNet &);
    PhaseStep(DeviceJobQueueImpl &queue, Run run) : queue_(queue), run_(run) {}
    bool Step(qnNet &transport) override { return (queue_.*run_)(transport); }

  private:
    DeviceJobQueueImpl &queue_;
    Run run_;
  };

  enum class Pending { kNone, kGo, kCancelled };
  /// Whether the job is pending; a cancelled job is dropped here.
  Pending Take(bool &pending);
  /// The job has ended; its monitor is reported to after this.
  void End(bool &pending) {
    // The lock is released on return, before the monitor is called. A monitor that queues another
    // job from Done or Error therefore finds the mutex free and no job pending.
    std::lock_guard<std::mutex> hold(lock_);
    pending = false;
  }
  bool RunUpload(qnNet &transport);
  bool RunFlash(qnNet &transport);
  // Each step sets the block anew on the transport it is given, which also covers a transport
  // replaced between two steps. A transport of another type has no block to set and is left alone.
  static void Block(qnNet &transport, int32_t address) {
    if (auto *comm = dynamic_cast<qnCommNet *>(&transport))
      comm->SetBlockedAddress(address);
  }
  /// The transport beneath the comm's blocking wrapper.
  static qnNet &Beneath(qnNet &transport) {
    auto *comm = dynamic_cast<qnCommNet *>(&transport);
    return comm ? comm->Inner() : transport;
  }

  UploadedFn uploaded_;
  std::unique_ptr<DeviceUploadMgr> uploadJob_;
  std::unique_ptr<DeviceFlashMgr> flashJob_;
  PhaseStep uploadStep_;
  PhaseStep flashStep_;

  // The pending flags and the cancel request, set by callers and by the
  // scanner. The rest is written by a caller only while no job is pending
  // and by the scanner only while one is.
  std::mutex lock_;
  // At most one of these two flags is set, because both Init methods refuse while either is.
  bool uploadPending_ = false;
  bool flashPending_ = false;
  bool cancelRequested_ = false;

  // Never null. A caller's monitor is not owned and must live until the job has ended or its
  // cancel has been carried out by a step.
  AsyncProgressMonitor *uploadProgress_ = &theNoProgress;
  int32_t uploadTotal_ = 0;
  // Pages already sent, and so the number of the next page. When it equals uploadTotal_, only the
  // identity check is left.
  int32_t uploadCount_ = 0;
  AsyncProgressMonitor *flashProgress_ = &theNoProgress;
  int32_t flashTotal_ = 0;
  int32_t flashCount_ = 0;
  // Failures in a row of page flashCount_; a page that gets through sets it back to 0.
  int32_t flashRetries_ = 0;
};

StatusResult DeviceJobQueueImpl::InitUpload(int32_t address, AsyncProgressMonitor *progress, const HwProgBuf &image) {
  // The scanner reads the job's fields only after Take has seen the pending flag under this same
  // lock. That is why the flag is set last, when all the fields are in place.
  std::lock_guard<std::mutex> hold(lock_);
  if (uploadPending_ || flashPending_)
    return StatusResult(kRTJobRunning, "Device upload already in progress.");
  uploadProgress_ = progress ? progress : &theNoProgress;
  uploadCount_ = 0;
  StatusResult result = uploadJob_->Start(address, image, uploadTotal_);
  if (!result.IsOK())
    return result;
  // A cancel that arrives during the last step of the former job comes after that step's Take, and
  // End leaves it set. Without this line it would drop the new job.
  cancelRequested_ = false;
  uploadPending_ = true;
  return kResultOK;
}

StatusResult DeviceJobQueueImpl::InitFlash(int32_t address, AsyncProgressMonitor *progress, const uint8_t *bytes,
                                           int32_t length) {
  std::lock_guard<std::mutex> hold(lock_);
  if (flashPending_ || uploadPending_)
    return StatusResult(kRTJobRunning, "Device flashing already in progress.");
  flashProgress_ = progress ? progress : &theNoProgress;
  flashCount_ = 0;
  flashRetries_ = 0;
  // On a refusal flashPending_ stays false, so no step runs and the monitor hears nothing; the
  // caller learns of it from the result alone.
  StatusResult result = flashJob_->Start(address, bytes, length, flashTotal_);
  if (!result.IsOK())
    return result;
  cancelRequested_ = false;
  flashPending_ = true;
  return kResultOK;
}

// A cancel without a pending job would otherwise stay set and silently drop
// the next job, whose dialog would then wait for an end that never comes.
StatusResult DeviceJobQueueImpl::Cancel() {
  std::lock_guard<std::mutex> hold(lock_);
  // The job is only marked here. It stays pending, and new jobs are refused, until the scanner's
  // next step drops it in Take.
  if (uploadPending_ || flashPending_)
    cancelRequested_ = true;
  return kResultOK;
}

DeviceJobQueueImpl::Pending DeviceJobQueueImpl::Take(bool &pending) {
  std::lock_guard<std::mutex> hold(lock_);
  if (!pending)
    return Pending::kNone;
  if (!cancelRequested_)
    return Pending::kGo;
  cancelRequested_ = false;
  // The cancel request does not say which job it means, so both flags are cleared.
  uploadPending_ = false;
  flashPending_ = false;
  return Pending::kCancelled;
}

bool DeviceJobQueueImpl::RunUpload(qnNet &transport) {
  const Pending pending = Take(uploadPending_);
  if (pending != Pending::kGo) {
    // A cancelled job ends without any report to its monitor; only the block on the device remains
    // to be lifted.
    if (pending == Pending::kCancelled)
      Block(transport, qnCommNet::kNoBlockedAddress);
    return false;
  }
  Block(transport, uploadJob_->Address());
  if (uploadCount_ == 0)
    Msg(kLogMsg, "START UPLOAD");
  AsyncProgressMonitor &progress = *uploadProgress_;
  // An empty image has a total of 0 and gets here in its first step, so its start and its check
  // fall into one step.
  if (uploadCount_ == uploadTotal_) {
    Block(transport, qnCommNet::kNoBlockedAddress);
    // One failed check is forgiven; if the second fails too, its text is the one reported.
    StatusResult result = uploadJob_->Finish(transport);
    if (!result.IsOK())
      result = uploadJob_->Finish(transport);
    // These are copied because another thread may queue a new job and overwrite the fields as soon
    // as End has cleared the flag.
    const int32_t count = uploadCount_, total = uploadTotal_;
    const int32_t address = uploadJob_->Address();
    const uint64_t stamp = uploadJob_->ProgramStamp();
    End(uploadPending_);
    if (!result.IsOK()) {
      progress.Error(result.text, count, total);
      return false;
    }
    progress.Done();
    if (uploaded_)
      uploaded_(address, stamp);
    Msg(kLogMsg, "DONE UPLOAD");
    return false;
  }
  // Unlike a flash page, an upload page that fails is not tried again: the job ends at once.
  StatusResult result = uploadJob_->WritePage(transport, uploadCount_);
  if (!result.IsOK()) {
    Block(transport, qnCommNet::kNoBlockedAddress);
    const int32_t count = uploadCount_, total = uploadTotal_;
    End(uploadPending_);
    progress.Error(result.text, count, total);
    return false;
  }
  // Of 50 pages, the 20th and 40th end the pass; the 50th returns true, so the check follows in
  // the same pass. Of 40 pages, the last one ends the pass and the check waits for the next.
  const int32_t count = ++uploadCount_;
  progress.Progress(count, uploadTotal_);
  return count % kJobPagesPerPass != 0;
}

bool DeviceJobQueueImpl::RunFlash(qnNet &transport) {
  const Pending pending = Take(flashPending_);
  if (pending != Pending::kGo) {
    if (pending == Pending::kCancelled)
      Block(transport, qnCommNet::kNoBlockedAddress);
    return false;
  }
  Block(transport, flashJob_->Address());
  if (flashCount_ == 0)
    Msg(kLogMsg, "START Flash dev(%d)", flashJob_->Address());
  AsyncProgressMonitor &progress = *flashProgress_;
  // The device's address has just been blocked, so the job's own frames go out beneath the wrapper
  // that holds the block.
  StatusResult result = flashJob_->Step(Beneath(transport), flashCount_);
  if (flashCount_ >= flashTotal_) {
    // This call only ended ISP mode; its outcome does not change the job's.
    Block(transport, qnCommNet::kNoBlockedAddress);
    End(flashPending_);
    progress.Done();
    Msg(kLogMsg, "DONE Flash");
    return false;
  }
  if (!result.IsOK()) {
    // The old value is compared: failures 1 to 4 see 0 to 3 and are retried, the fifth sees 4 and
    // ends the job. Page 0 gets no second try, since its step would enter ISP mode and erase
    // again.
    if (flashRetries_++ >= kFlashPageRetries || flashCount_ == 0) {
      Block(transport, qnCommNet::kNoBlockedAddress);
      const int32_t count = flashCount_, total = flashTotal_;
      End(flashPending_);
      progress.Error(result.text, count, total);
    }
    return false; // the page is tried again in the next pass
  }
  flashRetries_ = 0;
  const int32_t count = ++flashCount_;
  progress.Progress(count, flashTotal_);
  return count % kJobPagesPerPass != 0;
}

} // namespace

DeviceUploadMgr *CreateDeviceUploadMgr() { return new DeviceUploadMgrImpl; }

DeviceFlashMgr *CreateDeviceFlashMgr(SyncMonitor *stop) { return new DeviceFlashMgrImpl(stop); }

// The caller owns the queue. The stop monitor is handed on to the flash job and must outlive the
// queue unless it is null.
DeviceJobQueue *CreateDeviceJobQueue(DeviceJobQueue::UploadedFn uploaded, SyncMonitor *stop) {
  return new DeviceJobQueueImpl(std::move(uploaded), stop);
}
