// ParentCheck: the main window's keeping current of a device's parent
// controller (SyncParentController), in steps, so that a page can keep its
// GUI thread free while the controller or device answers. Read makes the
// step's run-time calls (the controller's status, the device's or its ESP32
// node's ident scan, the node's scan mode) or the sending of the cloud copy
// of a node's definitions (written on the GUI thread) and may run on any
// thread; Answer puts the error boxes of its answer and the work they lead
// to on the GUI thread (the controller's definitions, the program upload to
// a node's own device) and tells what comes next. SyncParentController runs
// the same steps one after the other.
#pragma once

class Form;

class ParentCheck {
public:
  /// What the check wants after an answer.
  enum class Next {
    kRead,   ///< another read: Read, then Answer again
    kPassed, ///< the parent controller is current (or needs nothing)
    kFailed, ///< the user was told why, or the upload was refused
  };

  virtual ~ParentCheck() = default;

  /// The run-time calls or the cloud upload of the step, on any thread;
  /// touches no definition.
  virtual void Read() = 0;

  /// On the GUI thread, after Read: the boxes and the work the answer asks
  /// for, over the parent form.
  virtual Next Answer(Form *parent) = 0;
};
