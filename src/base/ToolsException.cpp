/*
 * Formats the message into the exception's own array; a null format leaves it empty.
 */
#include "base/ToolsException.h"

#include "base/TextUtils.h"

#include <cstdarg>

ToolsException::ToolsException(const char *format, ...) {
  text_[0] = 0;
  if (!format)
    return;
  va_list args;
  va_start(args, format);
  FormatTextV(text_, sizeof text_, format, args);
  va_end(args);
}
