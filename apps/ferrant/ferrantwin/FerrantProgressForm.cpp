/*
 * Carries a job's progress from its thread to the dialog. Progress and Error store their values
 * under the lock and post a message without them; usermsg then copies the latest values under the
 * lock and updates the controls after releasing it. Reports that arrive faster than they are
 * handled therefore show the newest state, not each step. Done takes the same path as a press of
 * Stop, through Action(2).
 */
#include "ferrantwin/FerrantProgressForm.h"

#include <cstdio>

namespace {

enum FerrantProgressPost : intptr_t { kFerrantPostProgress = 0, kFerrantPostError = 1, kFerrantPostDone = 2 };

} // namespace

FerrantProgressForm::FerrantProgressForm(Form *job, const char *title)
    : Form(kFerrantProgressDialog, nullptr, job), job_(job), poster_(poster()) {
  settext(0, title);
  setnum(kJobProgressBar, 0);
  settext(kJobProgressText, "");
  showform();
}

FerrantProgressForm::~FerrantProgressForm() = default;

void FerrantProgressForm::Progress(int32_t done, int32_t total) {
  {
    const std::lock_guard<std::mutex> hold(lock_);
    done_ = done;
    total_ = total;
  }
  poster_.post(kFerrantPostProgress, 0);
}

void FerrantProgressForm::Error(const char *text, int32_t page, int32_t pages) {
  char line[1024];
  std::snprintf(line, sizeof line, "Error:%s, Uploading page %d of %d.", text ? text : "", page, pages);
  {
    const std::lock_guard<std::mutex> hold(lock_);
    error_ = line;
  }
  poster_.post(kFerrantPostError, 0);
}

void FerrantProgressForm::Done() { poster_.post(kFerrantPostDone, 0); }

void FerrantProgressForm::usermsg(intptr_t kind, intptr_t) {
  switch (kind) {
  case kFerrantPostProgress: {
    int32_t done = 0, total = 0;
    {
      const std::lock_guard<std::mutex> hold(lock_);
      done = done_;
      total = total_;
    }
    if (done != 0 && total != 0) {
      char line[64];
      std::snprintf(line, sizeof line, "Dev %d of %d", done, total);
      settext(kJobProgressText, line);
      // The product is formed in 64 bits so a large count cannot overflow: 3 of 8 gives 300 / 8,
      // shown as 37. A zero total never reaches this division.
      setnum(kJobProgressBar, static_cast<int32_t>(static_cast<int64_t>(done) * 100 / total));
    } else {
      settext(kJobProgressText, "Progressing...");
      setnum(kJobProgressBar, 0);
    }
    break;
  }
  case kFerrantPostError: {
    std::string text;
    {
      const std::lock_guard<std::mutex> hold(lock_);
      text = error_;
    }
    // The bar is not shown again, so later progress changes just the text.
    show(kJobProgressBar, false);
    settext(kJobProgressText, text.c_str());
    break;
  }
  case kFerrantPostDone:
    Action(2);
    break;
  default:
    break;
  }
}

bool FerrantProgressForm::Action(int32_t id) {
  if (id != 2)
    return Form::Action(id);
  // The job dialog may end the modal loop that owns this dialog: close
  // first, then cancel the job.
  Form *job = job_;
  close();
  if (job)
    job->Action(2);
  return true;
}
