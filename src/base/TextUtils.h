// Bounded text formatting and copying, searching and replacing, and the
// numbered-name helpers used when the editors make new names.
#pragma once

#include <cstdarg>
#include <string>
#include <string_view>

/// printf formatting into buffer, cut to size - 1 characters and always
/// terminated (when size is at least 1). Returns the text's length, or -1
/// when the text was cut or could not be formatted.
int FormatText(char *buffer, int size, const char *format, ...) __attribute__((format(printf, 3, 4)));
int FormatTextV(char *buffer, int size, const char *format, va_list args);

/// "(prefix) " followed by the formatted text, cut to 511 characters, into
/// out, which holds 512 bytes. Returns out.
char *FormatWithPrefix(char *out, const char *prefix, const char *format, ...) __attribute__((format(printf, 3, 4)));

/// Copies at most size - 1 characters of source and terminates destination.
/// A null or empty source gives "" and returns destination; otherwise returns
/// the position in source where copying stopped (its terminator when all of
/// it fitted). SafeStrCopy (TextHelpers.h) is the same copy returning
/// destination.
const char *CopyText(char *destination, const char *source, int size);

/// Appends source to the text in destination, a buffer of size bytes: the
/// joined text is cut to size - 1 characters and always terminated. Nothing is
/// appended when destination holds no terminator within size.
char *AppendText(char *destination, const char *source, int size);

/// True for null, empty, or a text of separators only (" ,\t\n\r").
bool IsBlank(const char *text);

/// True when a zero byte occurs among the first n bytes (false for null).
bool HasTerminator(const char *text, int n);

/// First occurrence of pattern in text comparing ASCII letters without regard
/// to case; an empty (or null) pattern matches at the text's start. Null when
/// absent or when text is null.
const char *FindNoCase(const char *text, const char *pattern);
inline char *FindNoCase(char *text, const char *pattern) {
  return const_cast<char *>(FindNoCase(static_cast<const char *>(text), pattern));
}

/// Copy of text with every occurrence of what replaced by with; the search
/// goes on after each inserted replacement. An empty what replaces nothing.
std::string ReplaceAll(std::string_view text, std::string_view what, std::string_view with);

/// Replaces the first occurrence of what in text. False when what is empty,
/// longer than the text or absent.
bool ReplaceFirst(std::string &text, std::string_view what, std::string_view with);

/// The text decoded from Windows-1252 (the code page project files were
/// written in). A text holding one of the five bytes the code page leaves
/// undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) gives an empty wide text. Null
/// gives an empty text.
std::wstring ToWideText(const char *text);

/// Start of the run of digits that ends text, with its value in value (for
/// "Controller12" a pointer to "12" and 12; values beyond the int range are
/// held at INT_MAX). Null when the text does not end in a digit, value then 0.
const char *TrailingNumber(int &value, const char *text);

/// The name after the given one: the text (cut to 255 characters) with its
/// trailing digits replaced by their value + 1, or with "_1" appended when it
/// does not end in a digit; the result is cut to 255 characters.
/// "Controller12" gives "Controller13", "Pump" gives "Pump_1", "AI007" "AI8".
std::string NextNumberedName(const char *text);

/// Writes "0.0.0.0" (cut to size - 1) into each of the four texts and 0 into
/// number.
void ResetAddressTexts(char *a, char *b, char *c, char *d, int &number, int size);
