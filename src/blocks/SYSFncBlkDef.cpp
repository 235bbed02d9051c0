/*
 * Offers a table of system values, picks the rows that suit a device model, and stores the chosen
 * value's index in the block. A row number is a position in the table, while SysIndex is the
 * number saved in the record; the two differ from row 19 on. Choosing a row sets the block's
 * format and index together.
 */
#include "blocks/SYSFncBlkDef.h"

#include "base/pStreamRecord.h"

namespace {

using U = UnitFormatId;

// Rows are addressed by position in SystemValueRowsOfModel, so inserting or moving one shifts the
// lists there. SysIndex is not unique: 9 is "PCL Delta" in row 9 and "AI1 Delta" in row 19, so an
// index means something only together with the model.
constexpr SystemValueRow kRows[kSystemValueRowCount] = {
    {"Device Address", 0, U::DeviceAddress},
    {"Avg Loop Time", 1, U::LoopTime},
    {"Max Loop Time", 2, U::LoopTime},
    {"Last Comm Time", 3, U::LastCommTime},
    {"Device Resets", 4, U::DeviceResets},
    {"Tint Cal Offset", 5, U::TintCalOffset},
    {"Modbus Packet Err", 6, U::ErrorCounts},
    {"Modbus CRC Err", 7, U::ErrorCounts},
    {"Serial Number", 8, U::SerialNumber},
    {"PCL Delta", 9, U::Delta},
    {"Tint Delta", 10, U::Delta},
    {"AI1 Delta", 11, U::Delta},
    {"AI2 Delta", 12, U::Delta},
    {"AI3 Delta", 13, U::Delta},
    {"AI4 Delta", 14, U::Delta},
    {"AI5 Delta", 15, U::Delta},
    {"AI6 Delta", 16, U::Delta},
    {"AI7 Delta", 17, U::Delta},
    {"AI8 Delta", 18, U::Delta},
    {"AI1 Delta", 9, U::Delta},
    {"AI2 Delta", 10, U::Delta},
    {"AI3 Delta", 11, U::Delta},
    {"AI4 Delta", 12, U::Delta},
    {"AI5 Delta", 13, U::Delta},
    {"AI6 Delta", 14, U::Delta},
    {"AI7 Delta", 15, U::Delta},
    {"AI8 Delta", 16, U::Delta},
    {"AI9 Delta", 17, U::Delta},
    {"AI10 Delta", 18, U::Delta},
    {"DRAM usage", 19, U::Percent},
    {"PSRAM usage", 20, U::Percent},
    {"CPU0 usage", 21, U::Percent},
    {"CPU1 usage", 22, U::Percent},
    {"rawTint", 23, U::RawTemperature},
    {"rawHumT", 24, U::RawTemperature},
    {"RAM usage", 3, U::RamUsage},
    {"CPU usage", 4, U::Percent},
    {"TASK usage", 5, U::TaskUsage},
    {"FLAG usage", 6, U::FlagUsage},
    {"TCP usage", 7, U::TcpUsage},
};

// Both ends are included: Range(19, 28) gives ten rows, and a last below first gives none.
std::vector<int> Range(int first, int last) {
  std::vector<int> rows;
  for (int r = first; r <= last; ++r)
    rows.push_back(r);
  return rows;
}

} // namespace

const SystemValueRow *SystemValueRowAt(int row) {
  return row >= 0 && row < kSystemValueRowCount ? &kRows[row] : nullptr;
}

std::vector<int> SystemValueRowsOfModel(int32_t modelCode) {
  switch (modelCode) {
  case 14:
    // Rows 35 to 39 carry indexes 3 to 7, which on other models belong to rows 3 to 7.
    return {0, 1, 2, 35, 36, 37, 38, 39};
  case 19:
    return Range(0, 18);
  case 20:
  case 22: {
    std::vector<int> rows{0, 1, 2, 3, 4, 6, 7, 8};
    for (int r : Range(19, 28))
      rows.push_back(r);
    return rows;
  }
  case 26:
  case 27:
  case 28:
  case 29:
    // The lists need not be ascending; here row 8, the serial number, comes right after the
    // address.
    return {0, 8, 1, 2, 29, 30, 31, 32};
  case 31:
    return {0, 8, 1, 2, 29, 30, 31, 32, 33, 34};
  default:
    return {0, 1, 2, 3, 4, 6, 7, 8};
  }
}

SYSFncBlkDef::SYSFncBlkDef(const char *name) : FncBlkDef(kBlkSYS, name) { SetSystemValue(kRows[0]); }

SYSFncBlkDef::SYSFncBlkDef(pStreamReader &outer) : FncBlkDef(outer) {
  pStreamReader record(&outer);
  // Only the index is restored here; Format is not looked up from it, as one index can belong to
  // several rows.
  record.GetInt32(&SysIndex);
}

void SYSFncBlkDef::SetSystemValue(const char *, int32_t index, const ValueFormat &format) {
  // A negative index leaves both Format and SysIndex as they were, so the two stay a matching
  // pair.
  if (index < 0)
    return;
  Format.Set(format.GetUnits(), format.GetFormatIndex(), format.GetMin(), format.GetMax());
  SysIndex = index;
}

void SYSFncBlkDef::SetSystemValue(const SystemValueRow &row) {
  SetSystemValue(row.Name, row.SysIndex, UnitFormat(row.Format));
}

void SYSFncBlkDef::Write(pStreamW &outer) const {
  FncBlkDef::Write(outer);
  pStreamWChild record(outer, ClassRecord().type, ClassRecord().version);
  record.PutInt32(SysIndex);
}
