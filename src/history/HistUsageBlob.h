// The usage blob: the form in which the cloud history service sends the
// usage of a storage per day, read into a HistUsage and written back.
//
// Usage blob (little-endian):
//   0          count of entries (int32)
//   4 + 16 i   day number of entry i (int32)
//   8 + 16 i   reserved (written as 0, ignored)
//   12 + 16 i  usage of entry i (uint64)
#pragma once

#include "base/Blob.h"
#include "base/RefHolder.h"
#include "history/HistUsage.h"

inline constexpr int32_t kHistUsageEntrySize = 16;

/// A new usage (owned by the caller) of the blob's entries; a later entry for
/// a day replaces an earlier one. A blob whose count is 0 or below (or that is
/// null or shorter than 4 bytes) gives the one day 0 with usage 0. Only the
/// whole entries the blob's bytes hold are read: complete (when given) is set
/// to false when the count promises more than that. The holder is released.
HistUsage *CreateHistUsageFromBlob(RefHolder<Blob> blob, bool *complete = nullptr);

/// A new usage blob (owned by the caller) of the days from FirstDay to
/// LastDay whose usage is not 0, in ascending order (null gives count 0).
Blob *HistUsageToBlob(const HistUsage *usage);
