// DeviceSettingDialogs: the small modal dialogs with which the comm page and
// the device pages change settings of one or more devices: the scan mode,
// the device clocks, the serial baud rate and the device password. The clock
// and baud-rate dialogs talk to the devices through the controller's run
// time; the other two only answer the user's choice.
#pragma once

// The dialogs' and controls' ids, named in the script.
#include "resources/quillon/devsets_ids.h"

#include <cstdint>
#include <vector>

class ControllerRT;
class Cord;
class Form;

/// The scan mode chosen: 0 AUTO, 1 ON, 2 OFF; 3 when cancelled.
int32_t RunCommSetScanModeForm(Form *parent);
/// Reads and writes the clocks of the listed devices.
void RunDateTimeForm(Form *parent, ControllerRT &runtime, const std::vector<Cord> &devices);
/// Sets the baud rate of one serial port of the device.
void RunSetBaudRate(Form *parent, ControllerRT &runtime, const Cord &device);
/// The baud-rate list's entry chosen last in this run of the program (from 1, "19200", at start).
int32_t RememberedBaudRateIndex();
/// Asks for the previous and a new device password (buffers of 16, at most
/// 15 characters each); previous holds the caller's text at the start. The
/// check box "Use Defined Password" shows only when allowUseDefined is set.
/// The texts and the box are written in any case; true unless cancelled.
bool RunSetPasswordForm(Form *parent, char *previous, char *newPassword, bool *useDefined, bool allowUseDefined);
