/*
 * Turns a formula text into tokens, one for each call of Advance, which the constructor makes
 * first so that a token is there from the start. Advance steps over the previous token by its
 * length, skips spaces, then picks a branch by the class of the next byte in a table built at
 * compile time. Words are looked up among the keywords before they count as identifiers. The
 * scanner owns the current token, and the next Advance destroys it together with the text its Name
 * returned.
 */
#include "defs/FxScanner.h"

#include "base/TextHelpers.h"
#include "base/TextUtils.h"

#include <array>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <string_view>
#include <strings.h>

namespace {

enum ScanClass : uint8_t { kIllegal, kLetter, kDigit, kOperator, kQuote, kSpace, kEnd };

constexpr std::array<uint8_t, 128> MakeClasses() {
  std::array<uint8_t, 128> classes{};
  // Tabs, line breaks and the other control bytes count as spaces, as the blank (32) does.
  for (int c = 1; c <= 32; ++c)
    classes[c] = kSpace;
  // Printable characters start out illegal; the steps below overwrite the ones the language uses,
  // so they must come after this loop.
  for (int c = 33; c < 127; ++c)
    classes[c] = kIllegal;
  classes[0] = classes[127] = kEnd;
  for (int c = 'A'; c <= 'Z'; ++c)
    classes[c] = classes[c + ('a' - 'A')] = kLetter;
  classes['_'] = kLetter;
  for (int c = '0'; c <= '9'; ++c)
    classes[c] = kDigit;
  // The string_view leaves out the literal's closing zero; a loop over the bare literal would turn
  // byte 0 into an operator, and the text would lose its end.
  for (char c : std::string_view("!&()*+,-/<=>|"))
    classes[static_cast<unsigned char>(c)] = kOperator;
  classes['\''] = kQuote;
  return classes;
}

constexpr std::array<uint8_t, 128> kClasses = MakeClasses();

// Bytes from 128 up are not part of the language.
uint8_t ClassOf(char ch) {
  // Where char is signed, a byte such as 0xC8 is negative and would index before the table, hence
  // the cast.
  const unsigned char c = static_cast<unsigned char>(ch);
  return c < 128 ? kClasses[c] : static_cast<uint8_t>(kIllegal);
}

struct Keyword {
  const char *text;
  int32_t code;
};
constexpr Keyword kKeywords[] = {
    {"not", kTokNot}, {"or", kTokOr},     {"and", kTokAnd}, {"if", kTokIf},   {"dt", kTokDt},   {"dv", kTokDv},
    {"sin", kTokSin}, {"cos", kTokCos},   {"sqrt", kTokSqrt}, {"min", kTokMin}, {"max", kTokMax}, {"mod", kTokMod},
    {"exp", kTokExp}, {"log", kTokLog},   {"pow", kTokPow}, {"bit", kTokBit},
};

int32_t KeywordCode(const char *text, size_t length) {
  // Both length and letters must agree, so "iff" does not match "if"; the text needs no terminator
  // after the word, which lets Advance pass a pointer into the formula.
  for (const Keyword &k : kKeywords)
    if (std::strlen(k.text) == length && strncasecmp(text, k.text, length) == 0)
      return k.code;
  return kTokNull;
}

// The names of Token::Name by code 0 to 39, as the compiler's messages print them.
constexpr const char *kCodeNames[40] = {
    "NULL", "SKIP", "EOS",  "IDENT", "NUMBER", "'('",  "')'",  "STAR",   "PLUS",     "COMMA",
    "MINUS", "DOT", "DIV",  "CLN",   "SCLN",   "LT",   "EQ",   "GT",     "LBRK",     "RBRK",
    "CLNEQ", "DOTDOT", "NEQ", "LE",  "GE",     "EXP",  "NOT",  "OR",     "AND",      "IF",
    "THEN", "ELSETIME", "DT", "SIN", "COS",    "SQRT", "MIN",  "MAX",    "RND",      "MOD",
};

// The numbers are read in the classic locale, whatever the program's locale
// says of the decimal point.
double ReadNumber(const char *text, const char **end) {
  // Created on the first call and kept for all later ones.
  static const locale_t classic = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  char *stop = nullptr;
  const double value = strtod_l(text, &stop, classic);
  *end = stop;
  return value;
}

} // namespace

// ---------------------------------------------------------------- tokens

void Token::Ident(char *out, int size) const {
  if (out && size > 0)
    out[0] = 0;
}

