// The progress dialog of the over-the-air update.
#include "esp32dialogs/FirmwareUploadDialog.h"

#include "base/CThread.h"
#include "esp32/OtaUpdateSequence.h"
#include "forms/CommonDialogs.h"
#include "forms/Form.h"
#include "forms/ItemDef.h"

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

namespace {

// The kinds of the messages the worker posts to the dialog.
enum OtaPostKind : intptr_t {
  // Each value is both the kind of a queued report and the first argument of its post. The GUI
  // side goes by the queued report alone.
  kOtaPostProgress = 0,
  kOtaPostStatus = 1,
  kOtaPostDone = 2,
  kOtaPostErrorDialog = 3,
};

const ProgressItemDef kFwBarDef(kFwProgressBar, 0, 100, 1, 0);
const ItemDef *const kFwUploadDefs[] = {&kFwBarDef, nullptr};

// Joins the form, the worker thread and the sequence's monitor in one object. The worker runs the
// sequence and only appends to reports_; the GUI thread takes reports off and touches the
// controls. lock_ guards reports_, errorOpen_ and closing_.
class FirmwareUploadUtillImpl final : public Form, public OtaSequenceParent, public CThread {
public:
  FirmwareUploadUtillImpl(Form *parent, const char *espPath, const char *picPath, KelvarIntf *intf)
      : Form(kFirmwareUploadDialogId, kFwUploadDefs, parent, true), poster_(poster()),
        sequence_(espPath, picPath, intf, this) {
    show(kFwAbortButton, true);
    // Started in the constructor body, when every member exists, because the first step may
    // already report through the queue and its lock.
    StartThread("OtaWorker", 0);
  }

  ~FirmwareUploadUtillImpl() override {
    // The worker must not outlive the uploaders it runs, nor wait for an
    // error dialog that will never show.
    sequence_.Abort();
    {
      std::lock_guard<std::mutex> hold(lock_);
      // Set under the lock so that a worker in ShowOtaError either sees it before it waits or is
      // woken by the notify. Stopping the thread comes after this, or it could wait on a worker
      // that is itself waiting.
      closing_ = true;
      errorClosed_.notify_all();
    }
    StopThread();
  }

  bool Succeeded() const { return sequence_.Succeeded(); }

  bool threadloop() override { return sequence_.Step(); }

  bool Action(int32_t id) override {
    // Abort only asks the sequence to stop. The form stays open until the worker reports Done, so
    // an error box can still appear over it.
    if (id == 2 || id == kFwAbortButton)
      sequence_.Abort();
    return true;
  }

  // ---- the monitor, on the worker's thread: every report is queued and
  // posted, so each is shown whole and in the order it came ----

  void Progress(int32_t done, int32_t total) override { Queue({kOtaPostProgress, "", done, total, ""}); }
  void Error(const char *text, int32_t, int32_t) override { Queue({kOtaPostStatus, text ? text : "", 0, 0, ""}); }
  void Status(const char *text, int32_t, int32_t) override { Queue({kOtaPostStatus, text ? text : "", 0, 0, ""}); }
  void Done() override { Queue({kOtaPostDone, "", 0, 0, ""}); }

  void ShowOtaError(const char *caption, const char *text) override {
    std::unique_lock<std::mutex> hold(lock_);
    if (closing_)
      return;
    // Set before the post, so the GUI thread cannot clear it too early and leave the worker
    // waiting.
    errorOpen_ = true;
    reports_.push_back({kOtaPostErrorDialog, text ? text : "", 0, 0, caption ? caption : ""});
    // Released before posting, since usermsg needs the same lock. If the post fails no box will
    // appear, so the worker returns without waiting.
    hold.unlock();
    if (!poster_.post(kOtaPostErrorDialog, 0))
      return;
    hold.lock();
    errorClosed_.wait(hold, [this] { return !errorOpen_ || closing_; });
  }

  // ---- on the GUI thread ----

  void usermsg(intptr_t, intptr_t) override {
    Report report;
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (reports_.empty())
        return;
      // Taken out under the lock but shown after it is released: an error box may stay open for
      // long, and reports must still be able to queue.
      report = std::move(reports_.front());
      reports_.pop_front();
    }
    switch (report.kind) {
    case kOtaPostProgress:
      ShowProgress(report.done, report.total);
      break;
    case kOtaPostStatus:
      settext(kFwStatusText, report.text.c_str());
      break;
    case kOtaPostDone:
      close();
      break;
    case kOtaPostErrorDialog: {
      ErrorDialog(report.caption.c_str(), report.text.c_str(), this, 0);
      std::lock_guard<std::mutex> hold(lock_);
      errorOpen_ = false;
      errorClosed_.notify_all();
      break;
    }
    default:
      break;
    }
  }

private:
  struct Report {
    intptr_t kind = 0;
    std::string text;
    int32_t done = 0;
    int32_t total = 0;
    std::string caption;
  };

  void Queue(Report report) {
    const intptr_t kind = report.kind;
    {
      std::lock_guard<std::mutex> hold(lock_);
      // Queued before the post, so that a message finds its report waiting.
      reports_.push_back(std::move(report));
    }
    poster_.post(kind, 0);
  }

  void ShowProgress(int32_t done, int32_t total) {
    // Percent of the total: 1 of 3 gives 33.3, and a total of zero gives 0 instead of a division
    // by zero.
    setdouble(kFwProgressBar, total > 0 ? static_cast<double>(done) / total * 100.0 : 0.0);
    setnum(kFwCountText, done);
    // The first report of a count reveals both fields and writes the total; later ones change only
    // the number done. A count that starts again at 1 gets its new total this way.
    if (done <= 1) {
      show(kFwCountText, true);
      show(kFwTotalText, true);
      char text[32];
      std::snprintf(text, sizeof text, "/ %d", total);
      settext(kFwTotalText, text);
    }
  }

  FormPoster poster_;
  OtaUpdateSequence sequence_;
  std::mutex lock_;
  std::condition_variable errorClosed_;
  std::deque<Report> reports_;
  bool errorOpen_ = false;
  bool closing_ = false;
};

} // namespace

bool RunFirmwareUpload(Form *parent, const char *espPath, const char *picPath, KelvarIntf *intf) {
  auto dialog = std::make_unique<FirmwareUploadUtillImpl>(parent, espPath, picPath, intf);
  dialog->domodal();
  // Read while the dialog still exists; its destructor then stops the worker.
  return dialog->Succeeded();
}
