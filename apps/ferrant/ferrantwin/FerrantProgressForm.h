// FerrantProgressForm: the progress dialog (572) of the uploader's device
// and non-volatile jobs. It shows over the hidden job dialog, takes its
// reports from any thread and shows them on the GUI thread; when the job is
// done, or the user presses "Stop", it cancels the job dialog and closes.
#pragma once

#include "base/AsyncProgressMonitor.h"
#include "forms/Form.h"
// The progress dialog's id, named in the script.
#include "resources/ferrant/ferrant_jobs_ids.h"

#include <mutex>
#include <string>

class FerrantProgressForm : public Form, public AsyncProgressMonitor {
public:
  /// Shows the dialog with the job's title over the job dialog.
  FerrantProgressForm(Form *job, const char *title);
  ~FerrantProgressForm() override;

  void Progress(int32_t done, int32_t total) override;
  void Error(const char *text, int32_t page, int32_t pages) override;
  void Done() override;

  bool Action(int32_t id) override;
  void usermsg(intptr_t kind, intptr_t) override;

private:
  Form *job_;
  FormPoster poster_;
  std::mutex lock_;
  int32_t done_ = 0;
  int32_t total_ = 0;
  std::string error_;
};
