// Reads arbitrary datagrams as log records, as the message monitor does, and
// formats each one into display lines of every size.
#include "base/LogRecord.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  LogRecord record;
  if (!LogRecord::FromBytes(data, size, record))
    return 0;
  char line[512];
  record.Format(line, sizeof line);
  record.Format(line, static_cast<int>(data[size - 1] % sizeof line));
  (void)LogKindFromName(record.category);
  // Records held in memory without terminators must format safely as well.
  std::memcpy(&record, data, LogRecord::kSize);
  record.Format(line, sizeof line);
  return 0;
}
