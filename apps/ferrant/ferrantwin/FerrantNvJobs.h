// FerrantNvJobs: the uploader's capture of one device's non-volatile values
// into "rawNVbuf.dat" and their restore into the devices that run the same
// program, with a text program file telling which blocks hold them.
#pragma once

#include <cstdint>

class FerrantMainForm;

enum FerrantNvDialogIds : int32_t {
  kFerrantReadNVDialog = 576,
  kFerrantWriteNVDialog = 577,
};

bool RunReadNV(FerrantMainForm &main);
bool RunWriteNV(FerrantMainForm &main);
/// When the capture file exists: "Write Non-Volatiles\n" and its time on
/// the write button.
void ShowNvCaptureTime(FerrantMainForm &main);
