// FormValue: the value a control hands its form with newvalue, readable as
// text, UTF-16 text, double, 32-bit or 64-bit integer whatever the control
// produced; and the blank conventions the whole forms API shares.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

/// The blank integer: setnum with it clears a control's text.
inline constexpr int32_t FormBlankInt = static_cast<int32_t>(0x80000002u);
/// The blank 64-bit integer (FormBlankInt sign-extended).
inline constexpr int64_t FormBlankInt64 = FormBlankInt;
/// Doubles at or below this (-1e36 rounded to single precision) are blank.
inline constexpr double FormBlankDouble = static_cast<double>(-1e36f);
/// What an empty text reads as a double (-1e37 rounded to single precision).
inline constexpr double FormEmptyDouble = static_cast<double>(-1e37f);

inline bool IsFormBlankDouble(double value) { return value <= FormBlankDouble; }

/// Value kinds.
enum FormValueKind : int32_t {
  kFormValueDouble = 2,
  kFormValueInt = 3,
  kFormValueText = 4,
  kFormValueSelectList = 5,
  kFormValueUser = 6, ///< plus the user type number
  kFormValueDateTime = 7,
};

/// The rows of a multiple selection.
class FormSelectList {
public:
  virtual ~FormSelectList() = default;
  /// Number of row indices the set covers (a multiple of 32).
  virtual int32_t count() const = 0;
  /// Whether that row is selected (false for a negative or uncovered index).
  virtual bool at(int32_t index) const = 0;
};

class FormValue {
public:
  virtual ~FormValue() = default;
  virtual int32_t kind() const = 0;
  virtual intptr_t user() const { return 0; }
  virtual const FormSelectList *selectlist() const { return nullptr; }
  virtual const char *text() const = 0;
  virtual const char16_t *wtext() const = 0;
  virtual double getdouble() const = 0;
  virtual float getfloat() const { return static_cast<float>(getdouble()); }
  virtual int32_t getint() const = 0;
  virtual int64_t getint64() const = 0;
};

/// An integer (kind 3) or a double (kind 2).
class NumValue : public FormValue {
public:
  explicit NumValue(int32_t value);
  explicit NumValue(double value);
  int32_t kind() const override { return kind_; }
  const char *text() const override { return text_; }
  const char16_t *wtext() const override { return wtext_; }
  double getdouble() const override { return value_; }
  int32_t getint() const override;
  int64_t getint64() const override;

private:
  int32_t kind_;
  double value_;
  char text_[40];
  char16_t wtext_[40];
};

/// A control's text (kind 4), up to 8191 bytes, cut on a character boundary.
class TextValue : public FormValue {
public:
  static constexpr int kMaxText = 8191;
  explicit TextValue(const char *text);
  explicit TextValue(const std::string &text) : TextValue(text.c_str()) {}
  int32_t kind() const override { return kFormValueText; }
  const char *text() const override { return text_.c_str(); }
  /// The text as UTF-16 (at most 8191 units), made on first use.
  const char16_t *wtext() const override;
  /// -1e37 (single precision) for an empty text, else the leading number or 0.
  double getdouble() const override;
  /// FormBlankInt for a text of separators only or "auto" (any case), else
  /// the leading decimal number or 0.
  int32_t getint() const override;
  int64_t getint64() const override;

private:
  std::string text_;
  mutable std::u16string wide_;
  mutable bool wideMade_ = false;
};

/// A 64-bit value; kind 7 for a date and time held as a FILETIME.
class Int64Value : public FormValue {
public:
  explicit Int64Value(int64_t value, int32_t kind = kFormValueDateTime);
  int32_t kind() const override { return kind_; }
  const char *text() const override { return text_; }
  const char16_t *wtext() const override { return wtext_; }
  double getdouble() const override { return static_cast<double>(value_); }
  int32_t getint() const override { return static_cast<int32_t>(static_cast<uint32_t>(value_)); }
  int64_t getint64() const override { return value_; }

private:
  int32_t kind_;
  int64_t value_;
  char text_[32];
  char16_t wtext_[32];
};

/// A custom control's value: kind 6 + the user type, a user value and a text.
class UserTypeValue : public FormValue {
public:
  static constexpr int kMaxText = 255;
  UserTypeValue(int32_t userType, intptr_t userValue, const char *text);
  int32_t kind() const override { return kFormValueUser + userType_; }
  intptr_t user() const override { return userValue_; }
  const char *text() const override { return text_.c_str(); }
  const char16_t *wtext() const override;
  double getdouble() const override { return 0; }
  int32_t getint() const override { return 0; }
  int64_t getint64() const override { return 0; }

private:
  int32_t userType_;
  intptr_t userValue_;
  std::string text_;
  mutable std::u16string wide_;
  mutable bool wideMade_ = false;
};

/// The selected rows of a multiple-selection list (kind 5).
class SelectListValue : public FormValue, public FormSelectList {
public:
  SelectListValue() = default;
  explicit SelectListValue(const std::vector<int32_t> &selectedRows);
  void set(int32_t row);

  int32_t kind() const override { return kFormValueSelectList; }
  const FormSelectList *selectlist() const override { return this; }
  const char *text() const override { return "Bitmask"; }
  const char16_t *wtext() const override { return u"Bitmask"; }
  double getdouble() const override { return 0; }
  /// The number of row indices the set covers.
  int32_t getint() const override { return count(); }
  int64_t getint64() const override { return 0; }

  int32_t count() const override { return static_cast<int32_t>(words_.size() * 32); }
  bool at(int32_t index) const override;

private:
  std::vector<uint32_t> words_;
};

/// The text (null counts as "") cut to at most maxBytes bytes; a UTF-8 text
/// is cut before the character that does not fit whole, so it stays UTF-8.
std::string CutFormText(const char *text, size_t maxBytes);

/// Bytes of the program's texts (UTF-8, or Windows-1252 where they are not
/// valid UTF-8) as UTF-16, at most maxUnits - 1 units.
std::u16string TextToUtf16(const char *text, size_t maxUnits);
/// UTF-16 as UTF-8 (unpaired surrogates become U+FFFD).
std::string Utf16ToText(const char16_t *text);
