// HistRecorderRT: the process-wide history recorder that hosted controllers
// record through; application start-up makes it once.
#pragma once

#include <cstdint>

class HistRecorderRT {
public:
  virtual ~HistRecorderRT() = default;

  /// (Re)starts recording every rate seconds; noImmediate not 0 leaves out
  /// the recording at once.
  virtual void Start(int32_t rate, int32_t noImmediate) = 0;
};
