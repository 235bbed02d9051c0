// VSHistDataStreamer: the history answer buffer. A history request writes
// its points, their segments and records one after another into one fixed
// 500,000-byte block with offset tables, so that the answer crosses the
// response queue as plain bytes and VSHistDataReader walks it without
// parsing.
//
// Layout (32-bit little-endian integers, offsets from the block start):
//   0            P, the point count
//   4 + 4 i      offset of point i's table (i from 0 to P - 1)
//   point table  S, the point's segment count, then S segment-block offsets
//   segment      R, the segment's record count, then R records of 20 bytes:
//                time (64-bit FILETIME, low half first), value, min, max
//                (float32 each)
//
// An answer that would reach the block's size is cut back instead: every
// point then reads as having no segments (P stays), and the Adds after it do
// nothing. The cut-back is logged as a warning.
#pragma once

#include <cstdint>

class Blob;

/// The block's size.
inline constexpr int32_t kVSHistBufferSize = 500000;
/// The largest point count whose offset table fits the block: 4 P + 4 must
/// stay below its size.
inline constexpr int32_t kVSHistMaxPoints = (kVSHistBufferSize - 5) / 4;

class VSHistDataStreamer {
public:
  virtual ~VSHistDataStreamer() = default;
  // Called in walking order: each point from 0 to P - 1, then each of its
  // segments, each segment followed by its records. A call out of that order
  // (a point beyond P, more segments or records than announced, a segment
  // before any point) does nothing.
  virtual void AddPoint(int32_t segmentCount) = 0;
  virtual void AddSegment(int32_t recordCount) = 0;
  virtual void AddRecord(int64_t time, float value, float min, float max) = 0;
  /// The streamer as a blob: the block's start and the bytes used.
  virtual Blob *GetBlob() = 0;
};

/// A new streamer for pointCount points, owned by the caller; null when the
/// count is below 0 or above kVSHistMaxPoints.
VSHistDataStreamer *CreateVSHistDataStreamer(int32_t pointCount);

class VSHistDataReader {
public:
  virtual ~VSHistDataReader() = default;
  virtual int32_t PointCount() = 0;
  virtual int32_t SegmentCount(int32_t point) = 0;
  virtual int32_t RecordCount(int32_t point, int32_t segment) = 0;
  /// False (outputs untouched) for a record outside the buffer.
  virtual bool GetRecord(int32_t point, int32_t segment, int32_t record, int64_t &time, float &value, float &min,
                         float &max) = 0;
};

/// A new reader over size bytes at buffer in the layout above (the caller
/// keeps them alive), owned by the caller. Every offset and count is checked
/// against size: what lies outside reads as 0 (no points, segments or
/// records), so a cut or damaged copy never leads outside the bytes.
VSHistDataReader *CreateVSHistDataReader(const uint8_t *buffer, int32_t size);
