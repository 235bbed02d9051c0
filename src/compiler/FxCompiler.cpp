/*
 * Compiles formula text into a flat list of operands and instructions by recursive descent.
 * FxCompilerImpl runs an ExpCompiler over the text; the parser pulls tokens from an FxScanner and
 * reports what it finds to an ExpDefinition, which appends to the caller's FxPgDef. Expression,
 * Term and Factor return the number of the operand that holds their value, so instructions refer
 * to operands by position and come out in evaluation order. A syntax error travels up as an
 * exception and becomes a false result in Compile, with whatever was appended until then left in
 * place.
 */
#include "compiler/FxCompiler.h"

#include "base/TextHelpers.h"
#include "base/TextUtils.h"
#include "defs/FxScanner.h"

#include <cfloat>
#include <cmath>
#include <limits>

// ---------------------------------------------------------------- provider

int32_t ExpDefinition::NewTemp() {
  // Two numbers are in play: index counts scratch registers alone, while the returned value is the
  // position among all operands. Compiling a + 2 into an empty program gives the sum scratch index
  // 1 but operand number 3, behind the result, a and 2.
  RefHolder<FxOperand> operand(new FxOperand);
  operand->kind = FxOperand::kScratch;
  operand->index = target_.scratchCount++;
  target_.operands.push_back(operand);
  return target_.OperandCount() - 1;
}

int32_t ExpDefinition::Constant(double value) {
  RefHolder<FxOperand> operand(new FxOperand);
  operand->kind = FxOperand::kConstant;
  // Numbers beyond the float range become infinities, as the conversion
  // would make them, without leaving the defined conversions.
  if (value > FLT_MAX)
    operand->constant = std::numeric_limits<float>::infinity();
  else if (value < -FLT_MAX)
    operand->constant = -std::numeric_limits<float>::infinity();
  else
    operand->constant = static_cast<float>(value);
  target_.operands.push_back(operand);
  return target_.OperandCount() - 1;
}

// Each use appends its own operand, so a * a records the name twice; whether a block has that name
// is not checked here.
int32_t ExpDefinition::Variable(const char *name) {
  RefHolder<FxOperand> operand(new FxOperand);
  operand->kind = FxOperand::kBlock;
  SafeStrCopy(operand->name, name, FxOperand::kNameSize);
  target_.operands.push_back(operand);
  return target_.OperandCount() - 1;
}

void ExpDefinition::Emit(int32_t opcode, int32_t d, int32_t a, int32_t b, int32_t c) {
  RefHolder<FxInstr> instr(new FxInstr);
  instr->opcode = opcode;
  instr->d = d;
  instr->a = a;
  instr->b = b;
  instr->c = c;
  target_.instructions.push_back(instr);
}

// ---------------------------------------------------------------- parser

namespace {

// Nesting deeper than this (parentheses, unary operators, function
// arguments) is refused as a syntax error instead of exhausting the stack.
constexpr int kMaxDepth = 200;

class ExpCompiler {
public:
  virtual ~ExpCompiler() = default;

  /// Parses text, reporting to provider; raises FxSyntaxError.
  virtual bool Parse(ExpProvider &provider, const char *text) {
    provider_ = &provider;
    // The result's register is reserved before any parsing, so it is operand 0 of a program that
    // starts empty; kFxResult, emitted last, ties the formula's value to it.
    const int32_t result = provider.NewTemp();
    scanner_ = std::make_unique<FxScanner>(text);
    const int32_t value = Expression();
    provider.Emit(kFxResult, result, value, 0, 0);
    return true;
  }

private:
  int32_t Code() const { return scanner_->Current().Code(); }

  // -1 marks a token that does not continue the expression; Expression loops while the opcode is
  // >= 0, so no opcode may be negative.
  static int32_t AddOpcode(int32_t code) {
    switch (code) {
    case kTokPlus: return kFxAdd;
    case kTokMinus: return kFxSub;
    case kTokOr: return kFxOrOp;
    case kTokGt: return kFxGreater;
    case kTokLt: return kFxLess;
    case kTokGe: return kFxGreaterEq;
    case kTokLe: return kFxLessEq;
    case kTokEq: return kFxEqual;
    case kTokNeq: return kFxNotEqual;
    default: return -1;
    }
  }

  static int32_t MulOpcode(int32_t code) {
    switch (code) {
    case kTokStar: return kFxMul;
    case kTokDiv: return kFxDiv;
    case kTokAnd: return kFxAndOp;
    default: return -1;
    }
  }

  void Expect(int32_t code) {
    if (Code() != code) {
      char message[96];
      const Token expected(code);
      FormatText(message, sizeof message, "Expected %s", expected.Name());
      throw FxSyntaxError(message);
    }
    scanner_->Advance();
  }

  // Counts the Factor calls in progress, since nesting always passes through Factor; the 201st
  // throws. A throwing constructor skips the destructor and leaves depth_ raised, which no later
  // parse sees because Compile makes a new parser each time.
  struct DepthGuard {
    explicit DepthGuard(int &depth) : depth_(depth) {
      if (++depth_ > kMaxDepth)
        throw FxSyntaxError("Formula nested too deeply");
    }
    ~DepthGuard() { --depth_; }
    int &depth_;
  };

