// FerrantDeviceJobs: the uploader's jobs on the devices of its address list:
// the identity scan, reset, reset of the non-volatiles to their defaults,
// the clock, and the Modbus parameters (rate and parity of a port, the
// device's address, the address option of its second port). Each job opens
// a dialog in which the user narrows the addresses, then works through them
// one device per 50 ms tick under a progress dialog, logging a line per
// device; a summary follows when any device failed.
#pragma once

// The job dialogs' and their controls' ids, named in the script.
#include "resources/ferrant/ferrant_jobs_ids.h"

#include <cstdint>
#include <string>

class FerrantMainForm;

bool RunScan(FerrantMainForm &main);
bool RunResetDevice(FerrantMainForm &main);
bool RunClearNV(FerrantMainForm &main);
bool RunSetClock(FerrantMainForm &main);
bool RunSetModbusParams(FerrantMainForm &main);

/// The two bytes after function code 70 that open a device's EEPROM for
/// writing, as hex text: the setting "EepromUnlock" of the uploader's key in
/// the settings store, or the built-in value.
std::string FerrantEepromUnlockText();
inline constexpr const char *kFerrantSettingsKey = "SOFTWARE\\Ferrant";
inline constexpr const char *kFerrantEepromUnlockName = "EepromUnlock";
inline constexpr const char *kFerrantDefaultEepromUnlock = "5AA5";

/// Installs every job of the main form's command buttons.
void InstallFerrantJobs();
