// FxCompiler: turns the formula of an FX or FXD block into a formula program
// (FxPgDef) by recursive descent over the formula scanner.
#pragma once

#include "compiler/FxPgDef.h"

#include <cstdint>
#include <memory>
#include <string>

class FxCompiler {
public:
  virtual ~FxCompiler() = default;
  /// Appends the formula's operands and instructions to out (passed empty)
  /// and answers true. On a syntax error answers false with *error (when
  /// error is not null) set to "Syntax error"; what was appended before the
  /// error stays in out.
  virtual bool Compile(FxPgDef &out, const char **error) = 0;
  /// The parser's own message of the last failed Compile ("Illegal
  /// character", "Expected COMMA" …); "" after a successful one.
  virtual const char *Message() const = 0;
};

/// A compiler over a copy of text (null reads as an empty formula); the
/// caller owns it.
FxCompiler *CreateFxCompiler(const char *text);

/// True when the formula compiles. Otherwise false, with the parser's own
/// message in *message when message is not null.
bool FormulaCompiles(const char *text, std::string *message = nullptr);

/// What the parser reports each operand and instruction to.
class ExpProvider {
public:
  virtual int32_t NewTemp() = 0;
  virtual int32_t Constant(double value) = 0;
  virtual int32_t Variable(const char *name) = 0;
  virtual void Emit(int32_t opcode, int32_t d, int32_t a, int32_t b, int32_t c) = 0;

protected:
  ~ExpProvider() = default;
};

/// The provider that fills an FxPgDef (not owned).
class ExpDefinition final : public ExpProvider {
public:
  explicit ExpDefinition(FxPgDef &target) : target_(target) {}
  /// A scratch register operand with the next register index.
  int32_t NewTemp() override;
  /// A constant operand holding value as the nearest float.
  int32_t Constant(double value) override;
  /// A block operand with the name cut to 19 characters; every use is a new
  /// operand.
  int32_t Variable(const char *name) override;
  void Emit(int32_t opcode, int32_t d, int32_t a, int32_t b, int32_t c) override;

private:
  FxPgDef &target_;
};
