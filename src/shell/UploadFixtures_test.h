// Test helpers of the device uploads and the synchronisation: a controller
// run time scripted per operation (codes and texts, an upload job that
// reports when the test says), and the small project the uploads work on.
#pragma once

#include "base/AsyncProgressMonitor.h"
#include "base/StatusResult.h"
#include "compiler/HwProgBuf.h"
#include "defs/Cord.h"
#include "forms/testkit/FormHarness.h"
#include "project/ControllerRTDummy.h"
#include "project/ControllerRTFactory.h"
#include "project/CtrlStatusInfo.h"
#include "project/DevIdentInfo.h"
#include "project/DeviceModels.h"
#include "forms/DialogFixtures_test.h"
#include "shell/QNMainForm.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace uploads {

/// A run time whose operations answer what the test scripts: each script
/// gets the number of the call among the calls of its operation (from 1).
/// Unscripted operations succeed; the identity answers identCode and the
/// pre-configuration the version byte and password set below. Calls are
/// written down as "<operation> <device address>" (no address for the
/// controller's own operations).
class ScriptedUploadRT : public ControllerRTDummy {
public:
  std::map<std::string, std::function<StatusResult(int call)>> script;
  uint8_t version = 14;
  std::string devicePassword;
  int32_t identCode = IdentFromDeviceType(kModelRerov5A);
  uint32_t serialNumber = 0;
  uint64_t programId = 0;
  int32_t ownIdent = -1;
  /// Runs when an upload starts, with the job's monitor (kept in monitor).
  std::function<void(AsyncProgressMonitor *)> onUpload = [](AsyncProgressMonitor *m) { m->Done(); };
  AsyncProgressMonitor *monitor = nullptr;
  /// The bytes of the last image uploaded.
  std::vector<uint8_t> uploaded;

  int32_t GetIdentCode() override { return ownIdent; }
  StatusResult DevGetStatus(const Cord &device, bool *scanning) override {
    *scanning = true;
    return Answer("DevGetStatus", device);
  }
  StatusResult DevSyncDef(const Cord &device, DeviceDef &) override { return Answer("DevSyncDef", device); }
  StatusResult DevGetPreconfig(const Cord &device, DevPreConfigInfo *info) override {
    StatusResult r = Answer("DevGetPreconfig", device);
    if (r.IsOK()) {
      info->firmwareVersion = version;
      std::strncpy(info->password, devicePassword.c_str(), sizeof info->password - 1);
    }
    return r;
  }
  /// Written down with the address scanned.
  StatusResult CommScanIdent(const Cord &device, int32_t address, DevIdentInfo *info) override {
    Cord scanned = device;
    scanned.SetDevAddr(address);
    StatusResult r = Answer("CommScanIdent", scanned);
    if (r.IsOK()) {
      info->modelType = static_cast<uint8_t>(identCode);
      info->serialNumber = serialNumber;
      info->programId = programId;
    }
    return r;
  }
  StatusResult DevInitUpload(const Cord &device, AsyncProgressMonitor *progress, const HwProgBuf &image) override {
    StatusResult r = Answer("DevInitUpload", device);
    if (r.IsOK()) {
      uploaded.assign(image.Data(), image.Data() + image.Size());
      monitor = progress;
      if (onUpload)
        onUpload(progress);
    }
    return r;
  }

  /// GetRecInfo's recording flag.
  uint8_t recording = 0;
  /// DevGetBulkV answers value[index] = index + 0.5; DevSetBulkV keeps what it got.
  std::map<int32_t, float> written;
  std::vector<size_t> batches;
  CtrlStatusInfo status;

  /// A definition upload that succeeds reports its one page and Done, as the
  /// hosted controller's does.
  StatusResult SyncDef(ControllerDef &, AsyncProgressMonitor *progress) override {
    return DefinitionUpload("SyncDef", progress);
  }
  StatusResult SetDef(ControllerDef &, AsyncProgressMonitor *progress) override {
    return DefinitionUpload("SetDef", progress);
  }
  StatusResult GetRecInfo(RecInfo *info) override {
    info->recording = recording;
    return Answer("GetRecInfo", Cord());
  }
  StatusResult DevGetV(const Cord &point, float *value) override {
    *value = 1;
    return Answer(std::string("DevGetV ") + (point.GetBlockName() ? point.GetBlockName() : ""), point);
  }
  StatusResult DevGetBulkV(const Cord &device, std::vector<int32_t> indexes, int32_t *, float *values) override {
    StatusResult r = Answer("DevGetBulkV", device);
    for (size_t k = 0; r.IsOK() && k < indexes.size(); ++k)
      values[k] = static_cast<float>(indexes[k]) + 0.5f;
    return r;
  }
  StatusResult DevSetBulkV(const Cord &device, std::vector<int32_t> indexes, int32_t count,
                           const float *values) override {
    StatusResult r = Answer("DevSetBulkV", device);
    batches.push_back(static_cast<size_t>(count));
    for (size_t k = 0; r.IsOK() && k < indexes.size(); ++k)
      written[indexes[k]] = values[k];
    return r;
  }
  StatusResult DevClearNV(const Cord &device) override { return Answer("DevClearNV", device); }
  /// The history send of one device: GetHistSendInfo reports it finished,
  /// and succeeded unless historySendFails.
  bool historySendFails = false;
  StatusResult ForceHistSend(int32_t *deviceCount) override {
    *deviceCount = 1;
    return Answer("ForceHistSend", Cord());
  }
  StatusResult GetHistSendInfo(int32_t *current, int32_t *, int32_t *finished, int32_t *succeeded) override {
    *current = 1;
    *finished = 1;
    *succeeded = historySendFails ? 0 : 1;
    return Answer("GetHistSendInfo", Cord());
  }
  StatusResult CtrlGetStatus(CtrlStatusInfo *out) override {
    StatusResult r = Answer("CtrlGetStatus", Cord());
    *out = status;
    return r;
  }
  StatusResult SetScanMode(const Cord &device, int32_t mode, int32_t, int32_t, int32_t, int32_t) override {
    return Answer("SetScanMode " + std::to_string(mode), device);
  }

