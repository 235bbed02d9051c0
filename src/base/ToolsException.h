// ToolsException: the exception that the cipher and hashing wrappers and the
// accounts client throw by value, carrying a formatted message.
#pragma once

#include <exception>

class ToolsException : public std::exception {
public:
  static constexpr int kTextSize = 8192;

  /// Formats the message printf-style, cut to 8191 characters.
  explicit ToolsException(const char *format, ...) __attribute__((format(printf, 2, 3)));

  const char *Text() const { return text_; }
  const char *what() const noexcept override { return text_; }

private:
  char text_[kTextSize];
};
