// HistUsageEntry: the settings of a cloud history storage (the days it
// keeps and a flag the service defines), as the top-level record 77000, and
// the storage plans the dialogs offer.
#pragma once

#include <cstdint>

class Blob;
class pStreamReader;

struct HistCloudPlan {
  int32_t days;
  const char *label;
};
inline constexpr int kHistCloudPlanCount = 8;
/// The capacities offered, shortest first; the first stands in when the
/// service gives no settings.
inline constexpr HistCloudPlan kHistCloudPlans[kHistCloudPlanCount] = {
    {1, "1 day"},     {30, "1 month"}, {60, "2 months"}, {90, "3 months"},
    {180, "6 months"}, {360, "1 year"}, {720, "2 years"}, {1800, "5 years"},
};

struct HistUsageEntry {
  static constexpr uint32_t kRecordType = 77000;
  static constexpr uint32_t kRecordVersion = 102;

  int32_t capacity = 30; ///< days the storage keeps
  uint8_t flag = 0;

  /// Reads the reader's record (its type is not compared): capacity, and the
  /// flag from version 102 on; what is missing keeps 30 and 0.
  static HistUsageEntry Read(pStreamReader &reader);
  /// A new growing stream holding record 77000 version 102, given back as its
  /// blob (owned by the caller).
  static Blob *ToBlob(int32_t capacity, uint8_t flag);
};
