// ComFlashingForm: flashes new firmware into the devices of one comm, one
// device type after another, from Intel-hex files found in the program's
// data folder (or chosen by the user), and follows the run time's flash job
// of each type with per-device and overall progress and the job's log.
#pragma once

// The dialogs' and controls' ids, named in the script.
#include "resources/quillon/devsets_ids.h"

#include <cstdint>
#include <string>
#include <vector>

class ControllerRT;
class Cord;
class Form;

/// The devices of one type that the comm page hands to the flashing dialog.
struct FlashGroup {
  /// The Modbus addresses of the devices, in the order they are flashed.
  std::vector<int32_t> addresses;
  /// The identity code the devices reported.
  int32_t ident = 0;
  /// The HEX file's name chosen for the group; empty from the comm page.
  std::string file;
};

/// The rows of HEX files: edit, label and browse button of each.
inline constexpr int32_t kFlashRows = 10;
struct FlashRowIds {
  int32_t edit, label, browse;
};
inline constexpr FlashRowIds kFlashRowIds[kFlashRows] = {
    {1407, 1416, 1406}, {1412, 1417, 1413}, {1414, 1418, 1415}, {1419, 1421, 1420}, {1422, 1424, 1423},
    {1425, 1427, 1426}, {1428, 1430, 1429}, {1431, 1433, 1432}, {1434, 1436, 1435}, {1437, 1439, 1438},
};
/// Characters the flashing log keeps.
inline constexpr size_t kFlashLogSize = 4096;

/// Runs the flashing dialog modally. ask: whether a device type without a
/// HEX file asks the user (the comm page passes false).
void RunComFlashingForm(Form *parent, ControllerRT &runtime, const Cord &comm, const std::vector<FlashGroup> &groups,
                        bool ask);

/// The HEX file for a device type's search word among the names: those
/// matching "*<word>_*.hex" without regard to case; of several, the one whose
/// name (less its extension) ends in the highest number, the first of equals.
/// Empty when none matches.
std::string ChooseHexFile(const std::vector<std::string> &names, const char *word);
/// Whether a file name (the folders above it do not count) fits the word.
bool HexFileFits(const std::string &path, const char *word);