  // Plus, minus, or and the comparisons share one level and group from the left: 8 - 3 - 2 is (8 -
  // 3) - 2, and a > b + 1 is (a > b) + 1.
  int32_t Expression() {
    int32_t left = Term();
    for (int32_t op = AddOpcode(Code()); op >= 0; op = AddOpcode(Code())) {
      scanner_->Advance();
      const int32_t right = Term();
      const int32_t d = provider_->NewTemp();
      provider_->Emit(op, d, left, right, 0);
      left = d;
    }
    return left;
  }

  int32_t Term() {
    int32_t left = Factor();
    for (int32_t op = MulOpcode(Code()); op >= 0; op = MulOpcode(Code())) {
      scanner_->Advance();
      const int32_t right = Factor();
      const int32_t d = provider_->NewTemp();
      provider_->Emit(op, d, left, right, 0);
      left = d;
    }
    return left;
  }

  // A function of count arguments: its register first, then the arguments.
  int32_t Function(int32_t opcode, int count) {
    scanner_->Advance();
    // The register is taken before the arguments, whereas the operators take theirs after the
    // operands. The arguments' instructions all precede this one, so an if has both its
    // alternatives computed before kFxIfOp.
    const int32_t d = provider_->NewTemp();
    Expect(kTokLeftParen);
    int32_t args[3] = {0, 0, 0};
    for (int i = 0; i < count; ++i) {
      if (i > 0)
        Expect(kTokComma);
      args[i] = Expression();
    }
    provider_->Emit(opcode, d, args[0], args[1], args[2]);
    Expect(kTokRightParen);
    return d;
  }

  int32_t Factor() {
    DepthGuard guard(depth_);
    const Token &token = scanner_->Current();
    switch (token.Code()) {
    case kTokMinus:
    case kTokNot: {
      // The opcode is chosen while the token is still current; the name and number cases likewise
      // read it before Advance.
      const int32_t opcode = token.Code() == kTokMinus ? kFxNegate : kFxNotOp;
      scanner_->Advance();
      const int32_t operand = Factor();
      const int32_t d = provider_->NewTemp();
      provider_->Emit(opcode, d, operand, 0, 0);
      return d;
    }
    case kTokIdent: {
      char name[Token::kIdentSize];
      token.Ident(name, sizeof name);
      const int32_t operand = provider_->Variable(name);
      scanner_->Advance();
      return operand;
    }
    case kTokNumber: {
      const int32_t operand = provider_->Constant(token.Value());
      scanner_->Advance();
      return operand;
    }
    case kTokLeftParen: {
      scanner_->Advance();
      const int32_t operand = Expression();
      Expect(kTokRightParen);
      return operand;
    }
    case kTokDt: {
      scanner_->Advance();
      const int32_t d = provider_->NewTemp();
      provider_->Emit(kFxDtOp, d, 0, 0, 0);
      Expect(kTokLeftParen);
      Expect(kTokRightParen);
      return d;
    }
    case kTokSin: return Function(kFxSinOp, 1);
    case kTokCos: return Function(kFxCosOp, 1);
    case kTokSqrt: return Function(kFxSqrtOp, 1);
    case kTokExp: return Function(kFxExpOp, 1);
    case kTokLog: return Function(kFxLogOp, 1);
    case kTokMin: return Function(kFxMinOp, 2);
    case kTokMax: return Function(kFxMaxOp, 2);
    case kTokMod: return Function(kFxModOp, 2);
    case kTokPow: return Function(kFxPowOp, 2);
    case kTokBit: return Function(kFxBitOp, 2);
    case kTokIf: return Function(kFxIfOp, 3);
    default: throw FxSyntaxError("expected identifier, number, or (expression)");
    }
  }

  ExpProvider *provider_ = nullptr;
  std::unique_ptr<FxScanner> scanner_;
  int depth_ = 0;
};

class FxCompilerImpl final : public FxCompiler {
public:
  explicit FxCompilerImpl(const char *text) : text_(text ? text : "") {}

  // error receives only a fixed text, and only on failure; the detail is in Message, which is
  // cleared first so that a successful compile leaves it empty.
  bool Compile(FxPgDef &out, const char **error) override {
    message_.clear();
    ExpDefinition definition(out);
    ExpCompiler parser;
    try {
      return parser.Parse(definition, text_.c_str());
    } catch (const FxSyntaxError &e) {
      message_ = e.what();
      if (error)
        *error = "Syntax error";
      return false;
    }
  }

  const char *Message() const override { return message_.c_str(); }

private:
  std::string text_;
  std::string message_;
};

} // namespace

FxCompiler *CreateFxCompiler(const char *text) { return new FxCompilerImpl(text); }

bool FormulaCompiles(const char *text, std::string *message) {
  const std::unique_ptr<FxCompiler> compiler(CreateFxCompiler(text));
  FxPgDef scratch;
  const bool ok = compiler->Compile(scratch, nullptr);
  // The text is copied out because Message points into the compiler, which is destroyed on return.
  if (!ok && message)
    *message = compiler->Message();
  return ok;
}
