// Test fixtures of the parameter history, the trend parameters and the
// point item data manager: a thread-safe history generator serving any
// device from any time, a HistDataSource and a ControllerRT over it that
// count and script their calls, a project with devices and blocks whose
// controllers get that run time, and a log capture.
#pragma once

#include "HistTestData_test.h"
#include "base/Blob.h"
#include "base/MsgBase.h"
#include "base/NameList.h"
#include "blocks/AVFncBlkDef.h"
#include "defs/Cord.h"
#include "history/HistDataBlob.h"
#include "history/HistDataSource.h"
#include "project/CommDef.h"
#include "project/ControllerDef.h"
#include "project/ControllerRT.h"
#include "project/ControllerRTDummy.h"
#include "project/ControllerRTFactory.h"
#include "project/DeviceDef.h"
#include "project/DeviceModels.h"
#include "project/ProjectMgr.h"
#include "project/QNPointDef.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace histtest {

/// Waits for flag to become true; false only when a hang reaches the limit.
inline bool WaitForFlag(const std::atomic<bool> &flag, std::chrono::seconds limit = std::chrono::seconds(30)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!flag.load(std::memory_order_acquire)) {
    if (std::chrono::steady_clock::now() > deadline)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

/// A generated history: every device records every point at every whole
/// multiple of dt seconds from kT0 on up to its data end; point value =
/// seconds since kT0 + 1000 x the point's position in the names asked.
inline std::unique_ptr<VectorHistData> GeneratedHistory(const HistDeviceCord &device, HistTime from, HistTime to,
                                                        int32_t dt, const NameList *names) {
  std::vector<std::string> pointNames;
  for (int32_t i = 0; names && i < names->Count(); ++i)
    pointNames.push_back(names->Name(i));
  auto data = std::make_unique<VectorHistData>(pointNames);
  data->SetDevice(device.controller, device.comm, std::atoi(device.device));
  const int64_t step = int64_t{dt > 0 ? dt : 1} * HistTime::kTicksPerSecond;
  int64_t t = kT0.Ticks() + ((from.Ticks() - kT0.Ticks() + step - 1) / step) * step;
  if (t < kT0.Ticks())
    t = kT0.Ticks();
  data->segments.emplace_back();
  for (; t <= to.Ticks(); t += step) {
    VectorHistData::Record record{HistTime(t), {}};
    const float seconds = static_cast<float>((t - kT0.Ticks()) / HistTime::kTicksPerSecond);
    for (size_t p = 0; p < pointNames.size(); ++p)
      record.values.push_back({seconds + 1000.0f * p, seconds + 1000.0f * p - 1, seconds + 1000.0f * p + 1});
    data->segments.back().records.push_back(record);
  }
  return data;
}

/// The scripted side of the history reads: data ends, failures and a log of
/// every read, shared by the worker threads and the test.
class HistoryScript {
public:
  struct Read {
    std::string device; // "controller.comm.address"
    HistTime from, to;
    int32_t dt;
    std::vector<std::string> names;
  };

  /// Where every device's recorded history ends (inclusive).
  void SetDataEnd(HistTime end) {
    std::lock_guard<std::mutex> hold(mutex_);
    dataEnd_ = end;
  }
  /// Reads of device ("controller.comm.address") fail with text; "" clears.
  void FailDevice(const std::string &device, const std::string &text) {
    std::lock_guard<std::mutex> hold(mutex_);
    if (text.empty())
      failures_.erase(device);
    else
      failures_[device] = text;
  }
  /// Reads wait while held (to catch a scan in progress).
  void Hold(bool held) {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      held_ = held;
    }
    changed_.notify_all();
  }
  /// True once a read is waiting in Hold.
  bool WaitUntilHeld() {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(30), [this] { return waiting_ > 0; });
  }
  std::vector<Read> Reads() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return reads_;
  }
  void ClearReads() {
    std::lock_guard<std::mutex> hold(mutex_);
    reads_.clear();
  }
  int ReadsFinished() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return finished_;
  }

  /// The history of the read, or null with *error set to the scripted text.
  std::unique_ptr<VectorHistData> Serve(const HistDeviceCord &device, HistTime from, HistTime to, int32_t dt,
                                        const NameList *names, std::string *error) {
    char text[160];
    device.ToText(text, sizeof text);
    std::unique_lock<std::mutex> lock(mutex_);
    Read read{text, from, to, dt, {}};
    for (int32_t i = 0; names && i < names->Count(); ++i)
      read.names.push_back(names->Name(i));
    reads_.push_back(read);
    ++waiting_;
    changed_.notify_all();
    changed_.wait(lock, [this] { return !held_; });
    --waiting_;
    ++finished_;
    const auto failure = failures_.find(text);
    if (failure != failures_.end()) {
      *error = failure->second;
      return nullptr;
    }
    return GeneratedHistory(device, from, to < dataEnd_ ? to : dataEnd_, dt, names);
  }

