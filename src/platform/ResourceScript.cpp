/*
 * Turns the text of a resource script into dialogs, menus, images, raw data and strings held by a
 * ResourceScript. Parse builds a Parser, whose Lexer hands over one token at a time; each
 * statement is read by recursive descent with a single token of look-ahead and adds its finished
 * resource to the script. Any mistake throws a ScriptError that carries its line, and Parse turns
 * it into the error text and a false result. Names given by #define are kept in the script as
 * numbers and must stand before their first use. Files named in the script come through the
 * caller's reader.
 */
#include "platform/ResourceScript.h"

#include "platform/WindowStyles.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <string_view>

namespace {

// Bounds the recursion for expressions and for menus alike, so a deeply nested script ends in an
// error and not in an exhausted stack.
constexpr int kMaxNesting = 16;

struct BuiltinName {
  const char *name;
  int64_t value;
};
// The name list is expanded with the entry macro, which makes each pair a name as text and its
// value.
constexpr BuiltinName kBuiltinNames[] = {
#define QUILLON_RESOURCE_ENTRY(name, value) {#name, value},
    QUILLON_RESOURCE_NAMES(QUILLON_RESOURCE_ENTRY)
#undef QUILLON_RESOURCE_ENTRY
};

// Keywords are compared without regard to case. The casts matter: toupper is undefined for a
// negative char, which bytes above 127 can be.
bool SameWord(std::string_view a, std::string_view b) {
  if (a.size() != b.size())
    return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

/// Thrown inside the parser only; Parse turns it into the error text.
struct ScriptError {
  int line;
  std::string what;
};

struct Token {
  enum Kind { kEnd, kNumber, kString, kName, kPunct, kDirective };
  Kind kind = kEnd;
  int64_t number = 0;
  std::string text; // string contents, name, punctuation character or directive line
  int line = 0;
};

// Works directly on the caller's text and copies only token contents, so the text must stay alive
// as long as the lexer. The text needs no terminator, as each look ahead is checked against the
// end.
class Lexer {
public:
  Lexer(const char *text, size_t length, int line) : p_(text), end_(text + length), line_(line) {}

  Token Next() {
    SkipSpaceAndComments();
    Token t;
    t.line = line_;
    if (p_ >= end_)
      return t;
    char c = *p_;
    // A '#' begins a directive only when nothing but space or comments precedes it on its line.
    // The whole rest of the line becomes one token, to be split later by Directive.
    if (c == '#' && atLineStart_) {
      const char *start = ++p_;
      while (p_ < end_ && *p_ != '\n')
        ++p_;
      t.kind = Token::kDirective;
      t.text.assign(start, p_);
      return t;
    }
    atLineStart_ = false;
    if (std::isdigit(static_cast<unsigned char>(c)))
      return Number(t);
    if (c == '"')
      return String(t);
    if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
      const char *start = p_;
      while (p_ < end_ && (std::isalnum(static_cast<unsigned char>(*p_)) || *p_ == '_'))
        ++p_;
      t.kind = Token::kName;
      t.text.assign(start, p_);
      return t;
    }
    if (std::strchr(",|+-(){}~", c)) {
      ++p_;
      t.kind = Token::kPunct;
      t.text.assign(1, c);
      return t;
    }
    char shown[32];
    if (std::isprint(static_cast<unsigned char>(c)))
      std::snprintf(shown, sizeof shown, "'%c'", c);
    else
      std::snprintf(shown, sizeof shown, "byte 0x%02x", static_cast<unsigned char>(c));
    throw ScriptError{line_, std::string("unexpected character ") + shown};
  }

private:
  void SkipSpaceAndComments() {
    while (p_ < end_) {
      char c = *p_;
      if (c == '\n') {
        ++line_;
        ++p_;
        atLineStart_ = true;
      } else if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
        ++p_;
      } else if (c == '/' && p_ + 1 < end_ && p_[1] == '/') {
        // Stops in front of the newline, so that the branch above counts the line and marks its
        // start.
        while (p_ < end_ && *p_ != '\n')
          ++p_;
      } else if (c == '/' && p_ + 1 < end_ && p_[1] == '*') {
        // The opening line is remembered because an unclosed comment runs to the end of the text,
        // where the current line would say little. Comments do not nest: the first closing mark
        // ends them.
        int startLine = line_;
        p_ += 2;
        while (p_ < end_ && !(*p_ == '*' && p_ + 1 < end_ && p_[1] == '/')) {
          if (*p_ == '\n')
            ++line_;
          ++p_;
        }
        if (p_ >= end_)
          throw ScriptError{startLine, "comment not closed"};
        p_ += 2;
      } else {
        return;
      }
    }
  }

