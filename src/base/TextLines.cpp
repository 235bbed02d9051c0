/*
 * Copies the text once and turns each line break into a zero byte, so that NextLine can hand out
 * pointers into the copy as C strings.
 */
#include "base/TextLines.h"

#include <cstring>

TextLines::TextLines(const char *text, size_t length) : bytes_(new char[length + 1]), size_(length + 1) {
  if (text && length)
    std::memcpy(bytes_.get(), text, length);
  // This extra zero ends a last line that has no line break.
  bytes_[length] = 0;
  for (size_t i = 0; i < length; ++i)
    if (bytes_[i] == '\n' || bytes_[i] == '\r')
      bytes_[i] = 0;
}

bool TextLines::NextLine(const char *&out) {
  while (position_ < size_ && bytes_[position_] == 0)
    ++position_;
  if (position_ >= size_)
    return false;
  out = bytes_.get() + position_;
  while (position_ < size_ && bytes_[position_] != 0)
    ++position_;
  return true;
}
