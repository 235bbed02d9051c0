// OtaUpdateDlg: the dialog in which the user picks the new ESP32
// application image (.bin) and PIC firmware (.hex) of one ESP32 controller
// and starts the update (dialog 285). It proposes the last matching files of
// the program's data folder, asks before taking a file whose name does not
// fit the controller's model, and runs the update under its progress
// dialog. The choices last for the program's run.
#pragma once

// The dialog's and controls' ids, named in the script.
#include "resources/quillon/esp32firmware_ids.h"

#include <cstdint>
#include <string>

class Form;
class KelvarIntf;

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
