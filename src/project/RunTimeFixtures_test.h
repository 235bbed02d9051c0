// Test helpers for controller run times: recording stand-ins for every
// run-time factory and the history recorder, which write each call with its
// arguments into one log, in order.
#pragma once

#include "base/RefHolder.h"
#include "base/StatusResult.h"
#include "project/ControllerDef.h"
#include "project/ControllerRTFactory.h"
#include "defs/Cord.h"
#include "project/ControllerRT.h"
#include "project/ControllerRTDummy.h"
#include "project/HistRecorderRT.h"
#include "project/QNPointDef.h"

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace runtimefixtures {

class RunTimeRecorder;

/// A run time that logs the operations called on it and its deletion.
class RecordingControllerRT final : public ControllerRTDummy {
public:
  RecordingControllerRT(RunTimeRecorder &recorder, std::string call, RefHolder<ControllerRT> parent = {});
  ~RecordingControllerRT() override;

  StatusResult SetRecordingRate(int32_t rate, int32_t a, int32_t b, int32_t newA, int32_t newB) override;
  StatusResult ResumeRecord() override;
  StatusResult DevGetV(const Cord &block, float *value) override;
  StatusResult DevSetV(const Cord &block, float value) override;
  StatusResult DevGetVsSM(const std::vector<QNPointDef> &points, float *values) override;
  void Shutdown() override;

  /// The factory call that made it, as logged.
  const std::string call;
  /// The parent a backplate run time keeps.
  const RefHolder<ControllerRT> parent;

private:
  // Must outlive this object: the destructor still writes to the recorder's log and lowers its
  // count.
  RunTimeRecorder &recorder_;
};

/// Installs recording factories for its lifetime and keeps the log.
class RunTimeRecorder : public HistRecorderRT {
public:
  // The installed functions hold this recorder's address, which is why it cannot be copied and why
  // the destructor puts an empty table in their place.
  RunTimeRecorder() { SetControllerRTFactories(Factories()); }
  ~RunTimeRecorder() override { SetControllerRTFactories({}); }
  RunTimeRecorder(const RunTimeRecorder &) = delete;
  RunTimeRecorder &operator=(const RunTimeRecorder &) = delete;

  /// Every call in order: factory calls such as "RemoteDirect(10.0.0.7, 8155,
  /// pw)", "Start(10, 1)", "SetRecordingRate(...)", "ResumeRecord()",
  /// "DevGetV(<cord>)", "DevSetV(<cord>, <value>)", "DevGetVsSM(<n> points)",
  /// "Shutdown(<call>)" and "Deleted(<call>)".
  std::vector<std::string> log;
  /// Run times made and run times not deleted yet.
  int made = 0;
  int alive = 0;
  /// When set, the factories log their call and give none.
  bool giveNone = false;
  /// Called after each factory call is logged.
  std::function<void()> onFactoryCall;

  /// The factory calls of the log only.
  std::vector<std::string> FactoryCalls() const {
    // An entry counts as a factory call when it starts with none of the prefixes below, so a new
    // kind of logged operation needs its prefix added here. rfind(prefix, 0) matches at the first
    // character only; "Dev" covers DevGetV, DevSetV and DevGetVsSM.
    std::vector<std::string> calls;
    for (const std::string &entry : log)
      if (entry.rfind("Start(", 0) != 0 && entry.rfind("SetRecordingRate(", 0) != 0 &&
          entry.rfind("ResumeRecord(", 0) != 0 && entry.rfind("Deleted(", 0) != 0 &&
          entry.rfind("Shutdown(", 0) != 0 && entry.rfind("Dev", 0) != 0)
        calls.push_back(entry);
    return calls;
  }

  // A Start is logged (the project starts the recorder only through the
  // run times it makes); the rest records nothing.
  void Start(int32_t rate, uint8_t passive) override {
    // std::to_string widens passive to an integer, so 1 is logged as a digit and not as a control
    // character.
    log.push_back("Start(" + std::to_string(rate) + ", " + std::to_string(passive) + ")");
  }
  // The answers from here on are fixed: adding a file gives 1, moving one fails and history data
  // comes back as null. The functions with a bytes argument set it to 0, so the caller's variable
  // does not keep an old value.
  uint64_t AddDevFile(DevRT *, const HistDeviceCord &, const QNPointDefList &, int32_t) override { return 1; }
  int32_t GetDevFileAddress(const HistDeviceCord &) override { return 0; }
  void RemoveDevFile(const HistDeviceCord &, uint64_t) override {}
  bool MoveDevFile(const HistDeviceCord &, const HistDeviceCord &, uint64_t) override { return false; }
  void HoldFiles(const char *) override {}
  void ReleaseFiles(const char *) override {}
  void AddData(const HistDeviceCord &, const float *) override {}
  void CloseFile(const HistDeviceCord &) override {}
  void Stop() override {}
  Blob *GetHistData(const HistDeviceCord &, HistTimeInterval &, int32_t, const NameList *) override {
    return nullptr;
  }
  void GetBytesSince(FILETIME, int32_t &bytes) override { bytes = 0; }
  void GetRecordingInfo(HistTimeInterval &, int32_t &bytes) override { bytes = 0; }
  void GetMaxBytesSince(FILETIME, int32_t &bytes) override { bytes = 0; }
  uint8_t IsRecording() override { return 0; }
  HistDeviceCordList *GetDeviceList() override { return nullptr; }
  int32_t GetPointCount() override { return 0; }

  // The creating functions turn their arguments into text and pass it to Made, which logs it and
  // gives the run time. GetHistRecorder hands out this recorder itself and logs nothing.
  ControllerRTFactories Factories() {
    ControllerRTFactories table;
    table.GetHistRecorder = [this]() -> HistRecorderRT * { return this; };
    table.CreateControllerRTLocal = [this](ControllerDef &controller, int32_t reserved) {
      return Made("Local(" + std::string(controller.GetName()) + ", " + std::to_string(reserved) + ")");
    };
    table.ControllerRTRemoteViaCloudFactory = [this](const char *connectName, const char *password) {
      return Made(Call("RemoteViaCloud", {connectName, password}));
    };
    table.ControllerRTRemoteDirectFactory = [this](const char *host, int32_t port, const char *password) {
      return Made(Call("RemoteDirect", {host, std::to_string(port), password}));
    };
    table.ControllerRTESPFactory = [this](const char *host, int32_t port, const char *password, bool internal) {
      return Made(Call("ESP", {host, std::to_string(port), password, Flag(internal)}));
    };
    table.ControllerRTESPFactory2 = [this](const char *name, int32_t port, const char *password, bool internal) {
      return Made(Call("ESP2", {name, std::to_string(port), password, Flag(internal)}));
    };
    table.ControllerRTESPRS485BackplateFactory = [this](const RefHolder<ControllerRT> &parent, const Cord &device,
                                                        const char *password) {
      // A null parent and a run time of another class are both logged as none. A recorded parent
      // appears as its own call in brackets, such as "[ESP(h, 80, pw, internal)]".
      const auto *recorded = dynamic_cast<const RecordingControllerRT *>(parent.get());
      const std::string parentText = recorded ? "[" + recorded->call + "]" : "none";
      // The new run time keeps a reference to the parent, so the parent lives at least as long as
      // its backplate.
      return Made(Call("Backplate", {parentText, device.ToText(), password}), parent);
    };
    table.ControllerRTESPRS485CMDPORTFactory = [this](const Cord &device, const char *password, const char *port,
                                                      bool internal, int32_t mode) {
      return Made(Call("CmdPort", {device.ToText(), password, port, Flag(internal), std::to_string(mode)}));
    };
    table.ControllerRTBTESPFactory = [this](const char *name, const char *password) {
      return Made(Call("Bluetooth", {name, password}));
    };
    return table;
  }

private:
  friend class RecordingControllerRT;

  static std::string Flag(bool internal) { return internal ? "internal" : "external"; }

  // An empty argument keeps its place: host h, port 80, an empty password and the internal flag
  // read "ESP(h, 80, , internal)".
  static std::string Call(const char *factory, const std::vector<std::string> &args) {
    std::string text = std::string(factory) + "(";
    for (size_t i = 0; i < args.size(); ++i)
      text += (i ? ", " : "") + args[i];
    return text + ")";
  }

  // Logs the call first, then runs the hook, and reads giveNone last. The hook can thus find the
  // entry in the log and set giveNone to refuse this very call; a refused call stays logged but
  // changes neither made nor alive. Otherwise the result is a new object for the caller to take
  // over.
  ControllerRT *Made(const std::string &call, RefHolder<ControllerRT> parent = {}) {
    log.push_back(call);
    if (onFactoryCall)
      onFactoryCall();
    if (giveNone)
      return nullptr;
    return new RecordingControllerRT(*this, call, std::move(parent));
  }
};

// The counts rise here without a log entry, because Made has already logged the call.
inline RecordingControllerRT::RecordingControllerRT(RunTimeRecorder &recorder, std::string madeBy,
                                                    RefHolder<ControllerRT> keptParent)
    : call(std::move(madeBy)), parent(std::move(keptParent)), recorder_(recorder) {
  ++recorder_.made;
  ++recorder_.alive;
}

// Members are still there while this body runs, so call can be logged. The parent is released
// afterwards: when a backplate is its last holder, the backplate's Deleted entry comes before the
// parent's.
inline RecordingControllerRT::~RecordingControllerRT() {
  --recorder_.alive;
  recorder_.log.push_back("Deleted(" + call + ")");
}

inline StatusResult RecordingControllerRT::SetRecordingRate(int32_t rate, int32_t a, int32_t b, int32_t newA,
                                                            int32_t newB) {
  // Five numbers of up to 11 characters, the name, the separators and the terminator need 82
  // bytes, so the text is not cut.
  char text[96];
  std::snprintf(text, sizeof text, "SetRecordingRate(%d, %d, %d, %d, %d)", rate, a, b, newA, newB);
  recorder_.log.push_back(text);
  // Answers a failure although the call is logged, so a test sees whether its caller goes on
  // regardless.
  return StatusResult(-1, "ignored by the project");
}

inline StatusResult RecordingControllerRT::ResumeRecord() {
  recorder_.log.push_back("ResumeRecord()");
  return StatusResult(-1, "ignored by the project");
}

// Writes a fixed number and still answers a failure, so value must point to a float on this path
// too.
inline StatusResult RecordingControllerRT::DevGetV(const Cord &block, float *value) {
  recorder_.log.push_back("DevGetV(" + std::string(block.ToText()) + ")");
  *value = -1e37f;
  return StatusResult(-1, "ignored by the project");
}

inline StatusResult RecordingControllerRT::DevSetV(const Cord &block, float value) {
  char text[64];
  // %g keeps six significant digits: 21.5 is logged as 21.5, but 1234567 as 1.23457e+06.
  std::snprintf(text, sizeof text, ", %g)", static_cast<double>(value));
  recorder_.log.push_back("DevSetV(" + std::string(block.ToText()) + text);
  return StatusResult(-1, "ignored by the project");
}

// Only logs: alive falls when the object is deleted, not here.
inline void RecordingControllerRT::Shutdown() { recorder_.log.push_back("Shutdown(" + call + ")"); }

// values needs room for one float per point. The log keeps the number of points and not their
// names.
inline StatusResult RecordingControllerRT::DevGetVsSM(const std::vector<QNPointDef> &points, float *values) {
  recorder_.log.push_back("DevGetVsSM(" + std::to_string(points.size()) + " points)");
  for (size_t i = 0; i < points.size(); ++i)
    values[i] = -1e37f;
  return StatusResult(-1, "ignored by the project");
}

/// The run time as the recording stand-in it is (null for none or another).
inline const RecordingControllerRT *Recorded(ControllerRT *runTime) {
  return dynamic_cast<const RecordingControllerRT *>(runTime);
}

} // namespace runtimefixtures
