#include "base/PooledObject.h"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <new>
#include <vector>

#include <sys/mman.h>

#if defined(__SANITIZE_ADDRESS__)
#define POOL_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define POOL_ASAN 1
#endif
#endif


#if defined(POOL_ASAN)

// Under the address checker every object is its own heap block, so that use
// after free and leaks are told of as for any other.
std::size_t PoolSlotLimit() { return 0; }
void *PoolAllocate(std::size_t size) { return ::operator new(size); }
void PoolFree(void *slot, std::size_t) noexcept { ::operator delete(slot); }

#else

namespace {

// Slots come in sizes of 32, 64, … 1024 bytes, carved from 2 MB slabs that
// the system backs with large pages where it can: filling a slab then costs
// one page fault instead of 512.
constexpr std::size_t kGrain = 32;
constexpr std::size_t kClassCount = 32;
constexpr std::size_t kLargestSlot = kGrain * kClassCount;
constexpr std::size_t kSlabBytes = 2 << 20;
// Slots a thread takes from a slab at a time.
constexpr std::size_t kCarveBatch = 256;
// A thread holding more free slots of one size than this hands them all to
// the shared depot, where other threads find them.
constexpr std::size_t kMaxCached = 1 << 16;

struct FreeSlot {
  FreeSlot *next;
};

std::size_t ClassOf(std::size_t size) { return size == 0 ? 0 : (size - 1) / kGrain; }
std::size_t SlotBytes(std::size_t sizeClass) { return (sizeClass + 1) * kGrain; }

// A list of free slots of one size, its last slot kept so that whole lists
// join in constant time.
struct SlotList {
  FreeSlot *head = nullptr;
  FreeSlot *tail = nullptr;
  std::size_t count = 0;

  void Push(FreeSlot *slot) {
    slot->next = head;
    head = slot;
    if (!tail)
      tail = slot;
    ++count;
  }
  void Append(SlotList &other) {
    if (!other.head)
      return;
    if (tail) {
      tail->next = other.head;
    } else {
      head = other.head;
    }
    tail = other.tail;
    count += other.count;
    other = SlotList();
  }
};

// Free slots no thread holds, and every slab made (the pool's memory is
// never given back).
struct Depot {
  std::mutex lock;
  SlotList lists[kClassCount];
  // The part of each class's newest slab not carved yet.
  uint8_t *carveAt[kClassCount] = {};
  uint8_t *carveEnd[kClassCount] = {};
  std::vector<void *> slabs;
};

// A new slab aligned to its size; null when the system has no memory.
uint8_t *NewSlab() {
  void *mapped = mmap(nullptr, 2 * kSlabBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED)
    return nullptr;
  auto *start = static_cast<uint8_t *>(mapped);
  auto *slab = reinterpret_cast<uint8_t *>((reinterpret_cast<uintptr_t>(start) + kSlabBytes - 1) &
                                           ~static_cast<uintptr_t>(kSlabBytes - 1));
  if (slab > start)
    munmap(start, static_cast<size_t>(slab - start));
  if (uint8_t *end = slab + kSlabBytes; end < start + 2 * kSlabBytes)
    munmap(end, static_cast<size_t>(start + 2 * kSlabBytes - end));
  madvise(slab, kSlabBytes, MADV_HUGEPAGE);
  return slab;
}

Depot &TheDepot() {
  static Depot *depot = new Depot; // outlives every thread's cache
  return *depot;
}

// The calling thread's free slots. Plain data, so that objects freed while
// the thread ends (after its flush below) still find it.
struct ThreadSlots {
  SlotList lists[kClassCount];
  bool flushArmed = false;

  // Fills the empty list of the class from the depot or a new slab.
  void Refill(std::size_t sizeClass);
};

thread_local ThreadSlots threadSlots;

// Hands the thread's free slots to the depot when the thread ends.
struct ThreadSlotsFlush {
  bool armed = false;
  ~ThreadSlotsFlush() {
    Depot &depot = TheDepot();
    const std::lock_guard<std::mutex> hold(depot.lock);
    for (std::size_t c = 0; c < kClassCount; ++c)
      depot.lists[c].Append(threadSlots.lists[c]);
  }
};

thread_local ThreadSlotsFlush threadSlotsFlush;

void ThreadSlots::Refill(std::size_t sizeClass) {
  if (!flushArmed) {
    threadSlotsFlush.armed = true; // its first use registers its destructor
    flushArmed = true;
  }
  Depot &depot = TheDepot();
  const std::lock_guard<std::mutex> hold(depot.lock);
  SlotList &list = lists[sizeClass];
  list.Append(depot.lists[sizeClass]);
  if (list.head)
    return;
  const std::size_t bytes = SlotBytes(sizeClass);
  uint8_t *&at = depot.carveAt[sizeClass];
  uint8_t *&end = depot.carveEnd[sizeClass];
  if (static_cast<std::size_t>(end - at) < bytes) {
    depot.slabs.reserve(depot.slabs.size() + 1);
    uint8_t *slab = NewSlab();
    if (!slab)
      throw std::bad_alloc();
    depot.slabs.push_back(slab);
    at = slab;
    end = slab + kSlabBytes;
  }
  // Carved from the end of the batch backwards, so that the list hands out
  // the slots in address order.
  const std::size_t n = std::min(kCarveBatch, static_cast<std::size_t>(end - at) / bytes);
  for (std::size_t i = n; i > 0; --i) {
    auto *slot = reinterpret_cast<FreeSlot *>(at + (i - 1) * bytes);
    list.Push(slot);
  }
  at += n * bytes;
}

} // namespace

std::size_t PoolSlotLimit() { return kLargestSlot; }

void *PoolAllocate(std::size_t size) {
  if (size > kLargestSlot)
    return ::operator new(size);
  const std::size_t sizeClass = ClassOf(size);
  SlotList &list = threadSlots.lists[sizeClass];
  if (!list.head)
    threadSlots.Refill(sizeClass);
  FreeSlot *slot = list.head;
  list.head = slot->next;
  if (!list.head)
    list.tail = nullptr;
  --list.count;
  return slot;
}

void PoolFree(void *slot, std::size_t size) noexcept {
  if (!slot)
    return;
  if (size > kLargestSlot) {
    ::operator delete(slot);
    return;
  }
  const std::size_t sizeClass = ClassOf(size);
  SlotList &list = threadSlots.lists[sizeClass];
  list.Push(static_cast<FreeSlot *>(slot));
  if (list.count > kMaxCached) {
    Depot &depot = TheDepot();
    const std::lock_guard<std::mutex> hold(depot.lock);
    depot.lists[sizeClass].Append(list);
  }
}

#endif
