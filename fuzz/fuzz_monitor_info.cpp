// Reads arbitrary bytes as a device's stored monitors, writes the entries back
// and reads them again: never more entries than the bytes hold whole, sane
// offsets and names, and the second reading equal to the first.
#include "progcore/MonitorInfo.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::vector<MonitorEntry> first = ReadMonitorInfo(data, size);
  const size_t whole = size < kMonitorHeaderSize + 4 ? 0 : (size - kMonitorHeaderSize - 4) / kMonitorEntrySize;
  if (first.size() > whole)
    std::abort();
  for (const MonitorEntry &e : first)
    if (!std::isfinite(e.offset) || e.offset < 0 || e.offset > 1 || e.from.size() > kMonitorNameChars ||
        e.to.size() > kMonitorNameChars)
      std::abort();
  const std::vector<uint8_t> bytes = WriteMonitorInfo(first);
  if (bytes.size() != kMonitorHeaderSize + 4 + first.size() * kMonitorEntrySize)
    std::abort();
  if (ReadMonitorInfo(bytes.data(), bytes.size()) != first)
    std::abort();
  return 0;
}
