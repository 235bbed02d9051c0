/*
 * Splits a formula into tokens by looking up each character's class in a 128-entry table built at
 * compile time. Each call to Next skips white space, counts line feeds, picks a branch by the
 * class of the first character and leaves code, text and number for the getters. The position
 * moves past the token even when its text is cut to fit the buffer, so a long token never comes
 * back in pieces.
 */
#include "defs/FxParser.h"

#include <array>
#include <climits>
#include <cstring>
#include <string_view>
#include <strings.h>

namespace {

constexpr std::array<int, 128> MakeClasses() {
  std::array<int, 128> classes{};
  for (int c = 1; c <= 32; ++c)
    classes[c] = kFxSpace;
  // Fills the range with the fallback class first; the steps below overwrite it, so they have to
  // come later.
  for (int c = 33; c < 127; ++c)
    classes[c] = kFxOther;
  classes[0] = classes[127] = kFxEnd;
  for (int c = 'A'; c <= 'Z'; ++c)
    classes[c] = classes[c + ('a' - 'A')] = kFxLetter;
  classes['_'] = classes['#'] = kFxLetter;
  for (int c = '0'; c <= '9'; ++c)
    classes[c] = kFxDigit;
  // The string_view leaves out the literal's terminating zero, so class 0 stays kFxEnd.
  for (char c : std::string_view("()*+,-./:;<=>@[]{}"))
    classes[static_cast<unsigned char>(c)] = kFxPunctuation;
  classes['"'] = kFxStringQuote;
  return classes;
}

constexpr std::array<int, 128> kClasses = MakeClasses();

// Codes 2 to 16, in code order.
constexpr const char *kKeywords[] = {"not", "or",  "and", "dt",  "dv",  "sin", "cos", "sqrt",
                                     "min", "max", "mod", "exp", "log", "pow", "bit"};

// Codes 17 to 25, in code order.
constexpr char kPunctuationCodes[] = "()[]{}=@*";

class FxParserImpl final : public FxParser {
public:
  explicit FxParserImpl(const char *text) : text_(text ? text : ""), position_(text_) {}

  int Line() const override { return lines_; }
  void Next() override;
  int Code() const override { return code_; }
  int Number() const override { return number_; }
  const char *Text() const override { return buffer_; }

private:
  int ClassAt(const char *p) const { return FxCharClass(static_cast<unsigned char>(*p)); }
  /// The token text: the first 255 characters of [begin, end).
  void SetText(const char *begin, const char *end);

  const char *text_;
  const char *position_;
  int lines_ = 0;
  char buffer_[kTextSize] = {};
  int number_ = 0;
  int code_ = kFxSingleChar;
};

void FxParserImpl::SetText(const char *begin, const char *end) {
  size_t n = static_cast<size_t>(end - begin);
  if (n > kTextSize - 1)
    n = kTextSize - 1;
  std::memcpy(buffer_, begin, n);
  buffer_[n] = 0;
}

void FxParserImpl::Next() {
  while (ClassAt(position_) == kFxSpace) {
    if (*position_ == '\n')
      ++lines_;
    ++position_;
  }
  const char *start = position_;
  number_ = 0;
  switch (ClassAt(start)) {
  case kFxLetter:
  case kFxDigit: {
    const char *end = start;
    bool digitsOnly = true;
    // Classes are separate bits, so one mask accepts both letters and digits.
    while (ClassAt(end) & (kFxLetter | kFxDigit)) {
      digitsOnly = digitsOnly && ClassAt(end) == kFxDigit;
      ++end;
    }
    SetText(start, end);
    position_ = end;
    if (digitsOnly) {
      // Held at INT32_MAX rather than overflowing on a long run of digits.
      long long value = 0;
      // The test before each digit keeps value at or below 2147483647 * 10 + 9, well inside a long
      // long.
      for (const char *p = start; p < end && value <= INT_MAX; ++p)
        value = value * 10 + (*p - '0');
      number_ = value > INT_MAX ? INT_MAX : static_cast<int>(value);
      code_ = kFxNumber;
      return;
    }
    code_ = kFxName;
    if (ClassAt(start) == kFxLetter) {
      const size_t length = static_cast<size_t>(end - start);
      // Comparing lengths first keeps notx from matching not. The index gives the code: not is 0
      // and becomes 2, bit is 14 and becomes 16.
      for (size_t k = 0; k < std::size(kKeywords); ++k)
        if (std::strlen(kKeywords[k]) == length && strncasecmp(start, kKeywords[k], length) == 0) {
          code_ = kFxNot + static_cast<int>(k);
          break;
        }
    }
    return;
  }
  case kFxPunctuation: {
    // The offset gives the code: ( is 0 and becomes 17, * is 8 and becomes 25. A comma is not
    // found and stays a single character.
    const char *found = std::strchr(kPunctuationCodes, *start);
    code_ = found ? kFxLeftParen + static_cast<int>(found - kPunctuationCodes) : kFxSingleChar;
    SetText(start, start + 1);
    position_ = start + 1;
    return;
  }
  case kFxStringQuote: {
    // A string without its closing quote ends with the text.
    const char *end = start + 1;
    // Stops only at a quote or the zero byte, so byte 127 does not end the text inside a string.
    while (*end && *end != '"')
      ++end;
    SetText(start + 1, end);
    code_ = kFxString;
    position_ = *end ? end + 1 : end;
    return;
  }
  case kFxEnd:
    // The position stays put, so every further Next reports the end again.
    SetText(start, start);
    code_ = kFxEndOfText;
    return;
  default:
    SetText(start, start + 1);
    code_ = kFxSingleChar;
    position_ = start + 1;
    return;
  }
}

} // namespace

// The cast turns a negative char such as -56 into 200 before the range test, so it never indexes
// below the table.
int FxCharClass(int ch) {
  const unsigned char c = static_cast<unsigned char>(ch);
  return c < 128 ? kClasses[c] : kFxOther;
}

FxParser *CreateFxParser(const char *formula) { return new FxParserImpl(formula); }
