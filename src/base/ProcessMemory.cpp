/*
 * Reads the kernel's status text afresh on each call, so growth and headroom follow the current
 * figure while the baseline stays as taken during static initialization.
 */
#include "base/ProcessMemory.h"

#include <cstdio>
#include <cstring>

namespace {

/// Sum of the "RssAnon:" and "VmSwap:" lines (in kB) of a status text.
int64_t ReadPrivateBytes() {
  std::FILE *file = std::fopen("/proc/self/status", "r");
  if (!file)
    return 0;
  int64_t kilobytes = 0;
  bool found = false;
  char line[256];
  while (std::fgets(line, sizeof line, file)) {
    long long value = 0;
    // A space in the format matches any whitespace, tabs included; 300 kB and 20 kB add up to
    // 327,680 bytes.
    if (std::sscanf(line, "RssAnon: %lld", &value) == 1 || std::sscanf(line, "VmSwap: %lld", &value) == 1) {
      kilobytes += value;
      found = true;
    }
  }
  std::fclose(file);
  return found ? kilobytes * 1024 : 0;
}

const int64_t baseline = ReadPrivateBytes();

} // namespace

int64_t PrivateBytes() { return ReadPrivateBytes(); }

int64_t PrivateBytesGrowth() { return ReadPrivateBytes() - baseline; }

int64_t PrivateBytesHeadroom() { return 12582912 - ReadPrivateBytes(); }
