// The e-mail settings of an ESP32 controller (dialog 107): the admin and user
// addresses its e-mails go to, read from and sent to the controller, and a
// button that sets the controller's clock from this computer's.
#pragma once

// The dialogs' and controls' ids, named in the script.
#include "resources/quillon/esp32settings_ids.h"

#include <cstdint>

class EspControllerRT;
class Form;

/// Runs the dialog over parent for the controller behind rt; true once the
/// addresses were sent.
bool RunEspEmailSettingsDlg(Form *parent, EspControllerRT &rt);
