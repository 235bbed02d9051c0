#include "base/NumberText.h"

#include <algorithm>
#include <charconv>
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

/// A magnitude as decimal digits: 0.digits x 10^point, the digits without
/// leading or trailing zeros (none for zero).
struct DecimalDigits {
  std::string digits;
  int point = 0;
};

/// The shortest digits that read back as the magnitude (not negative, finite).
DecimalDigits ShortestDigits(double magnitude) {
  char text[64];
  // The scientific form: the plain one writes large whole numbers with all
  // their binary digits.
  const auto written = std::to_chars(text, text + sizeof text, magnitude, std::chars_format::scientific);
  std::string s(text, written.ptr);
  DecimalDigits d;
  const size_t e = s.find('e');
  if (e != std::string::npos) {
    d.point = std::atoi(s.c_str() + e + 1);
    s.resize(e);
  }
  size_t dot = s.find('.');
  if (dot == std::string::npos)
    dot = s.size();
  else
    s.erase(dot, 1);
  d.point += static_cast<int>(dot);
  const size_t lead = std::min(s.find_first_not_of('0'), s.size());
  s.erase(0, lead);
  s.erase(s.find_last_not_of('0') + 1);
  d.point = s.empty() ? 0 : d.point - static_cast<int>(lead);
  d.digits = std::move(s);
  return d;
}

/// The first keep digits, the next one rounding them: 5 or more goes up, so
/// a half goes away from zero.
DecimalDigits RoundDigits(const DecimalDigits &d, int keep) {
  if (keep >= static_cast<int>(d.digits.size()))
    return d;
  if (keep < 0)
    return {};
  DecimalDigits r{d.digits.substr(0, static_cast<size_t>(keep)), d.point};
  if (d.digits[static_cast<size_t>(keep)] >= '5') {
    int i = keep - 1;
    while (i >= 0 && r.digits[static_cast<size_t>(i)] == '9')
      --i;
    if (i < 0) {
      r.digits.assign(1, '1'); // all nines, or none kept: the next power of ten
      ++r.point;
    } else {
      r.digits.resize(static_cast<size_t>(i) + 1);
      ++r.digits.back();
    }
  }
  r.digits.erase(r.digits.find_last_not_of('0') + 1);
  if (r.digits.empty())
    r.point = 0;
  return r;
}

/// The digit at a place of the digits, 0 outside them.
char DigitAt(const DecimalDigits &d, int place) {
  return place >= 0 && place < static_cast<int>(d.digits.size()) ? d.digits[static_cast<size_t>(place)] : '0';
}

/// The exponent form with digits after the point, those trailing zeros
/// dropped but one, and the exponent without '+' and leading zeros: 4.0e9,
/// 1.5e-7.
std::string ExponentText(double value, int digits) {
  const DecimalDigits d = RoundDigits(ShortestDigits(std::fabs(value)), digits + 1);
  std::string text = value < 0 && !d.digits.empty() ? "-" : "";
  text += DigitAt(d, 0);
  text += '.';
  text += d.digits.size() > 1 ? d.digits.substr(1) : "0";
  return text + "e" + std::to_string(d.digits.empty() ? 0 : d.point - 1);
}

} // namespace

bool IsShownNumber(double value) { return std::isfinite(value) && value > static_cast<double>(kMissingValue); }

std::string FixedNumberText(double value, int decimals) {
  if (!std::isfinite(value))
    return "";
  decimals = std::clamp(decimals, 0, 9);
  const DecimalDigits shortest = ShortestDigits(std::fabs(value));
  const DecimalDigits d = RoundDigits(shortest, shortest.point + decimals);
  std::string text = value < 0 && !d.digits.empty() ? "-" : "";
  if (d.point <= 0)
    text += '0';
  for (int i = 0; i < d.point; ++i)
    text += DigitAt(d, i);
  if (decimals > 0)
    text += '.';
  for (int i = 0; i < decimals; ++i)
    text += DigitAt(d, d.point + i);
  return text;
}

std::string FitNumberText(double value, int decimals, const std::function<bool(std::string_view)> &fits) {
  if (!IsShownNumber(value))
    return "";
  const auto fit = [&](const std::string &text) { return !fits || fits(text); };
  // Past 1e21 digits beyond a float's own are no reading: only the exponent
  // form then, as the page's script writes it too.
  if (std::fabs(value) < 1e21)
    for (int d = std::clamp(decimals, 0, 9); d >= 0; --d) {
      std::string text = FixedNumberText(value, d);
      if (fit(text))
        return text;
    }
  std::string before;
  for (int digits = 5; digits >= 1; --digits) {
    std::string exponent = ExponentText(value, digits);
    if (exponent != before && fit(exponent))
      return exponent;
    before = std::move(exponent);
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
