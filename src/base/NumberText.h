// Number parsing and printing, hexadecimal texts and the folded checksum.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

/// The float value the system stores for "no value": anything at or below it
/// prints as an empty text.
inline constexpr float kMissingValue = -1.0e36f;

/// Parses an integer in base 8 or 16 (any other base means 10) from the first
/// length characters of text (0: all of it). A leading '+' or '-' is allowed;
/// the first character that is no digit of the base stops. Returns the count
/// of characters used, the sign included; value is 0 when none was a digit.
/// Values beyond the int range are held at INT_MIN or INT_MAX.
int ParseInt(int &value, const char *text, int length, int base);

/// Parses a decimal number with optional sign, fraction and exponent ("E" or
/// "e", with its own sign) from the first length characters of text (0: all
/// of it). Returns the count of characters used.
int ParseDouble(double &value, const char *text, int length);

/// The value printed with format (default "%f"), or "" when the value, taken
/// as a float, is at or below kMissingValue. The text lives in the next of ten
/// rotating buffers of the calling thread: valid until ten more calls.
const char *NumberText(double value, const char *format = nullptr);

/// Whether the value shows as a number: finite and above kMissingValue
/// (the page script's VS_IsValue draws the same line).
bool IsShownNumber(double value);

/// The value with decimals (taken into 0..9) digits after the point, rounded
/// as its reader rounds it: on the value's shortest decimal text (the one
/// that reads back as the same double), a half going away from zero: 2.5
/// gives 3, -2.5 gives -3, 0.125 gives 0.13 with two decimals, and 1.005
/// (binary 1.00499...) gives 1.01. A text that reads as zero carries no sign:
/// -0.04 and -0.0 give 0.0 with one decimal. A NaN or an infinity gives "".
std::string FixedNumberText(double value, int decimals);

/// The value as a text that fits where it is shown; fits answers whether a
/// text does (null: any does). The first that fits of: the value with its
/// decimals (taken into 0..9) as FixedNumberText writes it, the same with
/// fewer decimals (neither from 1e21 on), the exponent form with six
/// significant digits down to two, rounded the same way, trailing zeros
/// dropped ("4.0e9", "1.23457e5", "-1.5e-7"); when none fits, a row of '#' as
/// long as fits (at most four, one at least), which no one reads as a
/// number. A value that is no number (IsShownNumber false: NaN, an infinity,
/// at or below kMissingValue) gives "". The page script's VS_FitNumber
/// writes the same texts; testdata/numbers/fit_number_text.csv holds the
/// cases both are held to.
std::string FitNumberText(double value, int decimals, const std::function<bool(std::string_view)> &fits);

/// A hexadecimal digit's value (either case), or -1 for any other character.
int HexDigitOrNone(char c);

/// Two upper-case hexadecimal digits per byte into out (outSize bytes),
/// stopping when the next pair and the terminator would not fit; a count of 0
/// or less gives "". Returns out.
char *HexText(char *out, int outSize, const void *bytes, int count);

/// Converts pairs of hexadecimal digits (either case, first digit the high
/// nibble; any other character counts as 0) into bytes. Stops after maxBytes
/// bytes or length / 2 pairs (length 0: the text's length). Returns the bytes
/// written.
int HexToBytes(uint8_t *out, int maxBytes, const char *hex, int length);

/// "%04X" of the low 16 bits of value into a buffer of 5 bytes; returns it.
char *Hex4Text(char *buffer, int value);

/// Value of the last (up to) four characters of text read as hexadecimal
/// digits; characters that are no hexadecimal digit count as 0. length 0
/// means the text's length.
uint16_t HexTailValue(const char *text, int length);

/// sum + (sum >> 16); callers keep the low 16 bits as a folded checksum.
inline uint32_t Fold16(uint32_t sum) { return sum + (sum >> 16); }
