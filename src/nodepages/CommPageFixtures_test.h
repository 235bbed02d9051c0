// Test helpers of the comm page: a controller run time that answers each
// device address as scripted and writes every call down, a main window
// service that does the same, and a project with a hosted controller whose
// run time is that scripted one.
#pragma once

#include "base/AsyncProgressMonitor.h"
#include "base/StatusResult.h"
#include "forms/Formintl.h"
#include "defs/Cord.h"
#include "net/MBResult.h"
#include "nodepages/NodePageFixtures_test.h"
#include "project/CommDef.h"
#include "project/ControllerDef.h"
#include "project/ControllerRTDummy.h"
#include "project/ControllerRTFactory.h"
#include "project/DevIdentInfo.h"
#include "project/DeviceDef.h"
#include "project/ProjectMgr.h"
#include "shell/ProjectTree_test.h"
#include "shell/QNMainForm.h"
#include "shell/ScanDlg.h"

#include <atomic>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace commpage {

/// What a device at an address answers.
struct ScriptedDevice {
  bool probe = true;                 ///< answers the register-100 probe
  StatusResult ident = kResultOK;    ///< the ident scan's result
  DevIdentInfo info;                 ///< what the ident scan reports
  StatusResult status = kResultOK;   ///< DevGetStatus
  bool scanning = false;             ///< DevGetStatus's flag
  StatusResult reset = kResultOK;    ///< CommSendReset
  StatusResult scanMode = kResultOK; ///< SetScanMode
};

inline DevIdentInfo Ident(uint8_t code, const char *project, const char *device, uint64_t stamp = 0,
                          uint8_t major = 2, uint8_t minor = 5) {
  DevIdentInfo info;
  info.modelType = code;
  info.firmwareMajor = major;
  info.firmwareMinor = minor;
  info.programId = stamp;
  std::strncpy(info.projectName, project, sizeof info.projectName);
  std::strncpy(info.deviceName, device, sizeof info.deviceName);
  return info;
}

/// A run time whose devices answer as scripted (an address without a script
/// answers nothing); each call is written down as "Op(address ...)".
class ScriptedCommRT : public ControllerRTDummy {
public:
  std::map<int32_t, ScriptedDevice> devices;
  std::vector<std::string> calls;
  /// FlashStatus: its result and five words.
  StatusResult flash = kResultOK;
  int32_t flashWords[5] = {-1, 0, 0, 0, 0};

  StatusResult CommMBTransaction(const Cord &cord, int32_t address, const uint8_t *request, int32_t length,
                                 MBResult **result, uint8_t, int32_t) override {
    std::string text = "MB(" + std::to_string(address) + " " + std::string(cord.GetCommName()) + " level " +
                       std::to_string(cord.GetLevel()) + ":";
    for (int32_t i = 0; i < length; ++i)
      text += " " + std::to_string(request[i]);
    calls.push_back(text + ")");
    const auto it = devices.find(address);
    if (it == devices.end() || !it->second.probe) {
      *result = CreateMBResultError("Timeout", 2);
      return kResultOK;
    }
    const uint8_t reply[] = {3, 2, 0, 1};
    *result = CreateMBResultComplete(reply, 4, address, 0, 4);
    return kResultOK;
  }
  StatusResult CommScanIdent(const Cord &, int32_t address, DevIdentInfo *info) override {
    calls.push_back("Ident(" + std::to_string(address) + ")");
    const auto it = devices.find(address);
    if (it == devices.end())
      return StatusResult(101004, "No answer");
    if (it->second.ident.IsOK())
      *info = it->second.info;
    return it->second.ident;
  }
  StatusResult DevGetStatus(const Cord &device, bool *scanning) override {
    calls.push_back("Status(" + std::to_string(device.GetDevAddr()) + ")");
    const ScriptedDevice &d = devices[device.GetDevAddr()];
    *scanning = d.scanning;
    return d.status;
  }
  StatusResult CommSendReset(const Cord &, int32_t address) override {
    calls.push_back("Reset(" + std::to_string(address) + ")");
    return devices[address].reset;
  }
  StatusResult SetScanMode(const Cord &device, int32_t mode, int32_t a, int32_t b, int32_t newA,
                           int32_t newB) override {
    calls.push_back("ScanMode(" + std::to_string(device.GetDevAddr()) + " " + std::to_string(mode) + " " +
                    std::to_string(a == newA && b == newB ? 0 : 1) + ")");
    return devices[device.GetDevAddr()].scanMode;
  }
  StatusResult CommSyncDef(const Cord &comm, CommDef &definition, AsyncProgressMonitor *) override {
    calls.push_back("CommSync(" + std::string(comm.GetCommName()) + " as " + definition.GetName() + ")");
    return kResultOK;
  }
  StatusResult DevSyncDef(const Cord &device, DeviceDef &) override {
    calls.push_back("Sync(" + std::to_string(device.GetDevAddr()) + ")");
    return kResultOK;
  }
  /// SetDef reports its end and answers this; CtrlGetStatus answers OK.
  StatusResult setDef = kResultOK;
  std::atomic<int> setDefs{0};
  StatusResult SetDef(ControllerDef &, AsyncProgressMonitor *progress) override {
    ++setDefs;
    if (setDef.IsOK() && progress)
      progress->Done();
    return setDef;
  }
  StatusResult CtrlGetStatus(CtrlStatusInfo *) override { return kResultOK; }
  StatusResult FlashStatus(const Cord &, int32_t *words) override {
    calls.push_back("FlashStatus()");
    std::memcpy(words, flashWords, sizeof flashWords);
    return flash;
  }

