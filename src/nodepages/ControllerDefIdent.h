// ControllerDefIdent: the identity page of a network controller (dialog
// 214). Its identity, connection, simulation, status and history-settings
// operations are in ControllerDefIdent.cpp, the project-transfer, reboot and
// recording commands in ControllerDefCmds.cpp. Internal to the node pages.
#pragma once

#include "base/MsgBase.h"
#include "defs/Cord.h"
#include "forms/Form.h"
#include "nodepages/ControllerCloudServices.h"
#include "shell/AppPage.h"
#include "shell/UploadMultiForm.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

class ControllerDef;
class ControllerRT;
class DeviceDef;
struct CtrlStatusInfo;

namespace netident {

enum ControllerDefIdentControl : int32_t {
  kIdentDialog = 214,
  kPicture = 1038,
  kSimIcon = 1135,
  kIdGroup = 1047,
  kCmdGroup = 1048,
  kStatusGroup = 1045,
  kName = 1337,
  kNameLabel = 1081,
  kAddress = 1338,
  kAddressLabel = 1082,
  kHost = 1332,
  kHostLabel = 1051,
  kPort = 1136,
  kPortLabel = 1055,
  kConnectName = 1333,
  kConnectNameLabel = 1053,
  kPickCloudName = 1023,
  kCloudConnect = 1050,
  kCloudConnectLabel = 1052,
  kPassword = 1401,
  kPasswordLabel = 1083,
  kFind = 1079,
  kConnect = 1011,
  kSimulate = 1080,
  kSimulateMode = 1342,
  kRuntimeScanning = 1398,
  kSendProject = 1335,
  kRetrieveProject = 1336,
  kSyncAll = 1340,
  kReboot = 1044,
  kSpeedTest = 1049,
  kSaveNV = 1088,
  kClearNV = 1089,
  kViewFlash = 1339,
  kOnLineIcon = 1113,
  kInSyncIcon = 1447,
  kCloudIcon = 1114,
  kOnLineLabel = 1033,
  kInSyncLabel = 1446,
  kCloudLabel = 1034,
  kRecordingLabel = 1442,
  kNVLabel = 1449,
  kLastSaved = 1206,
  kLastSent = 1207,
  kStatusText = 1072,
  kScanStatus = 1163,
  kHistGroup = 1046,
  kHistName = 1210,
  kPickHistName = 1209,
  kManageHistNames = 1211,
  kCapacity = 1215,
  kCapacityLabel = 1218,
  kRate = 1205,
  kRateLabel = 1219,
  kRateUnit = 1220,
  kPoints = 1063,
  kPointsLabel = 1221,
  kPickPoints = 1054,
  kCostDay = 1224,
  kCostMonth = 1225,
  kCostLabel = 1216,
  kCostDayUnit = 1222,
  kCostMonthUnit = 1223,
  kReadHistSettings = 1208,
  kApplyHistSettings = 1026,
  kHistHelp = 1217,
  kRecorderGroup = 1056,
  kStartRecording = 1324,
  kStopRecording = 1325,
  kSendHistoryNow = 1090,
};

enum ControllerDefIdentImage : int32_t {
  kControllerPicture = 121,
  kSimulatedPicture = 230,
  kSimulateOffImage = 229,
  kSimulateOnImage = 228,
  kScanningOffImage = 1412,
  kScanningOnImage = 1413,
  kRecordStartImage = 1415,
  kRecordStopImage = 1442,
  kIconOff = 2062,
  kIconOn = 2063,
  kIconError = 2080,
  kIconSync = 2081,
};

/// The widths the page keeps of a name: a controller's name, like its
/// Cord's, holds 47 characters; host and password 255.
inline constexpr size_t kControllerNameChars = 47;
inline constexpr size_t kConnectionTextChars = 255;

/// A formatted text (at most 1023 characters).
inline std::string Printed(const char *format, auto... args) {
  char text[1024];
  std::snprintf(text, sizeof text, format, args...);
  return text;
}

/// The text (null: empty) cut to width characters.
inline std::string Cut(const char *text, size_t width) {
  std::string s = text ? text : "";
  if (s.size() > width)
    s.resize(width);
  return s;
}

/// The row of the capacity table for days (see CapacityIndex).
int32_t CapacityIndexOf(int32_t days);

class ControllerDefIdent : public QNDevPagePlus, public Form, public MsgBase, public UploadsDlgParent {
public:
  explicit ControllerDefIdent(Form &parent);
  ~ControllerDefIdent() override;

