// The fixed-size bit set: indexes at and beyond its ends, whole-set
// operations, and making one set from another.
#include "cloud/BitSet.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace {

// An empty set gives a range of length 0, so its data pointer is never read.
std::vector<uint8_t> BytesOf(const BitSet &set) { return {set.Bytes(), set.Bytes() + set.ByteCount()}; }

TEST(BitSetTest, IndexesOutsideTheSetAreIgnored) {
  struct Case {
    int32_t count;
    int32_t index;
    bool inside;
  };
  // The rows sit on the edges: index 8 is outside 8 bits but opens the second byte of 9. Index 3
  // of a 3-bit set falls inside the stored byte yet must be refused, so the limit is the count and
  // not the storage.
  const Case cases[] = {
      {8, 0, true},   {8, 7, true},    {8, 8, false},        {8, 9, false},  {8, -1, false},
      {8, -8, false}, {9, 8, true},    {9, 16, false},       {1, 0, true},   {0, 0, false},
      {3, 3, false},  {16, 15, true},  {16, INT32_MIN, false}, {16, INT32_MAX, false},
  };
  for (const Case &c : cases) {
    BitSet set(c.count);
    set.Set(c.index);
    EXPECT_EQ(c.inside, set.Test(c.index)) << c.count << " bits, index " << c.index;
    std::vector<uint8_t> expected(static_cast<size_t>((c.count + 7) / 8), 0);
    if (c.inside)
      expected[static_cast<size_t>(c.index / 8)] = static_cast<uint8_t>(1u << (c.index % 8));
    EXPECT_EQ(expected, BytesOf(set)) << c.count << " bits, index " << c.index;
    set.SetAll();
    set.Clear(c.index);
    // Clearing an inside index must turn that bit off. Clearing an outside one must leave bit 0
    // set, except in a set of 0 bits, where Test has nothing to find and answers false.
    EXPECT_EQ(!c.inside && c.count > 0, set.Test(c.inside ? c.index : 0)) << c.count << " bits, index " << c.index;
  }
}

TEST(BitSetTest, WholeSetOperations) {
  BitSet three(3);
  EXPECT_EQ(1, three.ByteCount());
  three.SetAll();
  EXPECT_EQ(std::vector<uint8_t>{0xFF}, BytesOf(three)); // the bits beyond the count too
  EXPECT_TRUE(three.Test(2));
  EXPECT_FALSE(three.Test(3));
  three.ClearAll();
  EXPECT_EQ(std::vector<uint8_t>{0x00}, BytesOf(three));

  BitSet seventeen(17);
  seventeen.Set(0);
  seventeen.Set(9);
  seventeen.Set(16);
  // Bit 9 is mask 0x02 of byte 1, and bit 16 is mask 0x01 of byte 2.
  EXPECT_EQ((std::vector<uint8_t>{0x01, 0x02, 0x01}), BytesOf(seventeen));
  seventeen.Clear(9);
  EXPECT_EQ((std::vector<uint8_t>{0x01, 0x00, 0x01}), BytesOf(seventeen));

  BitSet negative(-5);
  EXPECT_EQ(0, negative.Count());
  EXPECT_EQ(0, negative.ByteCount());
  negative.SetAll();
  EXPECT_FALSE(negative.Test(0));
}

TEST(BitSetTest, MadeFromAnotherTakesItsSizeOnlyAssignedTakesItsBits) {
  BitSet source(12);
  source.Set(3);
  source.Set(11);
  const BitSet made(source);
  EXPECT_EQ(12, made.Count());
  EXPECT_EQ((std::vector<uint8_t>{0, 0}), BytesOf(made));

  BitSet assigned(40);
  assigned.SetAll();
  assigned = source;
  EXPECT_EQ(12, assigned.Count());
  // The 40-bit set shrinks from five bytes of 0xFF to two. Bits 3 and 11 are each mask 0x08 of
  // their byte, and none of the old bits remain.
  EXPECT_EQ((std::vector<uint8_t>{0x08, 0x08}), BytesOf(assigned));

  BitSet &self = assigned;
  assigned = self;
  EXPECT_EQ(12, assigned.Count());
  EXPECT_EQ((std::vector<uint8_t>{0x08, 0x08}), BytesOf(assigned));

  // A moved-from set is empty, and safe to ask.
  BitSet moved(std::move(assigned));
  EXPECT_TRUE(moved.Test(11));
  EXPECT_EQ(0, assigned.Count()); // NOLINT(bugprone-use-after-move)
  EXPECT_FALSE(assigned.Test(11));
}

} // namespace
