// FxParser: the tokenizer through which the formula blocks find the block
// names a formula uses, and the character classes of its formula language
// that the whole-word renaming of those names relies on.
#pragma once

#include <cstdint>

/// Character classes of the formula language (FxCharClass).
enum FxCharClassBits : int {
  kFxLetter = 1,       ///< A-Z, a-z, _ and #
  kFxDigit = 2,        ///< 0-9
  kFxPunctuation = 4,  ///< ( ) * + , - . / : ; < = > @ [ ] { }
  kFxStringQuote = 16, ///< "
  kFxSpace = 32,       ///< the bytes 1 to 32
  kFxOther = 64,       ///< ! $ % & ' ? \ ^ ` | ~ and every byte from 128 up
  kFxEnd = 128,        ///< the bytes 0 and 127
};

/// The class of one character of a formula; a byte of 128 or more (given as
/// a negative char too) answers kFxOther.
int FxCharClass(int ch);
/// True for the characters a name is made of (letters and digits).
inline bool IsFxNameChar(int ch) { return (FxCharClass(ch) & (kFxLetter | kFxDigit)) != 0; }

/// Token codes of FxParser.
enum FxParserCode : int32_t {
  kFxEndOfText = 0,
  kFxSingleChar = 1, ///< any other single character
  // The keywords, 2 to 16.
  kFxNot = 2,
  kFxOr,
  kFxAnd,
  kFxDt,
  kFxDv,
  kFxSin,
  kFxCos,
  kFxSqrt,
  kFxMin,
  kFxMax,
  kFxMod,
  kFxExp,
  kFxLog,
  kFxPow,
  kFxBit = 16,
  // The characters ( ) [ ] { } = @ *, 17 to 25.
  kFxLeftParen = 17,
  kFxRightParen,
  kFxLeftBracket,
  kFxRightBracket,
  kFxLeftBrace,
  kFxRightBrace,
  kFxEquals,
  kFxAt,
  kFxStar = 25,
  kFxString = 26, ///< text between double quotes
  kFxName = 27,   ///< an identifier: a name that refers to a function block
  kFxNumber = 28, ///< a run of digits
};

class FxParser {
public:
  static constexpr int kTextSize = 256; ///< token texts hold up to 255 characters

  virtual ~FxParser() = default;
  /// The line feeds skipped so far.
  virtual int Line() const = 0;
  /// Moves to the next token; called once before the first token is read.
  virtual void Next() = 0;
  /// The current token's code (FxParserCode); 1 before the first Next, 0 once
  /// the formula is exhausted.
  virtual int Code() const = 0;
  /// The value of a number token (held at INT32_MAX for longer runs).
  virtual int Number() const = 0;
  /// The current token's text, valid until the next Next: the name, the
  /// digits, the string without its quotes, the single character.
  virtual const char *Text() const = 0;

  /// The names the formula blocks use for Code and Text.
  int TokenKind() const { return Code(); }
  const char *TokenText() const { return Text(); }
};

/// A new tokenizer over formula (null reads as an empty formula), positioned
/// before its first token. The text is not copied and must outlive the
/// tokenizer; the caller owns the tokenizer.
FxParser *CreateFxParser(const char *formula);
