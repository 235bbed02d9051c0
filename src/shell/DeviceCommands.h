// The main window's device commands beside the window itself: the overwrite
// question of Add Device(s) and the texts the commands show.
#pragma once

#include "base/RefHolder.h"

#include <cstdint>

class CommDef;
class DeviceDef;
class Form;

/// The error captions of the device commands (the delete warnings show
/// kIconError of the common prompts).
inline constexpr char kPasteErrorCaption[] = "Paste Error";
/// The caption of the error Add Device(s) shows on a comm without a free
/// address (a paste shows the same text under kPasteErrorCaption).
inline constexpr char kCommFullCaption[] = "Comm Full";

/// The caption of the error Copy Multi Devices shows when Copy As Link is
/// ticked for a device that carries its own controller, which is never linked.
inline constexpr char kCopyAsLinkCaption[] = "Copy As Link";

/// Whether a device may replace the one at the address: false at once when
/// skipAll is set, true at once when yesToAll is set; otherwise the Yes/Skip
/// prompt "Overwrite?" asks. "Yes (To All)" sets yesToAll, "Skip (All)" and
/// closing the prompt set skipAll.
bool AskOverwriteDevice(int32_t address, bool &skipAll, bool &yesToAll, Form *parent);

/// A device of the ESP32 family at the address with a controller of its own:
/// the controller is named by the project's rule for the model. The caller
/// puts the device on a comm, then starts it there (StartCarriedController).
/// Empty without a project.
RefHolder<DeviceDef> CreateEspDeviceWithController(int32_t model, int32_t address);

/// Once a device that carries its controller is on its comm: a simulated
/// comm of a controller this program runs takes the device into its
/// simulation at once, and the carried controller gets its run time, which
/// is found from where the device is (on a simulated comm the carrier's
/// run time, else the controller's own link). Nothing for a device that
/// carries no controller, or without a project.
void StartCarriedController(CommDef &comm, DeviceDef &device);
