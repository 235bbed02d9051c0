// AsyncProgressMonitor: how a long operation (a program upload, a firmware
// flash, an identity scan of a project's devices) reports how far it has come.
// The run times call it from their own threads; a progress dialog stores the
// values and posts them to itself.
#pragma once

#include <cstdint>

class AsyncProgressMonitor {
public:
  virtual ~AsyncProgressMonitor() = default;

  /// page of pages done; (0, 0) means starting.
  virtual void Progress(int32_t page, int32_t pages) = 0;
  /// The operation failed with text; page and pages say where it stopped
  /// (both 0 when it is not paged).
  virtual void Error(const char *text, int32_t page, int32_t pages) = 0;
  /// The operation finished successfully.
  virtual void Done() = 0;
  /// A free status line; a and b are read by nobody.
  virtual void Status(const char *text, int32_t a, int32_t b) { (void)text, (void)a, (void)b; }
};
