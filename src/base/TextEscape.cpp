/*
 * Rewrites byte strings as HTML, URL, identifier or log-line text, walking each input once from
 * start to end. The functions keep no state between calls; they share the ASCII and hexadecimal
 * tests and the two digit converters at the end. The escapers read bytes as unsigned char, since a
 * plain char may be negative above 127. A null C string counts as empty text, and a null output
 * buffer is left alone.
 */
#include "base/TextEscape.h"

#include "base/FieldText.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

bool IsAsciiAlnum(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Null means the byte has no entry, and HtmlEscape then copies or drops it by range. The argument
// must be unsigned for 0xE9 and the other letters to match.
const char *HtmlReplacement(unsigned char c) {
  switch (c) {
  case '\n': return " <br> ";
  case '\t': return "&nbsp;&nbsp;&nbsp;&nbsp;";
  case '"': return "'";
  case '\\': return "&#92;";
  case 0xE9: return "&eacute;";
  case 0xE0: return "&agrave;";
  case 0xE8: return "&egrave;";
  case 0xF9: return "&ugrave;";
  case 0xE7: return "&ccedil;";
  case 0xF4: return "&ocirc;";
  case 0xEE: return "&icirc;";
  case 0xE2: return "&acirc;";
  case 0xEA: return "&ecirc;";
  default: return nullptr;
  }
}

} // namespace

void HtmlEscape(const char *text, char *out, int32_t outSize) {
  if (!out || outSize <= 0)
    return;
  std::string escaped;
  for (const char *p = text ? text : ""; *p; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    if (const char *replacement = HtmlReplacement(c))
      escaped += replacement;
    else if (c >= 32 && c <= 127)
      escaped += static_cast<char>(c);
  }
  // The finished text is cut, so the cut may fall inside an entity: 0xE9 with outSize 5 gives
  // "&eac".
  const size_t n = std::min(escaped.size(), static_cast<size_t>(outSize) - 1);
  std::memcpy(out, escaped.data(), n);
  out[n] = 0;
  out[outSize - 1] = 0;
}

std::unique_ptr<char[]> UrlEncode(const char *text) {
  if (!text)
    text = "";
  const size_t length = std::strlen(text);
  // At worst each byte becomes three characters, "%" and two digits; one more holds the
  // terminator.
  std::unique_ptr<char[]> out(new char[3 * length + 1]);
  char *w = out.get();
  for (const char *p = text; *p; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    // strchr would also find the terminating 0, but the loop ends before c can be 0.
    if (IsAsciiAlnum(c) || std::strchr("-./:_~", c)) {
      *w++ = static_cast<char>(c);
    } else if (c == ' ') {
      *w++ = '+';
    } else {
      *w++ = '%';
      *w++ = HexDigitLower(c >> 4);
      *w++ = HexDigitLower(c);
    }
  }
  *w = 0;
  return out;
}

void UrlDecode(char *out, const char *text) {
  if (!out)
    return;
  if (!text)
    text = "";
  char *w = out;
  for (const char *p = text; *p; ++p) {
    // The tests stop at the first failure, so a text ending in "%" is not read beyond its
    // terminator.
    if (*p == '%' && IsHexDigit(p[1]) && IsHexDigit(p[2])) {
      *w++ = static_cast<char>(HexDigitValue(p[1]) << 4 | HexDigitValue(p[2]));
      p += 2;
    } else if (*p == '+') {
      *w++ = ' ';
    } else {
      *w++ = *p;
    }
  }
  *w = 0;
}

bool HasPercentEscape(const char *text) {
  if (!text)
    return false;
  for (const char *p = text; *p && *p != ' ' && *p != '\n'; ++p)
    if (*p == '%' && IsHexDigit(p[1]) && IsHexDigit(p[2]))
      return true;
  return false;
}

char *MakeIdentifier(char *out, const char *text, int32_t count) {
  if (!out)
    return out;
  int32_t n = 0;
  for (const char *p = text ? text : ""; *p && n < count; ++p, ++n) {
    const auto c = static_cast<unsigned char>(*p);
    out[n] = IsAsciiAlnum(c) || c == '_' ? static_cast<char>(c) : '_';
  }
  out[n] = 0;
  return out;
}

char *MakeTypedIdentifier(char *out, const char *text, int32_t count) {
  if (!out)
    return out;
  const char *p = text ? text : "";
  // Decided once for the whole text; n then counts characters while p advances by each one's
  // bytes.
  const bool utf8 = IsUtf8Text(p);
  int32_t n = 0;
  for (; *p && n < count; p += CharacterBytes(p, utf8), ++n) {
    const auto c = static_cast<unsigned char>(*p);
    out[n] = IsAsciiAlnum(c) || c == '_' ? static_cast<char>(c) : '_';
  }
  out[n] = 0;
  return out;
}

std::string EscapeControlBytes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) {
      out += "\\x";
      out += HexDigitLower(u >> 4);
      out += HexDigitLower(u);
    } else {
      out += c;
    }
  }
  return out;
}

char HexDigitLower(int value) { return "0123456789abcdef"[value & 15]; }

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  // 87 is 'a' - 10, so 'F' becomes 'f' (102) and gives 15. Non-digits are not rejected here, which
  // is why UrlDecode checks IsHexDigit first.
  return static_cast<unsigned char>(lower) - 87;
}
