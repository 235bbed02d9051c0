// SymTable: a growing name table compared without regard to letter case.
// Names live in a chain of blocks (32 names, then twice as many as the block
// before), so a name handed out stays where it is while the table grows.
#pragma once

#include "base/NameList.h"

#include <memory>
#include <vector>

class SymTable : public NameList {
public:
  SymTable() = default;
  SymTable(const SymTable &) = delete;
  SymTable &operator=(const SymTable &) = delete;

  int32_t Count() const override { return count_; }
  /// The name at index; null outside 0 ... Count() - 1.
  const char *Name(int32_t index) const override;
  /// The index of an equal name (ASCII letters compared without regard to
  /// case), else of a copy appended at the end. Null counts as "".
  int32_t Add(const char *name);
  /// The index of an equal name (as Add compares), -1 when none.
  int32_t Find(const char *name) const;

private:
  struct Block {
    std::vector<std::unique_ptr<char[]>> names; // reserved to the block's capacity
    size_t capacity;
  };
  std::vector<Block> blocks_;
  int32_t count_ = 0;
};

/// A SymTable of the serial port names "COM1" ... "COM6".
SymTable *CreateSerialPortList();