  // Reads decimal or 0x numbers. A leading zero does not mean octal: 010 is ten. The suffixes L
  // and U are accepted and have no effect on the value.
  Token Number(Token &t) {
    uint64_t value = 0;
    bool overflow = false;
    int base = 10;
    if (*p_ == '0' && p_ + 1 < end_ && (p_[1] == 'x' || p_[1] == 'X')) {
      base = 16;
      p_ += 2;
      if (p_ >= end_ || !std::isxdigit(static_cast<unsigned char>(*p_)))
        throw ScriptError{line_, "hexadecimal number without digits"};
    }
    // The loop accepts hexadecimal digits in both bases and stops at the first one too large for
    // the base, so 12ab stops at 'a' and is then reported as malformed.
    while (p_ < end_ && std::isxdigit(static_cast<unsigned char>(*p_))) {
      int digit = std::isdigit(static_cast<unsigned char>(*p_)) ? *p_ - '0'
                                                                 : std::toupper(static_cast<unsigned char>(*p_)) - 'A' + 10;
      if (digit >= base)
        break;
      // Tests before multiplying, so the value never passes 32 bits. For 4294967296 the value is
      // 429496729 when the digit 6 arrives; the limit is (4294967295 - 6) / 10 = 429496728, so it
      // overflows. The remaining digits are still consumed.
      if (value > (std::numeric_limits<uint32_t>::max() - static_cast<uint64_t>(digit)) / base)
        overflow = true;
      else
        value = value * base + digit;
      ++p_;
    }
    while (p_ < end_ && (*p_ == 'L' || *p_ == 'l' || *p_ == 'U' || *p_ == 'u'))
      ++p_;
    if (p_ < end_ && (std::isalnum(static_cast<unsigned char>(*p_)) || *p_ == '_'))
      throw ScriptError{line_, "malformed number"};
    if (overflow)
      throw ScriptError{line_, "number does not fit in 32 bits"};
    t.kind = Token::kNumber;
    t.number = static_cast<int64_t>(value);
    return t;
  }

  // Reads from the opening quote to the closing one on the same line. The text may contain zero
  // bytes, from \0, so its length is that of the std::string and not what strlen would give.
  Token String(Token &t) {
    int startLine = line_;
    ++p_;
    std::string s;
    for (;;) {
      if (p_ >= end_ || *p_ == '\n')
        throw ScriptError{startLine, "string not closed on its line"};
      char c = *p_++;
      if (c == '"') {
        if (p_ < end_ && *p_ == '"') { // "" stands for one quote
          s += '"';
          ++p_;
          continue;
        }
        break;
      }
      if (c == '\\') {
        if (p_ >= end_)
          throw ScriptError{startLine, "string not closed on its line"};
        char e = *p_++;
        switch (e) {
        case 'n': s += '\n'; break;
        case 't': s += '\t'; break;
        case 'r': s += '\r'; break;
        case 'a': s += '\b'; break; // right-aligns menu text, as the familiar syntax has it
        case '\\': s += '\\'; break;
        case '"': s += '"'; break;
        // Takes just the one digit: \012 is a zero byte followed by the characters 1 and 2.
        case '0': s += '\0'; break;
        default:
          throw ScriptError{line_, std::string("unknown escape \\") + e};
        }
        continue;
      }
      s += c;
    }
    t.kind = Token::kString;
    t.text = std::move(s);
    return t;
  }

  const char *p_;
  const char *end_;
  int line_;
  bool atLineStart_ = true;
};

// Each method starts with tok_ on the first token of its construct and leaves it on the first
// token after it. The script, file name and reader are held by reference and must outlive the
// parser.
class Parser {
public:
  Parser(ResourceScript &script, const std::string &fileName, const ResourceScript::FileReader &reader)
      : script_(script), file_(fileName), reader_(reader) {}

