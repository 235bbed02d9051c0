// PageText: the texts of a generated viewer page. Names and labels come from
// project files, which travel between users, so every outside text is put
// into the page in the form its place needs: a script string's body, XML
// character data, or a link target the browser may follow.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

/// The text of a fixed-size character field: up to its first zero byte, or
/// the whole field when it holds none.
template <size_t N> std::string_view FieldText(const char (&field)[N]) {
  size_t n = 0;
  while (n < N && field[n] != 0)
    ++n;
  return {field, n};
}

/// The body of a double-quoted script string holding text: the quote, the
/// backslash, CR, LF and the other control characters, U+2028, U+2029 and
/// the "/" of "</script" are escaped; every other byte stays as it is.
std::string ScriptStringBody(std::string_view text);

/// The text as XML character data, fit for element content and quoted
/// attribute values: & < > " ' become entity references, tab, LF and CR
/// character references; the other control characters, which XML cannot
/// carry, are left out.
std::string XmlText(std::string_view text);

/// The link target as the page may write it: a page name, a relative path or
/// an http or https address stays as it is; a target that names any other
/// URL scheme ("javascript:", "data:", "file:" ...), as a browser would read
/// it, becomes empty.
std::string SafeLinkTarget(std::string_view target);

/// The field as a script number when it is a decimal number (sign, digits,
/// an optional fraction; spaces and tabs around it), with leading zeros of
/// its whole part dropped ("007.5" gives "7.5"); empty when it is not one.
std::string ScriptDecimal(std::string_view field);

/// A float value as script: "%f" for a finite value, NaN, Infinity or
/// -Infinity otherwise.
std::string ScriptFloat(double value);
