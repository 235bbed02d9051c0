// CommDevices: the device list of the comm page without its window: the
// rows, the scan of one row through the controller's run time (the register
// 100 probe, then the ident scan), the texts and icons a row shows, and the
// values the port pages' lists stand for. What a device answers is outside
// input: its texts are read only within their fields.
#pragma once

#include "base/StatusResult.h"
#include "defs/Cord.h"
#include "project/DevIdentInfo.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class CommDef;
class ControllerRT;
class DeviceDef;
class MsgBase;

/// What a row knows of its device.
enum CommRowStatus : int32_t {
  kRowNotScanned = 0,
  kRowNoAnswer = 1,
  kRowOnLine = 2,
  kRowInSync = 3,
  kRowOnScan = 4,
};
/// "", "N/C", "On-Line", "In-Sync", "On-Scan"; "" outside.
const char *CommRowStatusText(int32_t status);

/// One row of the device list.
struct CommDevRow {
  DevIdentInfo ident;
  int32_t status = kRowNotScanned;
  DeviceDef *device = nullptr; ///< the project's device at the address on the comm, not owned
  bool selected = false;
  int32_t address = 0;
};

/// The retry rule of run-time calls that can meet definitions out of step:
/// true when the caller is to make the call again (the main window's
/// RetryAfterResync in the program).
using ResyncRetry = std::function<bool(const Cord &, ControllerRT &, const StatusResult &)>;

/// Makes the call, and again while the rule answers true (a null rule never
/// retries).
StatusResult CallWithResync(const Cord &cord, ControllerRT &rt, const ResyncRetry &retry,
                            const std::function<StatusResult()> &call);

/// The probe: read holding register 100, one register.
inline constexpr uint8_t kCommProbeRequest[] = {3, 0, 100, 0, 1};

/// The Cord of the device at address under the comm's Cord.
Cord CommDeviceCord(const Cord &comm, int32_t address);

/// The rows of the addresses in order, each with the comm's device at its
/// address (the comm may be null).
std::vector<CommDevRow> CommRowsForAddresses(CommDef *comm, const std::vector<int> &addresses);
/// The addresses of an address list ("1-3,7"): those a Modbus address byte
/// carries (1 to 255), in the order written.
std::vector<int> CommScanAddresses(const char *text);

/// Scans the row: the probe, then (unless the comm's device at the address
/// is a generic Modbus device) the ident scan and, for a project device
/// whose program stamp matches, its scan state. False only when the run time
/// does not know the comm (101014 after the retries): the whole scan stops.
/// A failing ident scan is logged through log (when given).
bool ScanCommRow(ControllerRT &rt, const Cord &comm, CommDef *commDef, CommDevRow &row, const ResyncRetry &retry,
                 MsgBase *log);

/// The model a row shows: the project device's, else the ident's.
int32_t CommRowModel(const CommDevRow &row);
/// The seven columns, separated by tabs.
std::string CommRowText(const CommDevRow &row);
/// The image index (0 to 24) of the list's icon list. A row with a project
/// device takes that model's ident code into its ident.
int32_t CommRowIcon(CommDevRow &row);
/// The image index for a model in a situation: 'A' not in the project and
/// answering, 'B' in the project and answering, 'C' in the project and not
/// answering.
int32_t CommModelIcon(int32_t model, char situation);

/// The models whose devices keep a real-time clock.
bool ModelHasClock(int32_t model);

/// The serial page's baud-rate entries and the rates they stand for.
struct BaudEntry {
  const char *text;
  int32_t rate;
};
inline constexpr BaudEntry kBaudEntries[] = {{"2400", 2400},   {"4800", 4800},   {"9600", 9600},    {"19200", 19200},
                                             {"38400", 38400}, {"57600", 57600}, {"115000", 115200}};
/// The entry of the rate, -1 when none stands for it.
int32_t BaudEntryIndex(int32_t rate);
/// The parity entries "None", "Even", "Odd" and their characters.
inline constexpr const char *kParityEntries[] = {"None", "Even", "Odd"};
inline constexpr int32_t kParityChars[] = {'N', 'E', 'O'};
/// The entry of the parity character, -1 when none.
int32_t ParityEntryIndex(int32_t parity);
/// The port names of the lists: "COM1" ... "COM255".
inline constexpr int32_t kCommPortEntries = 255;
