// WakePipe: a pipe whose read end, polled beside a socket, wakes a thread
// blocked in poll when its owner wants it to end. Closing or shutting down a
// socket does not reliably wake a thread blocked on it (accept in
// particular), so the accept and receive loops wait on both.
#pragma once

class WakePipe {
public:
  /// Both ends non-blocking and closed on exec; ReadEnd is -1 when the
  /// system had no pipe to give.
  WakePipe();
  ~WakePipe();
  WakePipe(const WakePipe &) = delete;
  WakePipe &operator=(const WakePipe &) = delete;

  /// The end to poll for POLLIN.
  int ReadEnd() const { return fds_[0]; }
  /// Makes the read end readable until Drain.
  void Wake();
  /// Reads every pending wake-up.
  void Drain();

private:
  int fds_[2] = {-1, -1};
};
