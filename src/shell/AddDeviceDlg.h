// AddDeviceDlg: the "Add Device" dialog (105) of Add Device(s) on a comm or
// a device. It offers the hardware cores of the OEM configuration with their
// pictures and reads the Modbus addresses of the new devices.
#pragma once

// The dialog's and its controls' ids, named in the script.
#include "resources/quillon/devcmds_ids.h"

// The address rule and ParseDeviceAddresses the dialog reads its list with.
#include "project/DeviceAddresses.h"

#include <cstdint>
#include <vector>

class Form;

/// The id of the hidden Cancel that Escape and the close box fire.
enum AddDeviceControl : int32_t {
  kAddDeviceEscape = 2,
};

/// The model the dialog starts on (Marlo6).
inline constexpr int32_t kAddDeviceDefaultModel = 19;

/// The picture (a bitmap resource) of a hardware core by model code; 0 for
/// a code outside 0 ... 31.
int32_t DevicePictureOf(int32_t model);

/// Runs the dialog modally; true when "Add Device(s)" accepted the list:
/// model is the chosen model code and the addresses are appended to the
/// list. False on Cancel, Escape or the close box (both untouched).
bool RunAddDeviceDlg(Form *parent, int32_t &model, std::vector<int32_t> &addresses);
