// The files the export commands of the Device menu write themselves: the
// block list and the Modbus address list of a device (text lines ended by
// CR LF), the program image as hexadecimal text, and the field-utility file
// that carries the whole project image to the uploader. Each file is written
// through a temporary file and renamed, so a failure leaves the old one.
#pragma once

#include <cstdint>
#include <string>

class CommDef;
class DeviceDef;
class FncBlkDef;

/// The record of the field-utility file: {i32 n, n bytes of the project image}.
inline constexpr uint32_t kFieldUtilityRecordType = 3025;
inline constexpr uint32_t kFieldUtilityRecordVersion = 100;

/// The text as a file name: the characters that cannot stand in one ('/' and
/// '\\', which would lead into another folder) become '_'.
std::string FileNameStem(const std::string &text);

/// The device's name with its address, "%s(%02d)", as the device dialogs
/// and the export files show it.
std::string DeviceDisplayName(DeviceDef &device);

/// The column of the Modbus address list that says how a block's value is
/// held: "(0)Off/(1)On" for a digital block, "Float32" for a Float32 value,
/// else the scale of its format ("" for 1, "X10" ... "X10000").
std::string ModbusFormatText(const FncBlkDef &block);

/// The block list of the device on the comm: the comm and device, the
/// device's change times (PROCID), then one line a block in block order.
std::string BlockListText(DeviceDef &device, CommDef &comm);
/// The device's blocks on registers 1 ... 65536 by ascending register (in
/// block order among equal ones), a Float32 block's second register on a
/// line of its own.
std::string ModbusAddressText(DeviceDef &device, CommDef &comm);
/// Two upper-case hexadecimal digits a byte, CR LF before every byte whose
/// index is a positive multiple of 64, no line break after the last.
std::string ProgramHexText(const uint8_t *bytes, int32_t count);

/// Replaces (or creates) the file at path with the text; false with a text
/// naming the file and the reason in error.
bool WriteExportFile(const std::string &path, const std::string &text, std::string &error);
/// Writes the field-utility record holding the project image to path, the
/// same way.
bool WriteFieldUtilityFile(const std::string &path, const uint8_t *image, int32_t count, std::string &error);
