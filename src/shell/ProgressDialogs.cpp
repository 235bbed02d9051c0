#include "shell/ProgressDialogs.h"

#include "base/CThread.h"
#include "base/ErrorHandler.h"
#include "base/RefHolder.h"
#include "base/StatusResult.h"
#include "defs/Cord.h"
#include "forms/Form.h"
#include "forms/OpenDialogList.h"
#include "project/ControllerDef.h"
#include "project/ControllerRT.h"
#include "project/DeviceDef.h"
#include "project/DeviceModels.h"
#include "project/CtrlStatusInfo.h"
#include "project/DevIdentInfo.h"
#include "project/RTResultCodes.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

// ---- the relay ----

void AsyncProgressMonitorImpl::Progress(int32_t page, int32_t pages) {
  std::lock_guard<std::mutex> hold(lock_);
  if (attached_)
    attached_->Progress(page, pages);
}

void AsyncProgressMonitorImpl::Error(const char *text, int32_t page, int32_t pages) {
  std::lock_guard<std::mutex> hold(lock_);
  if (attached_)
    attached_->Error(text, page, pages);
}

void AsyncProgressMonitorImpl::Done() {
  std::lock_guard<std::mutex> hold(lock_);
  if (attached_)
    attached_->Done();
}

void AsyncProgressMonitorImpl::Attach(AsyncProgressMonitor *monitor) {
  std::lock_guard<std::mutex> hold(lock_);
  attached_ = monitor;
}

AsyncProgressMonitor *AsyncProgressMonitorImpl::Attached() {
  std::lock_guard<std::mutex> hold(lock_);
  return attached_;
}

AsyncProgressMonitorImpl &ProgressRelay() {
  static AsyncProgressMonitorImpl relay;
  return relay;
}

// ---- the resynchronisation hook ----

namespace {

std::mutex &ResyncHookLock() {
  static std::mutex lock;
  return lock;
}

RetryAfterResyncHook &ResyncHook() {
  static RetryAfterResyncHook hook;
  return hook;
}

// The kinds of the messages a monitor posts to its dialog.
enum ProgressPostKind : intptr_t {
  kPostProgress = 0,
  kPostError = 1,
  kPostDone = 2,
  kPostStatus = 3,
  /// A worker asks the GUI thread to resynchronise after an out-of-step answer.
  kPostResync = 5,
};

constexpr const char *kStartingUpload = "Starting upload...";
constexpr const char *kStartingFlash = "Starting Flash...";
constexpr const char *kScanningDevices = "Scanning Project Devices...";

const ProgressItemDef kProgressBarDef(kProgressBar, 0, 100, 1, 0);
const ItemDef *const kProgressDefs[] = {&kProgressBarDef, nullptr};

std::string Printed(const char *format, auto... args) {
  char text[1280];
  snprintf(text, sizeof text, format, args...);
  return text;
}

// The error display of the progress layout: the status line and the bar
// give way to the error text, and the close button shows.
void ShowProgressError(Form &form, const std::string &text) {
  form.show(kProgressStatusText, false);
  form.show(kProgressBar, false);
  form.settext(kProgressErrorText, text.c_str());
  form.show(kProgressErrorText, true);
  form.show(kProgressCloseButton, true);
}

// "Page %d of %d" and the bar, or the starting text and 0 while either is 0.
void ShowPageProgress(Form &form, int32_t page, int32_t pages, const char *starting) {
  if (page != 0 && pages != 0) {
    form.settext(kProgressStatusText, Printed("Page %d of %d", page, pages).c_str());
    form.setnum(kProgressBar, page * 100 / pages);
  } else {
    form.settext(kProgressStatusText, starting);
    form.setnum(kProgressBar, 0);
  }
}

// What a worker reported last, guarded: workers write it, the GUI thread reads it.
class ReportedProgress {
public:
  void Pages(int32_t page, int32_t pages) {
    std::lock_guard<std::mutex> hold(lock_);
    page_ = page;
    pages_ = pages;
  }
  void Failed(int32_t page, int32_t pages, std::string text) {
    std::lock_guard<std::mutex> hold(lock_);
    page_ = page;
    pages_ = pages;
    error_ = std::move(text);
  }
  void Status(const char *text) {
    std::lock_guard<std::mutex> hold(lock_);
    status_ = text ? text : "";
  }
  /// Done: the last page reached.
  void Finish() {
    std::lock_guard<std::mutex> hold(lock_);
    page_ = pages_;
  }
  void Read(int32_t &page, int32_t &pages) {
    std::lock_guard<std::mutex> hold(lock_);
    page = page_;
    pages = pages_;
  }
  std::string Error() {
    std::lock_guard<std::mutex> hold(lock_);
    return error_;
  }
  std::string StatusText() {
    std::lock_guard<std::mutex> hold(lock_);
    return status_;
  }

private:
  std::mutex lock_;
  int32_t page_ = 0;
  int32_t pages_ = 0;
  std::string error_;
  std::string status_;
};

// The pages reported last, as ShowPageProgress shows them.
void ShowReportedPages(Form &form, ReportedProgress &reported, const char *starting) {
  int32_t page, pages;
  reported.Read(page, pages);
  ShowPageProgress(form, page, pages, starting);
}

// The error reported last: kept as the form's error text and shown.
void ShowReportedError(Form &form, ErrorHandler &errors, ReportedProgress &reported) {
  const std::string text = reported.Error();
  errors.SetError("%s", text.c_str());
  ShowProgressError(form, text);
}

// ---- the upload form ----

class UploadFormImpl : public UploadForm, public Form, public ErrorHandler {
public:
  UploadFormImpl(Form *parent, const char *caption, bool abortable)
      : Form(kProgressDialogId, kProgressDefs, parent, true), poster_(poster()) {
    settext(0, caption ? caption : "");
    settext(kProgressStatusText, kStartingUpload);
    setnum(kProgressBar, 0);
    if (abortable)
      show(kProgressCloseButton, true);
  }

