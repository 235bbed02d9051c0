/*
 * Checks the counting of the shared handle: when a pointee dies, what copies and assignments do to
 * the count, and that the array and single forms both work. Most tests watch a counter that the
 * pointee's destructor raises, so a missing or doubled delete shows as a wrong number.
 */
#include "base/RefHolder.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// The counter lives outside the object, so it can still be read after the object is gone.
struct Tracked {
  explicit Tracked(int *deaths) : deaths_(deaths) {}
  virtual ~Tracked() { ++*deaths_; }
  int *deaths_;
};

TEST(RefHolder, EmptyHolderStaysEmptyThroughCopiesAndRelease) {
  RefHolder<Tracked> empty(nullptr);
  EXPECT_TRUE(empty.isNull());
  EXPECT_EQ(empty.get(), nullptr);
  RefHolder<Tracked> copy(empty);
  RefHolder<Tracked> assigned;
  assigned = empty;
  EXPECT_TRUE(copy.isNull());
  EXPECT_TRUE(assigned.isNull());
  EXPECT_EQ(empty.release(), 0);
}

TEST(RefHolder, LastReleaseDeletesThePointee) {
  int deaths = 0;
  RefHolder<Tracked> first(new Tracked(&deaths));
  {
    RefHolder<Tracked> second(first);
    EXPECT_EQ(first.useCount(), 2);
    // The release empties second, so its destructor at the end of the block drops nothing more.
    EXPECT_EQ(second.release(), 1);
    EXPECT_EQ(deaths, 0);
  }
  EXPECT_EQ(first.release(), 0);
  EXPECT_EQ(deaths, 1);
}

TEST(RefHolder, AssigningASharedNodeChangesNoCount) {
  int deaths = 0;
  RefHolder<Tracked> a(new Tracked(&deaths));
  RefHolder<Tracked> b(a);
  // Both handles share one node, so this assignment and the self-assignment return early and the
  // count stays 2.
  b = a;
  a = a;
  EXPECT_EQ(a.useCount(), 2);
  EXPECT_EQ(deaths, 0);
}

TEST(RefHolder, AssignmentAndResetReleaseTheOldNode) {
  int deaths = 0;
  RefHolder<Tracked> a(new Tracked(&deaths));
  RefHolder<Tracked> b(new Tracked(&deaths));
  a = b; // a's first object has no other holder
  EXPECT_EQ(deaths, 1);
  EXPECT_EQ(a.get(), b.get());
  b.reset(new Tracked(&deaths));
  EXPECT_EQ(deaths, 1); // still held by a
  a.reset();
  EXPECT_EQ(deaths, 2);
  EXPECT_TRUE(a.isNull());
}

// The sanitizer checks that each is freed the way it was made: the array
// form with delete[], the single byte with delete.
TEST(RefHolder, ArraysAreChosenByTheArrayForm) {
  RefHolder<uint8_t[]> bytes(new uint8_t[64]);
  bytes[63] = 1;
  EXPECT_EQ(bytes.get()[63], 1);
  EXPECT_EQ(bytes.useCount(), 1);
  RefHolder<char[]> text(new char[4]{'a', 'b', 'c', 0});
  RefHolder<char[]> shared(text);
  // Drops one of two shares, so the array must outlive this handle.
  text.reset();
  EXPECT_STREQ(shared.get(), "abc");

  RefHolder<uint8_t> one(new uint8_t(7));
  EXPECT_EQ(*one, 7);
  RefHolder<char> letter(new char('x'));
  EXPECT_EQ(*letter, 'x');
}

TEST(RefHolder, CopiesOnManyThreadsKeepTheCountExact) {
  int deaths = 0;
  RefHolder<Tracked> shared(new Tracked(&deaths));
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&shared] {
      // Each round adds two handles and drops both at its end, so any lost update over the 160000
      // rounds would leave a count other than 1.
      for (int i = 0; i < 20000; ++i) {
        RefHolder<Tracked> copy(shared);
        RefHolder<Tracked> another;
        another = copy;
      }
    });
  for (auto &t : threads)
    t.join();
  EXPECT_EQ(shared.useCount(), 1);
  EXPECT_EQ(deaths, 0);
  shared.reset();
  EXPECT_EQ(deaths, 1);
}

} // namespace
