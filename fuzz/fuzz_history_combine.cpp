// Splits arbitrary bytes into two history blobs (a little-endian 32-bit
// length of the older one, then its bytes, then the newer one's), joins them
// and reads every record of the result. The result is never null, and when
// both inputs are valid history blobs so is the result.
#include "base/Blob.h"
#include "base/ByteOrder.h"
#include "history/HistDataBlob.h"
#include "history/HistDataConcat.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

volatile float combineSink;

void ReadAllRecords(const HistData &h) {
  for (int32_t s = 0; s < h.SegmentCount(); ++s) {
    combineSink = static_cast<float>(h.SegmentDt(s));
    for (int32_t p = 0; p <= h.PointCount(); ++p)
      combineSink = h.HasPoint(s, p) ? 1.0f : 0.0f;
    for (int32_t r = 0; r < h.RecordCount(s); ++r) {
      combineSink = static_cast<float>(h.RecordTime(s, r).Ticks());
      for (int32_t p = 0; p < h.PointCount(); ++p)
        combineSink = h.RecordValue(s, r, p).value;
    }
  }
  h.TimeInterval();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 4 || size > (1u << 20))
    return 0;
  const size_t rest = size - 4;
  const size_t olderSize = LoadUInt32(data) % (rest + 1);
  Blob *older = CreateBlobCopy(data + 4, static_cast<int32_t>(olderSize));
  Blob *newer = CreateBlobCopy(data + 4 + olderSize, static_cast<int32_t>(rest - olderSize));
  const bool bothValid = IsValidHistDataBlob(older) && IsValidHistDataBlob(newer);

  std::unique_ptr<Blob> result(CombineHistDataBlobs(older, newer));
  if (!result)
    std::abort();
  std::unique_ptr<HistData> h(ReadHistDataBlob(result.get()));
  ReadAllRecords(*h);
  if (bothValid && !IsValidHistDataBlob(result.get()))
    std::abort();
  return 0;
}
