// The scrambled frame: building and checking.
#include "cloud/ScrambleFrame.h"

#include "base/ByteOrder.h"
#include "net/ModbusCRC.h"

#include <random>

namespace {

// One generator per thread, seeded once from the system's entropy: frames
// made at the same time on different threads, or within one second, get
// keys and fillers of their own, and no other user of a process-wide
// generator is disturbed.
uint8_t ScrambleNonZeroByte() {
  thread_local std::mt19937 generator{std::random_device{}()};
  thread_local std::uniform_int_distribution<int> byte{1, 255};
  return static_cast<uint8_t>(byte(generator));
}

} // namespace

// The frame holds the marker from offset 0, the body length at 8, the key at 12, a random byte at
// 13 and the CRC at 14 and 15, then the body and random filler up to the full length. Marker and
// body are XORed with the key, the length is not. A negative n counts as 0.
std::unique_ptr<uint8_t[]> ScrambleFrame(const uint8_t *body, int32_t n, int32_t *frameLength) {
  if (n < 0)
    n = 0;
  const int32_t length = ScrambledFrameLength(n);
  auto frame = std::make_unique<uint8_t[]>(static_cast<size_t>(length));
  // The key may not be zero, because XOR with zero would leave the marker and body as they were.
  const uint8_t key = ScrambleNonZeroByte();
  for (size_t i = 0; i < kScrambleMarker.size(); ++i)
    frame[i] = static_cast<uint8_t>(kScrambleMarker[i]) ^ key;
  StoreInt32(frame.get() + 8, n);
  frame[12] = key;
  frame[13] = ScrambleNonZeroByte();
  for (int32_t i = 0; i < n; ++i)
    frame[kScrambleHeaderSize + i] = body[i] ^ key;
  for (int32_t i = kScrambleHeaderSize + n; i < length; ++i)
    frame[i] = ScrambleNonZeroByte();
  // The CRC covers the body as scrambled, without header or filler, so UnscrambleFrame can check
  // it before undoing the XOR. It is stored low byte first: 0x1234 becomes 34 12.
  const uint16_t crc = ModbusCRC16(frame.get() + kScrambleHeaderSize, n);
  frame[14] = static_cast<uint8_t>(crc & 0xFF);
  frame[15] = static_cast<uint8_t>(crc >> 8);
  if (frameLength)
    *frameLength = length;
  return frame;
}

std::unique_ptr<uint8_t[]> UnscrambleFrame(const uint8_t *frame, int32_t frameLength, int32_t *bodyLength,
                                           int32_t *error) {
  auto fail = [&](int32_t code) {
    if (error)
      *error = code;
    if (bodyLength)
      *bodyLength = 0;
    return std::unique_ptr<uint8_t[]>();
  };
  if (!frame || frameLength < kScrambleHeaderSize)
    return fail(kScrambleBadLength);
  const uint8_t key = frame[12];
  for (size_t i = 0; i < kScrambleMarker.size(); ++i)
    if (frame[i] != (static_cast<uint8_t>(kScrambleMarker[i]) ^ key))
      return fail(kScrambleBadMarker);
  const uint32_t n = LoadUInt32(frame + 8);
  // This must come before the CRC, which reads n bytes. As an unsigned value a stored -1 is
  // 4294967295 and is refused as too long; a length of zero is refused too.
  if (n == 0 || n > static_cast<uint32_t>(frameLength - kScrambleHeaderSize))
    return fail(kScrambleBadLength);
  const uint8_t *scrambled = frame + kScrambleHeaderSize;
  const uint16_t stored = static_cast<uint16_t>(frame[14] | (frame[15] << 8));
  if (ModbusCRC16(scrambled, static_cast<int>(n)) != stored)
    return fail(kScrambleBadCrc);
  auto body = std::make_unique<uint8_t[]>(n);
  for (uint32_t i = 0; i < n; ++i)
    body[i] = scrambled[i] ^ key;
  if (error)
    *error = kScrambleOk;
  if (bodyLength)
    *bodyLength = static_cast<int32_t>(n);
  return body;
}
