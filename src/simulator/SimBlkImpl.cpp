// The block simulation base and the input records.
#include "simulator/SimBlk.h"

#include "blocks/BlkInput.h"
#include "project/DeviceDef.h"

#include <cmath>
#include <cstdio>
#include <cstring>

// Gives block simulations their common state and lets them read other blocks through one shared
// value array. The constructor caches the block's definition, name and settable flag; on each pass
// Execute stores output in the array at the block's own index, where inputs of other blocks look
// it up. In one pass, a block run later therefore reads the new value, and one run earlier has
// read the old one.
bool IsNaNFloat(float value) { return std::isnan(value); }

SimBlkImpl::SimBlkImpl(DeviceDef &device, int32_t index) : MsgBase("SimBlkImpl"), valueIndex(index) {
  if (index >= 0 && index < device.BlockCount(63))
    definition_ = device.GetBlock(index);
  if (definition_) {
    std::snprintf(name, sizeof name, "%s", definition_->GetName());
    settable = (definition_->TypeFlags() & kBlkNonVolatile) != 0;
  }
}

bool SimBlkImpl::Execute(SimValues values) {
  // An object made for a missing block may carry an index outside the array; it runs without
  // writing.
  if (valueIndex >= 0 && static_cast<size_t>(valueIndex) < values.size())
    values[static_cast<size_t>(valueIndex)] = output;
  return false;
}

bool SimBlkImpl::GetNV(const char **outName, float &value) {
  if (!settable)
    return false;
  if (outName)
    *outName = name;
  value = output;
  return true;
}

bool SimBlkImpl::SetNV(float value) {
  if (!settable)
    return false;
  output = value;
  return true;
}

void SimBlkImpl::ClearNV() {
  if (settable)
    output = 0.0f;
}

SimInput::SimInput(DeviceDef &device, const BlkInput &input) {
  if (input.Dyn) {
    // "--none--" names no block, so a linked "--none--" is a missing block.
    index_ = std::strcmp(input.Source.Text(), kNoneSource) == 0 ? -1 : device.FindBlockIndex(input.Source.Text());
    kind_ = index_ < 0 ? kMissing : kLinked;
    return;
  }
  // The limit itself counts as not connected: -1e36 reads as nothing, -9.9e35 is still a constant.
  if (static_cast<float>(input.Value) <= -1e36f) {
    kind_ = kNotConnected;
    return;
  }
  constant_ = static_cast<float>(input.Value);
}

std::optional<float> SimInput::Read(SimValues values) const {
  switch (kind_) {
  case kConstant:
    return constant_;
  case kLinked:
    // A kLinked index is never negative, so the cast cannot wrap.
    if (static_cast<size_t>(index_) < values.size())
      return values[static_cast<size_t>(index_)];
    return std::nullopt;
  default:
    return std::nullopt;
  }
}

SimLinkInput::SimLinkInput(DeviceDef &device, const char *blockName)
    : index_(blockName && *blockName ? device.FindBlockIndex(blockName) : -1) {}

std::optional<float> SimLinkInput::Read(SimValues values) const {
  if (index_ < 0 || static_cast<size_t>(index_) >= values.size())
    return std::nullopt;
  return values[static_cast<size_t>(index_)];
}
