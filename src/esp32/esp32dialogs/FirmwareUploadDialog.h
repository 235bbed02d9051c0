// FirmwareUploadDialog: the progress dialog of an ESP32 controller's
// over-the-air update (dialog 618). It runs the update sequence on its
// worker thread and shows what the sequence reports; the error dialogs the
// sequence asks for are shown on the GUI thread while the worker waits.
#pragma once

// The dialog's and controls' ids, named in the script.
#include "resources/quillon/esp32firmware_ids.h"

#include <cstdint>

class Form;
class KelvarIntf;

/// Updates the controller behind intf with the application image and the
/// PIC firmware (a blank path skips that one) under the progress dialog,
/// modal over parent: true when the whole sequence completed.
bool RunFirmwareUpload(Form *parent, const char *espPath, const char *picPath, KelvarIntf *intf);
