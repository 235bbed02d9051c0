// SCHFncBlkDef: the schedule block, a start and an end time for each weekday,
// each of them a register of its own next to the block's value.
#pragma once

#include "blocks/FncBlkDef.h"

class SCHFncBlkDef final : public FncBlkDef {
public:
  static constexpr int kDays = 7;
  /// The value, then Start of Monday to Sunday, then End of Monday to Sunday.
  static constexpr int32_t kRegisterCount = 1 + 2 * kDays;

  /// Every time empty (the "auto" number entry).
  explicit SCHFncBlkDef(const char *name);
  /// The base part, then the class record: Start and End of each day from
  /// Monday to Sunday; a day the record lacks keeps its default.
  explicit SCHFncBlkDef(pStreamReader &outer);

  int32_t Start[kDays]; ///< minutes, Monday to Sunday
  int32_t End[kDays];

  int32_t GetType() const override { return kBlkSCH; }
  void Write(pStreamW &outer) const override;
  /// The 15 registers from Register on; none when Register is negative.
  bool UsesRegister(int32_t reg) const override;
  /// base to base + 14.
  std::vector<int32_t> GetRegisters(int32_t base) const override;
};
