/*
 * Rewrites text byte by byte for the place where it will stand in a generated page. The functions
 * share no state: each reads its input once from the front and returns a new string. The script
 * and XML escapers take any bytes and refuse none, while the link and number functions answer an
 * input they refuse with an empty string rather than an error. No result carries quotes of its
 * own, so whoever writes the page puts them around it.
 */
#include "webviewer/PageText.h"

#include <cmath>
#include <cstdio>

namespace {

// Only text is folded to lower case, so what must be given in lower case. at must not exceed
// text.size(), or the unsigned subtraction wraps and the length check passes wrongly.
bool TextAtNoCase(std::string_view text, size_t at, std::string_view what) {
  if (text.size() - at < what.size())
    return false;
  for (size_t i = 0; i < what.size(); ++i) {
    char c = text[at + i];
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
    if (c != what[i])
      return false;
  }
  return true;
}

void AppendScriptUnicode(std::string &out, unsigned value) {
  // Backslash, u, four digits and the terminating zero take 7 bytes; the mask below keeps the
  // value to four digits.
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "\\u%04X", value & 0xFFFFu);
  out += buffer;
}

bool IsSchemeAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsSchemeDigit(char c) { return c >= '0' && c <= '9'; }

} // namespace

std::string ScriptStringBody(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Plain char may be signed, which would make UTF-8 bytes negative and so less than 0x20.
    const auto u = static_cast<unsigned char>(c);
    switch (c) {
    case '"':
      out += "\\\"";
      // Goes on with the next byte of the for loop, past the tests below the switch.
      continue;
    case '\\':
      out += "\\\\";
      continue;
    case '\r':
      out += "\\r";
      continue;
    case '\n':
      out += "\\n";
      continue;
    case '\t':
      out += "\\t";
      continue;
    default:
      break;
    }
    if (u < 0x20 || u == 0x7F) {
      AppendScriptUnicode(out, u);
    } else if (u == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
               (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
      // The line and paragraph separators end a line in older script engines.
      AppendScriptUnicode(out, static_cast<unsigned char>(text[i + 2]) == 0xA8 ? 0x2028u : 0x2029u);
      // Skips the second and third byte of the separator; the loop's own step skips the first.
      i += 2;
    } else if (c == '<' && TextAtNoCase(text, i, "</script")) {
      // A script reads "\/" as "/", so the value stays the same while the page's HTML parser sees
      // no end tag. The name after the slash is copied in its own case.
      out += "<\\/";
      ++i;
    } else {
      out += c;
    }
  }
  return out;
}

std::string XmlText(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (const char c : text) {
    switch (c) {
    case '&':
      out += "&amp;";
      break;
    case '<':
      out += "&lt;";
      break;
    case '>':
      out += "&gt;";
      break;
    case '"':
      out += "&quot;";
      break;
    case '\'':
      out += "&apos;";
      break;
    // An XML parser turns a literal tab or line break in an attribute value into a space, but
    // keeps one written as a reference.
    case '\t':
      out += "&#9;";
      break;
    case '\n':
      out += "&#10;";
      break;
    case '\r':
      out += "&#13;";
      break;
    default:
      // The cast keeps UTF-8 bytes, which would be negative in a signed char and be dropped.
      if (static_cast<unsigned char>(c) >= 0x20)
        out += c;
      break;
    }
  }
  return out;
}

std::string SafeLinkTarget(std::string_view target) {
  // Read the scheme the way a browser does: leading spaces and control
  // characters go, tabs and line breaks anywhere are ignored.
  size_t start = 0;
  while (start < target.size() && static_cast<unsigned char>(target[start]) <= 0x20)
    ++start;
  std::string scheme;
  for (size_t i = start; i < target.size(); ++i) {
    const char c = target[i];
    if (c == '\t' || c == '\n' || c == '\r')
      continue;
    if (c == ':') {
      // A colon with nothing before it names no scheme, so the target counts as relative.
      if (scheme.empty())
        break;
      // The scheme is compared in lower case, but the target goes back exactly as given, leading
      // spaces included.
      if (scheme == "http" || scheme == "https")
        return std::string(target);
      return {};
    }
    // A scheme starts with a letter. The first character that doesn't fit ends the search, so in
    // "page.html?a=1:2" the "?" stops it before the colon is reached.
    const bool fits = scheme.empty() ? IsSchemeAlpha(c) : IsSchemeAlpha(c) || IsSchemeDigit(c) || c == '+' || c == '-' || c == '.';
    if (!fits)
      break;
    scheme += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return std::string(target);
}

std::string ScriptDecimal(std::string_view field) {
  size_t begin = 0;
  size_t end = field.size();
  while (begin < end && (field[begin] == ' ' || field[begin] == '\t'))
    ++begin;
  while (end > begin && (field[end - 1] == ' ' || field[end - 1] == '\t'))
    --end;
  std::string_view number = field.substr(begin, end - begin);
  std::string out;
  size_t i = 0;
  if (i < number.size() && (number[i] == '-' || number[i] == '+'))
    out += number[i++];
  const size_t wholeStart = i;
  while (i < number.size() && IsSchemeDigit(number[i]))
    ++i;
  std::string_view whole = number.substr(wholeStart, i - wholeStart);
  size_t fractionDigits = 0;
  std::string_view fraction;
  if (i < number.size() && number[i] == '.') {
    const size_t fractionStart = i;
    ++i;
    while (i < number.size() && IsSchemeDigit(number[i])) {
      ++i;
      ++fractionDigits;
    }
    // The fraction keeps its point, so "1." comes out as "1.".
    fraction = number.substr(fractionStart, i - fractionStart);
  }
  // The number must reach the end of the field and hold a digit: "1e3" stops at the e, and "-."
  // has no digits.
  if (i != number.size() || (whole.empty() && fractionDigits == 0))
    return {};
  // A leading zero would make an old-style octal literal.
  while (whole.size() > 1 && whole.front() == '0')
    whole.remove_prefix(1);
  // ".5" has no whole part and becomes "0.5".
  out += whole.empty() ? std::string_view("0") : whole;
  out += fraction;
  return out;
}

std::string ScriptFloat(double value) {
  if (std::isnan(value))
    return "NaN";
  if (std::isinf(value))
    return value > 0 ? "Infinity" : "-Infinity";
  // The largest double has 309 digits before the point; with sign, point, six decimals and the
  // terminating zero that makes 318 bytes.
  char buffer[400];
  std::snprintf(buffer, sizeof buffer, "%f", value);
  return buffer;
}
