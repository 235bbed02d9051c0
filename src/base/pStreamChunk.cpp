/*
 * Allocates one block per chunk, header and body together, and fills it from a reader's record or
 * with a marker header before a zeroed payload.
 */
#include "base/pStreamChunk.h"

#include "base/pStreamRecord.h"

#include <algorithm>
#include <cstring>

pStreamChunk::pStreamChunk(const pStreamReader &reader)
    : bytes_(new uint8_t[static_cast<size_t>(reader.Length()) + kRecordHeaderSize]),
      bodyLength_(reader.Length()) {
  std::memcpy(bytes_.get(), reader.RecordBytes(), static_cast<size_t>(Size()));
}

// A negative capacity counts as 0.
pStreamChunk::pStreamChunk(int32_t payloadCapacity)
    : bytes_(new uint8_t[static_cast<size_t>(std::max(payloadCapacity, 0)) + kRecordHeaderSize]()),
      bodyLength_(std::max(payloadCapacity, 0)) {
  const pStreamHeader frame{ShpFrameMarker, 0, 0};
  frame.Encode(bytes_.get());
}
