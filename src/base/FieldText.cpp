/*
 * Decodes UTF-8 one sequence at a time and uses that to shorten texts without splitting a
 * character. Utf8SequenceBytes does the checking, and the whole-text tests step through a text by
 * the lengths it returns.
 */
#include "base/FieldText.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {
// Whether the n bytes at p are UTF-8 (shortest forms, no surrogates).
bool IsUtf8(const unsigned char *p, size_t n) {
  for (size_t i = 0; i < n;) {
    const size_t length = Utf8SequenceBytes(reinterpret_cast<const char *>(p + i), n - i);
    if (length == 0)
      return false;
    i += length;
  }
  return true;
}
} // namespace

size_t Utf8SequenceBytes(const char *text, size_t n) {
  const auto *p = reinterpret_cast<const unsigned char *>(text);
  if (n == 0)
    return 0;
  const unsigned char c = p[0];
  if (c < 0x80)
    return 1;
  size_t length;
  uint32_t cp, least;
  if ((c & 0xE0) == 0xC0)
    length = 2, cp = c & 0x1F, least = 0x80;
  else if ((c & 0xF0) == 0xE0)
    length = 3, cp = c & 0x0F, least = 0x800;
  else if ((c & 0xF8) == 0xF0)
    length = 4, cp = c & 0x07, least = 0x10000;
  else
    return 0;
  if (n < length)
    return 0;
  for (size_t k = 1; k < length; ++k) {
    if ((p[k] & 0xC0) != 0x80)
      return 0;
    // Each continuation byte adds six bits: E2 82 AC goes from 0x2 through 0x82 to 0x20AC.
    cp = (cp << 6) | (p[k] & 0x3F);
  }
  // least is the smallest value that needs this length, so C0 80, which decodes to 0, is refused
  // as an overlong form.
  if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
    return 0;
  return length;
}

bool IsUtf8Text(const char *text) {
  return !text || IsUtf8(reinterpret_cast<const unsigned char *>(text), std::strlen(text));
}

// Only the lead byte is looked at, so with utf8 set the text must have passed IsUtf8Text, or a
// step could run past the terminator.
int CharacterBytes(const char *p, bool utf8) {
  const auto c = static_cast<unsigned char>(*p);
  if (!utf8 || c < 0xC0)
    return 1;
  return c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
}

char *CopyFieldText(char *destination, const char *source, int size) {
  if (!destination || size < 1)
    return destination;
  std::memset(destination, 0, static_cast<size_t>(size));
  if (!source)
    return destination;
  const size_t length = std::strlen(source);
  size_t n = std::min(length, static_cast<size_t>(size - 1));
  const auto *bytes = reinterpret_cast<const unsigned char *>(source);
  // bytes[n] is the first byte left out. With size 8 and "abcdef" plus E2 82 AC, n goes from 7 to
  // 6, where the lead byte E2 stands, and six bytes are copied.
  if (n < length && IsUtf8(bytes, length))
    while (n > 0 && (bytes[n] & 0xC0) == 0x80) // the cut falls inside a character
      --n;
  std::memcpy(destination, source, n);
  return destination;
}
