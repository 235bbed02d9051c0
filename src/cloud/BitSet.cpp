// BitSet: a fixed-size set of bits.
#include "cloud/BitSet.h"

#include <algorithm>
#include <utility>

// Rounds up to whole bytes: 8 bits take (8 + 7) / 8 = 1 byte, 9 bits take 2, and 0 takes none.
BitSet::BitSet(int32_t count)
    : bytes_(static_cast<size_t>((std::max<int32_t>(count, 0) + 7) / 8)), count_(std::max<int32_t>(count, 0)) {}

BitSet::BitSet(const BitSet &other) : bytes_(other.bytes_.size()), count_(other.count_) {}

BitSet::BitSet(BitSet &&other) noexcept : bytes_(std::move(other.bytes_)), count_(other.count_) {
  other.bytes_.clear();
  // The count must drop to 0 along with the bytes, or Holds would accept indexes into storage that
  // is gone.
  other.count_ = 0;
}

BitSet &BitSet::operator=(BitSet &&other) noexcept {
  if (this != &other) {
    bytes_ = std::move(other.bytes_);
    count_ = other.count_;
    other.bytes_.clear();
    other.count_ = 0;
  }
  return *this;
}

BitSet &BitSet::operator=(const BitSet &other) {
  if (this != &other) {
    bytes_ = other.bytes_;
    count_ = other.count_;
  }
  return *this;
}

// Index 11 sets mask 1 << 3 = 0x08 in byte 1. Holds runs first, so a negative index never reaches
// the division or the shift.
void BitSet::Set(int32_t index) {
  if (Holds(index))
    bytes_[static_cast<size_t>(index / 8)] |= static_cast<uint8_t>(1u << (index % 8));
}

void BitSet::Clear(int32_t index) {
  if (Holds(index))
    bytes_[static_cast<size_t>(index / 8)] &= static_cast<uint8_t>(~(1u << (index % 8)));
}

bool BitSet::Test(int32_t index) const {
  return Holds(index) && (bytes_[static_cast<size_t>(index / 8)] & (1u << (index % 8))) != 0;
}

void BitSet::ClearAll() { std::fill(bytes_.begin(), bytes_.end(), uint8_t{0}); }

void BitSet::SetAll() { std::fill(bytes_.begin(), bytes_.end(), uint8_t{0xFF}); }
