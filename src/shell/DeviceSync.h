// DeviceSync: the two device prompts of the main window's synchronisation
// and the rule that tells whether a controller holds the project's
// definitions.
#pragma once

#include <cstdint>

class ControllerDef;
class DeviceDef;
class Form;
struct CtrlStatusInfo;

/// Whether the controller that answered status holds the definitions of the
/// project's controller: the controller's two stamps plus, for every comm,
/// its device-stamp sum and its two stamps (64-bit sums) must equal the
/// status's definition-stamp sum; a controller run by another than this
/// program (run mode other than 1) must also answer its own two stamps.
bool ControllerInSync(ControllerDef &controller, const CtrlStatusInfo &status);

/// The icon of the device prompts for a device model: group 0 or 2 2082;
/// otherwise 15 and 18 2093, 8 2050, 17 2096, 19 the configured Marlo6Icon,
/// any other 2086.
int32_t DevicePromptIcon(int32_t model);

/// "Device upload ?": the device's definition is not in step; true for OK.
bool DeviceSyncPrompt(DeviceDef &device, Form *parent);
/// "Device upload ?": the device's program is not in step; true for OK.
bool DeviceProgramPrompt(DeviceDef &device, Form *parent);

