// The comm page's device rows: their scan, texts and icons.
#include "nodepagescore/CommDevices.h"

#include "base/LogRecord.h"
#include "base/MsgBase.h"
#include "base/sTokens.h"
#include "net/MBResult.h"
#include "project/CommDef.h"
#include "project/ControllerRT.h"
#include "project/DeviceDef.h"
#include "project/DeviceModels.h"
#include "project/RTResultCodes.h"
#include "runtime/NonVolatile.h"

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// Bounds for what a row shows of names that come from elsewhere: longer ones are cut to this many
// characters, not refused.
constexpr size_t kModelNameChars = 19;
constexpr size_t kNVNameChars = 39;
constexpr char kNVInfoName[] = "NVInfo";

/// A text field of the ident, read within its bytes.
std::string Field(const char *field, size_t size) { return std::string(field, strnlen(field, size)); }

// An inclusive range test, so it depends on the numeric order of the result codes; a code added
// between the two ends counts as out of step too.
bool OutOfStep(int32_t code) { return code >= kRTNotInSync && code <= kRTDeviceOutOfSync; }

/// The name of the non-volatile set stored with the device, "" without one.
std::string NonVolatileName(DeviceDef *device) {
  if (!device)
    return "";
  int32_t length = 0;
  const uint8_t *bytes = device->GetAuxValue(kNVInfoName, length);
  if (!bytes || length <= 0)
    return "";
  // The stored bytes may not yield a reader, hence the null check. The name is copied into a
  // string while the reader still lives, so nothing returned points into it.
  std::unique_ptr<NonVolatileReader> reader(CreateNonVolatileReader(bytes, length));
  const char *name = reader ? reader->GetName() : nullptr;
  std::string text = name ? name : "";
  if (text.size() > kNVNameChars)
    text.resize(kNVNameChars);
  return text;
}

} // namespace

// The status is the index into the table, so the texts must keep the order of CommRowStatus, and
// kRowOnScan must remain its highest value.
const char *CommRowStatusText(int32_t status) {
  static constexpr const char *kTexts[] = {"", "N/C", "On-Line", "In-Sync", "On-Scan"};
  return status >= 0 && status <= kRowOnScan ? kTexts[status] : "";
}

// The call runs at least once and the last result is returned. No count is kept here: ending the
// loop is up to the rule, which is also asked after a success.
StatusResult CallWithResync(const Cord &cord, ControllerRT &rt, const ResyncRetry &retry,
                            const std::function<StatusResult()> &call) {
  StatusResult result;
  do
    result = call();
  while (retry && retry(cord, rt, result));
  return result;
}

// Works on a copy, so the comm's own Cord can serve for the next row.
Cord CommDeviceCord(const Cord &comm, int32_t address) {
  Cord cord = comm;
  cord.SetLevel(3);
  cord.SetDevAddr(address);
  return cord;
}

std::vector<CommDevRow> CommRowsForAddresses(CommDef *comm, const std::vector<int> &addresses) {
  std::vector<CommDevRow> rows;
  for (int address : addresses) {
    CommDevRow row;
    row.address = address;
    // Without a comm or a device at the address the row still appears, only with a null device. An
    // address listed twice gives two rows.
    const int32_t index = comm ? comm->FindDeviceIndex(address) : -1;
    row.device = index >= 0 ? comm->GetDevice(index) : nullptr;
    rows.push_back(row);
  }
  return rows;
}

// Null counts as an empty list. Numbers outside 1 to 255 are dropped one by one while the rest
// stay: "9,3:4,256,0,255" gives 9, 3, 4, 255.
std::vector<int> CommScanAddresses(const char *text) {
  std::vector<int> numbers;
  ParseNumberList(numbers, text ? text : "");
  std::vector<int> addresses;
  for (int n : numbers)
    if (n >= 1 && n <= 255)
      addresses.push_back(n);
  return addresses;
}

bool ScanCommRow(ControllerRT &rt, const Cord &comm, CommDef *commDef, CommDevRow &row, const ResyncRetry &retry,
                 MsgBase *log) {
  const Cord cord = CommDeviceCord(comm, row.address);
  const int32_t index = commDef ? commDef->FindDeviceIndex(row.address) : -1;
  DeviceDef *atAddress = index >= 0 ? commDef->GetDevice(index) : nullptr;
  const bool plainModbus = atAddress && atAddress->GetModelType() == kModelMBDev;

  // The probe: any complete answer means something listens at the address.
  std::unique_ptr<MBResult> probe;
  const StatusResult probed = CallWithResync(cord, rt, retry, [&] {
    MBResult *result = nullptr;
    const StatusResult status = rt.CommMBTransaction(cord, row.address, kCommProbeRequest,
                                                     static_cast<int32_t>(sizeof kCommProbeRequest), &result, 1, 0);
    // Takes over the result on every attempt, so a retry frees the answer of the attempt before
    // it.
    probe.reset(result);
    return status;
  });
  // An OK call alone is not enough, since the transaction can succeed and still carry an error
  // result. A silent device is a normal outcome: true lets the scan go on with the next row.
  if (!probed.IsOK() || !probe || probe->GetStatus() != 1) {
    row.status = kRowNoAnswer;
    return true;
  }
  row.status = kRowOnLine;
  if (plainModbus)
    return true;

  const StatusResult ident =
      CallWithResync(cord, rt, retry, [&] { return rt.CommScanIdent(cord, row.address, &row.ident); });
  if (!ident.IsOK()) {
    // The only way to return false. The row keeps kRowOnLine from the probe, because the fault
    // lies with the comm and not with the device.
    if (ident.code == kRTCommNotInSync)
      return false;
    row.status = kRowNoAnswer;
    if (log)
      log->Msg(kLogRMsg, "Dev(%d) Scan err(%s).", row.address, ident.text);
    return true;
  }
  row.status = kRowOnLine;
  // Only a project device whose stamp equals the program id reported by the ident is asked for its
  // state. All others stay at kRowOnLine.
  if (row.device && static_cast<uint64_t>(row.device->GetStamps().Second()) == row.ident.programId) {
    // The device's own Cord carries its stamps, by which the run time tells
    // whether it runs this definition.
    Cord device = cord;
    row.device->GetDeviceCord(device);
    bool scanning = false;
    const StatusResult state = rt.DevGetStatus(device, &scanning);
    // When the run time reports definitions out of step, the scanning flag says nothing about this
    // program, so the row stays on line.
    if (!OutOfStep(state.code))
      row.status = scanning ? kRowOnScan : kRowInSync;
  }
  return true;
}

