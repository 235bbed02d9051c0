// The ESP32 application and PIC firmware uploaders and their asynchronous
// wrappers.
#include "esp32/FirmwareUpload.h"

#include "base/AsyncProgressMonitor.h"
#include "base/CThread.h"
#include "base/ErrorHandler.h"
#include "base/MsgBase.h"
#include "base/OsEvent.h"
#include "esp32/FirmwareFile.h"
#include "esp32/KelvarIntf.h"
#include "runtime/HexFileReader.h"
#include "runtime/RTClock.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <string>

namespace {

/// Attempts per frame or page: the first and three retries.
constexpr int32_t kFwRetries = 3;
/// The pause after each frame or page, on the run-time clock.
constexpr int32_t kFwStepPauseMs = 10;

// Stands in for a null monitor, so the uploaders can report without testing the pointer at each
// call. It holds no data, so all uploads can share the one instance below.
class NoProgress final : public AsyncProgressMonitor {
public:
  void Progress(int32_t, int32_t) override {}
  void Error(const char *, int32_t, int32_t) override {}
  void Done() override {}
};

NoProgress noFirmwareProgress;

// What both uploaders share: the controller, the monitor, the abort flag
// and the error text.
class FirmwareUploadBase : public ErrorHandler, public MsgBase {
protected:
  FirmwareUploadBase(const char *logName, const char *path, KelvarIntf *intf)
      : MsgBase(logName), intf_(intf), path_(path ? path : "") {}

  void KeepMonitor(AsyncProgressMonitor *progress) { progress_ = progress ? progress : &noFirmwareProgress; }
  void Status(const char *text, int32_t a, int32_t b) { progress_->Status(text, a, b); }
  void Progress(int32_t done, int32_t total) { progress_->Progress(done, total); }

  // Keeps the text in the error handler and points *error at it, so the caller must not free it
  // and has to copy it to keep it longer than the uploader. The result is false in all cases,
  // which lets a caller write "return Fail(...)".
  bool Fail(const char **error, const char *text) {
    // The text goes through "%s" because it may hold a path or a device message, in which a
    // percent sign must not be taken as a format.
    SetError("%s", text ? text : "");
    if (error)
      *error = ErrorText();
    Msg(kLogW, "Firmware upload of %s failed: %s", path_.c_str(), ErrorText());
    return false;
  }
  // Adds the position to the text: "Timeout" at 3 of 246 becomes "Timeout @ page 3 of 246". The
  // ESP32 uploader uses it for frames too, with the same word "page".
  bool FailAt(const char **error, const char *text, int32_t at, int32_t of) {
    char message[512];
    std::snprintf(message, sizeof message, "%s @ page %d of %d", text ? text : "", at, of);
    return Fail(error, message);
  }

  void RequestAbort() {
    // The flag is set before the event, so a step woken from its pause already finds the abort
    // when it tests the flag.
    aborted_.store(true, std::memory_order_release);
    abortEvent_.Set();
  }
  bool Aborted() const { return aborted_.load(std::memory_order_acquire); }
  /// The pause between steps; an abort ends it early.
  void Pause() { GetRTClock().WaitEvent(abortEvent_, kFwStepPauseMs); }

  // Used but not deleted here: the interface must outlive the uploader.
  KelvarIntf *intf_;
  const std::string path_;
  AsyncProgressMonitor *progress_ = &noFirmwareProgress;
  // Failed attempts in a row for the current frame or page. Zero also tells the next step to move
  // on; any other value makes it send the same data again.
  int32_t retries_ = 0;
  // Set after the last frame or page and not cleared again, so an uploader object serves one
  // upload.
  bool done_ = false;

private:
  std::atomic<bool> aborted_{false};
  OsEvent abortEvent_{true, false};
};

// ---- the ESP32 application ----

class ESPFirmwareUploadUtillImpl final : public ESPFirmwareUploadUtill, public FirmwareUploadBase {
public:
  ESPFirmwareUploadUtillImpl(const char *path, KelvarIntf *intf)
      : FirmwareUploadBase("ESPFirmwareUpload", path, intf), file_(CreateFirmwareFile()) {}

