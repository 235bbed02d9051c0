// SNPFncBlkDef: the snapshot block, which records the values of a list of
// blocks each time its trigger fires and keeps the last records in a range
// of registers.
#pragma once

#include "base/NameList.h"
#include "base/RefHolder.h"
#include "blocks/FncBlkDef.h"

class SNPFncBlkDef final : public FncBlkDef {
public:
  /// Registers each snapshot record takes besides one per point.
  static constexpr int32_t kRecordOverhead = 6;
  /// GetRegisters lists at most this many registers, the whole Modbus
  /// register space: a damaged record cannot make it list billions.
  static constexpr int64_t kMaxListedRegisters = 65536;

  /// Depth 10, no points, trigger "--none--" on no edge.
  explicit SNPFncBlkDef(const char *name);
  /// The base part, then the class record: Depth, TriggerEdge, the trigger's
  /// name record and the points' name-list record.
  explicit SNPFncBlkDef(pStreamReader &outer);

  int32_t Depth = 10;          ///< "Max Records"
  RefHolder<NameList> Points;  ///< "Point List": never empty-held
  Name16 Trigger{kNoneSource}; ///< "Input Trigger"
  int32_t TriggerEdge = 0;     ///< the trigger's "Edge" option

  /// The most records the block may keep: its registers, (points + 6) x
  /// Depth + 1 of them, stay within the register space. At least 1.
  int32_t HighestDepth() const;

  int32_t GetType() const override { return kBlkSNP; }
  void Write(pStreamW &outer) const override;
  /// (points + 6) x Depth + 1 registers from Register on; none when
  /// Register is negative.
  bool UsesRegister(int32_t reg) const override;
  /// base to base + (points + 6) x Depth (at most kMaxListedRegisters).
  std::vector<int32_t> GetRegisters(int32_t base) const override;
  /// The trigger (when set) on the left edge at 0.5, then the points spread
  /// along the top edge.
  InputLinks GetInputLinks() const override;
  /// Renames the trigger (emptied for a blank new name) and the points (a
  /// point renamed to a blank name leaves the list).
  void RenameLinks(const char *oldName, const char *newName) override;

private:
  /// (points + 6) x Depth: the last register's distance from the first.
  int64_t RegisterSpan() const;
};
