/*
 * Packs an ordered list of names into one byte array and rebuilds the list from such an array.
 * FromBytes and ToBytes mirror each other: a count, then one entry record per name with the name
 * record nested inside it.
 */
#include "blocks/Name16List.h"

#include "base/bStream.h"
#include "base/pStreamRecord.h"

#include <cstring>

const Name16 *Name16List::At(int32_t index) const {
  return index >= 0 && index < Count() ? names_[static_cast<size_t>(index)].get() : nullptr;
}

void Name16List::Add(const char *name) { names_.emplace_back(new Name16(name)); }

bool Name16List::FromBytes(const void *bytes, int32_t length) {
  names_.clear();
  pStreamReader record(bytes, bytes ? length : 0);
  int32_t count = 0;
  if (record.IsEmpty() || !record.GetInt32(&count) || count < 0)
    return false;
  // Each entry is a whole record of at least a header: a count beyond what
  // the body can hold is refused before anything is made for it.
  if (count > record.Remaining() / kRecordHeaderSize)
    return false;
  // Names gather in a local vector and move into names_ only after the last entry, so a failure
  // halfway leaves the list empty, not half filled.
  std::vector<RefHolder<Name16>> names;
  names.reserve(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    pStreamReader entry(&record);
    if (entry.IsEmpty())
      return false;
    RefHolder<Name16> name(new Name16);
    name->Read(entry);
    names.push_back(std::move(name));
  }
  names_ = std::move(names);
  return true;
}

uint8_t *Name16List::ToBytes(int32_t *length) const {
  RefHolder<bStreamPlus> stream(CreatebStreamPlus(4096));
  {
    // The inner block destroys the record writer before the stream's size and bytes are taken, so
    // whatever its destructor still writes is included.
    pStreamWriter record(stream.get(), kRecordType, kRecordVersion);
    record.PutInt32(Count());
    for (const auto &name : names_) {
      pStreamWChild entry(record, kEntryType, kEntryVersion);
      name->Write(entry);
    }
  }
  const int32_t size = static_cast<int32_t>(stream->Size());
  auto *out = new uint8_t[static_cast<size_t>(size)];
  std::memcpy(out, stream->Data(), static_cast<size_t>(size));
  if (length)
    *length = size;
  return out;
}
