// Reads arbitrary bytes as a history blob and reads every record out: names,
// formats, point maps, times and values, intervals and searches. A blob that
// reads as history is written again; that blob must be valid, and writing
// what it reads must give the same bytes.
#include "base/Blob.h"
#include "history/HistDataBlob.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

volatile float sink;

void ReadEverything(const HistData &h) {
  char text[1024];
  h.Summary(text, sizeof text);
  h.Device()->ToText(text, sizeof text);
  for (int32_t p = 0; p < h.PointCount(); ++p)
    sink = static_cast<float>(std::strlen(h.PointNames()->Name(p)));
  PointValueFormat format;
  for (int32_t p = 0; p < h.PointDefs()->Count(); ++p) {
    sink = static_cast<float>(std::strlen(h.PointDefs()->Name(p)));
    h.PointDefs()->Format(format, p);
  }
  for (int32_t s = 0; s < h.SegmentCount(); ++s) {
    sink = static_cast<float>(h.SegmentDt(s));
    h.SegmentInterval(s);
    for (int32_t p = 0; p <= h.PointCount(); ++p)
      sink = h.HasPoint(s, p) ? 1.0f : 0.0f;
    for (int32_t r = 0; r < h.RecordCount(s); ++r) {
      h.RecordTime(s, r);
      for (int32_t p = 0; p < h.PointCount(); ++p)
        sink = h.RecordValue(s, r, p).max;
    }
  }
  const HistTimeInterval all = h.TimeInterval();
  h.FindRecord(all.Start());
  h.FindExactRecord(all.End());
  h.LastRecordPos();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > (1u << 20))
    return 0;
  // An exact-size copy, so any read past the end is caught.
  std::unique_ptr<uint8_t[]> bytes(new uint8_t[size ? size : 1]);
  if (size)
    std::memcpy(bytes.get(), data, size);
  BlobWrapper blob(bytes.get(), static_cast<int32_t>(size));
  std::unique_ptr<HistData> h(ReadHistDataBlob(&blob));
  ReadEverything(*h);
  if (h->IsEmpty())
    return 0;

  std::unique_ptr<Blob> second(WriteHistDataBlob(*h));
  if (!second || !IsValidHistDataBlob(second.get()))
    std::abort();
  std::unique_ptr<HistData> again(ReadHistDataBlob(second.get()));
  ReadEverything(*again);
  // A version-100 list that repeats a name has fewer definitions than
  // points; its second writing is narrower.
  if (h->PointDefs()->Count() != h->PointCount())
    return 0;
  std::unique_ptr<Blob> third(WriteHistDataBlob(*again));
  if (!third || third->Size() != second->Size() ||
      std::memcmp(third->Data(), second->Data(), static_cast<size_t>(second->Size())) != 0)
    std::abort();
  return 0;
}
