/*
 * Tests and edits C strings in place, with one separator test behind both the blank check and the
 * trimming.
 */
#include "base/TextHelpers.h"

#include "base/TextUtils.h"

#include <cstring>

namespace {
// strchr also finds the terminating 0 of its list, so 0 is ruled out first.
bool IsSeparator(char c) { return c != 0 && std::strchr(kTextSeparators, c) != nullptr; }
bool IsTrimmed(char c, const char *extra) {
  return IsSeparator(c) || (extra && c != 0 && std::strchr(extra, c) != nullptr);
}
} // namespace

bool IsBlankText(const char *text) {
  if (!text)
    return true;
  for (; *text; ++text)
    if (!IsSeparator(*text))
      return false;
  return true;
}

char *TrimText(char *text, const char *extra) {
  if (!text)
    return text;
  size_t length = std::strlen(text);
  size_t begin = 0;
  while (begin < length && IsTrimmed(text[begin], extra))
    ++begin;
  size_t end = length;
  while (end > begin && IsTrimmed(text[end - 1], extra))
    --end;
  size_t kept = end - begin;
  // The ranges may overlap, hence memmove. For "  ab, " begin is 2 and end 4: "ab" moves to the
  // front and the last four bytes become 0.
  if (begin > 0)
    std::memmove(text, text + begin, kept);
  std::memset(text + kept, 0, length - kept);
  return text;
}

char *SafeStrCopy(char *destination, const char *source, int size) {
  CopyText(destination, source, size);
  return destination;
}
