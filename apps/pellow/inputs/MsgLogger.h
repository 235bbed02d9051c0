// MsgLogger: what the monitor's inputs hand their records to. The main window
// implements it; the inputs call it on their own thread, one record at a time,
// and may mark a run of records handled in one go as a batch.
#pragma once

#include "base/LogRecord.h"

#include <cstdint>

class MsgLogger {
public:
  virtual ~MsgLogger() = default;

  /// Whether the user changed the kind or category filters since the last
  /// call; the call clears the flag.
  virtual bool FiltersChanged() { return false; }
  /// The kind is shown at all.
  virtual bool ClsAccepted(uint32_t /*kind*/) { return true; }
  /// A record of this kind and category is wanted.
  virtual bool Accepted(const char * /*category*/, uint32_t /*kind*/, const char * /*source*/) { return true; }
  /// Shows and logs one record; source is the sender's name, or null for the
  /// local socket's records and the inputs' own messages.
  virtual void Log(const char *name, const LogRecord &record, const char *source) = 0;

  /// The Log calls up to EndBatch are one run of records the input handles
  /// in one go: the logger may pass their lines on together at its end.
  virtual void BeginBatch() {}
  /// Ends the run BeginBatch began.
  virtual void EndBatch() {}

  /// A kind-1 record with empty source and category, the formatted text (at
  /// most 255 characters) and the current time, passed to Log without source.
  void Printf(const char *name, const char *format, ...) __attribute__((format(printf, 3, 4)));
};
