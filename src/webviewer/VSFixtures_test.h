// Test fixtures of the web viewer's data side: a recording run time that
// logs every DevGetVs batch, DevSetV and GetHistData, answers scripted
// values and histories and can fail the n-th call of an operation; an open
// project of named controllers that get such run times; a files manager
// whose writable points the test sets; and a reader manager whose one
// reader answers made-up values and hands back whatever history bytes it is
// given.
//
// The log is shared by every run time of the project and is safe from any
// thread (the site thread calls the run times while the test reads).
#pragma once

#include "base/Blob.h"
#include "base/MsgBase.h"
#include "base/NameList.h"
#include "defs/Cord.h"
#include "history/HistData.h"
#include "history/HistDataBlob.h"
#include "project/ControllerDef.h"
#include "project/ControllerRTDummy.h"
#include "project/ControllerRTFactory.h"
#include "project/ProjectMgr.h"
#include "project/QNPointDef.h"
#include "webviewer/VSFilesMgr.h"
#include "webviewer/VSRT.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace vstest {

/// "controller.comm.address.block" of a point Cord, "controller.comm.address"
/// of a device Cord: the address as the run time received it.
inline std::string CordKey(const Cord &cord) {
  std::string key = std::string(cord.GetControllerName()) + "." + cord.GetCommName() + "." +
                    std::to_string(cord.GetDevAddr());
  if (cord.GetLevel() >= 4)
    key += std::string(".") + cord.GetBlockName();
  return key;
}

class RunTimeLog {
public:
  struct Call {
    std::string controller; // of the run time called
    std::string op;         // "DevGetVs", "DevSetV", "GetHistData"
    std::vector<Cord> cords; // the batch, or the one point or device
    float value = 0;
    int64_t from = 0, to = 0;
    int32_t dt = 0;
    std::vector<std::string> names;
  };

  /// The value DevGetVs answers at a point ("controller.comm.address.block");
  /// others answer 0.
  void SetValue(const std::string &key, float value) {
    std::lock_guard<std::mutex> hold(mutex_);
    values_[key] = value;
  }
  /// The n-th call (from 1) of op on controller fails with text; n 0 fails
  /// every call.
  void Fail(const std::string &controller, const std::string &op, int n, const std::string &text) {
    std::lock_guard<std::mutex> hold(mutex_);
    failures_[controller + "/" + op] = {n, text};
  }
  /// The history GetHistData answers for the device
  /// ("controller.comm.address"), written as a blob; a device without one
  /// gets no blob at all.
  void SetHistory(const std::string &device, std::shared_ptr<HistData> history) {
    std::lock_guard<std::mutex> hold(mutex_);
    histories_[device] = std::move(history);
  }
  /// Raw bytes GetHistData answers for the device, in place of a history.
  void SetHistoryBytes(const std::string &device, const std::string &bytes) {
    std::lock_guard<std::mutex> hold(mutex_);
    historyBytes_[device] = bytes;
  }
  /// Every call waits this long first (a slow controller).
  void SetLatency(std::chrono::microseconds latency) {
    std::lock_guard<std::mutex> hold(mutex_);
    latency_ = latency;
  }
  /// While held, every call waits before it answers (a controller that does
  /// not answer) until Release; Entered counts the calls that came in.
  void Hold() {
    std::lock_guard<std::mutex> hold(mutex_);
    held_ = true;
  }
  void Release() {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      held_ = false;
    }
    changed_.notify_all();
  }
  /// Waits until n calls came in (false after 20 s, a hang).
  bool WaitEntered(int n) {
    std::unique_lock<std::mutex> hold(mutex_);
    return changed_.wait_for(hold, std::chrono::seconds(20), [&] { return entered_ >= n; });
  }
  /// Waits until n calls of op were logged (false after 20 s, a hang).
  bool WaitCalls(const std::string &op, size_t n) {
    std::unique_lock<std::mutex> hold(mutex_);
    return changed_.wait_for(hold, std::chrono::seconds(20), [&] {
      size_t found = 0;
      for (const Call &c : calls_)
        found += c.op == op ? 1 : 0;
      return found >= n;
    });
  }
  /// Calls are logged unless switched off (benchmarks).
  void SetLogging(bool on) {
    std::lock_guard<std::mutex> hold(mutex_);
    logging_ = on;
  }

  std::vector<Call> Calls(const std::string &op = {}) const {
    std::lock_guard<std::mutex> hold(mutex_);
    std::vector<Call> out;
    for (const Call &c : calls_)
      if (op.empty() || c.op == op)
        out.push_back(c);
    return out;
  }
  void ClearCalls() {
    std::lock_guard<std::mutex> hold(mutex_);
    calls_.clear();
    counts_.clear();
  }

  // The run times' side.

  /// Logs the call and answers its scripted failure, or success.
  StatusResult Enter(Call call) {
    std::chrono::microseconds latency;
    StatusResult result;
    {
      std::unique_lock<std::mutex> hold(mutex_);
      ++entered_;
      changed_.notify_all();
      changed_.wait(hold, [&] { return !held_; });
      latency = latency_;
      const std::string key = call.controller + "/" + call.op;
      const int n = ++counts_[key];
      const auto failure = failures_.find(key);
      if (failure != failures_.end() && (failure->second.first == 0 || failure->second.first == n))
        result = StatusResult(101004, failure->second.second.c_str());
      if (logging_)
        calls_.push_back(std::move(call));
    }
    changed_.notify_all();
    if (latency.count() > 0)
      std::this_thread::sleep_for(latency);
    return result;
  }
  bool Logging() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return logging_;
  }
  /// Unlogged, not held, without latency or a scripted failure (benchmarks),
  /// a DevGetVs is answered here at once under one lock, without the call's
  /// record or its count; false (nothing done) otherwise.
  bool AnswerAtOnce(const std::vector<Cord> &cords, float *values) {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      if (logging_ || held_ || latency_.count() > 0 || !failures_.empty())
        return false;
      ++entered_;
      FillValues(cords, values);
    }
    changed_.notify_all();
    return true;
  }
  /// The values DevGetVs answers at the cords (see SetValue), under one lock.
  void ValuesOf(const std::vector<Cord> &cords, float *values) const {
    std::lock_guard<std::mutex> hold(mutex_);
    FillValues(cords, values);
  }
  /// The device's history as a new blob, or null.
  Blob *HistoryOf(const Cord &device) const {
    std::lock_guard<std::mutex> hold(mutex_);
    const std::string key = CordKey(device);
    const auto bytes = historyBytes_.find(key);
    if (bytes != historyBytes_.end())
      return CreateBlobCopy(bytes->second.data(), static_cast<int32_t>(bytes->second.size()));
    const auto history = histories_.find(key);
    return history == histories_.end() ? nullptr : WriteHistDataBlob(*history->second);
  }

