// The main window's device commands beside the window itself: the overwrite
// question of Add Device(s) and the texts the commands show.
#pragma once

#include "base/RefHolder.h"

#include <cstdint>

class DeviceDef;
class Form;

/// The error captions of the device commands (the delete warnings show
/// kIconError of the common prompts).
inline constexpr char kPasteErrorCaption[] = "Paste Error";
/// The caption of the error Add Device(s) shows on a comm without a free
/// address (a paste shows the same text under kPasteErrorCaption).
inline constexpr char kCommFullCaption[] = "Comm Full";

/// Whether a device may replace the one at the address: false at once when
/// skipAll is set, true at once when yesToAll is set; otherwise the Yes/Skip
/// prompt "Overwrite?" asks. "Yes (To All)" sets yesToAll, "Skip (All)" and
/// closing the prompt set skipAll.
bool AskOverwriteDevice(int32_t address, bool &skipAll, bool &yesToAll, Form *parent);

/// A device of the ESP32 family at the address with a controller of its own:
/// the controller is named by the project's rule for the model and gets its
/// run time. The caller puts the device on a comm. Empty without a project.
RefHolder<DeviceDef> CreateEspDeviceWithController(int32_t model, int32_t address);
