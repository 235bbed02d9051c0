/*
 * Presents chosen blocks of a device as list entries and describes how each one's value is shown.
 * Name and Format both resolve their entry through BlockAt on each call, so they follow the
 * device's current blocks.
 */
#include "project/DevQNPointDefList.h"

#include "base/TextHelpers.h"
#include "blocks/FncBlkDef.h"
#include "project/DeviceDef.h"

namespace {

// Goes through two indexes: with indexes {5, 2}, place 1 means the device's block 2.
FncBlkDef *BlockAt(DeviceDef *device, const std::vector<int32_t> &indexes, int32_t index) {
  if (!device || index < 0 || index >= static_cast<int32_t>(indexes.size()))
    return nullptr;
  // The device keeps its blocks, so the pointer outlives the holder.
  return device->GetBlock(indexes[static_cast<size_t>(index)]).get();
}

} // namespace

const char *DevQNPointDefList::Name(int32_t index) const {
  const FncBlkDef *block = BlockAt(device_, blockIndexes_, index);
  return block ? block->GetName() : "";
}

void DevQNPointDefList::Format(PointValueFormat &out, int32_t index) const {
  // Clearing first leaves kind none when no block is found, even if the caller reuses the record.
  out.Clear();
  out.pointIndex = index;
  const FncBlkDef *block = BlockAt(device_, blockIndexes_, index);
  if (!block)
    return;
  // The digital test comes first, so a digital block is never reported as text.
  if (block->IsDigital()) {
    out.kind = PointValueFormat::kDigital;
    SafeStrCopy(out.digital.firstState, "On", sizeof out.digital.firstState);
    SafeStrCopy(out.digital.secondState, "Off", sizeof out.digital.secondState);
  } else if (!block->Format.GetStates().empty()) {
    out.kind = PointValueFormat::kText;
  } else {
    out.kind = PointValueFormat::kAnalog;
    SafeStrCopy(out.analog.units, block->Format.GetUnits(), sizeof out.analog.units);
    out.analog.decimals = block->Format.GetDecimals();
    out.analog.minimum = block->Format.GetMin();
    out.analog.maximum = block->Format.GetMax();
  }
}
