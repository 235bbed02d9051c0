// DevRT: the run time of one device of a hosted comm. Its owners (the
// history recorder, remote-value sources, dialogs) keep the device scanned
// by registering as scan requesters; the device is scanned while any
// request stands (in scan mode AUTO).
#pragma once

#include "base/StatusResult.h"

/// Who asked for scanning: compared only, never called.
using ScanRequester = const void *;

class DevRT {
public:
  virtual ~DevRT() = default;
  /// Adds owner to the requesters unless present; scanning may switch on at
  /// once, which takes the device's buffer lock.
  virtual StatusResult AddScanRequest(ScanRequester owner) = 0;
  /// Removes owner if present; scanning may switch off at once.
  virtual StatusResult RemoveScanRequest(ScanRequester owner) = 0;
};