  void Progress(int32_t page, int32_t pages) override {
    reported_.Pages(page, pages);
    poster_.post(kPostProgress, 0);
  }
  void Error(const char *text, int32_t page, int32_t pages) override {
    reported_.Failed(page, pages,
                     page != 0 || pages != 0
                         ? Printed("Error:%s, Uploading page %d of %d.", text ? text : "", page, pages)
                         : std::string(text ? text : ""));
    poster_.post(kPostError, 0);
  }
  void Done() override { poster_.post(kPostDone, 0); }
  void Status(const char *text, int32_t, int32_t) override {
    reported_.Status(text);
    poster_.post(kPostStatus, 0);
  }

  uint8_t ok() override { return ok_; }
  int32_t formwidth() override { return width(0); }
  int32_t formheight() override { return height(0); }
  void runmodal() override {
    Form::showform();
    domodal();
  }
  void showform() override { Form::showform(); }
  void moveto(int32_t x, int32_t y) override { moveform(x, y); }
  void refresh() override { ShowReportedPages(*this, reported_, kStartingUpload); }

  void usermsg(intptr_t kind, intptr_t) override {
    switch (kind) {
    case kPostProgress:
      refresh();
      break;
    case kPostError:
      ShowReportedError(*this, *this, reported_);
      ok_ = 0;
      finished_ = 1;
      // Abort or Escape may have hidden the form while the job ran: the
      // error is for the user to read, and only the shown form can be closed.
      if (isopen()) {
        Form::showform();
        bringtofront();
      }
      break;
    case kPostDone:
      reported_.Finish();
      refresh();
      hideform();
      close();
      break;
    case kPostStatus: {
      const std::string text = reported_.StatusText();
      settext(kProgressStatusText, text.c_str());
      break;
    }
    default:
      break;
    }
  }

  bool Action(int32_t id) override {
    if (id == kProgressCloseButton || id == 2) {
      // Hiding does not stop the upload: its Done or Error still comes.
      hideform();
      if (finished_)
        close();
    }
    return true;
  }

private:
  FormPoster poster_;
  ReportedProgress reported_;
  uint8_t ok_ = 1;
  uint8_t finished_ = 0;
};

// ---- the flash form ----

class FlashForm : public Form, public CThread, public AsyncProgressMonitor, public ErrorHandler {
public:
  FlashForm(Form *parent, ControllerRT &runtime, DeviceDef &device, const uint8_t *image, int32_t length,
            uint8_t *result)
      : Form(kFlashDialogId, kProgressDefs, parent, true), poster_(poster()), runtime_(runtime), image_(image),
        length_(length), result_(result) {
    device.GetDeviceCord(cord_);
    ProgressRelay().Attach(this);
    const std::string name = Printed("%s(%02d)", device.GetName(), device.GetAddress());
    settext(0, Printed("Flashing device %s ...", name.c_str()).c_str());
    settext(kProgressStatusText, kStartingFlash);
    setnum(kProgressBar, 0);
    show(kProgressCloseButton, true);
  }

