// The e-mail settings of an ESP32 controller (dialog 107): the admin and user
// addresses its e-mails go to, read from and sent to the controller, and a
// button that sets the controller's clock from this computer's.
#pragma once

#include <cstdint>

class EspControllerRT;
class Form;

enum EspEmailSettingsDialogId : int32_t { kEspEmailSettingsDialogId = 107 };
enum EspEmailSettingsControl : int32_t {
  kEmailAdminEdit = 1003,
  kEmailUserEdit = 1004,
  kEmailAdminToken = 1318,
  kEmailUserToken = 1005,
  kEmailHelpButton = 1319,
  kEmailSyncClockButton = 1946,
  kEmailOkButton = 1,
};

/// Runs the dialog over parent for the controller behind rt; true once the
/// addresses were sent.
bool RunEspEmailSettingsDlg(Form *parent, EspControllerRT &rt);
