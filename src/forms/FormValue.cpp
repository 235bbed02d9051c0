/*
 * Turns one stored value into the several readings a FormValue offers. The number classes format
 * their text and its UTF-16 copy in the constructor; the text classes cut their bytes there and
 * convert to UTF-16 at the first wtext call, keeping the result in mutable members without a lock.
 * The conversion judges a text as a whole: a single invalid sequence makes all of it Windows-1252.
 * CutFormText therefore has to run first and leave UTF-8 characters whole, or the cut itself would
 * change how the rest is read.
 */
#include "forms/FormValue.h"

#include "base/FieldText.h"
#include "base/TextHelpers.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <strings.h>

namespace {

// Windows-1252 for the bytes 0x80 to 0x9F; the others are Latin-1.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

/// Decodes one UTF-8 sequence at p; answers its length, 0 when it is not valid.
int DecodeUtf8(const unsigned char *p, const unsigned char *end, char32_t &cp) {
  // The caller must pass p < end, since the first byte is read before any length test.
  unsigned char c = p[0];
  int n;
  char32_t min;
  if (c < 0x80) {
    cp = c;
    return 1;
  } else if ((c & 0xE0) == 0xC0) {
    // min is the smallest code point that needs this length. The bytes C0 80 decode to 0, which is
    // below 0x80, so the overlong form is refused at the end.
    n = 2, cp = c & 0x1F, min = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    n = 3, cp = c & 0x0F, min = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    n = 4, cp = c & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  // A sequence that the end of the text cuts off is invalid; this also keeps p[i] below inside the
  // text.
  if (end - p < n)
    return 0;
  for (int i = 1; i < n; ++i) {
    if ((p[i] & 0xC0) != 0x80)
      return 0;
    cp = (cp << 6) | (p[i] & 0x3F);
  }
  // Surrogates are refused too: ED A0 80 has correct continuation bytes but gives 0xD800.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
    return 0;
  return n;
}

bool IsValidUtf8(const unsigned char *p, const unsigned char *end) {
  char32_t cp = 0;
  while (p < end) {
    int n = DecodeUtf8(p, end, cp);
    if (n == 0)
      return false;
    p += n;
  }
  return true;
}

// Adds both halves of a surrogate pair or neither, so out never ends in half a character. 0x1F600
// less 0x10000 is 0xF600, which gives 0xD83D and 0xDE00.
void AppendUnit(std::u16string &out, char32_t cp, size_t limit) {
  if (cp >= 0x10000) {
    if (out.size() + 2 > limit)
      return;
    cp -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (cp >> 10));
    out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
  } else if (out.size() + 1 <= limit) {
    out += static_cast<char16_t>(cp);
  }
}

void FormatWide(char16_t *wide, const char *text, size_t size) {
  size_t i = 0;
  for (; text[i] && i + 1 < size; ++i)
    wide[i] = static_cast<unsigned char>(text[i]); // formatted numbers are ASCII
  // The loop stops at size - 1, which leaves this place for the terminator; size must be at least
  // 1.
  wide[i] = 0;
}

/// Truncates toward zero into the range of T (NaN gives 0).
template <typename T> T Truncate(double v) {
  if (std::isnan(v))
    return 0;
  // The limits are tested before the cast because converting an out-of-range double to an integer
  // is undefined. The largest int64_t rounds up to 2^63 as a double, so equality has to saturate
  // as well.
  if (v >= static_cast<double>(std::numeric_limits<T>::max()))
    return std::numeric_limits<T>::max();
  if (v <= static_cast<double>(std::numeric_limits<T>::min()))
    return std::numeric_limits<T>::min();
  return static_cast<T>(v);
}

/// Text that is blank for the integer readings: separators only, or "auto".
bool IsBlankNumberText(const std::string &text) {
  return IsBlankText(text.c_str()) || strcasecmp(text.c_str(), "auto") == 0;
}

} // namespace

std::string CutFormText(const char *text, size_t maxBytes) {
  if (!text)
    return {};
  if (std::strlen(text) <= maxBytes)
    return text;
  // The extra byte holds the terminator, as the result is read back as a C string.
  std::vector<char> kept(maxBytes + 1);
  CopyFieldText(kept.data(), text, static_cast<int>(maxBytes + 1));
  return kept.data();
}

