// voErrorHandler: the last-error text of the portable layer's classes.
#pragma once

#include <cstdarg>

class voErrorHandler {
public:
  static constexpr int kErrorTextSize = 1024;

  voErrorHandler() { errorText_[0] = 0; }

  /// Formats the text printf-style, cut to 1023 characters; returns the
  /// number of characters written.
  int SetError(const char *format, ...) __attribute__((format(printf, 2, 3)));
  const char *ErrorText() const { return errorText_; }

private:
  char errorText_[kErrorTextSize];
};
