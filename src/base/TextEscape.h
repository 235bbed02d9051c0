// Text escapes: HTML escaping of free text (Windows-1252 bytes), form-style
// URL encoding and decoding, the identifier filter for generated names, and
// hexadecimal digits.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

/// Escapes text for an HTML page into out (at most outSize - 1 characters,
/// always terminated, the last byte of out set to 0). Line feed becomes
/// " <br> ", tab four "&nbsp;", a double quote a single quote, backslash
/// "&#92;", the Windows-1252 letters é à è ù ç ô î â ê their named entities;
/// other bytes from 32 to 127 are copied (so <, > and & pass unchanged), all
/// remaining bytes are dropped.
void HtmlEscape(const char *text, char *out, int32_t outSize);
/// The most characters HtmlEscape makes of one input byte (a tab's four
/// "&nbsp;"): an out of this many per byte, plus one, loses nothing.
inline constexpr int32_t kHtmlEscapeMaxGrowth = 24;

/// Text from outside made safe for a log line: every control byte (below 32,
/// and 127) becomes "\x" and two lower-case hexadecimal digits, so a line
/// feed cannot start a line of its own nor an escape sequence reach a
/// terminal. Other bytes pass.
std::string EscapeControlBytes(std::string_view text);

/// Form-style URL encoding: letters, digits and "-./:_~" pass, a space
/// becomes "+", every other byte "%" and two lower-case hexadecimal digits.
std::unique_ptr<char[]> UrlEncode(const char *text);

/// Decodes "%" and two hexadecimal digits (either case) to that byte and "+"
/// to a space, copying everything else; out holds at least strlen(text) + 1
/// bytes and is always terminated.
void UrlDecode(char *out, const char *text);

/// True when, before the first space or line feed, a "%" is followed by two
/// hexadecimal digits.
bool HasPercentEscape(const char *text);

/// Copies at most count characters of text into out (which holds count + 1
/// bytes), replacing each that is not an ASCII letter, digit or "_" by "_",
/// and terminates. Returns out.
char *MakeIdentifier(char *out, const char *text, int32_t count);
/// The same for a name the user typed: a text that is UTF-8 is read by
/// characters, so each letter beyond ASCII ("Ü", two bytes) becomes one "_";
/// another text by bytes (Windows-1252). Count bounds the characters copied.
char *MakeTypedIdentifier(char *out, const char *text, int32_t count);

/// "0123456789abcdef" at the low four bits of value.
char HexDigitLower(int value);
/// A decimal digit's value, for any other character its lower-case code - 87
/// (so a ... f give 10 ... 15).
int HexDigitValue(char c);
