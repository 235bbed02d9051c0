/*
 * Implements two dialogs driven by their form timers. The scanning form is modal and calls its
 * owner's ScanStep until a step answers false or the user stops it; RunScanningForm then deletes
 * it. The flashing view is shown without blocking, polls its run time for the job's status and
 * deletes itself on closing. Its running_ flag decides whether Release closes the view or only
 * hides it, so it must be cleared first.
 */
#include "shell/ScanDlg.h"

#include "base/TextUtils.h"
#include "defs/Cord.h"
#include "forms/ItemDef.h"
#include "project/ControllerRT.h"

#include <string>
#include <utility>

namespace {

const ButtonItemDef kScanningStopDef(1414, 0, 0, 5);
const ItemDef *const kScanningDefs[] = {&kScanningStopDef, nullptr};

/// Ticks since the last step of any scanning dialog.
int32_t gScanTicks = 0;

class ScanningForm : public Form, public ScanDlg {
public:
  ScanningForm(ScanDlgParent *owner, int32_t operation)
      : Form(kScanningDialogId, kScanningDefs, owner), owner_(owner), operation_(operation) {}

  void SetText(const char *text) override { settext(kScanStepText, text ? text : ""); }
  void Pause() override { paused_ = true; }
  void Resume() override { paused_ = false; }
  void Resize(int32_t width, int32_t height) override {
    resize(0, width, height);
    move(kScanStop, width - this->width(kScanStop) - 20, height - this->height(kScanStop) - 40);
  }

  void timer() override {
    // From 0, two ticks only count and the third makes the step. Ticks keep counting during a
    // pause, so after two or more of them the first tick after Resume steps at once.
    if (gScanTicks < 2 || paused_) {
      ++gScanTicks;
      return;
    }
    settext(kScanStepText, "");
    char text[256] = {};
    const bool more = owner_ && owner_->ScanStep(*this, text, sizeof text, operation_);
    // Keeps the text terminated even if the owner filled all 256 bytes.
    text[sizeof text - 1] = 0;
    settext(kScanStatusText, text);
    if (!more)
      close();
    gScanTicks = 0;
  }

  bool Action(int32_t id) override {
    if (id == kScanStop || id == 5)
      close();
    return true;
  }

private:
  ScanDlgParent *owner_;
  int32_t operation_;
  bool paused_ = false;
};

class ComViewFlashingForm : public Form {
public:
  ComViewFlashingForm(Form *parent, RefHolder<ControllerRT> runtime, const Cord &comm, const char *text)
      : Form(kComViewFlashingDialogId, nullptr, parent), runtime_(std::move(runtime)), comm_(comm) {
    // Whoever closes the view (its parent too) releases it.
    deleteonclose = 1;
    FormatText(text_, sizeof text_, "%s", text ? text : "");
    enable(kViewFlashClose, false);
  }

  void timer() override {
    if (!running_)
      return;
    // The old value is compared: ticks 1 to 21 see 0 to 20 and return, and the 22nd sees 21 and
    // polls.
    if (ticks_++ <= 20)
      return;
    ticks_ = 0;
    int32_t words[5] = {-1, 0, 0, 0, 0};
    // A null run time or a failed request is treated as an ended job, whatever was written into
    // words.
    if (!runtime_ || !runtime_->FlashStatus(comm_, words).IsOK()) {
      words[0] = -1;
      words[4] = 0;
    }
    const int32_t count = words[0], index = words[1], address = words[2], percent = words[3], active = words[4];
    if (active == 0 || count < 0) {
      running_ = false;
      Release();
      return;
    }
    setnum(kViewFlashBar, percent);
    if (percent >= 100)
      enable(kViewFlashClose, true);
    char line[512];
    // The index counts from 0, so index 1 with count 2 reads "2 of 2".
    FormatText(line, sizeof line, "%s\nNow Flashing %d of %d Device(%d):%s", text_, index + 1, count, address,
               percent >= 100 ? "Flashing Complete!" : "");
    settext(kViewFlashText, line);
  }

  bool Action(int32_t id) override {
    if (id == kViewFlashStop) {
      if (runtime_)
        runtime_->CancelFlash(comm_);
      // running_ stays true, so the hidden view polls on until the job is reported ended.
      hideform();
    } else if (id == kViewFlashClose) {
      running_ = false;
      Release();
    }
    return true;
  }

private:
  /// Hides the view; once the job no longer runs, nothing needs it any more.
  void Release() {
    hideform();
    if (!running_)
      close(); // deletes this
  }

  // Held: the project may make the comm's run time anew, or go, while the
  // job is still followed.
  RefHolder<ControllerRT> runtime_;
  Cord comm_;
  int32_t ticks_ = 0;
  char text_[256] = {};
  bool running_ = true;
};

} // namespace

void RunScanningForm(ScanDlgParent *owner, const char *message, int32_t operation) {
  auto *form = new ScanningForm(owner, operation);
  form->settext(0, message ? message : "");
  form->domodal();
  delete form;
}

Form *RunComViewFlashingForm(Form *parent, RefHolder<ControllerRT> runtime, const Cord &comm, const char *text) {
  auto *form = new ComViewFlashingForm(parent, std::move(runtime), comm, text);
  form->settext(0, text ? text : "");
  form->showform();
  // The view deletes itself on closing, so this pointer must not be used after that.
  return form;
}
