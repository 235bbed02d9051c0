/*
 * Converts between the usage blob's bytes and a sorted map from day to usage. Reading copies the
 * entries into the map, so the result doesn't depend on the blob afterwards. Writing drops days of
 * zero usage, which read back as 0 anyway because Usage answers 0 for a day missing from the map.
 */
#include "history/HistUsageBlob.h"

#include "base/ByteOrder.h"

#include <map>
#include <utility>

namespace {

class HistUsageBlobImpl : public HistUsage {
public:
  HistUsageBlobImpl(Blob *blob, bool *complete);

  HistDay FirstDay() const override { return usage_.begin()->first; }
  HistDay LastDay() const override { return usage_.rbegin()->first; }
  uint64_t Usage(HistDay day) const override {
    auto found = usage_.find(day);
    return found == usage_.end() ? 0 : found->second;
  }

  const std::map<HistDay, uint64_t> &Days() const { return usage_; }

private:
  int32_t count_ = 0; // entries read
  std::map<HistDay, uint64_t> usage_;
};

HistUsageBlobImpl::HistUsageBlobImpl(Blob *blob, bool *complete) {
  const uint8_t *bytes = blob ? blob->Data() : nullptr;
  const int32_t size = bytes ? blob->Size() : 0;
  int32_t count = size >= 4 ? LoadInt32(bytes) : 0;
  // The count is checked against the bytes present: 40 bytes hold (40 - 4) / 16 = 2 entries, so a
  // count of 5 is cut to 2 and complete becomes false.
  const int32_t whole = size >= 4 ? (size - 4) / kHistUsageEntrySize : 0;
  if (complete)
    *complete = count <= whole;
  if (count > whole)
    count = whole;
  for (int32_t i = 0; i < count; ++i) {
    const uint8_t *entry = bytes + 4 + int64_t{i} * kHistUsageEntrySize;
    usage_[LoadInt32(entry)] = static_cast<uint64_t>(LoadInt64(entry + 8));
  }
  count_ = count;
  // FirstDay and LastDay dereference the map's ends, which is undefined on an empty map, so one
  // entry must remain.
  if (count_ <= 0) {
    usage_.clear();
    usage_[0] = 0;
    count_ = 1;
  }
}

} // namespace

HistUsage *CreateHistUsageFromBlob(RefHolder<Blob> blob, bool *complete) {
  // Keeps the blob referenced while the constructor reads its bytes.
  RefHolder<Blob> held(std::move(blob));
  return new HistUsageBlobImpl(held.get(), complete);
}

Blob *HistUsageToBlob(const HistUsage *usage) {
  std::map<HistDay, uint64_t> kept;
  if (auto *impl = dynamic_cast<const HistUsageBlobImpl *>(usage)) {
    // The held days directly: the same days as the walk below, without
    // visiting every day between two far-apart entries.
    for (const auto &[day, value] : impl->Days())
      if (value != 0)
        kept[day] = value;
  } else if (usage) {
    const int64_t days = usage->DayCount();
    for (int64_t i = 0; i < days; ++i) {
      const HistDay day = usage->DayAt(i);
      if (uint64_t value = usage->UsageOfDay(day))
        kept[day] = value;
    }
  }
  // With no days kept, just the 4-byte count remains.
  const int64_t size = 4 + int64_t{kHistUsageEntrySize} * static_cast<int64_t>(kept.size());
  Blob *blob = CreateBlob(static_cast<int32_t>(size));
  uint8_t *out = blob->Data();
  StoreInt32(out, static_cast<int32_t>(kept.size()));
  out += 4;
  for (const auto &[day, value] : kept) {
    StoreInt32(out, day);
    StoreInt32(out + 4, 0);
    StoreInt64(out + 8, static_cast<int64_t>(value));
    out += kHistUsageEntrySize;
  }
  return blob;
}
