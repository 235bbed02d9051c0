#include "base/ToolsException.h"

#include <cstdarg>
#include <cstdio>

ToolsException::ToolsException(const char *format, ...) {
  text_[0] = 0;
  if (!format)
    return;
  va_list args;
  va_start(args, format);
  std::vsnprintf(text_, sizeof text_, format, args);
  va_end(args);
}
