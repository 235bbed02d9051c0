// JobLogText: the text of the uploader's job log box. Lines are appended
// with "\r\n"; when a line would not fit, text leaves from the front, so the
// box never holds more than 32767 characters.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>

/// Where the uploader's jobs write their lines: the main form's log box and
/// the day's log file. kind is an AppLogKind (0 "E" error, 5 "I" information).
class AppMsgLogger {
public:
  virtual void Log(int kind, const char *format, ...) __attribute__((format(printf, 3, 4))) = 0;

protected:
  ~AppMsgLogger() = default;
};

class JobLogText {
public:
  /// The box's capacity with its terminator.
  static constexpr size_t kCapacity = 32768;

  /// Appends the line and "\r\n". While the line and the text held would
  /// pass 32764 characters, as many characters as the line has leave from
  /// the front (at least the excess, so an empty line or one longer than
  /// the box also ends); a line longer than the box keeps its end.
  void Append(const char *line);
  void Clear() { text_.clear(); }
  const std::string &Text() const { return text_; }

private:
  std::string text_;
};
