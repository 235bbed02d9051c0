// DevQNPointDefList: the points of a device definition as a point list, one
// entry for each chosen block; the view the history recorder gets for a
// device's blocks.
#pragma once

#include "project/QNPointDefList.h"

#include <cstdint>
#include <vector>

class DeviceDef;

class DevQNPointDefList final : public QNPointDefList {
public:
  /// A view on device (not owned; it must outlive the list) and a copy of
  /// the block indexes.
  DevQNPointDefList(DeviceDef *device, std::vector<int32_t> blockIndexes)
      : device_(device), blockIndexes_(std::move(blockIndexes)) {}

  int32_t Count() const override { return static_cast<int32_t>(blockIndexes_.size()); }
  /// The name of the block at the index's place; "" when there is none.
  const char *Name(int32_t index) const override;
  /// No block: kind none; a digital block: "On"/"Off"; a block with named
  /// states: text; any other: analog with the block's units, decimals and
  /// range.
  void Format(PointValueFormat &out, int32_t index) const override;

private:
  DeviceDef *device_;
  std::vector<int32_t> blockIndexes_;
};