  bool Upload(AsyncProgressMonitor *progress, const char **error) override {
    KeepMonitor(progress);
    Msg(kLogMsg, "Firmware upload of %s", path_.c_str());
    Status(kFwInitFileText, 0, 0);
    const char *failure = nullptr;
    if (!file_->Open(path_.c_str(), &failure))
      return Fail(error, failure);
    // An empty image would be begun with size 0 and sent as one frame of
    // nothing; no controller has use for it.
    if (file_->PaddedSize() == 0)
      return Fail(error, ("Firmware file " + path_ + " is empty").c_str());
    Status(kFwInitUploadText, 0, 0);
    const uint32_t size = static_cast<uint32_t>(file_->PaddedSize());
    // The second call runs only when the first one failed, which gives the begin command a single
    // retry without a pause.
    if (!intf_->OtaBegin(size, &failure) && !intf_->OtaBegin(size, &failure))
      return Fail(error, failure);
    Status(kFwUploadingText, 0, 0);
    // Each pass is one attempt, not one frame: a frame that fails twice takes three passes, with a
    // pause after each.
    while (!done_) {
      if (!FrameStep(error))
        return false;
      Pause();
    }
    Status(kFwCompletingText, 0, 0);
    if (!intf_->OtaComplete(&failure))
      return Fail(error, failure);
    Msg(kLogMsg, "Firmware upload of %s done, %d frames", path_.c_str(), file_->FrameCount());
    return true;
  }

  void Abort() override { RequestAbort(); }

private:
  // Makes one attempt at the current frame. True means go on, either because the frame was taken
  // or because a retry is left; false ends the upload with *error filled in.
  bool FrameStep(const char **error) {
    if (Aborted())
      return FailAt(error, kFwAbortedText, file_->CurrentFrame(), file_->FrameCount());
    // A new frame is read only after the last one was taken. Reading on during a retry would skip
    // the frame that failed.
    if (retries_ == 0)
      file_->NextFrame();
    const char *failure = nullptr;
    if (intf_->OtaFrameWrite(file_->FrameRecord(), file_->FrameLength(), &failure)) {
      // The retry message is still on show, so the uploading text replaces it. This frame reports
      // its position through Status, and Progress resumes with the next one taken at the first
      // attempt.
      if (retries_ > 0) {
        Status(kFwUploadingText, file_->CurrentFrame(), file_->FrameCount());
        retries_ = 0;
      } else {
        Progress(file_->CurrentFrame(), file_->FrameCount());
      }
      // NextFrame has already moved the file on, so AtEnd is true while the last frame is still
      // unsent. It may be tested only after the write succeeded.
      if (file_->AtEnd())
        done_ = true;
      return true;
    }
    // The old value is compared, so failures one to three see 0, 1 and 2 and are retried. The
    // fourth sees 3 and gives up.
    if (retries_++ < kFwRetries) {
      char message[512];
      std::snprintf(message, sizeof message, "%s, Retrying ...", failure ? failure : "");
      Status(message, file_->CurrentFrame(), file_->FrameCount());
      return true;
    }
    return FailAt(error, failure, file_->CurrentFrame(), file_->FrameCount());
  }

  std::unique_ptr<FirmwareFileMgr> file_;
};

// ---- the PIC firmware ----

class PICFirmwareUploadUtillImpl final : public PICFirmwareUploadUtill, public FirmwareUploadBase {
public:
  PICFirmwareUploadUtillImpl(const char *path, KelvarIntf *intf)
      : FirmwareUploadBase("PICFirmwareUpload", path, intf) {}

  bool Upload(AsyncProgressMonitor *progress, const char **error) override {
    KeepMonitor(progress);
    Msg(kLogMsg, "PIC firmware upload of %s", path_.c_str());
    Status(kFwInitFileText, 0, 0);
    reader_.reset(CreateHexFileReader(path_.c_str()));
    const char *failure = nullptr;
    if (!reader_->IsValid(&failure))
      return Fail(error, failure);
    // The boot loader keeps page 0 and a blank page is not sent: a file with
    // nothing else would boot the PIC on nothing written.
    bool anyPage = false;
    // Runs up to and including PageCount, the same range that PageStep walks, so it finds a page
    // exactly when there is one to send.
    for (int32_t page = 1; page <= reader_->PageCount() && !anyPage; ++page)
      anyPage = PageBytes(page) != nullptr;
    if (!anyPage)
      return Fail(error, ("Firmware file " + path_ + " holds no page to send").c_str());
    Status(kFwInitUploadText, 0, 0);
    if (!intf_->OtaPicBegin(0, &failure) && !intf_->OtaPicBegin(0, &failure))
      return Fail(error, failure);
    Status(kFwUploadingText, 0, 0);
    // The abort is tested here and again after the loop, so one that arrives during the pause
    // after the last page still prevents completing and booting.
    while (!Aborted() && !done_) {
      if (!PageStep(error))
        return false;
      Pause();
    }
    // Completing and booting a PIC on part of its firmware would leave it
    // without a working program: an aborted upload stops here.
    if (Aborted())
      return FailAt(error, kFwAbortedText, page_, reader_->PageCount());
    Status(kFwCompletingText, 0, 0);
    // The boot command is sent only if completing succeeded, and neither command is retried.
    if (!intf_->OtaPicComplete(&failure) || !intf_->OtaBootPicApp(&failure))
      return Fail(error, failure);
    Msg(kLogMsg, "PIC firmware upload of %s done, %d pages", path_.c_str(), reader_->PageCount());
    return true;
  }