  // ---- AppPage ----
  void show() override;
  void place(int32_t x, int32_t y, int32_t width, int32_t height) override;
  void hide() override;
  // ---- QNDevPage ----
  void setdefcord(Cord cord) override;
  // ---- QNDevPagePlus ----
  void defevent(Cord cord) override;
  // ---- Form ----
  bool Action(int32_t id) override;
  bool newvalue(int32_t id, FormValue *value, int32_t sx) override;
  bool newselect(int32_t id, int32_t sx, int32_t select) override;

  // ---- fill, status and run time ----
  void RefreshAll();
  void RefreshStatus();
  void RestartRunTime();
  void ShowSimulate(bool simulated);
  void ShowConnection();
  void ShowStatusControls(bool visible);
  std::string IdentityHeader(const CtrlStatusInfo &status) const;

  // ---- cloud names and history settings ----
  void SetConnectName(const char *text);
  void SelectCloudName();
  void SetHistName(const char *storage);
  void SelectHistName();
  void SetCapacity(int32_t days);
  void SetRecordRate(int32_t seconds);
  void SetRecPoints(const CordList &points);
  void EditRecPoints();
  float EstimateCost();
  void UpdateCost();
  void ShowCost();
  void ShowHistSettings();
  void ShowHistControls();
  void ShowCapacityText();
  void ShowPointsText();
  void EnableHistControls(bool enabled);
  float PricePerUnit(const char *account);

  // ---- identity and connection edits ----
  void SetNodeName(const char *text);
  void SetNodeAddress(const char *text);
  void SetHost(const char *text);
  void SetPort(int32_t port);
  void SetPassword(const char *text);
  void SetCloudConnect(bool on);
  void SetSimulate(bool on);
  void FindController();
  void Connect();
  void SaveNonVolatiles();
  void ClearNonVolatiles();
  void NetworkSpeedTest();

  // ---- project transfer, reboot and recording commands ----
  bool AskSendHistoryFirst();
  void Reboot();
  void SendProject();
  void RetrieveProject();
  void SyncAllDevices();
  void ReadHistSettings();
  void ApplyHistSettings();
  void ManageHistNames();
  void HistoryHelp();
  void StartRecording();
  void StopRecording();
  void SendHistoryNow();
  /// 1: the controller records under the definition's account and
  /// storage name (or the definition names none); 0: it does not; 2: the
  /// controller could not be asked.
  int32_t HistSettingsUnchanged();
  bool CheckCloudLogin();
  /// Registers the storage's capacity and whether it is free with the
  /// cloud-history server: true when sent and taken.
  bool RegisterHistUsage();

  // ---- UploadsDlgParent ----
  void UploadDone(DeviceDef &device) override;

  ControllerDef *Controller() const { return noNode_ ? nullptr : controller_; }
  ControllerRT *RunTime() const { return noNode_ ? nullptr : rt_; }

private:
  bool Bound() const { return !noNode_ && controller_ && rt_; }
  Cord InternalDeviceCord() const;
  void ShowError(const char *text);
  void RefreshNodeInTree();
  /// Logs the user in when nobody is; true when logged in as the
  /// definition's account, else says so.
  bool LoggedInAsDefinitionAccount();
  void SetRecording(bool on);

  std::unique_ptr<ControllerCloudServices> services_;
  ControllerDef *controller_ = nullptr;
  ControllerRT *rt_ = nullptr;
  DeviceDef *internal_ = nullptr;
  Cord nodeCord_;
  std::string nodeName_;
  bool noNode_ = true;
  bool shown_ = false;
  std::string accountName_;
  std::string priceAccount_;
  float price_ = -1.0f;
};

} // namespace netident
