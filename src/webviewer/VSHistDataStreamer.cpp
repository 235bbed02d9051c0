#include "webviewer/VSHistDataStreamer.h"

#include "base/Blob.h"
#include "base/ByteOrder.h"
#include "base/MsgBase.h"

#include <bit>
#include <cstring>

namespace {

constexpr int32_t kRecordSize = 20;

class VSHistDataStreamerImpl final : public VSHistDataStreamer, public Blob, public MsgBase {
public:
  explicit VSHistDataStreamerImpl(int32_t pointCount) : MsgBase("VSHistDataStreamerImpl"), points_(pointCount) {
    StoreInt32(buffer_, points_);
    // The offset table reads as all zero until each point is added.
    std::memset(buffer_ + 4, 0, static_cast<size_t>(points_) * 4);
    used_ = 4 * points_ + 4;
  }

  void AddPoint(int32_t segmentCount) override {
    if (point_ + 1 >= points_)
      return;
    if (segmentCount < 0)
      segmentCount = 0;
    if (!Room(4 * static_cast<int64_t>(segmentCount) + 4))
      return;
    ++point_;
    segment_ = record_ = -1;
    segments_ = segmentCount;
    table_ = used_;
    StoreInt32(buffer_ + 4 + 4 * point_, table_);
    StoreInt32(buffer_ + table_, segmentCount);
    std::memset(buffer_ + table_ + 4, 0, static_cast<size_t>(segmentCount) * 4);
    used_ += 4 * segmentCount + 4;
  }

  void AddSegment(int32_t recordCount) override {
    if (point_ < 0 || segment_ + 1 >= segments_)
      return;
    if (recordCount < 0)
      recordCount = 0;
    if (!Room(4))
      return;
    ++segment_;
    record_ = -1;
    records_ = recordCount;
    block_ = used_;
    StoreInt32(buffer_ + table_ + 4 * (segment_ + 1), block_);
    StoreInt32(buffer_ + block_, recordCount);
    used_ += 4;
  }

  void AddRecord(int64_t time, float value, float min, float max) override {
    if (segment_ < 0 || record_ + 1 >= records_)
      return;
    if (!Room(kRecordSize))
      return;
    ++record_;
    uint8_t *at = buffer_ + block_ + 4 + kRecordSize * record_;
    StoreInt64(at, time);
    StoreFloat(at + 8, value);
    StoreFloat(at + 12, min);
    StoreFloat(at + 16, max);
    used_ += kRecordSize;
  }

  Blob *GetBlob() override { return this; }
  uint8_t *Data() override { return buffer_; }
  int32_t Size() override { return used_; }

private:
  /// True when needed more bytes fit below the block's size; otherwise the
  /// answer is cut back (once) and nothing more is ever added.
  bool Room(int64_t needed) {
    if (full_)
      return false;
    if (used_ + needed < kVSHistBufferSize)
      return true;
    full_ = true;
    // Point 0's table always starts right after the offset table: its
    // segment count of 0 serves every point.
    const int32_t shared = 4 * points_ + 4;
    StoreInt32(buffer_ + shared, 0);
    for (int32_t i = 0; i < points_; ++i)
      StoreInt32(buffer_ + 4 + 4 * i, shared);
    used_ = shared + 4;
    Msg(kLogW, "History answer exceeds %d bytes: all %d points sent without segments", kVSHistBufferSize, points_);
    return false;
  }

  uint8_t buffer_[kVSHistBufferSize];
  bool full_ = false;
  int32_t used_ = 0;
  const int32_t points_;
  int32_t point_ = -1, segment_ = -1, record_ = -1;
  int32_t segments_ = 0; // announced for the current point
  int32_t records_ = 0;  // announced for the current segment
  int32_t table_ = 0;    // the current point's table
  int32_t block_ = 0;    // the current segment's block
};

class VSHistDataReaderImpl final : public VSHistDataReader {
public:
  VSHistDataReaderImpl(const uint8_t *buffer, int32_t size) : buffer_(buffer), size_(buffer && size > 0 ? size : 0) {}

  int32_t PointCount() override { return Count(0, 4); }

  int32_t SegmentCount(int32_t point) override {
    const int64_t table = PointTable(point);
    return table < 0 ? 0 : Count(table, 4);
  }

  int32_t RecordCount(int32_t point, int32_t segment) override {
    const int64_t block = SegmentBlock(point, segment);
    return block < 0 ? 0 : Count(block, kRecordSize);
  }

  bool GetRecord(int32_t point, int32_t segment, int32_t record, int64_t &time, float &value, float &min,
                 float &max) override {
    const int64_t block = SegmentBlock(point, segment);
    if (block < 0 || record < 0 || record >= Count(block, kRecordSize))
      return false;
    const uint8_t *at = buffer_ + block + 4 + int64_t{kRecordSize} * record;
    time = LoadInt64(at);
    value = std::bit_cast<float>(LoadUInt32(at + 8));
    min = std::bit_cast<float>(LoadUInt32(at + 12));
    max = std::bit_cast<float>(LoadUInt32(at + 16));
    return true;
  }

private:
  /// The count stored at the offset, held to the entries of entrySize bytes
  /// that follow it inside the buffer; 0 when it lies outside or is negative.
  int32_t Count(int64_t at, int32_t entrySize) const {
    if (at < 0 || at + 4 > size_)
      return 0;
    const int32_t count = LoadInt32(buffer_ + at);
    const int64_t room = (size_ - at - 4) / entrySize;
    return count < 0 ? 0 : static_cast<int32_t>(count < room ? count : room);
  }
  /// The offset stored in entry index of the table at table (both checked by
  /// Count), -1 when it points outside the buffer.
  int64_t Entry(int64_t table, int32_t index) const {
    const int64_t offset = LoadInt32(buffer_ + table + 4 + 4 * int64_t{index});
    return offset >= 0 && offset + 4 <= size_ ? offset : -1;
  }
  int64_t PointTable(int32_t point) const {
    if (point < 0 || point >= Count(0, 4))
      return -1;
    return Entry(0, point);
  }
  int64_t SegmentBlock(int32_t point, int32_t segment) {
    // Records are read one segment after another: the last block is kept.
    if (point == lastPoint_ && segment == lastSegment_)
      return lastBlock_;
    const int64_t table = PointTable(point);
    const int64_t block = table < 0 || segment < 0 || segment >= Count(table, 4) ? -1 : Entry(table, segment);
    lastPoint_ = point;
    lastSegment_ = segment;
    lastBlock_ = block;
    return block;
  }

  const uint8_t *buffer_;
  int32_t size_;
  int32_t lastPoint_ = -1, lastSegment_ = -1;
  int64_t lastBlock_ = -1;
};

} // namespace

VSHistDataStreamer *CreateVSHistDataStreamer(int32_t pointCount) {
  if (pointCount < 0 || pointCount > kVSHistMaxPoints)
    return nullptr;
  return new VSHistDataStreamerImpl(pointCount);
}

VSHistDataReader *CreateVSHistDataReader(const uint8_t *buffer, int32_t size) {
  return new VSHistDataReaderImpl(buffer, size);
}
