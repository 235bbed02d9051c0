// AddDeviceDlg: the "Add Device" dialog (105) of Add Device(s) on a comm or
// a device. It offers the hardware cores of the OEM configuration with their
// pictures and reads the Modbus addresses of the new devices.
#pragma once

// The dialog's and its controls' ids, named in the script.
#include "resources/quillon/devcmds_ids.h"

#include <cstdint>
#include <vector>

class Form;

/// The id of the hidden Cancel that Escape and the close box fire.
enum AddDeviceControl : int32_t {
  kAddDeviceEscape = 2,
};

/// The model the dialog starts on (Marlo6).
inline constexpr int32_t kAddDeviceDefaultModel = 19;
/// The address Modbus masters keep for themselves.
inline constexpr int32_t kMasterDeviceAddress = 247;
/// The addresses a device on a comm may have.
inline constexpr int32_t kFirstDeviceAddress = 1;
inline constexpr int32_t kLastDeviceAddress = 254;

/// The picture (a bitmap resource) of a hardware core by model code; 0 for
/// a code outside 0 ... 31.
int32_t DevicePictureOf(int32_t model);

/// Reads an address list such as "3,10, 101:110" (ParseNumberList). False
/// with the error prompt's text in message when an address is 247 or lies
/// outside 1 ... 254; a text that gives no address is accepted empty.
bool ParseDeviceAddresses(const char *text, std::vector<int32_t> &addresses, char *message, int32_t size);

/// Runs the dialog modally; true when "Add Device(s)" accepted the list:
/// model is the chosen model code and the addresses are appended to the
/// list. False on Cancel, Escape or the close box (both untouched).
bool RunAddDeviceDlg(Form *parent, int32_t &model, std::vector<int32_t> &addresses);