private:
  // Under mutex_.
  void FillValues(const std::vector<Cord> &cords, float *values) const {
    for (size_t k = 0; k < cords.size(); ++k) {
      const auto found = values_.empty() ? values_.end() : values_.find(CordKey(cords[k]));
      values[k] = found == values_.end() ? 0.0f : found->second;
    }
  }

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool held_ = false;
  int entered_ = 0;
  std::vector<Call> calls_;
  std::map<std::string, int> counts_;
  std::map<std::string, std::pair<int, std::string>> failures_;
  std::map<std::string, float> values_;
  std::map<std::string, std::shared_ptr<HistData>> histories_;
  std::map<std::string, std::string> historyBytes_;
  std::chrono::microseconds latency_{0};
  bool logging_ = true;
};

/// The run time the test project makes for each controller.
class RecordingRunTime final : public ControllerRTDummy {
public:
  RecordingRunTime(RunTimeLog &log, std::string controller) : log_(log), controller_(std::move(controller)) {}

  StatusResult DevGetVs(const std::vector<Cord> &blocks, float *values) override {
    if (log_.AnswerAtOnce(blocks, values))
      return StatusResult();
    // Unlogged, the batch is not copied.
    const StatusResult result = log_.Enter(Call("DevGetVs", log_.Logging() ? blocks : std::vector<Cord>()));
    if (!result.IsOK())
      return result;
    log_.ValuesOf(blocks, values);
    return result;
  }
  StatusResult DevSetV(const Cord &block, float value) override {
    RunTimeLog::Call call = Call("DevSetV", {block});
    call.value = value;
    return log_.Enter(std::move(call));
  }
  StatusResult GetHistData(const Cord &device, FILETIME from, FILETIME to, int32_t dt, NameList *names,
                           Blob **out) override {
    RunTimeLog::Call call = Call("GetHistData", {device});
    call.from = static_cast<int64_t>(from);
    call.to = static_cast<int64_t>(to);
    call.dt = dt;
    for (int32_t i = 0; names && i < names->Count(); ++i)
      call.names.push_back(names->Name(i));
    const StatusResult result = log_.Enter(std::move(call));
    if (result.IsOK())
      *out = log_.HistoryOf(device);
    return result;
  }

private:
  RunTimeLog::Call Call(const char *op, const std::vector<Cord> &cords) const {
    RunTimeLog::Call call;
    call.controller = controller_;
    call.op = op;
    call.cords = cords;
    return call;
  }

  RunTimeLog &log_;
  std::string controller_;
};