private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  HistTime dataEnd_ = At(365 * 86400);
  std::map<std::string, std::string> failures_;
  std::vector<Read> reads_;
  bool held_ = false;
  int waiting_ = 0;
  int finished_ = 0;
};

/// A history source over the script.
class ScriptedHistSource final : public HistDataSource {
public:
  explicit ScriptedHistSource(HistoryScript &script) : script_(script) {}
  HistData *GetHistory(HistDeviceCord device, HistTime start, HistTime end, int32_t dt, NameList *names,
                       const char **error) override {
    std::string text;
    std::unique_ptr<VectorHistData> data = script_.Serve(device, start, end, dt, names, &text);
    if (!data) {
      error_ = text;
      if (error)
        *error = error_.c_str();
      return nullptr;
    }
    return data.release();
  }

private:
  HistoryScript &script_;
  std::string error_;
};

/// What a scripted run time did and is to answer; shared by every run time
/// the project makes, safe from any thread.
class RunTimeScript {
public:
  struct Call {
    std::string op;    // "DevGetV", "DevSetV", "DevGetVsSM"
    std::string where; // the Cord text, or the points' texts joined by " "
    float value = 0;
  };

  // Answers.
  std::atomic<bool> getOk{true};
  std::atomic<bool> setOk{true};
  /// The value DevGetVsSM answers for a point: its value here, else 0.
  void SetPointValue(const std::string &pointText, float value) {
    std::lock_guard<std::mutex> hold(mutex_);
    values_[pointText] = value;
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
  }

  void Log(const Call &call) {
    std::lock_guard<std::mutex> hold(mutex_);
    calls_.push_back(call);
  }

  /// While held, a DevGetVsSM waits inside its run time until released.
  void HoldReads(bool hold) {
    {
      std::lock_guard<std::mutex> guard(mutex_);
      holdReads_ = hold;
    }
    changed_.notify_all();
  }
  /// Waits (a limit only a hang reaches) until a read waits in its run time.
  bool WaitForHeldRead() {
    std::unique_lock<std::mutex> guard(mutex_);
    return changed_.wait_for(guard, std::chrono::seconds(20), [&] { return heldReads_ > 0; });
  }
  void WhileReading() {
    std::unique_lock<std::mutex> guard(mutex_);
    ++heldReads_;
    changed_.notify_all();
    changed_.wait(guard, [&] { return !holdReads_; });
    --heldReads_;
  }
  float ValueOf(const std::string &pointText) const {
    std::lock_guard<std::mutex> hold(mutex_);
    const auto found = values_.find(pointText);
    return found == values_.end() ? 0.0f : found->second;
  }

  HistoryScript history;
  /// Run times made and not deleted yet.
  std::atomic<int> alive{0};

private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Call> calls_;
  std::map<std::string, float> values_;
  bool holdReads_ = false;
  int heldReads_ = 0;
};

/// The run time the project makes for every controller. A history read
/// counts itself in the run time once the script lets it go, so that one
/// deleted while the read waited shows as a use of freed memory (the count
/// is reached through a reference taken before the wait, so that the address
/// sanitizer, not the vptr check, is the one to tell).
class ScriptedRunTime final : public ControllerRTDummy {
public:
  explicit ScriptedRunTime(RunTimeScript &script) : script_(script) { ++script_.alive; }
  ~ScriptedRunTime() override { --script_.alive; }

  StatusResult SetRecordingRate(int32_t, int32_t, int32_t, int32_t, int32_t) override { return Ok(); }
  StatusResult ResumeRecord() override { return Ok(); }
  StatusResult GetHistData(const Cord &device, FILETIME from, FILETIME to, int32_t dt, NameList *names,
                           Blob **out) override {
    HistDeviceCord cord;
    cord.Set(device.GetControllerName(), device.GetCommName(), device.GetDevAddr());
    std::string error;
    int32_t &reads = historyReads_;
    std::unique_ptr<VectorHistData> data = script_.history.Serve(
        cord, HistTime(static_cast<int64_t>(from)), HistTime(static_cast<int64_t>(to)), dt, names, &error);
    ++reads;
    if (!data)
      return StatusResult(101003, error.c_str());
    *out = WriteHistDataBlob(*data);
    return Ok();
  }
  StatusResult DevGetV(const Cord &block, float *value) override {
    script_.Log({"DevGetV", block.ToText(), 0});
    *value = 0;
    return Ok();
  }
  StatusResult DevSetV(const Cord &block, float value) override {
    script_.Log({"DevSetV", block.ToText(), value});
    return script_.setOk ? Ok() : StatusResult(101003, "write refused");
  }
  StatusResult DevGetVsSM(const std::vector<QNPointDef> &points, float *values) override {
    script_.WhileReading();
    std::string where;
    for (size_t k = 0; k < points.size(); ++k) {
      char text[200];
      points[k].ToText(text, sizeof text);
      where += (k ? " " : "") + std::string(text);
      values[k] = script_.ValueOf(text);
    }
    script_.Log({"DevGetVsSM", where, 0});
    return script_.getOk ? Ok() : StatusResult(101003, "no answer");
  }

private:
  static StatusResult Ok() { return StatusResult(101001, "Success"); }
  RunTimeScript &script_;
  int32_t historyReads_ = 0;
};