  std::vector<std::string> Calls() {
    std::lock_guard<std::mutex> hold(lock_);
    return log_;
  }

protected:
  StatusResult DefinitionUpload(const char *operation, AsyncProgressMonitor *progress) {
    StatusResult r = Answer(operation, Cord());
    if (r.IsOK() && progress) {
      progress->Progress(1, 1);
      progress->Done();
    }
    return r;
  }
  StatusResult Answer(const std::string &operation, const Cord &cord) {
    int n = 0;
    {
      std::lock_guard<std::mutex> hold(lock_);
      log_.push_back(cord.IsEmpty() ? operation : operation + " " + std::to_string(cord.GetDevAddr()));
      for (const std::string &c : log_)
        n += c == operation || c.rfind(operation + " ", 0) == 0;
    }
    auto it = script.find(operation);
    return it == script.end() ? kResultOK : it->second(n);
  }

private:
  std::mutex lock_;
  std::vector<std::string> log_;
};

/// While it lives, the project's remote and ESP32 controllers get a
/// ScriptedUploadRT for their run time.
struct ScriptedRunTimes {
  ScriptedRunTimes() {
    ControllerRTFactories factories;
    factories.ControllerRTRemoteDirectFactory = [](const char *, int32_t, const char *) -> ControllerRT * {
      return new ScriptedUploadRT;
    };
    factories.ControllerRTESPFactory = [](const char *, int32_t, const char *, bool) -> ControllerRT * {
      return new ScriptedUploadRT;
    };
    SetControllerRTFactories(factories);
  }
  ~ScriptedRunTimes() { SetControllerRTFactories(ControllerRTFactories()); }
  ScriptedRunTimes(const ScriptedRunTimes &) = delete;
  ScriptedRunTimes &operator=(const ScriptedRunTimes &) = delete;
};

/// True when the image holds the password field of text: its characters,
/// then 0xFF to the eighth byte.
inline bool HasPasswordField(const uint8_t *image, int32_t size, const std::string &text) {
  std::vector<uint8_t> field(text.begin(), text.end());
  field.resize(8, 0xFF);
  return image && std::search(image, image + size, field.begin(), field.end()) != image + size;
}

/// Answers the controller-definition upload dialog (258) the next modal run
/// opens: lets it work and poll on the harness clock until it closes by
/// itself or shows an error, which it then closes. The error text, if any,
/// goes to error.
inline void AnswerDefinitionUpload(FormHarness &harness, std::string *error = nullptr) {
  harness.answer(258, [&harness, error](Form &f) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (f.isopen() && !harness.visible(f, 1437) && std::chrono::steady_clock::now() < limit) {
      harness.settle();
      harness.tick(1);
      std::this_thread::yield();
    }
    if (error)
      *error = harness.visible(f, 1437) ? harness.text(f, 1437) : std::string();
    if (f.isopen())
      harness.press(f, 1025);
  });
}

/// A main window service that writes down the synchronisation calls and
/// answers what the test sets; theMainForm while it lives.
class RecordingMainService : public QNMainForm {
public:
  RecordingMainService() : previous_(theMainForm) { theMainForm = this; }
  ~RecordingMainService() override { theMainForm = previous_; }
  RecordingMainService(const RecordingMainService &) = delete;
  RecordingMainService &operator=(const RecordingMainService &) = delete;

  std::vector<std::string> calls;
  bool syncParentAnswer = true;

  bool RetryAfterResync(Cord, ControllerRT &, const StatusResult &) override { return false; }
  bool Sync(ControllerRT &, Cord cord, int32_t kind) override {
    calls.push_back("Sync " + std::to_string(cord.GetDevAddr()) + " " + std::to_string(kind));
    return true;
  }
  bool VerifyDevice(ControllerRT &, ControllerRT *, DeviceDef &) override { return true; }
  bool SaveNVInfo(ControllerRT &, DeviceDef &, StatusResult &) override { return true; }
  bool RestoreNVInfo(ControllerRT &, DeviceDef &, StatusResult &) override { return true; }
  bool ClearNV(ControllerRT &, DeviceDef &, StatusResult &) override { return true; }
  void EnableBlockCommands(bool) override {}
  void EnablePasteBlocks() override {}
  void RefreshNode(Cord) override {}
  void AddNode(Cord) override {}
  void Reserved() override {}
  void RebuildTreeAndSelect(Cord) override {}
  const char *ProjectFileName() override { return "Site"; }
  void SelectPageNode(const char *) override {}
  bool AskSaveProject() override { return true; }
  void RefreshPageNode(const char *) override {}
  bool SyncParentController(ControllerRT &, Cord cord, char *errorText) override {
    calls.push_back("SyncParentController " + std::to_string(cord.GetDevAddr()));
    if (errorText)
      errorText[0] = '\0';
    return syncParentAnswer;
  }
  std::shared_ptr<ParentCheck> ParentControllerCheck(ControllerRT &, Cord) override { return nullptr; }
  void ReloadNodePage() override {}

private:
  QNMainForm *previous_;
};

} // namespace uploads
