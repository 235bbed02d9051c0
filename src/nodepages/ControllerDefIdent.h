// ControllerDefIdent: the identity page of a network controller (dialog
// 214). Its identity, connection, simulation, status and history-settings
// operations are in ControllerDefIdent.cpp, the project-transfer, reboot and
// recording commands in ControllerDefCmds.cpp. Internal to the node pages.
#pragma once

#include "base/MsgBase.h"
#include "defs/Cord.h"
#include "forms/Form.h"
#include "nodepages/ControllerCloudServices.h"
// The page's dialog, control and picture ids (namespace netident).
#include "resources/quillon/netident_ids.h"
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

/// The page's images from other scripts; its own are named in netident.rc.
enum ControllerDefIdentImage : int32_t {
  kControllerPicture = 121,
  kSimulateOffImage = 229,
  kSimulateOnImage = 228,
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