  /// The calls of one operation ("MB", "Ident", ...).
  std::vector<std::string> Calls(const std::string &operation) const {
    std::vector<std::string> out;
    for (const std::string &c : calls)
      if (c.rfind(operation + "(", 0) == 0)
        out.push_back(c);
    return out;
  }
};

/// The main window's service as the page uses it: scripted non-volatile
/// operations and resynchronisation, every call written down.
class ScriptedMainForm : public QNMainForm {
public:
  std::vector<std::string> calls;
  /// Per address: the non-volatile operations' results (success when absent).
  std::map<int32_t, StatusResult> nvResults;
  /// How often RetryAfterResync answers true (its calls on success are not
  /// written down).
  int retries = 0;
  /// Runs inside RetryAfterResync before it answers true, as the main
  /// window hands the pages their nodes again after a resynchronisation.
  std::function<void()> onResync;

  bool RetryAfterResync(Cord cord, ControllerRT &, const StatusResult &status) override {
    if (status.IsOK())
      return false;
    calls.push_back("Retry(" + std::to_string(cord.GetDevAddr()) + " " + std::to_string(status.code) + ")");
    if (status.code < 101013 || status.code > 101016 || retries <= 0)
      return false;
    --retries;
    if (onResync)
      onResync();
    return true;
  }
  bool Sync(ControllerRT &, Cord, int32_t) override { return true; }
  bool VerifyDevice(ControllerRT &, ControllerRT *, DeviceDef &) override { return true; }
  bool SaveNVInfo(ControllerRT &, DeviceDef &device, StatusResult &out) override {
    return NV("Read", device, out);
  }
  bool RestoreNVInfo(ControllerRT &, DeviceDef &device, StatusResult &out) override {
    return NV("Write", device, out);
  }
  bool ClearNV(ControllerRT &, DeviceDef &device, StatusResult &out) override { return NV("Clear", device, out); }
  void EnableBlockCommands(bool) override {}
  void EnablePasteBlocks() override {}
  void RefreshNode(Cord cord) override { calls.push_back(std::string("Refresh(") + cord.ToText() + ")"); }
  void AddNode(Cord cord) override { calls.push_back(std::string("AddNode(") + cord.ToText() + ")"); }
  void Reserved() override {}
  void RebuildTreeAndSelect(Cord) override {}
  const char *ProjectFileName() override { return "test"; }
  void SelectPageNode(const char *) override {}
  bool AskSaveProject() override { return true; }
  void RefreshPageNode(const char *) override {}
  bool SyncParentController(ControllerRT &, Cord, char *) override { return true; }
  std::shared_ptr<ParentCheck> ParentControllerCheck(ControllerRT &, Cord) override { return nullptr; }
  void ReloadNodePage() override {}

private:
  bool NV(const char *what, DeviceDef &device, StatusResult &out) {
    calls.push_back(std::string(what) + "(" + std::to_string(device.GetAddress()) + ")");
    const auto it = nvResults.find(device.GetAddress());
    out = it == nvResults.end() ? kResultOK : it->second;
    return out.IsOK();
  }
};

