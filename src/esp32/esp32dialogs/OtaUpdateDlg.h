// OtaUpdateDlg: the dialog in which the user picks the new ESP32
// application image (.bin) and PIC firmware (.hex) of one ESP32 controller
// and starts the update (dialog 285). It proposes the last matching files of
// the program's data folder, asks before taking a file whose name does not
// fit the controller's model, and runs the update under its progress
// dialog. The choices last for the program's run.
#pragma once

#include <cstdint>
#include <string>

class Form;
class KelvarIntf;

enum OtaUpdateDialogId : int32_t { kOtaUpdateDialogId = 285 };
enum OtaUpdateControl : int32_t {
  kOtaEspCheck = 1086,
  kOtaEspPath = 1292,
  kOtaEspPick = 1293,
  kOtaPicCheck = 1088,
  kOtaPicPath = 1063,
  kOtaPicPick = 1023,
  kOtaUploadButton = 1138,
  kOtaCancelButton = 1025,
};

/// What the dialog keeps between its openings; used on the GUI thread only.
struct OtaUpdateChoices {
  bool espSelected = false;
  bool picSelected = false;
  std::string espPath;
  std::string picPath;
};
OtaUpdateChoices &OtaUpdateChoicesOfRun();

/// Runs the dialog modally over parent for the controller behind intf, of
/// the model (a device model number): true only when an update ran and
/// succeeded.
bool RunOtaUpdateDlg(Form *parent, KelvarIntf *intf, int32_t model);
