// FerrantUpload: the uploader's program upload. The user picks an exported
// program file and one device definition in it; the job compiles that
// device's blocks for the firmware version the first chosen device reports,
// checks the image against the device's capacity, writes the device's
// password into it and sends it page by page, one page per 50 ms tick, to
// each chosen address.
#pragma once

#include "compiler/qnHwProg.h"
// The three dialogs' and their controls' ids, named in the script.
#include "resources/ferrant/ferrant_upload_ids.h"

#include <cstdint>
#include <string>

class DeviceDef;
class FerrantMainForm;
class QNProgrammer;

/// The job behind "Upload Program...".
bool RunProgramUpload(FerrantMainForm &main);
/// Compiles the device for the firmware version; false with the reason.
bool CompileForDevice(const std::string &programPath, DeviceDef &device, int32_t version,
                      RefHolder<qnHwProg> &image, std::string &reason);
/// Uploads every page of the programmer's image to its current address.
bool RunProgForm(FerrantMainForm &main, QNProgrammer &programmer);