const char *Token::Name() const {
  // Codes 0 to 39 index the table directly; 41 (mod) to 45 (bit) go on to the keyword loop, and
  // what neither knows, such as 99, prints as "TOKEN 99".
  if (code_ >= 0 && code_ < static_cast<int32_t>(std::size(kCodeNames))) {
    SafeStrCopy(name_, kCodeNames[code_], kNameSize);
    return name_;
  }
  // The keywords from mod on have no entry of their own: name them by their text.
  for (const Keyword &k : kKeywords)
    if (k.code == code_) {
      char upper[8] = {};
      for (size_t i = 0; k.text[i] && i + 1 < sizeof upper; ++i)
        upper[i] = static_cast<char>(k.text[i] - 'a' + 'A');
      SafeStrCopy(name_, upper, kNameSize);
      return name_;
    }
  FormatText(name_, kNameSize, "TOKEN %d", static_cast<int>(code_));
  return name_;
}

TokenId::TokenId(const char *name, int length) : Token(kTokIdent) {
  // At most 39 characters are copied into the zeroed array, so the last byte stays as the
  // terminator.
  const int n = length < kIdentSize - 1 ? length : kIdentSize - 1;
  if (n > 0)
    std::memcpy(ident_, name, static_cast<size_t>(n));
}

void TokenId::Ident(char *out, int size) const {
  if (out && size > 0)
    SafeStrCopy(out, ident_, size);
}

const char *TokenId::Name() const {
  FormatText(name_, kNameSize, "Identifier: %s", ident_);
  return name_;
}

const char *TokenNum::Name() const {
  FormatText(name_, kNameSize, "Number: %f", value_);
  return name_;
}

// ---------------------------------------------------------------- scanner

FxScanner::FxScanner(const char *text) : text_(text ? text : ""), position_(text_) { Advance(); }

void FxScanner::Advance() {
  // References obtained from Current() end here.
  current_.reset();
  // The length is still 0 on the constructor's call, so the first token is sought from the start
  // of the text.
  position_ += length_;
  length_ = 0;
  while (ClassOf(*position_) == kSpace)
    ++position_;

  const char *start = position_;
  switch (ClassOf(*start)) {
  case kLetter: {
    const char *end = start;
    while (ClassOf(*end) == kLetter || ClassOf(*end) == kDigit)
      ++end;
    // The length covers the whole run even when the identifier is cut: after 45 letters the next
    // token starts at the 46th character, not the 40th.
    length_ = end - start;
    const int32_t keyword = KeywordCode(start, static_cast<size_t>(length_));
    if (keyword != kTokNull)
      current_ = std::make_unique<Token>(keyword);
    else
      current_ = std::make_unique<TokenId>(start, static_cast<int>(length_ < Token::kIdentSize ? length_ : Token::kIdentSize));
    return;
  }
  case kDigit: {
    const char *end = nullptr;
    // The C library decides how far a number goes: "3.5e2" is one token, while "12ab" gives 12 and
    // then the identifier ab. A sign in front is an operator token of its own.
    const double value = ReadNumber(start, &end);
    length_ = end > start ? end - start : 1;
    current_ = std::make_unique<TokenNum>(value);
    return;
  }
  case kOperator: {
    // The byte at start is not the terminator, so reading one further stays within the text.
    const char next = start[1];
    int32_t code = kTokNull;
    // Two characters are assumed and taken back to one when no pair matches: "<=" is one token, "<
    // =" two.
    length_ = 2;
    if ((*start == '!' && next == '=') || (*start == '<' && next == '>'))
      code = kTokNeq;
    else if (*start == '<' && next == '=')
      code = kTokLe;
    else if (*start == '>' && next == '=')
      code = kTokGe;
    if (code == kTokNull) {
      length_ = 1;
      switch (*start) {
      case '!': code = kTokNot; break;
      case '&': code = kTokAnd; break;
      case '(': code = kTokLeftParen; break;
      case ')': code = kTokRightParen; break;
      case '*': code = kTokStar; break;
      case '+': code = kTokPlus; break;
      case ',': code = kTokComma; break;
      case '-': code = kTokMinus; break;
      case '/': code = kTokDiv; break;
      case '<': code = kTokLt; break;
      case '=': code = kTokEq; break;
      case '>': code = kTokGt; break;
      default: code = kTokOr; break; // '|'
      }
    }
    current_ = std::make_unique<Token>(code);
    return;
  }
  case kQuote:
    length_ = 1;
    current_ = std::make_unique<Token>(kTokSkip);
    return;
  case kEnd:
    // The length stays 0, so further calls stop at the same byte and give the end again.
    current_ = std::make_unique<Token>(kTokEos);
    return;
  default:
    // Length and token are set before the throw, so Current() stays valid for whoever catches the
    // error, and the next Advance goes on after the illegal byte.
    length_ = 1;
    current_ = std::make_unique<Token>(kTokEos);
    throw FxSyntaxError("Illegal character");
  }
}

bool IsFxKeyword(const char *text) { return text && KeywordCode(text, std::strlen(text)) != kTokNull; }
