// CloudHistSettingDlg: the panel "Cloud History Recording Settings" (dialog
// 283) that a controller's identity page embeds. It edits the cloud-history
// recording settings of the controller's definition (account and storage
// name, retention, recorded points, rate), shows the estimated cost in
// credits per day and dollars per month, sends the settings to the running
// controller and the retention to the cloud-history server, and shows
// whether the controller records with the settings of its definition. GUI
// thread only.
#pragma once

#include <cstdint>

class ControllerDef;
class ControllerRT;
class Form;
class QNAccountMgr;

enum CloudHistSettingControl : int32_t {
  kChsStorageEdit = 1210,
  kChsPickName = 1209,
  kChsManageNames = 1211,
  kChsCapacityLabel = 1218,
  kChsRetention = 1215,
  kChsRateLabel = 1219,
  kChsRateEdit = 1205,
  kChsSecLabel = 1220,
  kChsPointsLabel = 1221,
  kChsPointsText = 1063,
  kChsPickPoints = 1054,
  kChsCostLabel = 1216,
  kChsCostDay = 1224,
  kChsCostMonth = 1225,
  kChsRead = 1208,
  kChsApply = 1026,
  kChsSyncLabel = 1446,
  kChsSyncIcon = 1447,
  kChsHelp = 1217,
};

/// The icons of the in-sync state.
inline constexpr int32_t kCloudHistInSyncIcon = 2063;
inline constexpr int32_t kCloudHistOutOfSyncIcon = 2062;

class CloudHistSettingForm {
public:
  virtual ~CloudHistSettingForm() = default;
  /// The definition and its run time (kept by the caller); refreshes.
  virtual void SetSubject(ControllerDef *controller, ControllerRT *runtime) = 0;
  virtual void Refresh() = 0;
  /// As "Apply History Settings".
  virtual void Apply() = 0;
  virtual void Show() = 0;
  virtual void Hide() = 0;
  /// The panel's form (for hosting and tests).
  virtual Form &PanelForm() = 0;
};

/// The panel as a child of parent at (x, y), shown; owned by the caller.
/// manager null: the program's account manager.
CloudHistSettingForm *ShowCloudHistSettings(Form *parent, int32_t x, int32_t y, QNAccountMgr *manager = nullptr);
