/*
 * Writes the answers to the viewer's data requests as records on a stream. Each function opens a
 * record writer, puts the body's fields in order, flushes and reports whether the stream took
 * everything. A history is walked by point, segment and record, with each count written ahead of
 * what it counts.
 */
#include "webviewer/VSDataRecords.h"

#include "base/ByteOrder.h"
#include "base/pStreamRecord.h"
#include "webviewer/VSHistDataStreamer.h"

#include <bit>

bool WriteValuesResponse(bStream *stream, const void *values, int32_t length) {
  pStreamWriter record(stream, kVSValuesRecord, kVSRecordVersion);
  // A trailing part of a float is dropped, so 7 bytes give one value; zero or a negative length
  // gives none.
  const int32_t count = length > 0 ? length / 4 : 0;
  record.PutInt32(count);
  const auto *bytes = static_cast<const uint8_t *>(values);
  if constexpr (std::endian::native == std::endian::little) {
    // The values' bytes are the record's: one copy.
    if (count > 0)
      record.Write(bytes, 4 * count);
  } else {
    for (int32_t k = 0; k < count; ++k)
      record.PutFloat(std::bit_cast<float>(LoadUInt32(bytes + 4 * k)));
  }
  // Flushed before the check, so that a failure in the last bytes is reported too.
  record.Flush();
  return !record.Failed();
}

bool WriteOKResponse(bStream *stream) {
  pStreamWriter record(stream, kVSOKRecord, kVSRecordVersion);
  record.PutString("OK");
  record.Flush();
  return !record.Failed();
}

bool WriteHistResponse(bStream *stream, VSHistDataReader &reader) {
  pStreamWriter record(stream, kVSHistRecord, kVSRecordVersion);
  const int32_t points = reader.PointCount();
  record.PutInt32(points);
  for (int32_t p = 0; p < points; ++p) {
    const int32_t segments = reader.SegmentCount(p);
    record.PutInt32(segments);
    for (int32_t s = 0; s < segments; ++s) {
      const int32_t records = reader.RecordCount(p, s);
      record.PutInt32(records);
      for (int32_t r = 0; r < records; ++r) {
        int64_t time = 0;
        float value = 0, min = 0, max = 0;
        reader.GetRecord(p, s, r, time, value, min, max);
        // Time at 0, then value, min and max at 8, 12 and 16, gathered for one write per record.
        uint8_t bytes[20];
        StoreInt64(bytes, time);
        StoreFloat(bytes + 8, value);
        StoreFloat(bytes + 12, min);
        StoreFloat(bytes + 16, max);
        record.Write(bytes, sizeof bytes);
      }
    }
  }
  record.Flush();
  return !record.Failed();
}
