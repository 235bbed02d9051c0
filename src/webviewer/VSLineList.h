// VSLineList: the line lists a page is assembled from. A formatted line
// holds at most kMaxLine characters (longer ones are cut); a text added as
// it is and a template keep their whole length.
#pragma once

#include <cstdarg>
#include <string>
#include <string_view>
#include <vector>

class VSLineList {
public:
  static constexpr int kLineBufferSize = 32768;
  static constexpr size_t kMaxLine = kLineBufferSize - 1;

  /// Appends one printf-formatted line, cut to kMaxLine characters.
  void AddLine(const char *format, ...) __attribute__((format(printf, 2, 3)));
  void AddLineV(const char *format, va_list args) __attribute__((format(printf, 2, 0)));
  /// Appends the text unchanged as one line.
  void AddText(std::string_view text) { lines_.emplace_back(text); }
  /// Appends a template as the line formatter would take it as its format
  /// with no arguments: "%%" becomes "%", every other character (another
  /// conversion too) stays as it is; the line is not cut.
  void AddTemplate(std::string_view text);

  bool Empty() const { return lines_.empty(); }
  const std::vector<std::string> &Lines() const { return lines_; }
  /// The lines joined with no separator.
  std::string Joined() const;

private:
  std::vector<std::string> lines_;
};
