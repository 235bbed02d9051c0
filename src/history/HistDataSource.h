// HistDataSource: where the parameter history reads a device's history, and
// RTHistDataSource, which reads it from a controller's run time.
#pragma once

#include "base/ErrorHandler.h"
#include "base/RefHolder.h"
#include "history/HistData.h"

#include <cstdint>
#include <mutex>

class ControllerRT;
class NameList;

class HistDataSource {
public:
  /// The device's history from start to end at dt seconds apart for the
  /// named points: a new history owned by the caller, or null with *error
  /// pointing at the reason (valid until the source's next call).
  virtual HistData *GetHistory(HistDeviceCord device, HistTime start, HistTime end, int32_t dt, NameList *names,
                               const char **error) = 0;

protected:
  ~HistDataSource() = default;
};

/// Reads history through ControllerRT::GetHistData. A run-time failure
/// gives null and "DevGetHistData error: <the run time's text>"; a blob that
/// is not a history gives an EmptyHistData.
///
/// The source shares the run time it reads and keeps it for the whole of
/// each read, so that the project may replace the run time meanwhile; its
/// owner hands it the replacement (SetRunTime) from any thread.
class RTHistDataSource final : public HistDataSource, public ErrorHandler {
public:
  explicit RTHistDataSource(RefHolder<ControllerRT> rt) : rt_(std::move(rt)) {}

  /// The run time the next reads go to (empty: they fail).
  void SetRunTime(RefHolder<ControllerRT> rt);

  HistData *GetHistory(HistDeviceCord device, HistTime start, HistTime end, int32_t dt, NameList *names,
                       const char **error) override;

private:
  std::mutex lock_; // rt_
  RefHolder<ControllerRT> rt_;
};
