// pStreamChunk: a self-contained copy of one record, or a fresh frame block
// for the SHP layer (marker word, two words the frame layer fills, payload).
#pragma once

#include <cstdint>
#include <memory>

class pStreamReader;

constexpr uint32_t ShpFrameMarker = 0x76E6D291;

class pStreamChunk {
public:
  /// Copies the record the reader stands on, header and body.
  explicit pStreamChunk(const pStreamReader &reader);
  /// A block of payloadCapacity + 12 bytes starting {ShpFrameMarker, 0, 0}.
  explicit pStreamChunk(int32_t payloadCapacity);

  uint8_t *Data() { return bytes_.get(); }
  int32_t BodyLength() const { return bodyLength_; }
  /// The whole block: 12 header bytes and the body.
  int32_t Size() const { return bodyLength_ + 12; }

private:
  std::unique_ptr<uint8_t[]> bytes_;
  int32_t bodyLength_;
};