  void Run(const char *text, size_t length) {
    lexer_ = std::make_unique<Lexer>(text, length, 1);
    Advance();
    while (tok_.kind != Token::kEnd)
      Statement();
  }

private:
  // ---- tokens ----
  void Advance() { tok_ = lexer_->Next(); }
  // Reports the line of the current token. The form with a line is for mistakes found after the
  // parser has moved on. Being noreturn, both can end a function that has a result, such as
  // LookUp, without a return statement.
  [[noreturn]] void Fail(const std::string &what) { throw ScriptError{tok_.line, what}; }
  [[noreturn]] void Fail(int line, const std::string &what) { throw ScriptError{line, what}; }
  std::string Describe(const Token &t) const {
    switch (t.kind) {
    case Token::kEnd: return "end of file";
    case Token::kNumber: return "number " + std::to_string(t.number);
    case Token::kString: return "string \"" + t.text + "\"";
    case Token::kName: return "'" + t.text + "'";
    case Token::kPunct: return "'" + t.text + "'";
    case Token::kDirective: return "'#" + t.text + "'";
    }
    return "?";
  }
  bool IsPunct(char c) const { return tok_.kind == Token::kPunct && tok_.text[0] == c; }
  bool IsWord(const char *word) const { return tok_.kind == Token::kName && SameWord(tok_.text, word); }
  bool IsBegin() const { return IsWord("BEGIN") || IsPunct('{'); }
  bool IsEndBlock() const { return IsWord("END") || IsPunct('}'); }
  void Expect(char c) {
    if (!IsPunct(c))
      Fail(std::string("expected '") + c + "' but found " + Describe(tok_));
    Advance();
  }
  bool Accept(char c) {
    if (!IsPunct(c))
      return false;
    Advance();
    return true;
  }
  void ExpectBegin() {
    if (!IsBegin())
      Fail("expected BEGIN but found " + Describe(tok_));
    Advance();
  }
  std::string ExpectString(const char *what) {
    if (tok_.kind != Token::kString)
      Fail(std::string("expected ") + what + " (a string) but found " + Describe(tok_));
    std::string s = tok_.text;
    Advance();
    return s;
  }

  // ---- expressions ----
  int64_t LookUp(const std::string &name, int line) {
    // The script's own names come first and so can replace a built-in one. Both lookups respect
    // case, unlike keywords.
    auto d = script_.defines.find(name);
    if (d != script_.defines.end())
      return d->second;
    for (const BuiltinName &b : kBuiltinNames)
      if (name == b.name)
        return b.value;
    Fail(line, "unknown name '" + name + "'");
  }

  int64_t Primary(int depth) {
    if (depth > kMaxNesting)
      Fail("expression nested too deeply");
    if (tok_.kind == Token::kNumber) {
      int64_t v = tok_.number;
      Advance();
      return v;
    }
    // NOT is left out of the names because it belongs to Style; in an ordinary expression it ends
    // in the error below.
    if (tok_.kind == Token::kName && !IsWord("NOT")) {
      int64_t v = LookUp(tok_.text, tok_.line);
      Advance();
      return v;
    }
    if (Accept('-'))
      return -Primary(depth + 1);
    // Flips all 64 bits, so ~0 is -1; Style later keeps the low 32 bits.
    if (Accept('~'))
      return ~Primary(depth + 1);
    if (Accept('(')) {
      int64_t v = Expression(depth + 1);
      Expect(')');
      return v;
    }
    Fail("expected a number or a name but found " + Describe(tok_));
  }

  // The operators have equal rank and work from left to right: 1 | 2 + 1 is (1 | 2) + 1 = 4, where
  // C would give 3. Operands keep the same depth, so a long chain does not count as nesting;
  // brackets and signs do.
  int64_t Expression(int depth = 0) {
    int64_t v = Primary(depth);
    for (;;) {
      if (Accept('|'))
        v |= Primary(depth);
      else if (Accept('+'))
        v += Primary(depth);
      else if (IsPunct('-')) {
        Advance();
        v -= Primary(depth);
      } else
        return v;
    }
  }

  /// A style: terms OR'ed onto the defaults; NOT term removes the term's bits.
  uint32_t Style(uint32_t defaults) {
    uint64_t v = defaults;
    for (;;) {
      if (IsWord("NOT")) {
        Advance();
        v &= ~static_cast<uint64_t>(Primary(0));
      } else {
        v |= static_cast<uint64_t>(Primary(0));
      }
      if (!Accept('|') && !Accept('+'))
        return static_cast<uint32_t>(v);
    }
  }

