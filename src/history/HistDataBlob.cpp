// Writing, checking and reading history blobs.
#include "history/HistDataBlob.h"

#include "base/ByteOrder.h"
#include "base/FileServices.h"
#include "base/NameList.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>

namespace {

// Byte offsets of the header fields. The table of segment offsets, one 32-bit value per segment,
// follows at kHistBlobHeaderSize.
constexpr int32_t kOffFlags = 8;
constexpr int32_t kOffVersion = 12;
constexpr int32_t kOffDevice = 16;
constexpr int32_t kOffPoints = 160;
constexpr int32_t kOffSegments = 164;
constexpr int32_t kOffPointList = 168;

// Both versions start with spacing, record count and point count, 12 bytes. The current one adds a
// presence bit per point in 32-bit words, always at least one word: 16 bytes for up to 31 points,
// 20 for 32 to 63.
int64_t SegmentHeaderSize(int32_t version, int64_t points) {
  return version == kHistBlobVersionV100 ? 12 : 16 + 4 * (points / 32);
}
// An 8-byte time, then 12 bytes per point for value, minimum and maximum; two points make 32
// bytes.
int64_t RecordSize(int64_t points) { return 12 * points + 8; }

/// Checks every offset and count of the blob against its size before any of
/// them is followed; all sums are 64-bit, so no stored value can wrap.
bool CheckBlob(const uint8_t *d, int64_t size) {
  if (!d || size < kHistBlobEmptySize)
    return false;
  if (LoadUInt32(d) != kHistBlobMagicLow || LoadUInt32(d + 4) != kHistBlobMagicHigh)
    return false;
  const int32_t version = LoadInt32(d + kOffVersion);
  if (version != kHistBlobVersion && version != kHistBlobVersionV100)
    return false;
  // An empty history is written with flag 0, so it stops here and is not reported as valid.
  if (LoadInt32(d + kOffFlags) != 1)
    return false;
  const int64_t points = LoadInt32(d + kOffPoints);
  const int64_t segments = LoadInt32(d + kOffSegments);
  // The offset table has to fit before the loop below may read it.
  if (points < 0 || segments < 1 || kHistBlobHeaderSize + 4 * segments > size)
    return false;

  const int64_t list = LoadInt32(d + kOffPointList);
  if (list < 0 || list >= size)
    return false;
  int64_t names = 0;
  if (version == kHistBlobVersion) {
    if (!IsValidPointListBlock(d + list, size - list))
      return false;
    names = LoadInt32(d + list + 4);
  } else {
    BlobWrapper block(d + list, static_cast<int32_t>(size - list));
    if (!IsNameListBlob(&block))
      return false;
    names = LoadInt32(d + list);
  }
  if (names > points) // a record holds a value for every point named
    return false;

  const int64_t header = SegmentHeaderSize(version, points);
  const int64_t record = RecordSize(points);
  for (int64_t i = 0; i < segments; ++i) {
    const int64_t at = LoadInt32(d + kHistBlobHeaderSize + 4 * i);
    // For a huge point count header can exceed size; the right side is then negative and every
    // offset fails.
    if (at < 0 || at > size - header)
      return false;
    const int64_t count = LoadInt32(d + at + 4);
    // The segment repeats the point count, and it must agree with the header's because record
    // addresses are computed from the latter.
    if (count < 0 || LoadInt32(d + at + 8) != points)
      return false;
    // Dividing avoids the product count x record, which could overflow even 64 bits. With 100
    // bytes left and 20-byte records, a count of up to 5 passes.
    if (count > (size - at - header) / record)
      return false;
  }
  return true;
}

/// What both versions share: the bytes, the header fields and record access.
class HistDataBlobBase : public HistData {
public:
  // Expects a blob that passed CheckBlob, since the fields are read without further tests. Members
  // are initialised in declaration order, so version_ and points_ are ready when header_ and
  // record_ are computed from them.
  HistDataBlobBase(RefHolder<Blob> owner, Blob *blob)
      : owner_(std::move(owner)), data_(blob->Data()), size_(blob->Size()),
        version_(LoadInt32(data_ + kOffVersion)), points_(LoadInt32(data_ + kOffPoints)),
        segments_(LoadInt32(data_ + kOffSegments)), header_(SegmentHeaderSize(version_, points_)),
        record_(RecordSize(points_)) {
    std::memcpy(&cord_, data_ + kOffDevice, sizeof cord_);
    // The device texts come straight from the stored bytes and may lack a terminator.
    cord_.Terminate();
  }

