/*
 * Keeps a start and an end time per weekday, stores them in a class record after the base part,
 * and reports the run of registers the block occupies.
 */
#include "blocks/SCHFncBlkDef.h"

#include "base/pStreamRecord.h"

SCHFncBlkDef::SCHFncBlkDef(const char *name) : FncBlkDef(kBlkSCH, name) {
  for (int d = 0; d < kDays; ++d)
    Start[d] = End[d] = kNoRegister;
}

SCHFncBlkDef::SCHFncBlkDef(pStreamReader &outer) : FncBlkDef(outer) {
  // Filled before reading, as the arrays have no initial values of their own.
  for (int d = 0; d < kDays; ++d)
    Start[d] = End[d] = kNoRegister;
  pStreamReader record(&outer);
  for (int d = 0; d < kDays; ++d) {
    record.GetInt32(&Start[d]);
    record.GetInt32(&End[d]);
  }
}

void SCHFncBlkDef::Write(pStreamW &outer) const {
  FncBlkDef::Write(outer);
  pStreamWChild record(outer, ClassRecord().type, ClassRecord().version);
  // The record pairs Start and End day by day, unlike the registers, where all starts precede all
  // ends.
  for (int d = 0; d < kDays; ++d) {
    record.PutInt32(Start[d]);
    record.PutInt32(End[d]);
  }
}

bool SCHFncBlkDef::UsesRegister(int32_t reg) const {
  // With Register 100 this accepts 100 to 114; the 64-bit sum cannot overflow near the top of the
  // range.
  return Register >= 0 && reg >= Register && int64_t{reg} < int64_t{Register} + kRegisterCount;
}

std::vector<int32_t> SCHFncBlkDef::GetRegisters(int32_t base) const {
  std::vector<int32_t> registers;
  for (int32_t i = 0; i < kRegisterCount; ++i)
    registers.push_back(static_cast<int32_t>(int64_t{base} + i));
  return registers;
}