/// The open project for a test: controller "Plant" (network) with comms
/// COM1 (devices 1, 2 and 3) and COM2 (device 1); device COM1.1 holds the
/// analog blocks c3, a1, Tint (units "oC", 1 decimal, -10 to 40) and the
/// digital block B2; the others hold Tint and Fan (digital). Its run times
/// are ScriptedRunTimes over script.
class ScriptedProject {
public:
  ScriptedProject() {
    ControllerRTFactories table;
    table.ControllerRTRemoteDirectFactory = [this](const char *, int32_t, const char *) -> ControllerRT * {
      return new ScriptedRunTime(script);
    };
    SetControllerRTFactories(table);
    RefHolder<ProjectMgr> project(CreateProjectMgr());
    RefHolder<ControllerDef> controller = CreateControllerDef(kControllerNetwork, false, "Plant");
    RefHolder<CommDef> com1 = CreateCommDef(0, false, "COM1");
    RefHolder<CommDef> com2 = CreateCommDef(0, false, "COM2");
    controller->InsertComm(com1, -1);
    controller->InsertComm(com2, -1);
    RefHolder<DeviceDef> first = CreateDeviceDef(kModelRerov5A, "Room", 1, 0);
    for (const char *name : {"c3", "a1", "Tint"}) {
      RefHolder<FncBlkDef> block(new AVFncBlkDef(name));
      block->Format.Set("oC", 1, -10.0f, 40.0f);
      first->AddBlock(block);
    }
    first->AddBlock(RefHolder<FncBlkDef>(new DVFncBlkDef("B2")));
    com1->InsertDevice(first, -1);
    for (int32_t address : {2, 3}) {
      RefHolder<DeviceDef> device = CreateDeviceDef(kModelRerov5A, "Room", address, 0);
      device->AddBlock(RefHolder<FncBlkDef>(new AVFncBlkDef("Tint")));
      device->AddBlock(RefHolder<FncBlkDef>(new DVFncBlkDef("Fan")));
      com1->InsertDevice(device, -1);
    }
    RefHolder<DeviceDef> other = CreateDeviceDef(kModelRerov5A, "Room", 1, 0);
    other->AddBlock(RefHolder<FncBlkDef>(new AVFncBlkDef("Tint")));
    com2->InsertDevice(other, -1);
    project->AddController(controller);
    theProjectMgr = project;
  }
  ~ScriptedProject() {
    theProjectMgr.reset();
    SetControllerRTFactories({});
  }
  ScriptedProject(const ScriptedProject &) = delete;
  ScriptedProject &operator=(const ScriptedProject &) = delete;

  static Cord Point(const char *comm, int32_t address, const char *block, const char *controller = "Plant") {
    Cord cord;
    cord.Set(controller, comm, address, block);
    return cord;
  }

  RunTimeScript script;
};

/// Keeps the texts of the records logged under one category.
class LogCapture final : public ApplicationMsgMgr {
public:
  explicit LogCapture(std::string category) : category_(std::move(category)) {
    previous_ = SetApplicationMsgMgr(this);
  }
  ~LogCapture() { SetApplicationMsgMgr(previous_); }
  LogCapture(const LogCapture &) = delete;
  LogCapture &operator=(const LogCapture &) = delete;

  bool Accept(uint32_t kind, const char *category) override {
    return kind >= kLogMsg && kind <= kLogErr && category_ == category;
  }
  void Post(LogRecord *record) override {
    std::lock_guard<std::mutex> hold(mutex_);
    texts_.push_back(LogKindName(record->kind) + std::string(" ") + record->text);
  }
  std::vector<std::string> Texts() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return texts_;
  }

private:
  std::string category_;
  ApplicationMsgMgr *previous_ = nullptr;
  mutable std::mutex mutex_;
  std::vector<std::string> texts_;
};

} // namespace histtest
