// Name16List: an ordered list of block names packed into the top-level
// record 2005 version 100: count (4 raw bytes), then per name a record 2006
// version 100 holding the name record 1001.
#pragma once

#include "base/RefHolder.h"
#include "blocks/Name16.h"

#include <cstdint>
#include <vector>

class Name16List {
public:
  static constexpr uint32_t kRecordType = 2005;
  static constexpr uint32_t kRecordVersion = 100;
  static constexpr uint32_t kEntryType = 2006;
  static constexpr uint32_t kEntryVersion = 100;

  int32_t Count() const { return static_cast<int32_t>(names_.size()); }
  /// Name index; null outside 0 ... Count() - 1.
  const Name16 *At(int32_t index) const;
  void Add(const char *name);
  void Clear() { names_.clear(); }

  /// Empties the list, then reads record 2005 at the start of the bytes.
  /// Bytes that hold no whole record, no count, a count below 0 or fewer
  /// entry records than the count are refused: false, and the list stays
  /// empty.
  bool FromBytes(const void *bytes, int32_t length);
  /// A new byte array (owned by the caller, freed with delete[]) holding
  /// record 2005; length receives its size.
  uint8_t *ToBytes(int32_t *length) const;

private:
  std::vector<RefHolder<Name16>> names_;
};
