// vMemory: the growable byte block under the growing memory stream.
#pragma once

#include <cstdint>
#include <string>

class vMemory {
public:
  virtual ~vMemory() = default;
  virtual uint8_t *Data() = 0;
  /// Makes sure the block holds at least size bytes, keeping its contents.
  /// Grows by multiplying the capacity by 4, never beyond kMaxBytes; on
  /// failure sets errorText ("exceeds max" or "not enough memory") and leaves
  /// the block as it was.
  virtual bool Reserve(int64_t size, std::string &errorText) = 0;
  virtual int32_t Capacity() = 0;
  /// The n bytes at offset are no longer needed: their memory goes back to
  /// the system where it can, and they read as undefined afterwards.
  virtual void Discard(int64_t offset, int64_t n) = 0;

  static constexpr int32_t kMaxBytes = 100000000;
};

/// A block of capacity bytes (contents undefined); capacity must be at least 1.
vMemory *CreatevMemory(int32_t capacity);