  const HistDeviceCord *Device() const override { return &cord_; }
  int32_t SegmentCount() const override { return segments_; }
  int32_t RecordCount(int32_t seg) const override { return SegmentOk(seg) ? LoadInt32(Segment(seg) + 4) : 0; }
  HistTime RecordTime(int32_t seg, int32_t rec) const override {
    const uint8_t *at = Record(seg, rec);
    return at ? HistTime::Load(at) : HistTime(0);
  }
  HistValue RecordValue(int32_t seg, int32_t rec, int32_t point) const override {
    const uint8_t *at = Record(seg, rec);
    // The limit is the number of names, which may be smaller than points_; values without a name
    // cannot be reached.
    if (!at || point < 0 || point >= PointNames()->Count())
      return HistValue::Unset();
    return HistValue::Load(at + 8 + 12 * int64_t{point});
  }
  // Answers the stored spacing rather than computing it from the record times as HistData does.
  int32_t SegmentDt(int32_t seg) const override { return SegmentOk(seg) ? LoadInt32(Segment(seg)) : 1; }

protected:
  bool SegmentOk(int32_t seg) const { return seg >= 0 && seg < segments_; }
  const uint8_t *Segment(int32_t seg) const {
    return data_ + LoadInt32(data_ + kHistBlobHeaderSize + 4 * int64_t{seg});
  }
  const uint8_t *Record(int32_t seg, int32_t rec) const {
    if (!SegmentOk(seg) || rec < 0 || rec >= RecordCount(seg))
      return nullptr;
    // record_ is 64-bit, so the product is not cut to 32 bits for large blobs.
    return Segment(seg) + header_ + record_ * rec;
  }
  const uint8_t *PointList() const { return data_ + LoadInt32(data_ + kOffPointList); }

  RefHolder<Blob> owner_;
  const uint8_t *data_;
  int32_t size_;
  int32_t version_;
  int32_t points_;
  int32_t segments_;
  int64_t header_;
  int64_t record_;
  HistDeviceCord cord_;
};

class HistDataBlobImpl final : public HistDataBlobBase {
public:
  HistDataBlobImpl(RefHolder<Blob> owner, Blob *blob)
      : HistDataBlobBase(std::move(owner), blob), defs_(PointList()), names_(&defs_) {}

  const NameList *PointNames() const override { return &names_; }
  const QNPointDefList *PointDefs() const override { return &defs_; }
  bool HasPoint(int32_t seg, int32_t point) const override {
    if (!SegmentOk(seg) || point < 0 || point >= points_)
      return false;
    // Point 10 is bit 2 of byte 13, the same place WriteHistDataBlob sets. The limit points_ keeps
    // the byte inside the segment header.
    return (Segment(seg)[12 + point / 8] >> (point % 8)) & 1;
  }

private:
  // Must stay declared before names_, which is constructed with its address.
  QNPointDefListWraper defs_;
  QNPointDefListNameListImpl names_;
};

class HistDataBlobImpl_V100 final : public HistDataBlobBase {
public:
  // This version stores names without formats, so the definitions are built here with a default
  // format. The name block is taken to run from its start to the end of the blob.
  HistDataBlobImpl_V100(RefHolder<Blob> owner, Blob *blob)
      : HistDataBlobBase(std::move(owner), blob), block_(PointList(), static_cast<int32_t>(size_ - (PointList() - data_))),
        names_(CreateNameListBlobView(&block_)) {
    // One definition per name, a repeated name too: definition i names the
    // values at position i, as name i does.
    const PointValueFormat none;
    for (int32_t i = 0; i < names_->Count(); ++i)
      defs_.Append(names_->Name(i), none);
  }

  const NameList *PointNames() const override { return names_.get(); }
  const QNPointDefList *PointDefs() const override { return &defs_; }

private:
  // names_ is a view made on this wrapper, so block_ has to be constructed first and destroyed
  // last.
  BlobWrapper block_;
  std::unique_ptr<NameList> names_;
  HistPointList defs_;
};

// Never answers null: anything that fails the check becomes an EmptyHistData. A valid blob is not
// copied; the returned object reads from its bytes.
HistData *Read(RefHolder<Blob> owner, Blob *blob) {
  if (!IsValidHistDataBlob(blob))
    return new EmptyHistData;
  if (LoadInt32(blob->Data() + kOffVersion) == kHistBlobVersionV100)
    return new HistDataBlobImpl_V100(std::move(owner), blob);
  return new HistDataBlobImpl(std::move(owner), blob);
}

} // namespace