std::u16string TextToUtf16(const char *text, size_t maxUnits) {
  std::u16string out;
  if (!text || maxUnits == 0)
    return out;
  // maxUnits counts a terminator that is not stored: TextValue passes 8192 and gets at most 8191
  // units.
  const size_t limit = maxUnits - 1;
  const auto *p = reinterpret_cast<const unsigned char *>(text);
  const auto *end = p + std::strlen(text);
  if (IsValidUtf8(p, end)) {
    char32_t cp = 0;
    while (p < end && out.size() < limit) {
      p += DecodeUtf8(p, end, cp);
      AppendUnit(out, cp, limit);
    }
  } else {
    for (; p < end && out.size() < limit; ++p)
      out += (*p >= 0x80 && *p < 0xA0) ? kCp1252High[*p - 0x80] : static_cast<char16_t>(*p);
  }
  return out;
}

std::string Utf16ToText(const char16_t *text) {
  std::string out;
  if (!text)
    return out;
  for (size_t i = 0; text[i]; ++i) {
    char32_t cp = text[i];
    // Reading text[i + 1] stays within the text, because text[i] is not the terminator. D83D DE00
    // gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, and the second unit is skipped.
    if (cp >= 0xD800 && cp <= 0xDBFF && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

NumValue::NumValue(int32_t value) : kind_(kFormValueInt), value_(value) {
  std::snprintf(text_, sizeof text_, "%d", value);
  FormatWide(wtext_, text_, 40);
}

// Six decimals are printed, so 2.75 becomes "2.750000". A text longer than 39 characters is cut,
// while value_ keeps the full double.
NumValue::NumValue(double value) : kind_(kFormValueDouble), value_(value) {
  std::snprintf(text_, sizeof text_, "%lf", value);
  FormatWide(wtext_, text_, 40);
}

int32_t NumValue::getint() const { return Truncate<int32_t>(value_); }
int64_t NumValue::getint64() const { return Truncate<int64_t>(value_); }

TextValue::TextValue(const char *text) : text_(CutFormText(text, kMaxText)) {}

const char16_t *TextValue::wtext() const {
  if (!wideMade_) {
    wide_ = TextToUtf16(text_.c_str(), kMaxText + 1);
    wideMade_ = true;
  }
  return wide_.c_str();
}

// Only an empty text gives the blank value here; separators alone, blank for the integer readings,
// are 0 to strtod.
double TextValue::getdouble() const {
  if (text_.empty())
    return FormEmptyDouble;
  return std::strtod(text_.c_str(), nullptr);
}

int32_t TextValue::getint() const {
  if (IsBlankNumberText(text_))
    return FormBlankInt;
  // Read in 64 bits and then clamped, so "99999999999" gives 2147483647 instead of its low 32
  // bits.
  long long v = std::strtoll(text_.c_str(), nullptr, 10);
  if (v > std::numeric_limits<int32_t>::max())
    return std::numeric_limits<int32_t>::max();
  if (v < std::numeric_limits<int32_t>::min())
    return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

int64_t TextValue::getint64() const {
  if (IsBlankNumberText(text_))
    return FormBlankInt64;
  return std::strtoll(text_.c_str(), nullptr, 10);
}

Int64Value::Int64Value(int64_t value, int32_t kind) : kind_(kind), value_(value) {
  std::snprintf(text_, sizeof text_, "%" PRId64, value);
  FormatWide(wtext_, text_, 32);
}

UserTypeValue::UserTypeValue(int32_t userType, intptr_t userValue, const char *text)
    : userType_(userType), userValue_(userValue), text_(CutFormText(text, kMaxText)) {}

const char16_t *UserTypeValue::wtext() const {
  if (!wideMade_) {
    wide_ = TextToUtf16(text_.c_str(), kMaxText + 1);
    wideMade_ = true;
  }
  return wide_.c_str();
}

SelectListValue::SelectListValue(const std::vector<int32_t> &selectedRows) {
  for (int32_t row : selectedRows)
    set(row);
}

// Row 33 is bit 1 of word 1: the vector grows to two words and count() becomes 64. Setting a row
// twice changes nothing.
void SelectListValue::set(int32_t row) {
  if (row < 0)
    return;
  size_t word = static_cast<size_t>(row) / 32;
  if (word >= words_.size())
    words_.resize(word + 1, 0);
  words_[word] |= 1u << (row % 32);
}

bool SelectListValue::at(int32_t index) const {
  if (index < 0 || index >= count())
    return false;
  return (words_[static_cast<size_t>(index) / 32] >> (index % 32)) & 1u;
}