  ~FlashForm() override {
    Detach();
    StopThread();
  }

  // The worker: flash, and again after the main window brought the
  // definitions in step, a few times at most.
  bool threadloop() override {
    StatusResult status = runtime_.DevInitFlash(cord_, &ProgressRelay(), image_, length_);
    for (int repeat = 0; repeat < kFlashResyncRepeats && IsActive(); ++repeat) {
      if (!AskResync(status))
        break;
      status = runtime_.DevInitFlash(cord_, &ProgressRelay(), image_, length_);
    }
    if (!status.IsOK())
      Error(status.text, 0, 0);
    return false;
  }

  void Progress(int32_t page, int32_t pages) override {
    reported_.Pages(page, pages);
    poster_.post(kPostProgress, 0);
  }
  void Error(const char *text, int32_t page, int32_t pages) override {
    reported_.Failed(page, pages,
                     pages != 0 ? Printed("Error:%s, Flashing page %d of %d.", text ? text : "", page, pages)
                                : Printed("Error:%s", text ? text : ""));
    poster_.post(kPostError, 0);
  }
  void Done() override { poster_.post(kPostDone, 0); }

  void usermsg(intptr_t kind, intptr_t) override {
    switch (kind) {
    case kPostProgress:
      Refresh();
      break;
    case kPostError:
      ShowReportedError(*this, *this, reported_);
      errorShown_ = 1;
      break;
    case kPostResync: {
      StatusResult status;
      {
        std::lock_guard<std::mutex> hold(resyncLock_);
        status = resyncStatus_;
      }
      const bool retry = RetryAfterResync(cord_, runtime_, status);
      std::lock_guard<std::mutex> hold(resyncLock_);
      resyncRetry_ = retry;
      resyncAnswered_ = true;
      break;
    }
    case kPostDone:
      reported_.Finish();
      Refresh();
      *result_ = 1;
      close();
      break;
    default:
      break;
    }
  }

  bool Action(int32_t id) override {
    if (id == kProgressCloseButton || id == 2 || id == kProgressAbortButton) {
      Detach();
      runtime_.Disconnect();
      if (id == kProgressAbortButton)
        runtime_.CancelFlash(cord_);
      close();
    }
    return true;
  }

  bool closing() override {
    Detach();
    return true;
  }

private:
  void Detach() {
    AsyncProgressMonitorImpl &relay = ProgressRelay();
    if (relay.Attached() == this)
      relay.Attach(nullptr);
  }

  void Refresh() { ShowReportedPages(*this, reported_, kStartingFlash); }

  // On the worker: the main window's resynchronisation opens dialogs, so it
  // runs on the GUI thread while the worker waits for its answer, or for
  // its stop when the form closes first. True: flash again.
  bool AskResync(const StatusResult &status) {
    if (status.code < kRTNotInSync || status.code > kRTDeviceOutOfSync)
      return false;
    {
      std::lock_guard<std::mutex> hold(resyncLock_);
      resyncStatus_ = status;
      resyncAnswered_ = false;
    }
    if (!poster_.post(kPostResync, 0))
      return false;
    for (;;) {
      {
        std::lock_guard<std::mutex> hold(resyncLock_);
        if (resyncAnswered_)
          return resyncRetry_;
      }
      if (StopEvent().Wait(20))
        return false;
    }
  }

