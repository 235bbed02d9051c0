// DeviceCheck: the main window's check of a device before its program is
// watched running (VerifyDevice), in steps, so that a page can keep its GUI
// thread free while the device answers. Read makes the step's device reads
// (the ident scan, or the "ADD" point) and may run on any thread; Answer
// puts the questions and error boxes of its answer on the GUI thread (the
// resynchronisation of an out-of-step answer, "Device address mismatch.",
// "Error.", the program upload of a device whose program is not the
// project's) and tells what comes next. VerifyDevice runs the same steps one
// after the other.
#pragma once

#include "base/StatusResult.h"
#include "defs/Cord.h"
#include "project/DevIdentInfo.h"

#include <cstdint>

class ControllerRT;
class DeviceDef;
class Form;
class QNMainForm;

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

  /// The device read of the step, on any thread: the ident scan (after a
  /// pause when it is not the first, and repeated up to three scans in all
  /// while the answer is a frame error) or the "ADD" point. Touches nothing
  /// but the run times.
  void Read();

  /// On the GUI thread, after Read: the questions and error boxes the
  /// answer asks for, through the main window (its resynchronisation and
  /// upload) and over the parent form.
  Next Answer(QNMainForm &mainForm, Form *parent);

  /// The scans made so far, for the tests.
  int32_t Scans() const { return scans_; }

private:
  enum class Stage { kScan, kAddPoint, kDone };

  ControllerRT &rt_;
  ControllerRT *ownerRt_;
  Cord cord_;
  int32_t address_ = 0;
  uint64_t expectedStamp_ = 0;
  Stage stage_ = Stage::kScan;
  int32_t scans_ = 0;
  StatusResult status_;
  DevIdentInfo ident_;
  /// The address the controller says its device reports, -1 for none.
  int32_t reported_ = -1;
};
