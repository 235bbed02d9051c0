/*
 * Formats the last error into the object's own buffer; a 2000-character text is cut and reported
 * as 1023.
 */
#include "net/voErrorHandler.h"

#include <cstdio>

int voErrorHandler::SetError(const char *format, ...) {
  errorText_[0] = 0;
  if (!format)
    return 0;
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(errorText_, sizeof errorText_, format, args);
  va_end(args);
  if (n < 0)
    return 0;
  return n < kErrorTextSize ? n : kErrorTextSize - 1;
}