/// The host, an open project with the hosted controller "Works" whose run
/// time is a ScriptedCommRT, and the scripted main window service. The
/// controller's comms are "rs485" (serial, "COM3" at 19200 baud, parity
/// Even, timeout 700) and "lan" (Modbus gateway), no devices.
class CommPageTest : public nodepages::NodePageTest {
protected:
  CommPageTest() {
    ControllerRTFactories factories;
    factories.CreateControllerRTLocal = [this](ControllerDef &, int32_t) -> ControllerRT * {
      rt = new ScriptedCommRT;
      return rt;
    };
    SetControllerRTFactories(factories);
    theProjectMgr.reset(CreateProjectMgr());
    RefHolder<ControllerDef> works = CreateControllerDef(kControllerHosted, false, "Works");
    RefHolder<CommDef> rs485 = CreateCommDef(0, false, "rs485");
    SerialPortDef *serial = rs485->GetPortSettings()->GetSerial();
    serial->SetPortName("COM3");
    serial->SetBaudRate(19200);
    serial->SetParity('E');
    serial->SetTimeOut(700);
    works->InsertComm(rs485, -1);
    works->InsertComm(CreateCommDef(1, false, "lan"), -1);
    controller = theProjectMgr->AddController(works);
    comm = rs485.get();
    theMainForm = &main;
  }
  ~CommPageTest() override {
    theMainForm = nullptr;
    theProjectMgr.reset();
    SetControllerRTFactories(ControllerRTFactories());
  }

  /// Runs the Scanning dialog that the action opens to its end on its own
  /// ticks; the texts of its lower line after each step while it is open.
  std::vector<std::string> TickScan(Form &page, int32_t button) {
    std::vector<std::string> lines;
    harness.answer(kScanningDialogId, [&](Form &f) {
      std::string last;
      for (int i = 0; i < 2000 && f.isopen(); ++i) {
        harness.tick();
        if (!f.isopen())
          break;
        const std::string now = harness.text(f, kScanStatusText);
        if (now != last && !now.empty())
          lines.push_back(now);
        last = now;
      }
      EXPECT_FALSE(f.isopen());
    });
    harness.press(page, button);
    return lines;
  }

  /// Runs the Scanning dialog that the action opens, taking the page's steps
  /// on the dialog in place of its timer until a step answers false, then
  /// stops it: the text of each step ("" when it wrote none).
  std::vector<std::string> RunScan(Form &page, int32_t button, int32_t operation, const char *caption = nullptr) {
    std::vector<std::string> lines;
    harness.answer(kScanningDialogId, [&, caption, operation](Form &f) {
      if (caption)
        EXPECT_EQ(f.intl()->window()->windowTitle().toStdString(), caption);
      auto &owner = dynamic_cast<ScanDlgParent &>(page);
      auto &dialog = dynamic_cast<ScanDlg &>(f);
      for (int i = 0; i < 300; ++i) {
        char text[256] = "unset";
        const bool more = owner.ScanStep(dialog, text, sizeof text, operation);
        lines.push_back(text);
        if (!more)
          break;
      }
      harness.press(f, kScanStop);
    });
    harness.press(page, button);
    return lines;
  }

  ScriptedMainForm main;
  ScriptedCommRT *rt = nullptr;
  ControllerDef *controller = nullptr;
  CommDef *comm = nullptr;
};

} // namespace commpage
