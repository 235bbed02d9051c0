// CompileDeviceProgram: the one entry that turns a device definition into
// the program image of its model family.
#pragma once

#include "compiler/qnHwProg.h"

#include <cstdint>
#include <string>
#include <vector>

class DeviceDef;
class qnProgParent;

/// Reloads the site environment variables (a failure is ignored; a
/// look-up build with addressOnly set uses those already loaded), then
/// builds the device's image: the ESP32-based family (model types 26 to 29
/// and 31) and the PIC18-based models (19, 20, 22 to 25 and 30) through
/// their builders, every other model type through the Revod builder, which
/// builds the asked version when it lies in 3 to 14 and version 14 otherwise.
/// parent and baseTopic serve the ESP32 builder only (baseTopic is the MQTT
/// base topic used when the controller's MQTT settings give none; callers
/// pass the controller's cloud name). addressOnly is set by builders that
/// compile another device of the comm only to learn where it keeps its
/// values; such a build resolves no references of its own. The caller owns
/// the result; null when the family has no builder for the version.
qnHwProg *CompileDeviceProgram(const char *projectName, DeviceDef *device, int32_t programVersion,
                               qnProgParent *parent, const char *baseTopic, bool addressOnly);

/// The names of the device's formula blocks (FX and FXD) whose formula does
/// not fit the device (FormulaFitsDevice), in the device's block order. The
/// image builders encode a formula only as far as it compiled, and a name
/// that names no block as no block, so the uploads ask first.
std::vector<std::string> BlocksWithBadFormulas(DeviceDef &device);

/// The names the formula uses that name no block of the device (letter case
/// aside), each once, in the order of their first use.
std::vector<std::string> FormulaNamesWithoutBlock(DeviceDef &device, const char *formula);

/// True when the formula compiles and each name it uses names a block of the
/// device. Otherwise false, with *message (when message is not null) the
/// parser's own message, or "No block is named X" for the first name X that
/// names none.
bool FormulaFitsDevice(DeviceDef &device, const char *formula, std::string *message = nullptr);
