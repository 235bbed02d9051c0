// FxScanner: the formula scanner that feeds the FX formula compiler one token
// at a time, with its tokens (Token, TokenId, TokenNum) and the error it
// raises on a character the formula language does not know.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>

/// Token codes of the formula scanner; codes not listed are never produced.
enum FxTokenCode : int32_t {
  kTokNull = 0,
  kTokSkip = 1,   ///< a quote character
  kTokEos = 2,    ///< end of text, or an illegal character
  kTokIdent = 3,  ///< TokenId
  kTokNumber = 4, ///< TokenNum
  kTokLeftParen = 5,
  kTokRightParen = 6,
  kTokStar = 7,
  kTokPlus = 8,
  kTokComma = 9,
  kTokMinus = 10,
  kTokDiv = 12,
  kTokLt = 15,
  kTokEq = 16,
  kTokGt = 17,
  kTokNeq = 22, ///< != and <>
  kTokLe = 23,
  kTokGe = 24,
  kTokNot = 26, ///< ! and not
  kTokOr = 27,  ///< | and or
  kTokAnd = 28, ///< & and and
  kTokIf = 29,
  kTokDt = 33,
  kTokDv = 34,
  kTokSin = 35,
  kTokCos = 36,
  kTokSqrt = 37,
  kTokMin = 38,
  kTokMax = 39,
  kTokMod = 41,
  kTokExp = 42,
  kTokLog = 43,
  kTokPow = 44,
  kTokBit = 45,
};

/// A syntax error raised while a formula is scanned or parsed; its what() is
/// the message ("Illegal character" from the scanner).
class FxSyntaxError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

/// A token that is only its code (operators, keywords, the end).
class Token {
public:
  static constexpr int kIdentSize = 40; ///< identifiers keep at most 39 characters
  static constexpr int kNameSize = 80;

  explicit Token(int32_t code) : code_(code) {}
  virtual ~Token() = default;
  Token(const Token &) = delete;
  Token &operator=(const Token &) = delete;

  int32_t Code() const { return code_; }
  /// Copies the identifier's name into out (at most size - 1 characters);
  /// "" for a token that is not an identifier.
  virtual void Ident(char *out, int size = kIdentSize) const;
  /// The number of a number token; 0.0 for the others.
  virtual double Value() const { return 0.0; }
  /// A printable text of the token, valid while the token lives: the code's
  /// name ("'('", "COMMA" …), "Identifier: %s" or "Number: %f".
  virtual const char *Name() const;

protected:
  mutable char name_[kNameSize] = {};

private:
  int32_t code_;
};

class TokenId final : public Token {
public:
  /// The name is cut to 39 characters.
  TokenId(const char *name, int length);
  void Ident(char *out, int size = kIdentSize) const override;
  const char *Name() const override;

private:
  char ident_[kIdentSize] = {};
};

class TokenNum final : public Token {
public:
  explicit TokenNum(double value) : Token(kTokNumber), value_(value) {}
  double Value() const override { return value_; }
  const char *Name() const override;

private:
  double value_;
};

/// Scans a formula text; the current token is read at construction.
class FxScanner {
public:
  /// Reads the first token at once (which raises FxSyntaxError on an illegal
  /// character). The text is not copied: it must outlive the scanner. Null
  /// reads as an empty text.
  explicit FxScanner(const char *text);

  const Token &Current() const { return *current_; }
  /// Reads the next token. An illegal character gives an EOS token and
  /// raises FxSyntaxError("Illegal character"); the end of the text (a zero
  /// byte or a byte 127) gives EOS again and again.
  void Advance();
  /// Offset of the current token in the text.
  int64_t Position() const { return position_ - text_; }

private:
  const char *text_;
  const char *position_;
  int64_t length_ = 0; ///< of the current token
  std::unique_ptr<Token> current_;
};

/// True when the formula scanner reads text as one of its keywords (not, or,
/// and, if, dt, dv, sin, cos, sqrt, min, max, mod, exp, log, pow, bit), letter
/// case aside: such a word never names a block in a formula.
bool IsFxKeyword(const char *text);