  void Abort() override { RequestAbort(); }

private:
  // A page past the reader's image, or one holding only 0xFF, is blank.
  const uint8_t *PageBytes(int32_t page) const {
    // The callers count up to and including PageCount, so a page number may lie just past the
    // image. Such a page is treated as blank and the reader is not asked for it.
    if (page >= HexFileReader::kImageSize / HexFileReader::kPageSize)
      return nullptr;
    const uint8_t *bytes = reader_->PageData(page);
    if (!bytes || std::all_of(bytes, bytes + HexFileReader::kPageSize, [](uint8_t b) { return b == 0xFF; }))
      return nullptr;
    return bytes;
  }

  // Handles one page, or one attempt at it, and returns false only when the retries are used up. A
  // blank page counts as done without a command.
  bool PageStep(const char **error) {
    if (retries_ == 0)
      page_ += 1;
    const int32_t pages = reader_->PageCount();
    const uint8_t *bytes = PageBytes(page_);
    // A blank page needs no retry, so retries_ is 0 here. Only page 1 reports progress, which
    // gives the monitor a first value even when nothing was sent.
    if (!bytes) {
      if (page_ == 1)
        Progress(1, pages);
    } else {
      const char *failure = nullptr;
      if (!intf_->OtaPicPageWrite(page_, bytes, HexFileReader::kPageSize, &failure)) {
        if (retries_++ < kFwRetries) {
          Status(failure ? failure : "", 0, 0);
          return true;
        }
        return Fail(error, failure);
      }
      if (retries_ > 0)
        Status(kFwUploadingText, 0, 0);
      retries_ = 0;
      // Progress runs one ahead of the page just written: with 10 pages, page 1 reports 2 of 10
      // and page 9 reports 10 of 10. The last page reports nothing, since 11 of 10 would be out of
      // range.
      if (page_ < pages)
        Progress(page_ + 1, pages);
    }
    // Blank pages get here too, so a file whose last pages are blank still comes to its end.
    if (page_ >= pages)
      done_ = true;
    return true;
  }

  std::unique_ptr<HexFileReader> reader_;
  // The first step adds one before it sends, so the upload starts at page 1 and leaves page 0
  // alone.
  int32_t page_ = 0;
};

// ---- the asynchronous wrappers ----

template <typename Uploader> class FirmwareUploadAsyncImpl final : public Uploader, public CThread {
public:
  explicit FirmwareUploadAsyncImpl(Uploader *inner) : inner_(inner) {}
  ~FirmwareUploadAsyncImpl() override {
    // The abort comes first so that a running upload ends at its next check instead of going
    // through the whole file. The thread is stopped here, in the body, because it uses inner_ and
    // progress_, which are destroyed afterwards.
    inner_->Abort();
    StopThread();
  }

  // Only starts the work: true does not mean that the upload succeeded, and *error is left
  // untouched. The outcome reaches the monitor as Done or Error from the thread, so the monitor
  // must live until then.
  bool Upload(AsyncProgressMonitor *progress, const char **) override {
    // Set before the thread starts, because threadloop reads it without a lock.
    progress_ = progress ? progress : &noFirmwareProgress;
    StartThread("FirmwareUploadAsync", 0);
    return true;
  }
  void Abort() override { inner_->Abort(); }

  bool threadloop() override {
    const char *error = nullptr;
    // The whole upload runs in this one call, and the monitor gets exactly one closing call. The
    // error text belongs to inner_, which the destructor keeps until the thread was stopped.
    if (inner_->Upload(progress_, &error))
      progress_->Done();
    else
      progress_->Error(error ? error : "", 0, 0);
    return false;
  }

private:
  std::unique_ptr<Uploader> inner_;
  AsyncProgressMonitor *progress_ = &noFirmwareProgress;
};

} // namespace

ESPFirmwareUploadUtill *CreateESPFirmwareUpload(const char *path, KelvarIntf *intf) {
  return new ESPFirmwareUploadUtillImpl(path, intf);
}

PICFirmwareUploadUtill *CreatePICFirmwareUpload(const char *path, KelvarIntf *intf) {
  return new PICFirmwareUploadUtillImpl(path, intf);
}

ESPFirmwareUploadUtill *CreateESPFirmwareUploadAsync(const char *path, KelvarIntf *intf) {
  // The wrapper owns the blocking uploader made here and deletes it; the interface stays with the
  // caller.
  return new FirmwareUploadAsyncImpl<ESPFirmwareUploadUtill>(CreateESPFirmwareUpload(path, intf));
}

PICFirmwareUploadUtill *CreatePICFirmwareUploadAsync(const char *path, KelvarIntf *intf) {
  return new FirmwareUploadAsyncImpl<PICFirmwareUploadUtill>(CreatePICFirmwareUpload(path, intf));
}
