// FerrantNvJobs: the uploader's capture of one device's non-volatile values
// into "rawNVbuf.dat" and their restore into the devices that run the same
// program, with a text program file telling which blocks hold them.
#pragma once

// The two dialogs' and their controls' ids, named in the script.
#include "resources/ferrant/ferrant_nv_ids.h"

#include <cstdint>

class FerrantMainForm;

bool RunReadNV(FerrantMainForm &main);
bool RunWriteNV(FerrantMainForm &main);
/// When the capture file exists: "Write Non-Volatiles\n" and its time on
/// the write button.
void ShowNvCaptureTime(FerrantMainForm &main);
