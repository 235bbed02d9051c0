// DeviceSync: the two device prompts of the main window's synchronisation
// and the controller-definition upload it runs.
#pragma once

#include <cstdint>

class ControllerDef;
class ControllerRT;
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

/// Brings the controller's definitions into its run time (flag 1 from a
/// synchronisation, 0 after a device upload): true when the upload
/// completed. Hands the controller to the run time's SyncDef until the
/// page-by-page upload dialog takes its place.
bool RunSetControllerDef(ControllerRT &rt, ControllerDef &controller, int32_t flag, Form *parent);
