// UDPMulti: the multi-frame transport, a voUdp over any other voUdp that
// carries messages larger than one datagram. Each message goes out as
// numbered frames behind a 12-byte header (signature 998, version, index,
// payload length, frame count, checksum); received frames are checked and
// reassembled per sender in a fixed set of collectors before the whole
// message reaches the receiver.
#pragma once

#include "net/voUdp.h"

#include <cstdint>

/// The frame header; all fields are 16-bit little-endian on the wire.
struct UDPMultiFrame {
  static constexpr int32_t kHeaderSize = 12;
  static constexpr uint16_t kSignature = 998;
  static constexpr uint16_t kVersion = 1;
  /// The largest datagram a frame may be.
  static constexpr int32_t kMaxDatagram = 1350;

  uint16_t signature = kSignature;
  uint16_t version = kVersion;
  uint16_t index = 0;
  uint16_t length = 0;
  uint16_t count = 0;
  uint16_t checksum = 0;

  /// count + signature + version + index + length, modulo 65536.
  uint16_t Sum() const {
    return static_cast<uint16_t>(count + signature + version + index + length);
  }
  void Write(uint8_t *out) const;
  /// Reads the header from at least kHeaderSize bytes.
  static UDPMultiFrame Read(const uint8_t *in);
};

/// Message limits by size index: 0 allows 1,000,000 bytes (and paces long
/// messages 15 ms a frame), 1 allows 32,000 bytes.
inline constexpr int32_t kUDPMultiMaxMessage[2] = {1000000, 32000};

/// Times the transport keeps; the defaults are the system's.
struct UDPMultiTimings {
  /// Pause before each frame of a message of more than two frames, size
  /// index 0 only.
  int32_t pacingMs = 15;
  /// Age of the last frame after which a collector counts as abandoned.
  int32_t collectorTimeoutMs = 2000;
};

/// A transport over inner (owned from now on, also on failure) for messages
/// up to the size index's limit (any non-zero index counts as 1), with
/// collectors for that many senders at once; name labels its log lines
/// ("UDPMulti:<name>"). Null when inner is null.
voUdp *CreateUDPMulti(voUdp *inner, int32_t sizeIndex, int32_t collectors, const char *name);
voUdp *CreateUDPMultiWith(voUdp *inner, int32_t sizeIndex, int32_t collectors, const char *name,
                          const UDPMultiTimings &timings);