// Has to add up the same parts that WriteHistDataBlob writes, as the blob is allocated from this
// number. One segment with 2 points and 3 records adds 16 + 3 x 32 = 112 bytes to the header,
// offset table and point list.
int64_t HistDataBlobSize(const HistData &data) {
  if (data.IsEmpty())
    return kHistBlobEmptySize;
  const int64_t points = data.PointCount();
  const int64_t segments = data.SegmentCount();
  int64_t size = kHistBlobHeaderSize + 4 * segments + PointListBlockSize(*data.PointDefs());
  for (int32_t i = 0; i < segments; ++i)
    size += SegmentHeaderSize(kHistBlobVersion, points) + int64_t{data.RecordCount(i)} * RecordSize(points);
  return size;
}

Blob *WriteHistDataBlob(const HistData &data, int64_t largest) {
  const int64_t size = HistDataBlobSize(data);
  // The size is tested as 64-bit before it is narrowed for CreateBlob; a history over either limit
  // gives null.
  if (size > std::min(largest, kHistBlobMaxSize))
    return nullptr;
  Blob *blob = CreateBlob(static_cast<int32_t>(size));
  uint8_t *d = blob->Data();
  StoreUInt32LE(d, kHistBlobMagicLow);
  StoreUInt32LE(d + 4, kHistBlobMagicHigh);
  StoreInt32(d + kOffVersion, kHistBlobVersion);
  if (data.IsEmpty()) {
    // Only magic, flags and version carry data in an empty blob; the remaining bytes are cleared
    // so that none is left unset.
    std::memset(d + kOffDevice, 0, kHistBlobEmptySize - kOffDevice);
    StoreInt32(d + kOffFlags, 0);
    return blob;
  }
  const int32_t points = data.PointCount();
  const int32_t segments = data.SegmentCount();
  StoreInt32(d + kOffFlags, 1);
  std::memcpy(d + kOffDevice, data.Device(), sizeof(HistDeviceCord));
  StoreInt32(d + kOffPoints, points);
  StoreInt32(d + kOffSegments, segments);

  int64_t at = kHistBlobHeaderSize + 4 * int64_t{segments};
  StoreInt32(d + kOffPointList, static_cast<int32_t>(at));
  // The block's length comes from the writer, and the first segment follows it directly.
  at += WritePointListBlock(*data.PointDefs(), d + at);

  const int64_t header = SegmentHeaderSize(kHistBlobVersion, points);
  for (int32_t i = 0; i < segments; ++i) {
    uint8_t *segment = d + at;
    const int32_t count = data.RecordCount(i);
    StoreInt32(d + kHistBlobHeaderSize + 4 * int64_t{i}, static_cast<int32_t>(at));
    // SegmentDt is stored as the source answers it, so a spacing that the record times do not show
    // survives the round trip.
    StoreInt32(segment, data.SegmentDt(i));
    StoreInt32(segment + 4, count);
    StoreInt32(segment + 8, points);
    // Clears the presence bits first, as the loop only sets them.
    std::memset(segment + 12, 0, static_cast<size_t>(header - 12));
    for (int32_t j = 0; j < points; ++j)
      if (data.HasPoint(i, j))
        segment[12 + j / 8] |= static_cast<uint8_t>(1u << (j % 8));
    uint8_t *out = segment + header;
    for (int32_t k = 0; k < count; ++k) {
      data.RecordTime(i, k).Store(out);
      out += 8;
      for (int32_t j = 0; j < points; ++j, out += 12)
        data.RecordValue(i, k, j).Store(out);
    }
    // out has moved past the last record, which is where the next segment begins.
    at = out - d;
  }
  return blob;
}

bool IsValidHistDataBlob(Blob *blob) { return blob && CheckBlob(blob->Data(), blob->Size()); }

// The empty holder keeps nothing alive, so the caller must keep the blob for as long as the
// returned history is used.
HistData *ReadHistDataBlob(Blob *blob) { return Read(RefHolder<Blob>(), blob); }

HistData *ReadHistDataBlob(RefHolder<Blob> blob) {
  // The bare pointer is fetched before the holder is moved from; afterwards the history's own
  // holder keeps the bytes.
  Blob *bare = blob.get();
  return Read(std::move(blob), bare);
}

bool WriteHistDataFile(const char *path, const HistData &data, std::string *error) {
  std::unique_ptr<Blob> blob(WriteHistDataBlob(data));
  if (!blob) {
    if (error)
      *error = "The history is too large for one file";
    return false;
  }
  return WriteWholeFile(path, blob->Data(), static_cast<size_t>(blob->Size()), error);
}

// A file that cannot be read and one with invalid content both give an empty history, so callers
// cannot tell them apart from the result.
RefHolder<HistData> ReadHistDataFile(const char *path) {
  RefHolder<Blob> blob(ReadFileBlob(path));
  if (!blob)
    return RefHolder<HistData>(new EmptyHistData);
  return RefHolder<HistData>(ReadHistDataBlob(std::move(blob)));
}
