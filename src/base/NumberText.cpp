#include "base/NumberText.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int HexDigitOrNone(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

namespace {

constexpr char kUpperHexDigits[] = "0123456789ABCDEF";

int TextLength(const char *text, int length) {
  if (!text || length < 0)
    return 0;
  if (length > 0) {
    int n = 0;
    while (n < length && text[n])
      ++n;
    return n;
  }
  size_t n = std::strlen(text);
  return n > INT_MAX ? INT_MAX : static_cast<int>(n);
}

int DigitValue(char c, int base) {
  const int v = HexDigitOrNone(c);
  return v < base ? v : -1;
}

int HexNibble(char c) {
  int v = DigitValue(c, 16);
  return v < 0 ? 0 : v;
}

} // namespace

int ParseInt(int &value, const char *text, int length, int base) {
  value = 0;
  if (base != 8 && base != 16)
    base = 10;
  int n = TextLength(text, length);
  int i = 0;
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  // Accumulated in 64 bits and held just past the int range, so an overlong
  // run of digits saturates instead of overflowing.
  constexpr int64_t kLimit = static_cast<int64_t>(INT_MAX) + 1;
  int64_t v = 0;
  for (; i < n; ++i) {
    int digit = DigitValue(text[i], base);
    if (digit < 0)
      break;
    v = v * base + digit;
    if (v > kLimit)
      v = kLimit;
  }
  if (negative)
    v = -v;
  value = static_cast<int>(v < INT_MIN ? INT_MIN : (v > INT_MAX ? INT_MAX : v));
  return i;
}

int ParseDouble(double &value, const char *text, int length) {
  value = 0;
  int n = TextLength(text, length);
  int i = 0;
  double sign = 1;
  if (i < n && (text[i] == '+' || text[i] == '-')) {
    if (text[i] == '-')
      sign = -1;
    ++i;
  }
  // The digits are gathered into one integer mantissa with a decimal
  // exponent, then scaled once: closer to the exact value than adding up
  // digit / 10, digit / 100, ...
  uint64_t mantissa = 0;
  int exponent = 0;
  auto takeDigit = [&](int digit, bool fraction) {
    if (mantissa < (UINT64_MAX - 9) / 10) {
      mantissa = mantissa * 10 + static_cast<uint64_t>(digit);
      if (fraction)
        --exponent;
    } else if (!fraction) {
      ++exponent; // digits past the mantissa's precision still count
    }
  };
  for (; i < n && text[i] >= '0' && text[i] <= '9'; ++i)
    takeDigit(text[i] - '0', false);
  if (i < n && text[i] == '.') {
    ++i;
    for (; i < n && text[i] >= '0' && text[i] <= '9'; ++i)
      takeDigit(text[i] - '0', true);
  }
  if (i < n && (text[i] == 'E' || text[i] == 'e')) {
    ++i;
    int e = 0;
    if (i < n)
      i += ParseInt(e, text + i, n - i, 10);
    exponent = static_cast<int>(std::clamp<int64_t>(static_cast<int64_t>(exponent) + e, -1000, 1000));
  }
  double v = static_cast<double>(mantissa);
  if (mantissa != 0 && exponent != 0) {
    if (exponent < -300) {
      v *= 1e-300;
      exponent += 300;
    }
    v = exponent < 0 ? v / std::pow(10.0, -exponent) : v * std::pow(10.0, exponent);
  }
  value = v * sign;
  return i;
}

const char *NumberText(double value, const char *format) {
  static thread_local char buffers[10][255];
  static thread_local int next = 0;
  char *buffer = buffers[next];
  next = (next + 1) % 10;
  // A double beyond the float range would round to -infinity as a float.
  if (value < -static_cast<double>(FLT_MAX) || (value <= 0 && static_cast<float>(value) <= kMissingValue)) {
    buffer[0] = 0;
    return buffer;
  }
  if (!format)
    format = "%f";
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  int n = std::snprintf(buffer, sizeof buffers[0], format, value);
#pragma GCC diagnostic pop
  if (n < 0)
    buffer[0] = 0;
  return buffer;
}

namespace {

/// "%.*e" of the value with the digits after the point, those trailing
/// zeros dropped but one, and the exponent without its sign's '+' and its
/// leading zeros: 4.0e9, 1.5e-7.
std::string ExponentText(double value, int digits) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*e", digits, value);
  char *e = std::strchr(text, 'e');
  if (!e)
    return text;
  std::string mantissa(text, e);
  const size_t point = mantissa.find('.');
  if (point != std::string::npos) {
    size_t end = mantissa.size();
    while (end > point + 2 && mantissa[end - 1] == '0')
      --end;
    mantissa.resize(end);
  }
  return mantissa + "e" + std::to_string(std::atoi(e + 1));
}

} // namespace

std::string FitNumberText(double value, int decimals, const std::function<bool(std::string_view)> &fits) {
  const auto fit = [&](const std::string &text) { return !fits || fits(text); };
  const bool finite = std::isfinite(value);
  // Past 1e21 digits beyond a float's own are no reading: only the exponent
  // form then, as the page's script writes it too.
  if (!finite || std::fabs(value) < 1e21)
    for (int d = std::clamp(decimals, 0, 9); d >= 0; --d) {
      char text[64];
      std::snprintf(text, sizeof text, "%.*f", d, value);
      if (fit(text))
        return text;
      if (!finite)
        break;
    }
  if (finite) {
    std::string before;
    for (int digits = 5; digits >= 1; --digits) {
      std::string exponent = ExponentText(value, digits);
      if (exponent != before && fit(exponent))
        return exponent;
      before = std::move(exponent);
    }
  }
  std::string marks = "####";
  while (marks.size() > 1 && !fit(marks))
    marks.pop_back();
  return marks;
}

char *HexText(char *out, int outSize, const void *bytes, int count) {
  if (!out || outSize < 1)
    return out;
  out[0] = 0;
  if (!bytes || count <= 0)
    return out;
  const auto *in = static_cast<const uint8_t *>(bytes);
  int used = 0;
  for (int i = 0; i < count && used + 3 <= outSize; ++i) {
    out[used++] = kUpperHexDigits[in[i] >> 4];
    out[used++] = kUpperHexDigits[in[i] & 15];
  }
  out[used] = 0;
  return out;
}

int HexToBytes(uint8_t *out, int maxBytes, const char *hex, int length) {
  if (!out || !hex || maxBytes <= 0)
    return 0;
  int pairs = TextLength(hex, length) / 2;
  int n = 0;
  for (; n < pairs && n < maxBytes; ++n)
    out[n] = static_cast<uint8_t>(HexNibble(hex[2 * n]) << 4 | HexNibble(hex[2 * n + 1]));
  return n;
}

char *Hex4Text(char *buffer, int value) {
  if (buffer)
    std::snprintf(buffer, 5, "%04X", static_cast<unsigned>(value) & 0xFFFFu);
  return buffer;
}

uint16_t HexTailValue(const char *text, int length) {
  int n = TextLength(text, length);
  unsigned v = 0;
  for (int i = n > 4 ? n - 4 : 0; i < n; ++i)
    v = v << 4 | static_cast<unsigned>(HexNibble(text[i]));
  return static_cast<uint16_t>(v);
}
