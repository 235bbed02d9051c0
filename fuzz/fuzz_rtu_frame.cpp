// Feeds arbitrary bytes to the RTU frame checker, as they come off a serial
// line. The first byte picks how: even, the rest is checked as received;
// odd, the rest gets its correct CRC first, so the accepting path is reached
// as often as the refusing one. Every accepted frame of a PDU the builder
// takes must build back to the same bytes.
#include "net/MbTransBuf.h"
#include "net/ModbusCRC.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1)
    return 0;
  bool fixCrc = data[0] & 1;
  std::vector<uint8_t> frame(data + 1, data + size);
  if (fixCrc) {
    uint16_t crc = ModbusCRC16(frame.data(), static_cast<int>(frame.size()));
    frame.push_back(static_cast<uint8_t>(crc & 0xFF));
    frame.push_back(static_cast<uint8_t>(crc >> 8));
  }
  int length = static_cast<int>(frame.size());
  MBTransBuffer parsed;
  const char *error = nullptr;
  bool ok = ParseRTUFrame(frame.data(), length, &parsed, &error);
  bool inRange = length >= kRTUFrameMinLength && length <= kRTUFrameMaxLength;
  if (fixCrc && inRange != ok)
    std::abort(); // a frame with its own CRC is refused only for its length
  if (!ok) {
    if (!error || parsed.GetPDULength() != 0)
      std::abort();
    return 0;
  }
  if (parsed.GetPDULength() != length - 3 || parsed.GetAddress() != frame[0])
    std::abort();
  MBTransRTUBuffer rebuilt;
  bool built = rebuilt.BuildRTUFrame(&parsed, &error);
  if (built != (parsed.GetPDULength() <= kRTUBuildMaxPDU))
    std::abort();
  if (built && (rebuilt.FrameLength() != length || std::memcmp(rebuilt.FrameBytes(), frame.data(), frame.size()) != 0))
    std::abort();
  return 0;
}
