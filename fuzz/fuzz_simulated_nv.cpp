// Reads arbitrary bytes as a simulated device's non-volatile file. A file
// that reads must hold names that fit and, written again with its save time,
// read back the same.
#include "simulator/SimNVFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  SimNVContent content;
  std::string reason;
  if (!ParseSimNVRecord(data, size, content, &reason)) {
    if (reason.empty() || !content.entries.empty())
      std::abort();
    return 0;
  }
  if (content.version <= 100 && !content.entries.empty())
    std::abort();
  for (const SimNVEntry &entry : content.entries)
    if (entry.name.size() > kSimNVNameLimit || entry.name.find('\0') != std::string::npos)
      std::abort();
  if (content.version < 102)
    return 0;
  const std::vector<uint8_t> again = BuildSimNVRecord(content.entries, content.time);
  SimNVContent reread;
  if (!ParseSimNVRecord(again.data(), again.size(), reread) || reread.entries.size() != content.entries.size() ||
      reread.time != content.time || !reread.hasTime)
    std::abort();
  for (size_t i = 0; i < reread.entries.size(); ++i)
    if (reread.entries[i].name != content.entries[i].name ||
        std::memcmp(&reread.entries[i].value, &content.entries[i].value, sizeof(float)) != 0)
      std::abort();
  return 0;
}
