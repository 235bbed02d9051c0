// VSStatus: the ok flag and text with which the web viewer's operations
// answer (the queues' BoolResult under the viewer's name), and the two ways
// its operations end.
#pragma once

#include "base/ProcessQueue.h"

using VSStatus = BoolResult;

/// Ok with no text.
inline VSStatus &SetVSOk(VSStatus &status) {
  status.ok = true;
  status.text.clear();
  return status;
}

/// Failed with text taken as it stands (another component's error text is
/// passed on unchanged, never read as a format); null gives "".
inline VSStatus &SetVSError(VSStatus &status, const char *text) {
  status.ok = false;
  status.text = text ? text : "";
  return status;
}