  FormPoster poster_;
  ControllerRT &runtime_;
  Cord cord_;
  const uint8_t *image_;
  int32_t length_;
  uint8_t *result_;
  ReportedProgress reported_;
  uint8_t errorShown_ = 0;
  // The worker's question to the GUI thread and its answer.
  std::mutex resyncLock_;
  StatusResult resyncStatus_;
  bool resyncAnswered_ = false;
  bool resyncRetry_ = false;
};

// ---- the scan form ----

class ScanControllerDefImpl : public Form, public AsyncProgressMonitor, public CThread {
public:
  ScanControllerDefImpl(ControllerRT &runtime, ControllerDef &controller, DeviceDefList &out, Form *parent)
      : Form(kProgressDialogId, nullptr, parent, true), poster_(poster()), runtime_(runtime),
        controller_(controller), out_(out) {
    show(kProgressCloseButton, false);
  }

  ~ScanControllerDefImpl() override { StopThread(); }

  bool threadloop() override {
    Progress(0, 0);
    const int32_t comms = controller_.CommCount();
    int32_t total = 0;
    for (int32_t i = 1; i < comms; ++i)
      if (CommDef *comm = controller_.GetComm(i))
        total += comm->DeviceCount();
    {
      std::lock_guard<std::mutex> hold(lock_);
      total_ = total;
    }
    int32_t done = 0;
    bool stopped = false;
    for (int32_t i = 1; i < comms && !stopped; ++i) {
      CommDef *comm = controller_.GetComm(i);
      const int32_t devices = comm ? comm->DeviceCount() : 0;
      for (int32_t j = 0; j < devices && !stopped; ++j) {
        stopped = !Running();
        DeviceDef *device = stopped ? nullptr : comm->GetDevice(j);
        if (!device || device->GetModelType() == kModelMBDev)
          continue;
        Cord cord;
        device->GetDeviceCord(cord);
        DevIdentInfo info;
        StatusResult status;
        for (int attempt = 0; attempt < 3; ++attempt) {
          if (attempt > 0 && StopEvent().Wait(100))
            break;
          status = runtime_.CommScanIdent(cord, device->GetAddress(), &info);
          if (status.code != kRTFrameError)
            break;
        }
        stopped = !Running();
        if (stopped)
          break;
        if (status.IsError()) {
          failed_.store(1, std::memory_order_relaxed);
          continue;
        }
        if (static_cast<int64_t>(info.programId) != device->GetStamps().Second())
          out_.push_back(comm->GetDeviceHolder(j));
        Progress(++done, total);
      }
    }
    finished_.store(!stopped, std::memory_order_release);
    Done();
    return false;
  }

  void Progress(int32_t page, int32_t pages) override {
    {
      std::lock_guard<std::mutex> hold(lock_);
      done_ = page;
      if (pages != 0)
        total_ = pages;
    }
    poster_.post(kPostProgress, 0);
  }
  void Error(const char *text, int32_t page, int32_t pages) override {
    {
      std::lock_guard<std::mutex> hold(lock_);
      error_ = Printed("Error:%s, Uploading page %d of %d.", text ? text : "", page, pages);
    }
    poster_.post(kPostError, 0);
  }
  void Done() override { poster_.post(kPostDone, 0); }

  void usermsg(intptr_t kind, intptr_t) override {
    switch (kind) {
    case kPostProgress:
      Refresh();
      break;
    case kPostError: {
      std::string text;
      {
        std::lock_guard<std::mutex> hold(lock_);
        text = error_;
      }
      ShowProgressError(*this, text);
      break;
    }
    case kPostDone:
      {
        std::lock_guard<std::mutex> hold(lock_);
        done_ = total_;
      }
      Refresh();
      // A last look at the full bar.
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      close();
      break;
    default:
      break;
    }
  }

  bool Action(int32_t) override {
    close();
    return true;
  }

  // A closed scan goes no further; deleting the form joins the worker.
  bool closing() override {
    closed_.store(true, std::memory_order_release);
    return true;
  }

  /// A ScanProjectAnswer, once the worker has ended.
  uint8_t answer() const {
    if (!finished_.load(std::memory_order_acquire))
      return kScanCancelled;
    return failed_.load(std::memory_order_relaxed) ? kScanSomeOffline : kScanAllAnswered;
  }

private:
  bool Running() const { return IsActive() && !closed_.load(std::memory_order_acquire); }

  void Refresh() {
    int32_t done, total;
    {
      std::lock_guard<std::mutex> hold(lock_);
      done = done_;
      total = total_;
    }
    if (done == 0 || total == 0) {
      settext(kProgressStatusText, kScanningDevices);
      setnum(kProgressBar, 0);
      return;
    }
    settext(kProgressStatusText, Printed("Scanning Project Devices... (%d / %d)", done, total).c_str());
    setnum(kProgressBar, done * 100 / total);
    if (done == total)
      show(kProgressCloseButton, true);
  }