  int32_t Int(const char *what, int64_t low = std::numeric_limits<int32_t>::min(),
              int64_t high = std::numeric_limits<int32_t>::max()) {
    // Kept before the expression is read, because afterwards tok_ may already be on a later line.
    int line = tok_.line;
    int64_t v = Expression();
    if (v < low || v > high)
      Fail(line, std::string(what) + " " + std::to_string(v) + " is out of range");
    return static_cast<int32_t>(v);
  }
  int32_t Coordinate(const char *what) { return Int(what, -32768, 32767); }
  int32_t Id(const char *what) {
    // Ids are 32-bit in extended templates; 0xFFFF is the old way to write -1.
    int line = tok_.line;
    int64_t v = Expression();
    if (v == 0xFFFF)
      v = -1;
    // Accepts signed and unsigned spellings of the same 32 bits: -1, 0xFFFFFFFF and, through the
    // case above, 0xFFFF all become -1, and so count as the same id when duplicates are sought.
    if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<uint32_t>::max())
      Fail(line, std::string(what) + " " + std::to_string(v) + " is out of range");
    return static_cast<int32_t>(static_cast<uint32_t>(v));
  }

  // ---- statements ----
  void Statement() {
    if (tok_.kind == Token::kDirective) {
      Directive();
      return;
    }
    if (IsWord("STRINGTABLE")) {
      StringTable();
      return;
    }
    // The language is checked for its form and then dropped; resources are not told apart by it.
    if (IsWord("LANGUAGE")) {
      Advance();
      Expression();
      Expect(',');
      Expression();
      return;
    }
    int line = tok_.line;
    if (tok_.kind != Token::kNumber && tok_.kind != Token::kName)
      Fail("expected a resource id but found " + Describe(tok_));
    int32_t id = Id("resource id");
    if (tok_.kind != Token::kName)
      Fail("expected a resource type after the id but found " + Describe(tok_));
    std::string type = tok_.text;
    Advance();
    // Handles the old memory words between the type and its body, as in "100 DIALOG DISCARDABLE 0,
    // 0, 200, 100".
    SkipMemoryOptions();
    if (SameWord(type, "DIALOG") || SameWord(type, "DIALOGEX"))
      Dialog(id, line);
    else if (SameWord(type, "MENU"))
      Menu(id, line);
    else if (SameWord(type, "ICON"))
      Image(id, ImageResource::kIcon, line);
    else if (SameWord(type, "BITMAP"))
      Image(id, ImageResource::kBitmap, line);
    else if (SameWord(type, "CURSOR"))
      Image(id, ImageResource::kCursor, line);
    else if (SameWord(type, "RCDATA"))
      RcData(id, line);
    else
      Fail(line, "resource type '" + type + "' is not supported");
  }

  void SkipMemoryOptions() {
    static const char *const kOptions[] = {"DISCARDABLE", "MOVEABLE", "FIXED", "PURE", "IMPURE", "PRELOAD", "LOADONCALL"};
    // Repeats until a whole pass over the words finds nothing, so they may come in any order and
    // number.
    for (;;) {
      bool skipped = false;
      for (const char *o : kOptions)
        if (IsWord(o)) {
          Advance();
          skipped = true;
        }
      if (!skipped)
        return;
    }
  }

  // Handles one # line. Statement alone calls it, so a # line inside a dialog, menu or string
  // block is an error.
  void Directive() {
    int line = tok_.line;
    std::string text = tok_.text;
    // Moving on first is harmless: the next token is only split off here, and names are looked up
    // when they are used. The errors below pass the saved line because tok_ is now past it.
    Advance();
    Lexer lexer(text.data(), text.size(), line);
    Token word = lexer.Next();
    if (word.kind == Token::kName && word.text == "pragma")
      return;
    if (word.kind != Token::kName || word.text != "define")
      Fail(line, "only #define is supported among the # lines");
    Token name = lexer.Next();
    if (name.kind != Token::kName)
      Fail(line, "#define needs a name");
    // Evaluate the rest of the line with a parser of its own over the same script.
    std::string rest;
    {
      // Searches behind the word "define", as a short name such as "e" would otherwise be found
      // inside that word.
      size_t at = text.find(name.text, text.find("define") + 6);
      rest = text.substr(at + name.text.size());
    }
    Parser sub(script_, file_, reader_);
    // The sub-parser's lexer points into rest, which therefore must live until the value has been
    // read.
    sub.lexer_ = std::make_unique<Lexer>(rest.data(), rest.size(), line);
    sub.Advance();
    if (sub.tok_.kind == Token::kEnd)
      Fail(line, "#define " + name.text + " needs a value");
    int64_t value = sub.Expression();
    if (sub.tok_.kind != Token::kEnd)
      Fail(line, "unexpected " + sub.Describe(sub.tok_) + " after the value of " + name.text);
    // Stores the value and not the text: after #define A 1|2, A + 1 is 4. A later #define of the
    // same name replaces it, without changing values already computed from it.
    script_.defines[name.text] = value;
  }

  void StringTable() {
    Advance();
    SkipMemoryOptions();
    ExpectBegin();
    while (!IsEndBlock()) {
      if (tok_.kind == Token::kEnd)
        Fail("STRINGTABLE not closed");
      int line = tok_.line;
      int32_t id = Id("string id");
      // The comma between id and text is optional.
      Accept(',');
      std::string text = ExpectString("the string");
      // emplace leaves an existing entry alone and says so, which catches a repeated id even
      // across separate string tables.
      if (!script_.strings.emplace(id, text).second)
        Fail(line, "string " + std::to_string(id) + " is defined twice");
    }
    Advance();
  }

  // Reads position, size, options and controls into a local object and adds it to the script only
  // after the closing END, so a failed dialog leaves no partial entry.
  void Dialog(int32_t id, int line) {
    if (script_.FindDialog(id))
      Fail(line, "dialog " + std::to_string(id) + " is defined twice");
    DialogResource d;
    d.id = id;
    d.file = file_;
    d.line = line;
    d.x = Coordinate("x");
    Expect(',');
    d.y = Coordinate("y");
    Expect(',');
    d.cx = Coordinate("width");
    Expect(',');
    d.cy = Coordinate("height");
    if (d.cx < 0 || d.cy < 0)
      Fail(line, "a dialog's size cannot be negative");
    if (Accept(','))
      Expression(); // help id
    // Applies when there is no STYLE line; STYLE starts from 0 and replaces these bits entirely.
    d.style = static_cast<uint32_t>(winstyle::WS_POPUP | winstyle::WS_BORDER | winstyle::WS_SYSMENU);
    bool caption = false;
    while (!IsBegin()) {
      if (IsWord("STYLE")) {
        Advance();
        d.style = Style(0);
      } else if (IsWord("EXSTYLE")) {
        Advance();
        d.exStyle = Style(0);
      } else if (IsWord("CAPTION")) {
        Advance();
        d.caption = ExpectString("the caption");
        caption = true;
      } else if (IsWord("FONT")) {
        Advance();
        d.fontSize = Int("font size", 1, 72);
        Expect(',');
        d.fontFace = ExpectString("the font face");
        // Weight, italic and character set are each reachable only when the one before is given.
        if (Accept(',')) {
          d.fontWeight = Int("font weight", 0, 1000);
          if (Accept(',')) {
            d.fontItalic = Expression() != 0;
            if (Accept(','))
              Expression(); // character set
          }
        }
        d.style |= static_cast<uint32_t>(winstyle::DS_SETFONT);
      } else if (IsWord("MENU")) {
        Advance();
        d.menuId = Id("menu id");
      } else if (IsWord("CLASS")) {
        Advance();
        if (tok_.kind == Token::kString)
          Advance();
        else
          Expression();
      } else if (IsWord("LANGUAGE")) {
        Advance();
        Expression();
        Expect(',');
        Expression();
      } else if (IsWord("CHARACTERISTICS") || IsWord("VERSION")) {
        Advance();
        Expression();
      } else {
        Fail("expected a dialog option or BEGIN but found " + Describe(tok_));
      }
    }
    // Done after all options, since a STYLE line following CAPTION would otherwise wipe the bit.
    if (caption)
      d.style |= static_cast<uint32_t>(winstyle::WS_CAPTION);
    ExpectBegin();
    while (!IsEndBlock()) {
      if (tok_.kind == Token::kEnd)
        Fail(line, "dialog " + std::to_string(id) + " is not closed with END");
      d.controls.push_back(Control());
    }
    Advance();
    script_.dialogs.push_back(std::move(d));
  }

  // One row per control keyword. A null class name marks CONTROL, which names its class and style
  // itself; hasText says whether a text or image id stands before the control id.
  struct ControlKind {
    const char *keyword;
    const char *className;
    int64_t style; // beside WS_CHILD | WS_VISIBLE
    bool hasText;
  };

  ControlResource Control() {
    using namespace winstyle;
    static const ControlKind kKinds[] = {
        {"LTEXT", "static", SS_LEFT | WS_GROUP, true},
        {"RTEXT", "static", SS_RIGHT | WS_GROUP, true},
        {"CTEXT", "static", SS_CENTER | WS_GROUP, true},
        {"PUSHBUTTON", "button", BS_PUSHBUTTON | WS_TABSTOP, true},
        {"DEFPUSHBUTTON", "button", BS_DEFPUSHBUTTON | WS_TABSTOP, true},
        {"PUSHBOX", "button", BS_PUSHBOX | WS_TABSTOP, true},
        {"CHECKBOX", "button", BS_CHECKBOX | WS_TABSTOP, true},
        {"AUTOCHECKBOX", "button", BS_AUTOCHECKBOX | WS_TABSTOP, true},
        {"STATE3", "button", BS_3STATE | WS_TABSTOP, true},
        {"AUTO3STATE", "button", BS_AUTO3STATE | WS_TABSTOP, true},
        {"RADIOBUTTON", "button", BS_RADIOBUTTON, true},
        {"AUTORADIOBUTTON", "button", BS_AUTORADIOBUTTON, true},
        {"GROUPBOX", "button", BS_GROUPBOX, true},
        {"EDITTEXT", "edit", ES_LEFT | WS_BORDER | WS_TABSTOP, false},
        {"COMBOBOX", "ComboBox", CBS_SIMPLE | WS_TABSTOP, false},
        {"LISTBOX", "ListBox", LBS_NOTIFY | WS_BORDER, false},
        {"SCROLLBAR", "ScrollBar", SBS_HORZ, false},
        {"ICON", "static", SS_ICON, true},
        {"CONTROL", nullptr, 0, true},
    };
    ControlResource c;
    c.line = tok_.line;
    const ControlKind *kind = nullptr;
    if (tok_.kind == Token::kName)
      for (const ControlKind &k : kKinds)
        if (IsWord(k.keyword))
          kind = &k;
    if (!kind)
      Fail("expected a control statement but found " + Describe(tok_));
    Advance();
    const uint32_t base = static_cast<uint32_t>(WS_CHILD | WS_VISIBLE);
    if (kind->hasText) {
      if (tok_.kind == Token::kString) {
        c.text = tok_.text;
        Advance();
      } else {
        // A number or defined name in place of the text is kept as decimal digits, so a name worth
        // 101 gives "101".
        c.text = std::to_string(Id("image id"));
      }
      Expect(',');
    }
    c.id = Id("control id");
    Expect(',');
    if (!kind->className) { // CONTROL text, id, class, style, x, y, cx, cy [, exstyle]
      if (tok_.kind == Token::kString || tok_.kind == Token::kName)
        c.className = tok_.text;
      else
        Fail("expected a class name but found " + Describe(tok_));
      Advance();
      Expect(',');
      // Starts from child and visible, so a CONTROL statement has to write NOT WS_VISIBLE to be
      // hidden.
      c.style = Style(base);
      Expect(',');
    } else {
      c.className = kind->className;
      c.style = base | static_cast<uint32_t>(kind->style);
    }
    c.x = Coordinate("x");
    Expect(',');
    c.y = Coordinate("y");
    bool isIcon = SameWord(kind->keyword, "ICON");
    if (isIcon && !IsPunct(','))
      return c; // ICON may leave out its size
    Expect(',');
    c.cx = Coordinate("width");
    Expect(',');
    c.cy = Coordinate("height");
    if (c.cx < 0 || c.cy < 0)
      Fail(c.line, "a control's size cannot be negative");
    // The tail depends on the statement: the fixed kinds take style, extended style and help id,
    // while CONTROL, whose style came before its position, goes on with the extended style.
    if (Accept(',')) {
      if (kind->className && SameWord(kind->keyword, "COMBOBOX")) {
        // The kind of combo box given replaces the default simple one.
        c.style = Style(c.style & ~static_cast<uint32_t>(CBS_DROPDOWNLIST));
        if (!(c.style & CBS_DROPDOWNLIST))
          c.style |= static_cast<uint32_t>(CBS_SIMPLE);
      } else if (kind->className)
        c.style = Style(c.style);
      else
        c.exStyle = Style(0);
      if (Accept(',')) {
        if (kind->className)
          c.exStyle = Style(0);
        else
          Expression(); // help id
        if (Accept(','))
          Expression(); // help id
      }
    }
    return c;
  }

  void Menu(int32_t id, int line) {
    if (script_.FindMenu(id))
      Fail(line, "menu " + std::to_string(id) + " is defined twice");
    MenuResource m;
    m.id = id;
    m.file = file_;
    m.line = line;
    MenuItems(m.items, 0);
    script_.menus.push_back(std::move(m));
  }

  // Reads one block and calls itself for each POPUP. The outermost block has depth 0, so up to 17
  // levels of blocks are accepted.
  void MenuItems(std::vector<MenuItemResource> &items, int depth) {
    if (depth > kMaxNesting)
      Fail("menus nested too deeply");
    int line = tok_.line;
    ExpectBegin();
    while (!IsEndBlock()) {
      if (tok_.kind == Token::kEnd)
        Fail(line, "menu block is not closed with END");
      MenuItemResource item;
      if (IsWord("MENUITEM")) {
        Advance();
        if (IsWord("SEPARATOR")) {
          Advance();
          item.flags = MenuItemResource::kSeparator;
        } else {
          item.text = ExpectString("the item text");
          Expect(',');
          item.id = Id("command id");
          item.flags = MenuOptions();
        }
      } else if (IsWord("POPUP")) {
        Advance();
        item.text = ExpectString("the pop-up text");
        item.flags = MenuItemResource::kPopup | MenuOptions();
        MenuItems(item.items, depth + 1);
      } else {
        Fail("expected MENUITEM or POPUP but found " + Describe(tok_));
      }
      items.push_back(std::move(item));
    }
    Advance();
  }

  // Collects option words, with or without commas between them, until another word comes. A comma
  // must be followed by an option, so a trailing one is an error.
  uint32_t MenuOptions() {
    static const struct {
      const char *word;
      uint32_t flag;
    } kOptions[] = {{"GRAYED", MenuItemResource::kGrayed},       {"INACTIVE", MenuItemResource::kInactive},
                    {"CHECKED", MenuItemResource::kChecked},     {"MENUBARBREAK", MenuItemResource::kBreak},
                    {"MENUBREAK", MenuItemResource::kBreak},     {"HELP", MenuItemResource::kHelp}};
    uint32_t flags = 0;
    for (;;) {
      bool comma = Accept(',');
      bool found = false;
      for (const auto &o : kOptions)
        if (IsWord(o.word)) {
          flags |= o.flag;
          found = true;
        }
      if (!found) {
        if (comma)
          Fail("expected a menu option but found " + Describe(tok_));
        return flags;
      }
      // Advances only after the whole table has been tried; inside the loop, the rows left would
      // be compared with the next token.
      Advance();
    }
  }

  std::vector<uint8_t> ReadNamedFile(const std::string &name, int line) {
    // Refuses ".." as a whole part of the path, at the start, in the middle or at the end; "a..b"
    // remains a valid name.
    if (name.empty() || name[0] == '/' || name.find('\\') != std::string::npos ||
        name == ".." || name.rfind("../", 0) == 0 || name.find("/../") != std::string::npos ||
        (name.size() >= 3 && name.compare(name.size() - 3, 3, "/..") == 0))
      Fail(line, "file name \"" + name + "\" must be relative to the script, with '/' and without '..'");
    std::string joined = name;
    size_t slash = file_.rfind('/');
    // Names are relative to the script's folder: "a.ico" in "forms/test.rc" is asked for as
    // "forms/a.ico". A script name without a slash leaves the name as it is.
    if (slash != std::string::npos)
      joined = file_.substr(0, slash + 1) + name;
    std::vector<uint8_t> bytes;
    if (!reader_ || !reader_(joined, bytes))
      Fail(line, "cannot read \"" + joined + "\"");
    return bytes;
  }

  void Image(int32_t id, ImageResource::Kind kind, int line) {
    // Icons, bitmaps and cursors are numbered separately, so icon 1 and bitmap 1 can stand side by
    // side.
    if (script_.FindImage(id, kind))
      Fail(line, std::string(ImageKindName(kind)) + " " + std::to_string(id) +
                     " is defined twice");
    ImageResource image;
    image.id = id;
    image.kind = kind;
    image.path = ExpectString("the image file name");
    // The path stays as the script wrote it; only the reader sees the joined one.
    image.bytes = ReadNamedFile(image.path, line);
    script_.images.push_back(std::move(image));
  }

  void RcData(int32_t id, int line) {
    if (script_.FindRcData(id))
      Fail(line, "RCDATA " + std::to_string(id) + " is defined twice");
    RcDataResource data;
    data.id = id;
    // A string directly after the type names a file, whereas strings inside a block are data.
    if (tok_.kind == Token::kString) {
      std::string name = tok_.text;
      Advance();
      data.bytes = ReadNamedFile(name, line);
    } else {
      ExpectBegin();
      while (!IsEndBlock()) {
        if (tok_.kind == Token::kEnd)
          Fail(line, "RCDATA " + std::to_string(id) + " is not closed with END");
        if (tok_.kind == Token::kString) {
          // Adds the characters alone, with no terminator; a script that needs one writes \0.
          data.bytes.insert(data.bytes.end(), tok_.text.begin(), tok_.text.end());
          Advance();
        } else {
          // A number is a little-endian 16-bit word, as in the familiar syntax.
          int64_t v = Expression();
          // Only the low 16 bits are kept: 0x1234 gives 34 12, and 70000 (0x11170) gives 70 11.
          data.bytes.push_back(static_cast<uint8_t>(v & 0xFF));
          data.bytes.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
        }
        Accept(',');
      }
      Advance();
    }
    script_.rcdata.push_back(std::move(data));
  }

  ResourceScript &script_;
  const std::string &file_;
  const ResourceScript::FileReader &reader_;
  std::unique_ptr<Lexer> lexer_;
  Token tok_;
};

} // namespace