int32_t CommRowModel(const CommDevRow &row) {
  return row.device ? row.device->GetModelType() : DeviceTypeFromIdent(row.ident.modelType);
}

std::string CommRowText(const CommDevRow &row) {
  char address[16];
  // Padded to three digits, so 7 shows as (007).
  std::snprintf(address, sizeof address, " (%03d)", row.address);
  std::string model;
  if (row.status != kRowNoAnswer) {
    const char *name = DeviceModelName(CommRowModel(row));
    model = name ? name : "";
    if (model.size() > kModelNameChars)
      model.resize(kModelNameChars);
  }
  char firmware[16] = "  ";
  // Major, then minor on two digits: 3 and 4 give "3.04". A row without an answer keeps the
  // blanks, so the column still exists.
  if (row.status != kRowNoAnswer)
    std::snprintf(firmware, sizeof firmware, "%d.%02d", row.ident.firmwareMajor, row.ident.firmwareMinor);
  return std::string(address) + "\t" + model + " \t" + Field(row.ident.projectName, sizeof row.ident.projectName) +
         " \t" + Field(row.ident.deviceName, sizeof row.ident.deviceName) + " \t" + CommRowStatusText(row.status) +
         " \t" + firmware + " \t" + NonVolatileName(row.device);
}

int32_t CommModelIcon(int32_t model, char situation) {
  // Each model family has three neighbouring images, one per situation, and first is the one for
  // 'A'. Model 31 in situation 'B' gives 22 + 1 = 23.
  const int32_t column = situation == 'A' ? 0 : situation == 'B' ? 1 : 2;
  const int32_t group = DeviceTypeGroup(model);
  int32_t first;
  // The order of the tests matters: group 0 wins over any model test below it, and the last branch
  // takes whatever is left. Model 18 returns directly because its three images, 4, 5 and 12, are
  // not neighbours.
  if (group == 0)
    first = 7;
  else if (model == 8)
    first = 1;
  else if (model == 15 || model == 24)
    first = 10;
  else if (model == 18)
    return column == 2 ? 12 : 4 + column;
  else if (model == 17 || model == 19)
    first = 13;
  else if (model == 31)
    first = 22;
  else if (IsKelvarDeviceType(model))
    first = 19;
  else if (model == kModelMBDev || group == 2)
    first = 16;
  else
    first = 4;
  return first + column;
}

int32_t CommRowIcon(CommDevRow &row) {
  int32_t model;
  if (row.device) {
    model = row.device->GetModelType();
    // Changes the row on purpose: from here on its ident carries the project's model, even if the
    // device reported another one.
    row.ident.modelType = static_cast<uint8_t>(IdentFromDeviceType(model));
  } else {
    model = DeviceTypeFromIdent(row.ident.modelType);
  }
  const bool answering = row.status != kRowNoAnswer;
  // Neither in the project nor answering: image 0, which no model family uses.
  if (!row.device && !answering)
    return 0;
  return CommModelIcon(model, !row.device ? 'A' : answering ? 'B' : 'C');
}

// 16 is left out on purpose of the range test: the set is 14, 15 and 17 to 31.
bool ModelHasClock(int32_t model) { return model == 14 || model == 15 || (model >= 17 && model <= 31); }

int32_t BaudEntryIndex(int32_t rate) {
  // Matches the rate, not the text: 115200 finds the entry labelled "115000", while 115000 finds
  // none.
  for (size_t i = 0; i < std::size(kBaudEntries); ++i)
    if (kBaudEntries[i].rate == rate)
      return static_cast<int32_t>(i);
  return -1;
}

int32_t ParityEntryIndex(int32_t parity) {
  // Only the low byte is compared, so bits above it in the stored parity do not matter.
  for (size_t i = 0; i < std::size(kParityChars); ++i)
    if (kParityChars[i] == (parity & 0xFF))
      return static_cast<int32_t>(i);
  return -1;
}