  FormPoster poster_;
  ControllerRT &runtime_;
  ControllerDef &controller_;
  DeviceDefList &out_;
  std::mutex lock_;
  std::string error_;
  int32_t done_ = 0;
  int32_t total_ = 1;
  std::atomic<uint8_t> failed_{0};
  std::atomic<bool> closed_{false};
  // Every device was scanned: the worker was not stopped before its end.
  std::atomic<bool> finished_{false};
};

// ---- the controller-definition upload ----

// The messages of the definition upload beyond the shared ones: the run
// time is done and reconfigures; the call ended in an error it never
// reported.
enum ControllerDefPostKind : intptr_t {
  kPostPolling = 4,
};

constexpr const char *kDefaultControllerName = "DefaultController";

// Sends (or resynchronises) a controller's definition on a worker that makes
// the run time's one blocking call, then polls the controller's status until
// it has taken the definition. The worker reports only through the monitor,
// which stores what it is told under the lock of ReportedProgress and posts
// it; the poll counter and the display belong to the GUI thread. Deleting
// the dialog waits for the worker's call to return (run times offer no
// cancel), and once the dialog is closed nothing the worker reports reaches
// its controls.
class SetControllerDefImpl : public Form, public AsyncProgressMonitor, public CThread {
public:
  SetControllerDefImpl(ControllerRT &runtime, ControllerDef &controller, int32_t flag, Form *parent)
      : Form(kProgressDialogId, kProgressDefs, parent, true), poster_(poster()), runtime_(runtime),
        controller_(controller), flag_(flag) {
    show(kProgressCloseButton, false);
    ShowProgress();
  }

  ~SetControllerDefImpl() override { StopThread(); }

  bool threadloop() override {
    const StatusResult status = flag_ != 0 ? runtime_.SyncDef(controller_, this) : runtime_.SetDef(controller_, this);
    if (std::strcmp(controller_.GetName(), kDefaultControllerName) == 0)
      runtime_.ResumeRecord();
    // A call that fails before it reports anything would leave the dialog
    // at its start for good: its own answer is the error then.
    if (status.IsError() && !reported_.load(std::memory_order_acquire)) {
      reports_.Failed(0, 0, Printed("Error:%s", status.text));
      poster_.post(kPostError, 0);
    }
    return false;
  }

  void Progress(int32_t page, int32_t pages) override {
    reported_.store(true, std::memory_order_release);
    reports_.Pages(page, pages);
    poster_.post(kPostProgress, 0);
  }
  void Error(const char *text, int32_t page, int32_t pages) override {
    reported_.store(true, std::memory_order_release);
    reports_.Failed(page, pages, Printed("Error:%s, Uploading page %d of %d.", text ? text : "", page, pages));
    poster_.post(kPostError, 0);
  }
  void Done() override {
    reported_.store(true, std::memory_order_release);
    poster_.post(kPostPolling, 0);
  }
  void Status(const char *text, int32_t, int32_t) override {
    reported_.store(true, std::memory_order_release);
    reports_.Status(text);
    poster_.post(kPostStatus, 0);
  }

  void usermsg(intptr_t kind, intptr_t) override {
    if (!isopen())
      return;
    switch (kind) {
    case kPostProgress:
      ShowProgress();
      break;
    case kPostError:
      ShowProgressError(*this, reports_.Error());
      break;
    case kPostDone:
      reports_.Finish();
      ShowProgress();
      // A last look at the full bar.
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      close();
      break;
    case kPostStatus:
      settext(kProgressStatusText, reports_.StatusText().c_str());
      break;
    case kPostPolling:
      pollCount_ = 1;
      break;
    default:
      break;
    }
  }

