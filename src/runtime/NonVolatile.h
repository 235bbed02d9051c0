// The non-volatile values blob (record 2004): a device's block values kept
// across power loss, as {block name, value} pairs under a header text (the
// local date and time the writer was made). NonVolatileWriter builds the
// blob, NonVolatileReader parses one and gives indexed access.
#pragma once

#include <cstdint>

inline constexpr uint32_t kNonVolatileRecordType = 2004;
inline constexpr uint32_t kNonVolatileRecordVersion = 100;
inline constexpr int32_t kNonVolatileTextSize = 64;

/// One pair as stored: a NUL-terminated name in 64 bytes, then the value.
struct NonVolatileRecord {
  char name[kNonVolatileTextSize];
  float value;
};
static_assert(sizeof(NonVolatileRecord) == 68);

class NonVolatileWriter {
public:
  virtual ~NonVolatileWriter() = default;
  /// Header text = the local date and time in the short form.
  virtual void StampNow() = 0;
  /// Appends a pair (the name cut to 63 characters); returns the new count.
  virtual int32_t Add(const char *blockName, float value) = 0;
  /// A new array (owned by the caller, freed with delete[]) holding the
  /// blob; size is set to its length.
  virtual uint8_t *ToBlob(int32_t &size) = 0;
};

class NonVolatileReader {
public:
  virtual ~NonVolatileReader() = default;
  /// The header text ("" when the blob was not read).
  virtual const char *GetName() = 0;
  virtual int32_t GetCount() = 0;
  /// Record i, or null when i is outside 0 .. count - 1.
  virtual const NonVolatileRecord *GetRecord(int32_t i) = 0;
  /// The value of record i; 0.0 outside the records.
  virtual float GetValue(int32_t i) = 0;
};

/// A new stamped writer without records, owned by the caller.
NonVolatileWriter *CreateNonVolatileWriter();
/// A new reader of size bytes (may be null), owned by the caller. A blob of
/// another type, a short header or a count the body cannot hold gives an
/// empty reader.
NonVolatileReader *CreateNonVolatileReader(const uint8_t *bytes, int32_t size);
