#include "base/RefHolder.h"
#include "base/vMemory.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(vMemory, ReserveGrowsByFourUpToTheCap) {
  struct Case {
    int32_t capacity;
    int64_t ask;
    bool ok;
    int32_t after;
    const char *error;
  };
  const Case cases[] = {
      {4096, 100, true, 4096, ""},             // already large enough
      {4096, 4096, true, 4096, ""},
      {4096, 5000, true, 16384, ""},
      {4096, 70000000, true, 100000000, ""},   // the step past 99,999,996 stops at the cap
      {4096, 100000000, true, 100000000, ""},
      {4096, 100000001, false, 4096, "exceeds max"},
      {4096, INT64_MAX, false, 4096, "exceeds max"},
      {1, 5, true, 16, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.ask);
    RefHolder<vMemory> block(CreatevMemory(c.capacity));
    std::string error;
    EXPECT_EQ(block->Reserve(c.ask, error), c.ok);
    EXPECT_EQ(block->Capacity(), c.after);
    EXPECT_EQ(error, c.error);
  }
}

TEST(vMemory, GrowingKeepsTheContents) {
  RefHolder<vMemory> block(CreatevMemory(4));
  std::memcpy(block->Data(), "abcd", 4);
  std::string error;
  ASSERT_TRUE(block->Reserve(40, error));
  EXPECT_EQ(block->Capacity(), 64);
  EXPECT_EQ(std::memcmp(block->Data(), "abcd", 4), 0);
}

// Large blocks are mapped pages that grow by remapping: from heap to mapped
// and from mapped to mapped the contents stay, and pages given back leave
// the bytes around them alone.
TEST(vMemory, LargeBlocksKeepTheirContentsAndGivePagesBack) {
  RefHolder<vMemory> block(CreatevMemory(300000));
  auto fill = [&](int32_t from, int32_t to) {
    for (int32_t i = from; i < to; ++i)
      block->Data()[i] = static_cast<uint8_t>(i * 13 + (i >> 11));
  };
  auto same = [&](int32_t from, int32_t to) {
    for (int32_t i = from; i < to; ++i)
      if (block->Data()[i] != static_cast<uint8_t>(i * 13 + (i >> 11)))
        return false;
    return true;
  };
  fill(0, 300000);
  std::string error;
  ASSERT_TRUE(block->Reserve(1200000, error)); // heap to mapped
  EXPECT_EQ(block->Capacity(), 1200000);
  EXPECT_TRUE(same(0, 300000));
  fill(300000, 1200000);
  ASSERT_TRUE(block->Reserve(5000000, error)); // mapped to mapped
  EXPECT_EQ(block->Capacity(), 19200000);
  EXPECT_TRUE(same(0, 1200000));
  block->Discard(1000, 1100000);
  EXPECT_TRUE(same(0, 1000));
  EXPECT_TRUE(same(1101000, 1200000));
  block->Discard(-5, 10);   // outside: nothing
  block->Discard(0, 0);
  EXPECT_TRUE(same(0, 1000));
}

} // namespace
