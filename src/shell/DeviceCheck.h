// DeviceCheck: the main window's check of a device before its program is
// watched running (VerifyDevice), in steps, so that a page can keep its GUI
// thread free while the device answers. Read makes the step's run-time calls
// (the ident scan, the "ADD" point, the sending of the device's definition
// the user agreed to resynchronise, or the read of the history a controller
// the user agreed to resynchronise holds) and may run on any thread; Answer puts
// the questions and error boxes of its answer on the GUI thread (the
// resynchronisation of an out-of-step answer, "Sync Error.", "Device address
// mismatch.", "Error.", the program upload of a device whose program is not
// the project's) and tells what comes next. VerifyDevice runs the same steps
// one after the other.
//
// DefinitionSend: one device definition on its way to a run time
// (ControllerRT::DevSyncDef) from another thread than the one that edits it.
// HistoryRead: whether a controller about to be resynchronised records
// history (ControllerRT::GetRecInfo), read from another thread.
// ResyncReads: what a resynchronisation begun on the GUI thread leaves to
// another thread.
#pragma once

#include "base/RefHolder.h"
#include "base/StatusResult.h"
#include "defs/Cord.h"
#include "project/DevIdentInfo.h"

#include <cstdint>
#include <memory>

class ControllerDef;
class ControllerRT;
class DeviceDef;
class Form;
class QNMainForm;
class UploadPrecheckReads;

/// A device's definition sent to a run time off the GUI thread. Made on the
/// GUI thread, it copies the definition together with the whole controller
/// that holds it, so that in the copy the device keeps its Cord, a mirror
/// device its source and a block the devices it reads from, as in the
/// project; the copy refers to nothing of the project, which the GUI thread
/// may edit while Send runs. The run times take what they need of the copy
/// during the call, so it goes with this object.
class DefinitionSend {
public:
  /// On the GUI thread: copies device, to be sent to rt for cord.
  DefinitionSend(ControllerRT &rt, const Cord &cord, DeviceDef &device);
  ~DefinitionSend();
  DefinitionSend(const DefinitionSend &) = delete;
  DefinitionSend &operator=(const DefinitionSend &) = delete;

  /// On any thread, once: ControllerRT::DevSyncDef with the copy.
  void Send();
  const Cord &GetCord() const { return cord_; }
  /// The run time's answer to Send.
  const StatusResult &Result() const { return result_; }
  /// The copy that is sent.
  DeviceDef &Copy() const { return *copy_; }

private:
  ControllerRT &rt_;
  Cord cord_;
  RefHolder<ControllerDef> controller_;
  RefHolder<DeviceDef> device_;
  DeviceDef *copy_ = nullptr;
  StatusResult result_;
};

/// The history question of a controller's resynchronisation comes after a
/// read of the controller's recording state, which this object makes off
/// the GUI thread. Made on the GUI thread once the user agreed to
/// resynchronise; it keeps the Cord, not the definition.
class HistoryRead {
public:
  HistoryRead(ControllerRT &rt, const Cord &cord) : rt_(rt), cord_(cord) {}

  /// On any thread, once: ControllerRT::GetRecInfo.
  void Read();
  ControllerRT &Rt() const { return rt_; }
  const Cord &GetCord() const { return cord_; }
  /// True when the run time answered the read and records history.
  bool Recording() const { return recording_; }

private:
  ControllerRT &rt_;
  Cord cord_;
  bool recording_ = false;
};

/// The read a resynchronisation begun on the GUI thread leaves to another
/// thread (QNMainForm::BeginResync): at most one of them is set.
struct ResyncReads {
  /// The copy of a device definition to send, then EndResync(send).
  std::shared_ptr<DefinitionSend> send;
  /// The controller's recording state to read, then EndHistoryResync.
  std::shared_ptr<HistoryRead> history;
  /// The program upload's prechecks to read, then EndUpload.
  std::shared_ptr<UploadPrecheckReads> upload;

  bool Empty() const { return !send && !history && !upload; }
  void Reset() {
    send.reset();
    history.reset();
    upload.reset();
  }
};

class DeviceCheck {
public:
  /// What the check wants after an answer.
  enum class Next {
    kRead,   ///< another read: Read, then Answer again
    kPassed, ///< the device runs the project's program and answers
    kFailed, ///< the user was told why (or refused the upload)
  };

  /// On the GUI thread: takes what the reads need from the device's
  /// definition (its Cord, address and the program stamp its image must
  /// carry); the check keeps no reference to the definition. ownerRt, when
  /// given, is the run time of the device's controller: it reports the
  /// address its device claims and takes the program upload.
  DeviceCheck(ControllerRT &rt, ControllerRT *ownerRt, DeviceDef &device);

  /// The run-time call of the step, on any thread: the ident scan (after a
  /// pause when it is not the first, and repeated up to three scans in all
  /// while the answer is a frame error), the "ADD" point, or the sending of
  /// the copy of the definition a resynchronisation took, the history read
  /// of a controller's resynchronisation, or the prechecks of the program
  /// upload the user agreed to. Touches nothing but the run times and the
  /// copies those took.
  void Read();

  /// On the GUI thread, after Read: the questions and error boxes the
  /// answer asks for, through the main window (its resynchronisation and
  /// upload) and over the parent form.
  Next Answer(QNMainForm &mainForm, Form *parent);

  /// The scans made so far, for the tests.
  int32_t Scans() const { return scans_; }

private:
  enum class Stage { kScan, kAddPoint, kSend, kHistory, kUpload, kDone };

  /// The resynchronisation an out-of-step answer asks for: true when the
  /// stage's read is to be made again, or (stage kSend) the definition is to
  /// be sent first, or (stage kHistory) the controller's recording state is
  /// to be read first, or (stage kUpload) the program is to be uploaded
  /// first.
  bool Resync(QNMainForm &mainForm);
  /// The upload of the project's program once its reads answered: the
  /// resynchronisation of an out-of-step answer among them, or the upload
  /// itself and what follows it.
  Next AfterUploadReads(QNMainForm &mainForm, Form *parent);
  /// The answer of the stage that asked for a resynchronisation which was
  /// not made.
  Next ResyncNotMade(QNMainForm &mainForm, Form *parent);
  /// The answer of the scan or the "ADD" read once no resynchronisation
  /// followed it.
  Next AfterScan(QNMainForm &mainForm, Form *parent);
  Next AfterAddPoint(Form *parent);
  /// After the upload the check made itself: the "ADD" read, with the
  /// device's Cord as the project has it now.
  Next AfterOwnUpload();

  ControllerRT &rt_;
  ControllerRT *ownerRt_;
  Cord cord_;
  int32_t address_ = 0;
  uint64_t expectedStamp_ = 0;
  Stage stage_ = Stage::kScan;
  /// While the definition is sent or the history read: the stage whose
  /// answer asked for it.
  Stage resyncOf_ = Stage::kScan;
  ResyncReads resync_;
  /// While the program upload's prechecks are read: the reads, and the
  /// stage whose answer asked for them (kDone when the scan found another
  /// program: the upload ends the check).
  std::shared_ptr<UploadPrecheckReads> upload_;
  Stage uploadOf_ = Stage::kDone;
  int32_t scans_ = 0;
  StatusResult status_;
  DevIdentInfo ident_;
  /// The address the controller says its device reports, -1 for none.
  int32_t reported_ = -1;
};
