// BitSet: a set of bits of a size fixed when it is made. Bit i lives in byte
// i / 8 under the mask 1 << (i % 8).
#pragma once

#include <cstdint>
#include <vector>

class BitSet {
public:
  /// count bits, all clear; a negative count makes an empty set.
  explicit BitSet(int32_t count);
  /// A set of other's size with every bit clear: only the size is taken.
  explicit BitSet(const BitSet &other);
  /// Moves leave other empty (no bits).
  BitSet(BitSet &&other) noexcept;
  /// Takes other's size and bits; assigning a set to itself changes nothing.
  BitSet &operator=(const BitSet &other);
  BitSet &operator=(BitSet &&other) noexcept;

  /// Set, Clear and Test ignore an index outside 0 .. Count() - 1; Test
  /// answers false for it.
  void Set(int32_t index);
  void Clear(int32_t index);
  bool Test(int32_t index) const;
  /// Every byte 0.
  void ClearAll();
  /// Every byte 0xFF, the bits of the last byte beyond the count too.
  void SetAll();

  int32_t Count() const { return count_; }
  int32_t ByteCount() const { return static_cast<int32_t>(bytes_.size()); }
  const uint8_t *Bytes() const { return bytes_.data(); }

private:
  bool Holds(int32_t index) const { return index >= 0 && index < count_; }

  std::vector<uint8_t> bytes_;
  int32_t count_ = 0;
};
