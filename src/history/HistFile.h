// HistFile: a history that records are written to and read from; its one
// implementation is the in-memory, leveled HistDataRAM, made by
// CreateHistDataRAM. While records arrive each segment builds coarser levels:
// a record of level L + 1 is the average of 10 consecutive records of level L
// (mean time truncated to 100 ns, mean value, lowest min, highest max).
//
// A HistFile takes no lock: whoever shares it serialises every call.
#pragma once

#include "history/HistData.h"

#include <cstdint>

class HistDataWriter {
public:
  virtual ~HistDataWriter() = default;
  /// Closes the open segment, pushing its partial averages down the levels;
  /// the next AddRecord starts a new segment.
  virtual void EndSegment() = 0;
  /// Appends a record of PointCount() values, opening a segment when none is
  /// open.
  virtual void AddRecord(HistTime time, const HistValue *values) = 0;
  /// Drops records earlier than time from the front; a segment left without
  /// records goes.
  virtual void DiscardBefore(HistTime time) = 0;
  /// Bytes (12 x points + 8 per record) of the level-0 records at or after
  /// time; a segment whose records all lie before it counts whole.
  virtual int64_t SizeSince(HistTime time) const = 0;
  /// Bytes of all level-0 records.
  virtual int64_t Size() const = 0;
  /// Finishes every segment and closes the open one.
  virtual void EndAllSegments() = 0;
  /// The device the history belongs to from now on (its device was renamed
  /// or moved); the records stay as they are.
  virtual void SetDevice(const HistDeviceCord &cord) = 0;
};

class HistFile : public HistDataWriter, public LeveledHistData {};

/// A new empty in-memory history of the device for a snapshot copy of
/// points (the caller keeps its list); owned by the caller.
HistFile *CreateHistDataRAM(const HistDeviceCord &cord, const QNPointDefList &points);

/// A new in-memory history of the device for points holding the level-0
/// records of source, segment by segment, its coarser levels built anew: a
/// point takes the values of the source point of its name (the n-th of a
/// name those of the n-th), a point the source lacks holds the unset value,
/// and source points not among points are left out. Owned by the caller;
/// source is only read.
HistFile *CreateHistDataRAMFrom(const HistDeviceCord &cord, const QNPointDefList &points, const HistData &source);
