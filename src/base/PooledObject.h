// PooledObject: a base whose derived objects are allocated from pools of
// same-sized slots, for trees of many small objects (the project's
// definitions) that are built and freed in bulk.
#pragma once

#include <cstddef>

/// A slot of at least size bytes, aligned for any object up to 16 bytes;
/// sizes above PoolSlotLimit() come from the global operator new.
void *PoolAllocate(std::size_t size);
/// Gives back a slot PoolAllocate gave for the same size. Slots freed on a
/// thread are reused by that thread first; the pool keeps its memory for
/// later objects and never hands it back to the system.
void PoolFree(void *slot, std::size_t size) noexcept;
/// The largest size served from the pool (0 in builds with the address
/// checker, where every object is a heap block of its own).
std::size_t PoolSlotLimit();

/// Derive from it (with a virtual destructor somewhere in the hierarchy) to
/// have new and delete of the derived objects go through the pool.
class PooledObject {
public:
  static void *operator new(std::size_t size) { return PoolAllocate(size); }
  static void operator delete(void *slot, std::size_t size) noexcept { PoolFree(slot, size); }

protected:
  PooledObject() = default;
  ~PooledObject() = default;
};