  // The controller is asked how it is after the upload, 31 ticks after the
  // run time was done and every 32 ticks after that.
  void timer() override {
    if (pollCount_ < 0 || !isopen())
      return;
    if (pollCount_++ < kFirstPoll)
      return;
    pollCount_ = 0;
    CtrlStatusInfo info;
    const StatusResult status = runtime_.CtrlGetStatus(&info);
    if (status.code == kRTBusy)
      return;
    pollCount_ = -1;
    if (status.IsOK()) {
      success_ = true;
      usermsg(kPostDone, 0);
      return;
    }
    reports_.Failed(0, 0, Printed("Error:%s", status.text));
    usermsg(kPostError, 0);
  }

  bool Action(int32_t) override {
    close();
    return true;
  }

  bool closing() override {
    pollCount_ = -1;
    return true;
  }

  bool succeeded() const { return success_; }

private:
  static constexpr int32_t kFirstPoll = 31;

  void ShowProgress() {
    int32_t page, pages;
    reports_.Read(page, pages);
    if (page != 0 && pages != 0 && page == pages) {
      settext(kProgressStatusText,
              Printed("Sending Page %d of %d and Reconfiguring with new definition ...", page, pages).c_str());
      setnum(kProgressBar, 100);
      show(kProgressCloseButton, true);
      return;
    }
    ShowPageProgress(*this, page, pages, kStartingUpload);
  }

  FormPoster poster_;
  ControllerRT &runtime_;
  ControllerDef &controller_;
  const int32_t flag_;
  ReportedProgress reports_;
  std::atomic<bool> reported_{false};
  int32_t pollCount_ = -1;
  bool success_ = false;
};

} // namespace

void SetRetryAfterResyncHook(RetryAfterResyncHook hook) {
  std::lock_guard<std::mutex> hold(ResyncHookLock());
  ResyncHook() = std::move(hook);
}

bool RetryAfterResync(const Cord &device, ControllerRT &runtime, const StatusResult &status) {
  RetryAfterResyncHook hook;
  {
    std::lock_guard<std::mutex> hold(ResyncHookLock());
    hook = ResyncHook();
  }
  if (!hook)
    return false;
  // The resynchronisation opens dialogs: it runs on the GUI thread, a caller
  // on another thread waiting for its answer.
  return AnswerOnGuiThread([&] { return hook(device, runtime, status); });
}

std::unique_ptr<UploadForm> NewUploadForm(Form *parent, const char *caption, bool abortable) {
  return std::make_unique<UploadFormImpl>(parent, caption, abortable);
}

std::unique_ptr<Form> ShowStartingUpload(Form *parent, const char *deviceName, int32_t x, int32_t y) {
  auto form = std::make_unique<Form>(kProgressDialogId, nullptr, parent, true);
  form->settext(0, Printed("Uploading program to %s ...", deviceName ? deviceName : "").c_str());
  form->settext(kProgressStatusText, kStartingUpload);
  form->setnum(kProgressBar, 0);
  form->moveform(x - form->width(0) / 2, y - form->height(0) / 2);
  form->showform();
  return form;
}

uint8_t RunFlashForm(Form *parent, ControllerRT &runtime, DeviceDef &device, const uint8_t *image, int32_t length) {
  uint8_t result = 0;
  RefHolder<FlashForm> form(new FlashForm(parent, runtime, device, image, length, &result));
  // "Starting" goes first, so that it never follows the worker's first report.
  form->Progress(0, 0);
  // The step runs once; the thread does not wait a period before it.
  form->StartThread(nullptr, 0);
  if (parent)
    form->moveform(parent->left(0) + form->width(0) / 2, parent->top(0) + form->height(0));
  form->showform();
  form->domodal();
  return result;
}

uint8_t ScanProjectDevices(ControllerRT &runtime, ControllerDef &controller, DeviceDefList &out, Form *parent) {
  auto form = std::make_unique<ScanControllerDefImpl>(runtime, controller, out, parent);
  form->StartThread(nullptr, 0);
  form->showform();
  form->domodal();
  // Deleting the form joins the worker, whose end tells whether it finished.
  form->StopThread();
  const uint8_t answer = form->answer();
  form.reset();
  return answer;
}

bool RunSetControllerDef(ControllerRT &runtime, ControllerDef &controller, int32_t flag, Form *parent) {
  auto form = std::make_unique<SetControllerDefImpl>(runtime, controller, flag, parent);
  form->StartThread(nullptr, 0);
  form->showform();
  form->domodal();
  const bool success = form->succeeded();
  form.reset();
  return success;
}
