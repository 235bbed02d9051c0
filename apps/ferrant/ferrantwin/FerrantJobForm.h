// FerrantJobForm: what the uploader's device and non-volatile job dialogs
// share: the main form they log to, its transport, the device addresses,
// the progress dialog their run shows under and the cancel that aborts it.
#pragma once

#include "ferrantwin/FerrantMainForm.h"
#include "ferrantwin/FerrantProgressForm.h"
#include "forms/Form.h"

#include <memory>
#include <utility>
#include <vector>

class qnNet;

class FerrantJobForm : public Form {
public:
  FerrantJobForm(int32_t dialogId, FerrantMainForm &main, std::vector<int> addresses)
      : Form(dialogId, nullptr, &main), main_(main), net_(main.current()), addresses_(std::move(addresses)) {}
  ~FerrantJobForm() override { progress_.reset(); }

  bool error() const { return error_; }

  /// Cancel: aborts a running job (which then counts as no error), closes
  /// its progress dialog and this dialog.
  bool Action(int32_t id) override {
    if (id != 2)
      return Form::Action(id);
    if (running_) {
      error_ = false;
      main_.Log(5, "Operation Aborted");
      running_ = false;
    }
    if (progress_ && progress_->isopen())
      progress_->close();
    close();
    return true;
  }

protected:
  /// Hides this dialog and starts the run under a progress dialog.
  void start(const char *title) {
    hideform();
    progress_ = std::make_unique<FerrantProgressForm>(this, title);
    running_ = true;
  }

  FerrantMainForm &main_;
  qnNet *net_;
  std::vector<int> addresses_;
  std::unique_ptr<FerrantProgressForm> progress_;
  bool running_ = false;
  bool error_ = false;
};
