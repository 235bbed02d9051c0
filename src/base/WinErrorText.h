// WinErrorText: the system's message text for an error code, with trailing
// white space removed. Codes are errno values; the socket error codes of the
// 10004-10071 range that transports report are read as the matching errno.
#pragma once

#include <string>

class WinErrorText {
public:
  /// The text of the code; no text when the system has none for it.
  explicit WinErrorText(int code);
  /// The same; there are no per-module message tables here, so the module
  /// name is not used.
  WinErrorText(int code, const char *module);
  /// Holds a copy of the text.
  explicit WinErrorText(const char *text);
  /// The text of the calling thread's last error (errno).
  WinErrorText();

  /// The text, or null when no text was found.
  const char *Text() const { return found_ ? text_.c_str() : nullptr; }

private:
  void Lookup(int code);

  std::string text_;
  bool found_ = false;
};
