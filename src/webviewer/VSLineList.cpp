#include "webviewer/VSLineList.h"

#include "base/TextUtils.h"

#include <algorithm>
#include <cstdio>

void VSLineList::AddLine(const char *format, ...) {
  va_list args;
  va_start(args, format);
  AddLineV(format, args);
  va_end(args);
}

void VSLineList::AddLineV(const char *format, va_list args) {
  // Most lines are short: format into a small buffer first and only take
  // the full line buffer for a long one.
  char small[512];
  va_list again;
  va_copy(again, args);
  const int n = std::vsnprintf(small, sizeof small, format, args);
  std::string line;
  if (n >= 0 && static_cast<size_t>(n) < sizeof small) {
    line.assign(small, static_cast<size_t>(n));
  } else if (n >= 0) {
    const size_t length = std::min(static_cast<size_t>(n), kMaxLine);
    line.assign(length + 1, '\0');
    std::vsnprintf(line.data(), length + 1, format, again);
    line.resize(length);
  }
  va_end(again);
  lines_.push_back(std::move(line));
}

void VSLineList::AddTemplate(std::string_view text) {
  // Never a real format: a template holding "%s" must not read arguments.
  // Nor is it cut as a formatted line is: a page library cut short would
  // leave the page without any of its script.
  lines_.push_back(ReplaceAll(text, "%%", "%"));
}

std::string VSLineList::Joined() const {
  size_t total = 0;
  for (const std::string &line : lines_)
    total += line.size();
  std::string out;
  out.reserve(total);
  for (const std::string &line : lines_)
    out += line;
  return out;
}
