// ESPDefIdent: the identity page of an ESP32 node (dialog 614), the first
// tab of the ESP32 node editor. Its binding, filling and connection settings
// are in EspNodeIdent.cpp, the device operations of its buttons in
// EspNodeCmds.cpp. Internal to the node pages; the tests reach it here.
#pragma once

#include "base/MsgBase.h"
#include "defs/Cord.h"
#include "esp32/KelvarFinder.h"
#include "esp32/esp32dialogs/EspBootSettings.h"
#include "forms/Form.h"
// The page's dialog and control ids (namespace espident).
#include "resources/quillon/espnode_ids.h"
#include "shell/AppPage.h"
#include "shell/UploadMultiForm.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CloudHistSettingForm;
class CommDef;
class ControllerDef;
class ControllerRT;
class DeviceDef;
class EspControllerRT;
struct AllIdentInfo;
class StatusResult;
struct ControllerConnection;
class voBluetoothClient;

namespace espident {

/// The page's images from other scripts; its own ids are named in espnode.rc,
/// with the tab bar of the editor that hosts the page (its Program and
/// History tabs are enabled from here).
enum EspIdentImage : int32_t {
  kSimulatedPicture = 230,
  kIconNo = 2062,
  kIconYes = 2063,
  kIconError = 2080,
};

/// The layouts of the connection settings, chosen by the first flag set.
enum ConnectionLayout : int32_t {
  kLayoutTcpIp,
  kLayoutCloud,
  kLayoutBackplate,
  kLayoutExternalJack,
  kLayoutBackplateAlone,
  kLayoutBluetooth,
};

/// printf into a string of at most 1023 characters.
template <typename... Args> std::string Printed(const char *format, Args... args) {
  char text[1024];
  std::snprintf(text, sizeof text, format, args...);
  return text;
}
/// A text field of a device record, read within its width whether or not
/// the device ended it.
template <size_t N> std::string Field(const char (&text)[N]) { return std::string(text, strnlen(text, N)); }

/// The model's name, "" for a model without one.
const char *ModelNameOf(int32_t model);

/// Makes the Bluetooth client of the search (the system's stack; the tests
/// put a client over a fake stack here).
using BluetoothClientMakerFn = std::function<voBluetoothClient *()>;
BluetoothClientMakerFn &BluetoothClientMaker();
/// The search for nodes on the local network (the process's finder; the
/// tests put a list of their own here).
using DeviceFinderFn = std::function<std::vector<FoundDevice>(const char **error)>;
DeviceFinderFn &DeviceFinder();
/// The picture of a model type.
int32_t EspPictureOfModel(int32_t model);
/// The status text's limit.
inline constexpr size_t kStatusTextLimit = 2024;
/// The most devices a controller's second comm may hold for an upload.
inline constexpr int32_t kMaxSecondCommDevices = 64;

class ESPDefIdent : public Form, public QNDevPagePlus, public UploadsDlgParent, public AdvSettingsParent,
                    public MsgBase {
public:
  explicit ESPDefIdent(Form &parent);
  ~ESPDefIdent() override;

  // ---- AppPage ----
  void show() override;
  void place(int32_t x, int32_t y, int32_t width, int32_t height) override;
  void hide() override;
  // ---- QNDevPage ----
  void setdefcord(Cord cord) override;
  // ---- QNDevPagePlus ----
  void defevent(Cord cord) override;
  // ---- UploadsDlgParent ----
  void UploadDone(DeviceDef &) override {}
  // ---- AdvSettingsParent ----
  bool CheckAddress(int32_t address, const char **error) override;
  // ---- Form ----
  bool Action(int32_t id) override;
  bool newvalue(int32_t id, FormValue *value, int32_t sx) override;
  bool newselect(int32_t id, int32_t sx, int32_t select) override;

  // ---- for the tests ----
  bool Hosted() const;
  /// Whether the node runs in simulation: the controller simulates, or its
  /// own device is carried on a simulated comm of another controller. Its
  /// run time is then a hosted one, not the device's own.
  bool Simulated() const;
  bool Loaded() const { return !noDefinition_ && controller_; }
  int32_t RecordState() const { return recordState_; }
  ControllerDef *Controller() const { return controller_; }
  ControllerRT *RunTime() const { return rt_; }
  CloudHistSettingForm *CloudHistPanel() const { return cloudHist_.get(); }
  ConnectionLayout Layout() const;
  /// Device operations the page runs (also reached through Action).
  void ScanStatus();
  void ShowStatus(const AllIdentInfo &info);

private:
  /// The status of a simulated node as the hosted run time that runs it answers.
  void ShowSimulatedStatus();
  /// The host's scan mode buttons from its status of the own device.
  void ShowHostScanMode(const StatusResult &status, bool scanning);
  // ---- binding and filling (EspNodeIdent.cpp) ----
  void Fill();
  void ApplyConnectionLayout();
  void StatusControls(bool online);
  void RecordButtons();
  void ShowResourceUsage();
  void Resynchronise();
  void WriteConnection(const ControllerConnection &connection, bool enableConnect);
  void SetConnectionKind(int32_t id, bool on);
  void Rename(const char *name);
  void ChangeAddress(const char *text);
  void Find();
  void Connect();
  Cord InternalCord() const;
  /// The Cord of the tree node the page shows: the controller's, or that of
  /// the device the node stands for (the controller's own device, as it is
  /// now, or the device the page was handed).
  Cord NodeCord() const;
  DeviceDef *InternalDevice() const;
  EspControllerRT *Esp() const;
  int32_t Model() const;

  // ---- device operations (EspNodeCmds.cpp) ----
  bool HostCommCheck();
  void Reset();
  void ClearProgram();
  void SendProgram();
  void SyncAll();
  void UpdateFirmware();
  void BootSettings();
  void RuntimeSettings();
  void MqttSettings();
  void ClearNonVolatiles();
  void SendHistoryNow();
  void StartRecording();
  void StopRecording();
  void ScanMode(bool on);
  void GetFromCloud();
  void ErrorBox(const char *text);

  Form &parent_;
  /// The cloud-history recording settings, over group box 1049.
  std::unique_ptr<CloudHistSettingForm> cloudHist_;
  ControllerDef *controller_ = nullptr;
  CommDef *deviceComm_ = nullptr;
  ControllerRT *rt_ = nullptr;
  ControllerRT *hostRt_ = nullptr;
  ControllerDef *owner_ = nullptr;
  Cord controllerCord_;
  /// What the selected tree node stands for: the controller, its own device
  /// (a device node of the ESP32 family, on its own comm or carried on
  /// another controller's), or another device, whose Cord is nodeCord_.
  enum class NodeKind { kController, kOwnDevice, kOtherDevice };
  NodeKind nodeKind_ = NodeKind::kController;
  Cord nodeCord_;
  std::string nameCopy_;
  int32_t recordState_ = 0;
  EspBootSettings boot_;
  int32_t mbValue_ = 0;
  bool noDefinition_ = true;
  bool shown_ = false;
  bool filled_ = false;
  /// Set while the page fills its own controls, whose change reports are
  /// then not edits.
  bool filling_ = false;
};

} // namespace espident
