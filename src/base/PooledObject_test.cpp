#include "base/PooledObject.h"

#include "base/RefHolder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// Objects of several sizes, each filled with its own pattern: no slot may
// overlap another or lose its bytes while others come and go.
TEST(PooledObject, SlotsOfEverySizeKeepTheirBytes) {
  const std::size_t sizes[] = {1, 8, 31, 32, 33, 100, 460, 1000, PoolSlotLimit(), PoolSlotLimit() + 1, 5000};
  struct Held {
    uint8_t *bytes;
    std::size_t size;
    uint8_t pattern;
  };
  std::vector<Held> held;
  for (int round = 0; round < 300; ++round)
    for (std::size_t size : sizes) {
      const auto pattern = static_cast<uint8_t>(held.size() * 13 + 1);
      auto *bytes = static_cast<uint8_t *>(PoolAllocate(size));
      ASSERT_NE(bytes, nullptr);
      EXPECT_EQ(reinterpret_cast<uintptr_t>(bytes) % 16, 0u) << size;
      std::memset(bytes, pattern, size);
      held.push_back({bytes, size, pattern});
      if (held.size() % 3 == 0) { // free every third, the oldest first
        Held gone = held[held.size() / 3];
        held.erase(held.begin() + static_cast<std::ptrdiff_t>(held.size() / 3));
        PoolFree(gone.bytes, gone.size);
      }
    }
  for (const Held &h : held) {
    for (std::size_t i = 0; i < h.size; ++i)
      ASSERT_EQ(h.bytes[i], h.pattern) << "size " << h.size << " byte " << i;
    PoolFree(h.bytes, h.size);
  }
}

TEST(PooledObject, AFreedSlotIsTheNextOfItsSizeOnTheSameThread) {
  if (PoolSlotLimit() == 0)
    GTEST_SKIP() << "the address checker serves every object from the heap";
  void *first = PoolAllocate(200);
  PoolFree(first, 200);
  void *again = PoolAllocate(193); // the same 224-byte slot size
  EXPECT_EQ(again, first);
  PoolFree(again, 193);
  PoolFree(nullptr, 10); // nothing to give back
}

struct Counted : PooledObject {
  explicit Counted(int v) : value(v) { ++alive; }
  virtual ~Counted() { --alive; }
  int value;
  static inline int alive = 0;
};

struct Larger : Counted {
  explicit Larger(int v) : Counted(v) { std::memset(payload, v & 0xFF, sizeof payload); }
  uint8_t payload[700];
};

// Objects made on one thread and deleted through their base on another, as
// a project loaded in the background and closed by the window does.
TEST(PooledObject, ObjectsMadeOnOneThreadDieOnAnother) {
  constexpr int kCount = 100000;
  std::vector<Counted *> made;
  std::thread maker([&] {
    for (int i = 0; i < kCount; ++i)
      made.push_back(i % 2 ? new Larger(i) : new Counted(i));
  });
  maker.join();
  EXPECT_EQ(Counted::alive, kCount);
  std::thread closer([&] {
    for (int i = 0; i < kCount; ++i) {
      ASSERT_EQ(made[static_cast<size_t>(i)]->value, i);
      if (i % 2) {
        ASSERT_EQ(static_cast<Larger *>(made[static_cast<size_t>(i)])->payload[699], i & 0xFF);
      }
      delete made[static_cast<size_t>(i)];
    }
  });
  closer.join();
  EXPECT_EQ(Counted::alive, 0);
  // The slots the closing thread gave back serve this one.
  std::vector<RefHolder<Counted>> again;
  for (int i = 0; i < kCount; ++i)
    again.emplace_back(new Larger(i));
  EXPECT_EQ(Counted::alive, kCount);
  again.clear();
  EXPECT_EQ(Counted::alive, 0);
}

} // namespace
