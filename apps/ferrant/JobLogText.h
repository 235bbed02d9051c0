// JobLogText: the text of the uploader's job log box. Lines are appended
// with "\r\n"; when a line would not fit, text leaves from the front, so the
// box never holds more than 32767 characters.
#pragma once

#include <cstddef>
#include <string>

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
