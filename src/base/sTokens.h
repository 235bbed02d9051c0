// The tokenizers: sTokens and cTokens split a text at separator characters
// (double quotes group), csvTokens splits one CSV line. Each copies the text
// it splits, so the source may go away. ParseNumberList reads number lists
// such as "1,3-5,4:6" on top of them.
#pragma once

#include "base/ITokens.h"

#include <cstddef>
#include <cstdint>
#include <vector>

/// True when c is a character of set (the terminator never counts).
bool CharInSet(char c, const char *set);

/// Splits a text at any character of a separator set (" ,\t\n\r" when none
/// is given). Runs of separators count as one, leading and trailing
/// separators give nothing, no empty token is produced by the split, and a
/// double quote switches quoting on and off (separators inside quotes are
/// kept, the quotes dropped). With trim, every token then loses separators
/// at both ends as TrimText does.
class sTokens : public ITokens {
public:
  explicit sTokens(const char *text, const char *separators = nullptr, bool trim = false);

  int32_t Count() const override;
  /// Token index; an index at or above the count gives "", a negative index
  /// the first token.
  const char *Token(int32_t index) const override;

protected:
  // Only cTokens is default-constructible and copyable.
  sTokens() = default;
  sTokens(const sTokens &) = default;
  sTokens &operator=(const sTokens &) = default;
  sTokens(sTokens &&) = default;
  sTokens &operator=(sTokens &&) = default;

private:
  // The tokens one after another, each followed by a zero byte, and one
  // more zero byte at the end; starts_ holds where each token begins.
  std::vector<char> buffer_;
  std::vector<size_t> starts_;
};

/// sTokens that can also be default-constructed empty, copied and assigned.
class cTokens : public sTokens {
public:
  cTokens() = default;
  explicit cTokens(const char *text, const char *separators = nullptr, bool trim = false)
      : sTokens(text, separators, trim) {}
  cTokens(const cTokens &) = default;
  cTokens &operator=(const cTokens &) = default;
  cTokens(cTokens &&) = default;
  cTokens &operator=(cTokens &&) = default;
};

/// Splits one CSV line at commas. Outside quotes a double quote opens a
/// quoted stretch; inside, two double quotes give one; after a closing quote
/// a comma ends the field and any other character is dropped. A blank line
/// (null, empty, or only spaces, commas, tabs, CR and LF) gives no fields;
/// any other line gives the number of commas outside quotes + 1 fields,
/// empty ones included. With trim, every field is trimmed as TrimText does.
class csvTokens : public ITokens {
public:
  explicit csvTokens(const char *line, bool trim = false);
  csvTokens(const csvTokens &) = delete;
  csvTokens &operator=(const csvTokens &) = delete;

  int32_t Count() const override;
  /// Field index; "" for an index outside 0 ... Count() - 1.
  const char *Token(int32_t index) const override;

private:
  std::vector<char> buffer_; // empty for a blank line
  std::vector<size_t> starts_;
};

/// A range in a number list spanning more numbers than this is ignored.
inline constexpr int64_t kMaxNumberRange = 65536;

/// Adds to numbers, in the order written, the numbers of a comma-separated
/// text whose items are single numbers or ranges of two numbers joined by
/// '-' or ':' (both ends included). A number is added only when it is not 0
/// and not yet in the vector; a range only counts when both ends are not 0,
/// the start is not above the end and it spans at most kMaxNumberRange
/// numbers.
void ParseNumberList(std::vector<int> &numbers, const char *text);