const char *ImageKindName(ImageResource::Kind kind) {
  switch (kind) {
  case ImageResource::kIcon: return "icon";
  case ImageResource::kBitmap: return "bitmap";
  default: return "cursor";
  }
}

// Adds to what the script already holds, so an id from an earlier call counts as a duplicate.
// After a failure, the resources completed before the error remain.
bool ResourceScript::Parse(const char *text, size_t length, const std::string &fileName, const FileReader &reader) {
  ClearError();
  file = fileName;
  if (!text && length > 0) {
    SetError("%s: no text", fileName.c_str());
    return false;
  }
  try {
    Parser parser(*this, fileName, reader);
    // Null text of length 0 is parsed as an empty script and succeeds.
    parser.Run(text ? text : "", text ? length : 0);
  } catch (const ScriptError &e) {
    SetError("%s:%d: %s", fileName.c_str(), e.line, e.what.c_str());
    return false;
  }
  return true;
}

// A linear search, like the lookups after it. The result points to the script's own entry, so it
// must not outlive the script.
const DialogResource *ResourceScript::FindDialog(int32_t id) const {
  for (const DialogResource &d : dialogs)
    if (d.id == id)
      return &d;
  return nullptr;
}

const MenuResource *ResourceScript::FindMenu(int32_t id) const {
  for (const MenuResource &m : menus)
    if (m.id == id)
      return &m;
  return nullptr;
}

const ImageResource *ResourceScript::FindImage(int32_t id, ImageResource::Kind kind) const {
  for (const ImageResource &i : images)
    if (i.id == id && i.kind == kind)
      return &i;
  return nullptr;
}

const RcDataResource *ResourceScript::FindRcData(int32_t id) const {
  for (const RcDataResource &r : rcdata)
    if (r.id == id)
      return &r;
  return nullptr;
}

const std::string *ResourceScript::FindString(int32_t id) const {
  auto it = strings.find(id);
  return it == strings.end() ? nullptr : &it->second;
}

// Has the form of the reader that Parse expects. If the file cannot be opened, bytes keeps its old
// content; otherwise that is replaced.
bool ReadFileBytes(const std::string &path, std::vector<uint8_t> &bytes) {
  // Binary mode keeps line ends and other bytes unchanged, which image data depends on.
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}
