// ScanDlg: the progress dialogs of a comm's bulk operations and of its
// firmware flashing. The scanning dialog paces an operation that its owner
// performs step by step (scanning devices, reading and writing their
// non-volatile values, resetting them, adding them, setting their scan
// mode); the flashing view follows a flash job of the comm's run time.
#pragma once

#include "base/RefHolder.h"
#include "forms/Form.h"
// The dialogs' and controls' ids, named in the script.
#include "resources/quillon/devsets_ids.h"

#include <cstdint>

class ControllerRT;
class Cord;

/// The scanning dialog as its owner sees it during a step.
class ScanDlg {
public:
  virtual ~ScanDlg() = default;
  /// Shows the text in the upper line.
  virtual void SetText(const char *text) = 0;
  /// No step is asked for until Resume.
  virtual void Pause() = 0;
  virtual void Resume() = 0;
  /// Resizes the dialog and keeps "Stop" 20 pixels from its right and 40
  /// from its bottom edge.
  virtual void Resize(int32_t width, int32_t height) = 0;
};

/// The owner of a scanning dialog: a form that performs the steps.
class ScanDlgParent : public Form {
public:
  using Form::Form;
  /// Performs the next step of the operation and writes what it did into
  /// text (size bytes): false when the operation is finished or given up.
  virtual bool ScanStep(ScanDlg &dialog, char *text, int32_t size, int32_t operation) {
    (void)dialog, (void)text, (void)size, (void)operation;
    return false;
  }

protected:
  ScanDlgParent() = default;
};

/// Runs the scanning dialog modally over the owner with the message as its
/// caption until a step answers false or the user stops it.
void RunScanningForm(ScanDlgParent *owner, const char *message, int32_t operation);

/// Shows the view of the comm's flash job with the text as its caption and
/// returns it at once. The view holds the run time and polls it, hides
/// itself when the job ends (or the user closes it) and is released, with
/// its hold, once it is hidden and the job no longer runs, or when it is
/// closed (by its parent, say, when the comm is no longer shown).
Form *RunComViewFlashingForm(Form *parent, RefHolder<ControllerRT> runtime, const Cord &comm, const char *text);
