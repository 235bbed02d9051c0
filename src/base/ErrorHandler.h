// ErrorHandler: the last-error text mixed into most service classes.
#pragma once

#include <cstdarg>

class ErrorHandler {
public:
  static constexpr int kErrorTextSize = 1024;

  ErrorHandler() { errorText_[0] = 0; }

  /// Formats the text of the last error (cut to 1023 characters).
  void SetError(const char *format, ...) __attribute__((format(printf, 2, 3)));
  void SetErrorV(const char *format, va_list args);
  /// Formats the text of the last error, hands it out through *error (when
  /// given) and returns false: the ending of a failed operation.
  bool FailOut(const char **error, const char *format, ...) __attribute__((format(printf, 3, 4)));
  void ClearError() { errorText_[0] = 0; }
  /// The text of the last error; read it after an operation returned false.
  const char *ErrorText() const { return errorText_; }

private:
  char errorText_[kErrorTextSize];
};

/// For operations that report their failure as a fixed text: sets *error
/// (when error is given) to text and returns false.
inline bool FailWithText(const char **error, const char *text) {
  if (error)
    *error = text;
  return false;
}
