/*
 * Formats the last error into the object's fixed buffer; a null format clears it, and the pointer
 * FailOut hands out shows whatever error is set later.
 */
#include "base/ErrorHandler.h"

#include <cstdio>

void ErrorHandler::SetError(const char *format, ...) {
  va_list args;
  va_start(args, format);
  SetErrorV(format, args);
  va_end(args);
}

void ErrorHandler::SetErrorV(const char *format, va_list args) {
  if (!format) {
    errorText_[0] = 0;
    return;
  }
  std::vsnprintf(errorText_, sizeof errorText_, format, args);
}

bool ErrorHandler::FailOut(const char **error, const char *format, ...) {
  va_list args;
  va_start(args, format);
  SetErrorV(format, args);
  va_end(args);
  if (error)
    *error = errorText_;
  return false;
}
