// voThread: a worker thread driven by its owner's step function.
#pragma once

#include <cstdint>

/// The owner of a worker thread.
class voThreadParent {
public:
  /// One step on the worker thread: true to be called again, false to end.
  virtual bool Step() = 0;

protected:
  ~voThreadParent() = default;
};

class voThread {
public:
  /// Stops the thread and waits until it has ended.
  virtual ~voThread() = default;
  /// Starts a thread that waits up to periodMs for a stop request and then
  /// calls parent->Step(), over and over. True when the thread reported that
  /// it runs within 6000 ms.
  virtual bool Start(voThreadParent *parent, int32_t periodMs) = 0;
  /// Requests a stop and waits up to 5000 ms for the thread to acknowledge.
  /// Never call it from the step itself.
  virtual void Stop() = 0;
  /// True from Start until the thread acknowledged a stop or its step ended it.
  virtual bool IsRunning() const = 0;
};

/// A new idle thread named name (it logs as "<name>:TH", 31 characters); the
/// stack size, priority and flags are not used here. Null when memory runs out.
voThread *CreatevoThread(const char *name, int32_t stackSize = 0, int32_t priority = 0,
                         int32_t flags = 0);