/// The open project for a test: one hosted controller per name, each with a
/// RecordingRunTime over log. Restores an empty project and factory table.
class VSTestProject {
public:
  explicit VSTestProject(const std::vector<std::string> &controllers) {
    ControllerRTFactories table;
    table.CreateControllerRTLocal = [this](ControllerDef &controller, int32_t) -> ControllerRT * {
      return new RecordingRunTime(log, controller.GetName());
    };
    SetControllerRTFactories(table);
    theProjectMgr.reset(CreateProjectMgr());
    for (const std::string &name : controllers)
      theProjectMgr->AddController(CreateControllerDef(kControllerHosted, false, name.c_str()));
  }
  ~VSTestProject() {
    theProjectMgr.reset();
    SetControllerRTFactories({});
  }
  VSTestProject(const VSTestProject &) = delete;
  VSTestProject &operator=(const VSTestProject &) = delete;

  /// The run time the project holds for the controller.
  static ControllerRT *RunTimeOf(const char *controller) {
    Cord cord;
    cord.SetControllerName(controller);
    return theProjectMgr->GetControllerRT(cord);
  }

  RunTimeLog log;
};

/// Little-endian bytes put together by hand, apart from the code under test.
using Bytes = std::vector<uint8_t>;
inline void Word(Bytes &b, uint32_t v) {
  for (int i = 0; i < 4; ++i)
    b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
inline void Time(Bytes &b, uint64_t t) {
  Word(b, static_cast<uint32_t>(t));
  Word(b, static_cast<uint32_t>(t >> 32));
}

/// A point parsed from its dotted text.
inline QNPointDef Point(const char *text) {
  QNPointDef point;
  point.Parse(text);
  return point;
}

/// Writable points by page; logs what it was asked.
class FakeVSFilesMgr final : public VSFilesMgr {
public:
  void AllowWrite(const std::string &page, const char *point) {
    char text[200];
    writable_.insert(page + "|" + Point(point).ToText(text, sizeof text));
  }
  VSFilesRsp *GetFile(const char *, const char *) override { return nullptr; }
  bool IsWritable(const char *pageName, QNPointDef point) override {
    char text[200];
    const std::string key = std::string(pageName) + "|" + point.ToText(text, sizeof text);
    asked.push_back(key);
    return writable_.count(key) > 0;
  }

  std::vector<std::string> asked;

private:
  std::set<std::string> writable_;
};

/// A reader manager whose every controller name gives one reader, for
/// feeding arbitrary requests and blobs into the data manager: its values
/// are the lengths of the points' names, and GetHist answers a copy of the
/// bytes it holds (no blob when empty). It counts what it was asked.
class ScriptedReaders final : public VSRTmgr, public VSRT {
public:
  std::string bytes;
  int valueCalls = 0, valuePoints = 0, histCalls = 0;

  VSRT *GetVSRT(const char *, const char **) override { return this; }
  VSStatus &ReadValues(VSStatus &out, const std::vector<QNPointDef> &points, float *values) override {
    ++valueCalls;
    for (const QNPointDef &point : points)
      *values++ = static_cast<float>(std::strlen(point.Point()));
    valuePoints += static_cast<int>(points.size());
    return SetVSOk(out);
  }
  VSStatus &ReadBatches(VSStatus &out, const VSCordBatches &batches, float *values) override {
    ++valueCalls;
    for (const std::vector<Cord> &batch : batches)
      for (const Cord &cord : batch) {
        *values++ = static_cast<float>(std::strlen(cord.GetBlockName()));
        ++valuePoints;
      }
    return SetVSOk(out);
  }
  VSStatus &SetValue(VSStatus &out, const QNPointDef &, float) override { return SetVSOk(out); }
  VSStatus &GetHist(VSStatus &out, const QNPointDef &, NameList *, int64_t, int64_t, int32_t,
                    Blob **history) override {
    ++histCalls;
    *history = bytes.empty() ? nullptr : CreateBlobCopy(bytes.data(), static_cast<int32_t>(bytes.size()));
    return SetVSOk(out);
  }
};

/// Keeps the warnings of the history answer buffer while it lives.
class StreamerWarnings final : public ApplicationMsgMgr {
public:
  StreamerWarnings() { previous_ = SetApplicationMsgMgr(this); }
  ~StreamerWarnings() { SetApplicationMsgMgr(previous_); }
  bool Accept(uint32_t kind, const char *category) override {
    return kind == kLogW && std::strcmp(category, "VSHistDataStreamerImpl") == 0;
  }
  void Post(LogRecord *record) override {
    std::lock_guard<std::mutex> hold(mutex_);
    texts.push_back(record->text);
  }
  std::vector<std::string> texts;

private:
  ApplicationMsgMgr *previous_ = nullptr;
  std::mutex mutex_;
};

} // namespace vstest
