// HistDataSource: where the parameter history reads a device's history, and
// RTHistDataSource, which reads it from a controller's run time.
#pragma once

#include "base/ErrorHandler.h"
#include "base/RefHolder.h"
#include "history/HistData.h"
#include "project/ControllerRT.h"

#include <cstdint>
#include <functional>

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
class RTHistDataSource final : public HistDataSource, public ErrorHandler {
public:
  /// The run time a read goes through, held for the length of the read; a
  /// null one fails the read.
  using RunTimeFor = std::function<RefHolder<ControllerRT>()>;

  /// rt is not owned and must outlive the source.
  explicit RTHistDataSource(ControllerRT *rt) : rt_(rt) {}
  /// Each read takes its run time anew (one the project has replaced since
  /// lives on only while a read that took it runs). runTimeFor is called on
  /// the reading thread.
  explicit RTHistDataSource(RunTimeFor runTimeFor) : runTimeFor_(std::move(runTimeFor)) {}

  HistData *GetHistory(HistDeviceCord device, HistTime start, HistTime end, int32_t dt, NameList *names,
                       const char **error) override;

private:
  ControllerRT *rt_ = nullptr;
  RunTimeFor runTimeFor_;
};
