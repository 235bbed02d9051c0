/*
 * Reads and writes the settings record, with capacity before flag in both directions.
 */
#include "history/HistUsageEntry.h"

#include "base/bStream.h"
#include "base/pStreamRecord.h"

HistUsageEntry HistUsageEntry::Read(pStreamReader &reader) {
  HistUsageEntry entry;
  reader.GetInt32(&entry.capacity);
  if (reader.Version() >= 102)
    reader.GetByte(&entry.flag);
  return entry;
}

Blob *HistUsageEntry::ToBlob(int32_t capacity, uint8_t flag) {
  bStreamPlus *stream = CreatebStreamPlus(64);
  {
    // The inner block destroys the writer before the stream is turned into a blob.
    pStreamWriter record(stream, kRecordType, kRecordVersion);
    record.PutInt32(capacity);
    record.PutByte(flag);
  }
  return stream->AsBlob();
}
