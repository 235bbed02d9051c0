// SYSFncBlkDef: the system value block, a diagnostic value of the device
// chosen from the system value table, with the table and the lists of rows
// each device model offers.
#pragma once

#include "blocks/FncBlkDef.h"

#include <vector>

/// One system value: its name, the number the device uses for it and the
/// unit format it shows with.
struct SystemValueRow {
  const char *Name;
  int32_t SysIndex;
  UnitFormatId Format;
};

inline constexpr int kSystemValueRowCount = 40;

/// Row 0 to 39 of the system value table; null outside.
const SystemValueRow *SystemValueRowAt(int row);
/// The rows the system value editor offers for a device model, in order.
std::vector<int> SystemValueRowsOfModel(int32_t modelCode);

class SYSFncBlkDef : public FncBlkDef {
public:
  /// Shows row 0, "Device Address".
  explicit SYSFncBlkDef(const char *name);
  explicit SYSFncBlkDef(pStreamReader &outer);

  int32_t SysIndex = 0; ///< "System Parameter"

  /// Nothing changes for a negative index; otherwise SysIndex = index and
  /// Format takes the units, format index and range of format (its states
  /// stay). The name is not stored.
  void SetSystemValue(const char *name, int32_t index, const ValueFormat &format);
  /// The same for a row of the table.
  void SetSystemValue(const SystemValueRow &row);

  int32_t GetType() const override { return kBlkSYS; }
  void Write(pStreamW &outer) const override;
};
