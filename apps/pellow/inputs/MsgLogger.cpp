// MsgLogger: the inputs' own messages as kind-1 records.
#include "pellow/inputs/MsgLogger.h"

#include <cstdarg>
#include <cstdio>

void MsgLogger::Printf(const char *name, const char *format, ...) {
  char text[LogRecord::kTextSize];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  const LogRecord record(kLogMessageServer, "", "", text);
  Log(name, record, nullptr);
}
