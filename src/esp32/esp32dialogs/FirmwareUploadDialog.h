// FirmwareUploadDialog: the progress dialog of an ESP32 controller's
// over-the-air update (dialog 618). It runs the update sequence on its
// worker thread and shows what the sequence reports; the error dialogs the
// sequence asks for are shown on the GUI thread while the worker waits.
#pragma once

#include <cstdint>

class Form;
class KelvarIntf;

enum FirmwareUploadDialogId : int32_t { kFirmwareUploadDialogId = 618 };
enum FirmwareUploadControl : int32_t {
  kFwStatusText = 1438,
  kFwProgressBar = 1439,
  kFwCountText = 1440,
  kFwTotalText = 1441,
  kFwAbortButton = 1025,
};

/// Updates the controller behind intf with the application image and the
/// PIC firmware (a blank path skips that one) under the progress dialog,
/// modal over parent: true when the whole sequence completed.
bool RunFirmwareUpload(Form *parent, const char *espPath, const char *picPath, KelvarIntf *intf);
