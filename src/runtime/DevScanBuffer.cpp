// The scan buffer of a device run time.
#include "runtime/DevScanBuffer.h"

#include "blocks/FncBlkDef.h"
#include "project/DeviceDef.h"

#include <algorithm>
#include <cstring>

namespace {

// Bytes of whole 32-bit words that hold count bits.
int WordBytes(int count) { return 4 * ((count + 31) / 32); }

} // namespace

// Each block gets its rank among the blocks of its own kind: digital, analog, digital gives 0, 0,
// 1. Blocks past kMaxBlocks are left out of every table and count.
RtDeviceScanBuffer::RtDeviceScanBuffer(const std::vector<Block> &blocks, int64_t time) : time_(time) {
  blockCount_ = static_cast<int>(std::min<size_t>(blocks.size(), kMaxBlocks));
  isDigital_.resize(static_cast<size_t>(blockCount_));
  index_.resize(static_cast<size_t>(blockCount_));
  for (int i = 0; i < blockCount_; ++i) {
    const Block &block = blocks[static_cast<size_t>(i)];
    isDigital_[static_cast<size_t>(i)] = block.digital;
    index_[static_cast<size_t>(i)] = static_cast<int16_t>(block.digital ? digitalCount_++ : analogCount_++);
    if (block.manualOverride)
      overrideList_.push_back(static_cast<int16_t>(i));
  }
  overrideCount_ = static_cast<int>(overrideList_.size());
  digitalBytes_ = WordBytes(digitalCount_);
  overrideBytes_ = WordBytes(overrideCount_);
  // The zero fill also sets the status word to 0, so a new buffer counts as valid and reads as
  // zeros until its owner marks it otherwise.
  data_.assign(static_cast<size_t>(4 + digitalBytes_ + 4 * analogCount_ + overrideBytes_), 0);
}

// A missing block is still listed, as analog without override, so that list positions stay equal
// to block indexes.
std::vector<RtDeviceScanBuffer::Block> RtDeviceScanBuffer::BlocksOf(DeviceDef &device) {
  std::vector<Block> blocks;
  const int32_t count = device.BlockCount(63);
  for (int32_t i = 0; i < count; ++i) {
    RefHolder<FncBlkDef> block = device.GetBlock(i);
    blocks.push_back({block && block->IsDigital(), block && block->ManualOverride != 0});
  }
  return blocks;
}

uint32_t RtDeviceScanBuffer::Status() const {
  uint32_t status;
  std::memcpy(&status, data_.data(), 4);
  return status;
}

void RtDeviceScanBuffer::SetStatus(uint32_t status) { std::memcpy(data_.data(), &status, 4); }

// The offset is that of the bit area. Bit 33 is bit 1 of the area's byte 4; callers keep the bit
// within the area, as nothing is checked here.
bool RtDeviceScanBuffer::Bit(int offset, int bit) const {
  return (data_[static_cast<size_t>(offset + bit / 8)] >> (bit % 8)) & 1;
}

void RtDeviceScanBuffer::SetBit(int offset, int bit, bool on) {
  uint8_t &byte = data_[static_cast<size_t>(offset + bit / 8)];
  const uint8_t mask = static_cast<uint8_t>(1u << (bit % 8));
  byte = static_cast<uint8_t>(on ? byte | mask : byte & ~mask);
}

float RtDeviceScanBuffer::GetValue(int position) const {
  if (!IsValid() || position < 0 || position >= blockCount_)
    return kScanFailedValue;
  const int k = index_[static_cast<size_t>(position)];
  if (isDigital_[static_cast<size_t>(position)])
    return Bit(4, k) ? 1.0f : 0.0f;
  float value;
  // For example, analog rank 2 behind one digital word starts at 4 + 4 + 8 = 16.
  std::memcpy(&value, data_.data() + 4 + digitalBytes_ + 4 * k, 4);
  return value;
}

// Ignoring writes to an invalid buffer keeps all its points at the failed state until the status
// is valid again.
void RtDeviceScanBuffer::SetValue(int position, float value) {
  if (!IsValid() || position < 0 || position >= blockCount_)
    return;
  const int k = index_[static_cast<size_t>(position)];
  if (isDigital_[static_cast<size_t>(position)])
    SetBit(4, k, value != 0.0f);
  else
    std::memcpy(data_.data() + 4 + digitalBytes_ + 4 * k, &value, 4);
}

void RtDeviceScanBuffer::GetOverrides(uint8_t *flags) const {
  // Bit i belongs to the i-th override block, not to block i; the list maps it back to the block's
  // position.
  for (int i = 0; i < overrideCount_; ++i)
    flags[overrideList_[static_cast<size_t>(i)]] = Bit(OverrideOffset(), i) ? 1 : 0;
}

// Unlike SetValue this works on a failed buffer too. A position without override matches no entry
// and changes nothing.
void RtDeviceScanBuffer::SetOverride(int position, bool manual) {
  for (int i = 0; i < overrideCount_; ++i)
    if (overrideList_[static_cast<size_t>(i)] == position)
      SetBit(OverrideOffset(), i, manual);
}

void RtDeviceScanBuffer::MarkFailed(int64_t time) {
  SetStatus(kStatusFailed);
  // Only the digital and analog areas are rewritten, which stops right before the override words.
  std::fill_n(data_.begin() + 4, digitalBytes_, 0);
  for (int k = 0; k < analogCount_; ++k)
    std::memcpy(data_.data() + 4 + digitalBytes_ + 4 * k, &kScanFailedValue, 4);
  time_ = time;
}
