/*
 * Holds a device's named byte values as a list in the order they were set, and moves that list to
 * and from nested records. Names go through the same cut on storing and on comparing, so an
 * overlong name still finds its entry. Reading copies the bytes out of the stream, and damage is
 * reported while the entries that can be used are kept.
 */
#include "project/AuxInfo.h"

#include "base/TextHelpers.h"
#include "base/pStreamRecord.h"

#include <cstring>

namespace {

// Names are compared as stored: at most 251 characters.
bool SameName(const char *stored, const char *name) {
  // A null name compares as the empty name, the same way MakeEntry stores it.
  return std::strncmp(stored, name ? name : "", AuxEntry::kNameSize - 1) == 0;
}

// Null bytes with a positive size give that many zeros. A size of 0 still allocates, so data is
// never null and Get can tell an empty value from an absent name.
RefHolder<AuxEntry> MakeEntry(const char *name, const uint8_t *bytes, int32_t size) {
  RefHolder<AuxEntry> entry(new AuxEntry);
  SafeStrCopy(entry->name, name ? name : "", AuxEntry::kNameSize);
  entry->size = size < 0 ? 0 : size;
  entry->data.reset(new uint8_t[static_cast<size_t>(entry->size)]());
  if (bytes && entry->size > 0)
    std::memcpy(entry->data.get(), bytes, static_cast<size_t>(entry->size));
  return entry;
}

} // namespace

bool AuxValue::operator==(const AuxValue &other) const {
  if (size != other.size)
    return false;
  // Two empty values are equal even when one pointer is null, as for an absent name. The next
  // check keeps null away from memcmp.
  if (size <= 0)
    return true;
  if (!data || !other.data)
    return data == other.data;
  return std::memcmp(data, other.data, static_cast<size_t>(size)) == 0;
}

// The view points at the entry's own buffer, so it holds until Set replaces that name, Read clears
// the list or the list goes. Adding other names does not move it.
void AuxInfoImpl::Get(AuxValue &out, const char *name) const {
  out = {};
  for (const auto &entry : entries_)
    if (SameName(entry->name, name)) {
      out = {entry->data.get(), entry->size};
      return;
    }
}

void AuxInfoImpl::Set(const char *name, const uint8_t *bytes, int32_t size) {
  // A record may hold a name more than once; every earlier entry goes, or
  // Get would go on answering the first of them.
  std::erase_if(entries_, [name](const RefHolder<AuxEntry> &entry) { return SameName(entry->name, name); });
  entries_.push_back(MakeEntry(name, bytes, size));
}

void AuxInfoImpl::Write(pStreamW &parent) const {
  pStreamWChild record(parent, kRecordType, kRecordVersion);
  record.PutInt32(static_cast<int32_t>(entries_.size()));
  for (const auto &entry : entries_) {
    pStreamWChild child(record, kEntryRecordType, kEntryRecordVersion);
    child.Write(entry->name, AuxEntry::kNameSize);
    child.PutInt32(entry->size);
    if (entry->size > 0)
      child.Write(entry->data.get(), entry->size);
  }
}

void AuxInfoImpl::Read(pStreamReader &parent) {
  entries_.clear();
  pStreamReader record(&parent);
  record.ExpectType(kRecordType);
  int32_t count = 0;
  if (!record.GetInt32(&count))
    return;
  int32_t i = 0;
  // The loop also ends when the bytes run out, so a huge count cannot keep it going.
  for (; i < count && record.Remaining() > 0; ++i) {
    pStreamReader child(&record);
    if (child.IsEmpty())
      break;
    child.ExpectType(kEntryRecordType);
    char name[AuxEntry::kNameSize] = {};
    if (!child.Read(name, AuxEntry::kNameSize))
      name[0] = 0;
    name[AuxEntry::kNameSize - 1] = 0;
    int32_t size = 0;
    child.GetInt32(&size);
    // Checked before MakeEntry copies, which would otherwise read past the record: a stated 1000
    // with 4 bytes left keeps the name and drops the data. The offset reported is that of the size
    // field just read.
    if (size < 0 || size > child.Remaining()) {
      child.ReportDamage(RecordDamage::BadCount, child.Offset() - 4);
      entries_.push_back(MakeEntry(name, nullptr, 0));
    } else {
      entries_.push_back(MakeEntry(name, child.Next(), size));
    }
  }
  // i is the number of entries really read, so a count of 2 with a single entry is reported, and
  // that entry stays in the list.
  if (count < 0 || i < count)
    record.ReportDamage(RecordDamage::BadCount, 0);
}

AuxInfoImpl *CreateAuxInfo() { return new AuxInfoImpl; }

AuxInfoImpl *ReadAuxInfo(pStreamReader &parent) {
  auto *info = new AuxInfoImpl;
  info->Read(parent);
  return info;
}
