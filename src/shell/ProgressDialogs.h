// ProgressDialogs: the dialogs that show how far a long operation has come
// while it reports through an AsyncProgressMonitor from its own thread (a
// program upload, a firmware flash, the identity scan of a project's
// devices), and the process-wide relay through which a flashing run time
// reaches the flash dialog.
//
// The dialogs' monitor operations only store what they are told and post it
// to the dialog; every change of the display happens on the GUI thread.
#pragma once

#include "base/AsyncProgressMonitor.h"
#include "project/CommDef.h"
// The dialogs' ids and the controls of their shared layout, named in the script.
#include "resources/forms/prompts_ids.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

class ControllerRT;
class ControllerDef;
class Cord;
class DeviceDef;
class Form;
class StatusResult;

/// The forwarding monitor: reports go to the monitor attached at the moment,
/// or nowhere. Once Attach has returned, no report is forwarded to the
/// monitor it replaced.
class AsyncProgressMonitorImpl : public AsyncProgressMonitor {
public:
  void Progress(int32_t page, int32_t pages) override;
  void Error(const char *text, int32_t page, int32_t pages) override;
  void Done() override;

  /// Sets the monitor reports go to; null detaches. Waits for a report
  /// being forwarded to end.
  void Attach(AsyncProgressMonitor *monitor);
  AsyncProgressMonitor *Attached();

private:
  std::mutex lock_;
  AsyncProgressMonitor *attached_ = nullptr;
};

/// The process's one relay, with nothing attached at start.
AsyncProgressMonitorImpl &ProgressRelay();

/// The main window's resynchronisation after a run-time answer that says the
/// definitions are out of step: true when it resynchronised and the
/// operation should be tried again. Until the main window installs itself
/// the answer is false. The hook opens dialogs, so it runs on the GUI thread
/// only: RetryAfterResync called on another thread asks the GUI thread and
/// waits for its answer (false when the program ends first).
using RetryAfterResyncHook = std::function<bool(const Cord &device, ControllerRT &runtime, const StatusResult &)>;
void SetRetryAfterResyncHook(RetryAfterResyncHook hook);
bool RetryAfterResync(const Cord &device, ControllerRT &runtime, const StatusResult &status);

/// The program-upload progress form (dialog 258).
class UploadForm : public AsyncProgressMonitor {
public:
  /// True until an error was shown.
  virtual uint8_t ok() = 0;
  virtual int32_t formwidth() = 0;
  virtual int32_t formheight() = 0;
  /// Shows the form and runs it modally.
  virtual void runmodal() = 0;
  virtual void showform() = 0;
  virtual void moveto(int32_t x, int32_t y) = 0;
  /// Redraws the page text and the bar from the stored values.
  virtual void refresh() = 0;
};

/// The upload form with the caption, "Starting upload..." and the bar at 0;
/// abortable shows its "Abort" button. Abort and Escape hide it, and close
/// it once an error was shown; an error shows a hidden form again; Done
/// closes it.
std::unique_ptr<UploadForm> NewUploadForm(Form *parent, const char *caption, bool abortable);

/// The modeless notice "Uploading program to <name> ..." centred on (x, y);
/// deleting it closes it.
std::unique_ptr<Form> ShowStartingUpload(Form *parent, const char *deviceName, int32_t x, int32_t y);

/// Flashes the image into the device, showing dialog 589 modally while the
/// run time reports through the relay: true when the flash reported Done.
uint8_t RunFlashForm(Form *parent, ControllerRT &runtime, DeviceDef &device, const uint8_t *image, int32_t length);

/// What ScanProjectDevices answers.
enum ScanProjectAnswer : uint8_t {
  kScanAllAnswered = 0,
  /// The scan of some device failed: it seems off line.
  kScanSomeOffline = 1,
  /// The user closed the dialog before every device was scanned.
  kScanCancelled = 2,
};

/// Scans the identity of every device of comms 1 and up of the controller
/// (generic Modbus devices excepted) under dialog 258, and appends to out
/// the devices whose program stamp differs from their definition's: a
/// ScanProjectAnswer. After a cancel out holds the devices scanned so far.
uint8_t ScanProjectDevices(ControllerRT &runtime, ControllerDef &controller, DeviceDefList &out, Form *parent);

/// Sends the controller's definition to its run time under dialog 258 (flag
/// non-zero: resynchronises it), then waits for the controller to take it:
/// true once the controller reports itself in order after the upload.
/// Escape or "Abort" close the dialog early (false); closing waits for the
/// run time's call to return.
bool RunSetControllerDef(ControllerRT &runtime, ControllerDef &controller, int32_t flag, Form *parent);

/// How often the flash is repeated after a resynchronisation at most.
inline constexpr int kFlashResyncRepeats = 3;
