/*
 * Works on C strings in fixed buffers, where a size counts the terminator, and on std::string for
 * replacing. Formatting runs through FormatTextV, whose result is either the written length or -1
 * for a cut text; FormatWithPrefix uses that length to place its second part. NextNumberedName
 * builds on TrailingNumber, which gives both the value and the place where the digits begin. No
 * state is kept between calls.
 */
#include "base/TextUtils.h"

#include "base/TextHelpers.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {
char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
constexpr int kNameSize = 256;
} // namespace

int FormatTextV(char *buffer, int size, const char *format, va_list args) {
  if (!buffer || size < 1)
    return -1;
  if (!format) {
    buffer[0] = 0;
    return 0;
  }
  int n = std::vsnprintf(buffer, static_cast<size_t>(size), format, args);
  if (n < 0) {
    buffer[0] = 0;
    return -1;
  }
  // vsnprintf returns the length the whole text would have had, so n equal to size already means a
  // lost character: "0123456789" fits size 11, while size 10 gives -1.
  return n < size ? n : -1;
}

int FormatText(char *buffer, int size, const char *format, ...) {
  va_list args;
  va_start(args, format);
  int n = FormatTextV(buffer, size, format, args);
  va_end(args);
  return n;
}

char *FormatWithPrefix(char *out, const char *prefix, const char *format, ...) {
  constexpr int kSize = 512;
  int used = FormatText(out, kSize, "(%s) ", prefix ? prefix : "");
  if (used < 0)
    return out; // the prefix alone filled it
  va_list args;
  va_start(args, format);
  // The text starts on the prefix's terminator and gets only the room left: the prefix "ab"
  // becomes "(ab) ", 5 characters, which leaves 507 bytes.
  FormatTextV(out + used, kSize - used, format, args);
  va_end(args);
  return out;
}

const char *CopyText(char *destination, const char *source, int size) {
  if (!destination || size < 1)
    return source;
  if (!source || !*source) {
    destination[0] = 0;
    return destination;
  }
  int n = 0;
  while (n < size - 1 && source[n]) {
    destination[n] = source[n];
    ++n;
  }
  destination[n] = 0;
  return source + n;
}

char *AppendText(char *destination, const char *source, int size) {
  if (!destination || size < 1 || !source)
    return destination;
  const void *end = std::memchr(destination, 0, static_cast<size_t>(size));
  if (!end)
    return destination;
  size_t used = static_cast<size_t>(static_cast<const char *>(end) - destination);
  // The terminator was found within size, so used is at most size - 1 and this unsigned
  // subtraction cannot wrap.
  size_t room = static_cast<size_t>(size) - 1 - used;
  size_t n = 0;
  while (n < room && source[n]) {
    destination[used + n] = source[n];
    ++n;
  }
  destination[used + n] = 0;
  return destination;
}

bool IsBlank(const char *text) { return IsBlankText(text); }

bool HasTerminator(const char *text, int n) {
  if (!text)
    return false;
  for (int i = 0; i < n; ++i)
    if (text[i] == 0)
      return true;
  return false;
}

const char *FindNoCase(const char *text, const char *pattern) {
  if (!text)
    return nullptr;
  if (!pattern || !*pattern)
    return text;
  // Every start position is tried, so a match that overlaps a failed partial
  // match ("aab" in "aaab") is found too.
  for (const char *start = text; *start; ++start) {
    size_t i = 0;
    while (pattern[i] && start[i] && LowerAscii(start[i]) == LowerAscii(pattern[i]))
      ++i;
    // The pattern's end is tested before the text's end, because both are reached together when
    // the match closes the text, as with "c" in "abc".
    if (!pattern[i])
      return start;
    if (!start[i])
      return nullptr; // the rest of the text is shorter than the pattern
  }
  return nullptr;
}

std::string ReplaceAll(std::string_view text, std::string_view what, std::string_view with) {
  if (what.empty())
    return std::string(text);
  std::string result;
  result.reserve(text.size());
  size_t from = 0;
  for (size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, from)) {
    result.append(text.substr(from, at - from));
    result.append(with);
    // Positions refer to the source text, not to the result, so inserted text is not searched
    // again: "aaa" with "a" replaced by "aa" gives six letters and ends.
    from = at + what.size();
  }
  result.append(text.substr(from));
  return result;
}

bool ReplaceFirst(std::string &text, std::string_view what, std::string_view with) {
  // find would report an empty what at position 0, and with would then be inserted there.
  if (what.empty() || what.size() > text.size())
    return false;
  size_t at = text.find(what);
  if (at == std::string::npos)
    return false;
  text.replace(at, what.size(), with);
  return true;
}

std::wstring ToWideText(const char *text) {
  // Code points of the bytes 0x80-0x9F; 0 marks the five undefined bytes.
  static constexpr char16_t kHigh[32] = {
      0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
  std::wstring result;
  if (!text)
    return result;
  // Bytes are read as unsigned: a plain char above 127 can be negative and would miss the range
  // test below. Outside 0x80-0x9F the byte's value is itself the code point.
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p; ++p) {
    wchar_t c = *p;
    if (*p >= 0x80 && *p <= 0x9F) {
      c = kHigh[*p - 0x80];
      if (c == 0)
        return std::wstring();
    }
    result.push_back(c);
  }
  return result;
}

const char *TrailingNumber(int &value, const char *text) {
  value = 0;
  if (!text)
    return nullptr;
  size_t length = std::strlen(text);
  size_t start = length;
  while (start > 0 && IsDigit(text[start - 1]))
    --start;
  if (start == length)
    return nullptr;
  int64_t v = 0;
  for (size_t i = start; i < length; ++i) {
    v = v * 10 + (text[i] - '0');
    // Holding the value at each step keeps v from overflowing however long the run of digits is:
    // the next step reaches at most 21474836479, which 64 bits hold easily.
    if (v > INT_MAX)
      v = INT_MAX;
  }
  value = static_cast<int>(v);
  return text + start;
}

std::string NextNumberedName(const char *text) {
  char name[kNameSize];
  // The cut comes before the search for digits, so only digits within the first 255 characters
  // count. digits points into this local copy, which is why the result is built as a string of its
  // own.
  SafeStrCopy(name, text, kNameSize);
  int value = 0;
  const char *digits = TrailingNumber(value, name);
  std::string result;
  // The sum is made in long long because value can be INT_MAX, where adding 1 would overflow an
  // int; the name then ends in 2147483648.
  if (digits)
    result = std::string(name, static_cast<size_t>(digits - name)) + std::to_string(static_cast<long long>(value) + 1);
  else
    result = std::string(name) + "_1";
  if (result.size() > kNameSize - 1)
    result.resize(kNameSize - 1);
  return result;
}

void ResetAddressTexts(char *a, char *b, char *c, char *d, int &number, int size) {
  for (char *text : {a, b, c, d})
    if (text)
      CopyText(text, "0.0.0.0", size);
  number = 0;
}
