// ScrambleFrame: the small wrapping of short blocks (transaction headers,
// stored credential fields) in frames of whole 256-byte units:
//
//   0   8  marker: each letter of kScrambleMarker XOR the key byte
//   8   4  body length n (little-endian)
//   12  1  key byte (never 0)
//   13  1  filler (random, never 0; not checked)
//   14  2  CRC-16/MODBUS of the n scrambled body bytes, low byte first
//   16  n  body, each byte XOR the key byte
//   ... random non-zero filler up to the frame length
//
// It hides bytes from a casual look and catches damage; it protects nothing.
// Credential fields stored in this form (record 3006's first entry) are as
// good as plain text to anyone who reads this file, which is why the texts
// that pass through it are never logged.
#pragma once

#include "base/BlobCipher.h"

#include <cstdint>
#include <memory>
#include <string_view>

/// The frame marker: the first eight letters of the nibble alphabet. Every
/// end that reads these frames uses the same eight letters.
inline constexpr std::string_view kScrambleMarker{kNibbleLetters, 8};
inline constexpr int32_t kScrambleHeaderSize = 16;

enum ScrambleError : int32_t {
  kScrambleOk = 0,
  kScrambleBadMarker = 1,
  kScrambleBadLength = 2,
  kScrambleBadCrc = 3,
};

/// The frame length for n body bytes: the smallest multiple of 256 that
/// holds n + 16 bytes.
inline int32_t ScrambledFrameLength(int32_t n) { return (n + 271) & ~255; }

/// Wraps n body bytes (n >= 0) into a new frame of ScrambledFrameLength(n)
/// bytes, stored in *frameLength. The key and filler bytes come from a
/// generator of this code's own, safe to use from any thread.
std::unique_ptr<uint8_t[]> ScrambleFrame(const uint8_t *body, int32_t n, int32_t *frameLength);

/// Checks a frame and returns a copy of its body (length in *bodyLength),
/// or null with *error set to the ScrambleError that stopped it. A frame too
/// short to hold the 16-byte header is a bad length.
std::unique_ptr<uint8_t[]> UnscrambleFrame(const uint8_t *frame, int32_t frameLength, int32_t *bodyLength,
                                           int32_t *error);
