// DeviceSync: the two device prompts of the main window's synchronisation.
#pragma once

#include <cstdint>

class DeviceDef;
class Form;

/// The icon of the device prompts for a device model: group 0 or 2 2082;
/// otherwise 15 and 18 2093, 8 2050, 17 2096, 19 the configured Marlo6Icon,
/// any other 2086.
int32_t DevicePromptIcon(int32_t model);

/// "Device upload ?": the device's definition is not in step; true for OK.
bool DeviceSyncPrompt(DeviceDef &device, Form *parent);
/// "Device upload ?": the device's program is not in step; true for OK.
bool DeviceProgramPrompt(DeviceDef &device, Form *parent);

