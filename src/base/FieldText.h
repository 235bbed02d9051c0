// Texts into the fixed-size character fields of records, and reading a text
// by its characters (UTF-8 sequences, or Windows-1252 bytes).
#pragma once

#include <cstddef>

/// Copies as CopyText into a fixed field, but where source is UTF-8 a cut
/// never splits a character: the copy ends before the first character that
/// does not fit whole (a split one would make the field's text invalid UTF-8,
/// read back as Windows-1252). Other bytes are cut where they reach size - 1.
/// The rest of destination (size bytes) is zeroed. Returns destination.
char *CopyFieldText(char *destination, const char *source, int size);

/// Whether the text is UTF-8 throughout (shortest forms, no surrogates); a
/// text that is not is read as Windows-1252, a character to a byte. Null
/// counts as "".
bool IsUtf8Text(const char *text);
/// The bytes of the UTF-8 sequence (shortest form, no surrogate) that starts
/// at text, looking at no more than n bytes: 1 for ASCII, 0 when the bytes
/// there are no such sequence (a stray continuation byte, a cut one).
size_t Utf8SequenceBytes(const char *text, size_t n);
/// The bytes of the character at p (not at the terminator): the length of its
/// UTF-8 sequence in a text that is UTF-8 (utf8: IsUtf8Text of the whole
/// text), else 1.
int CharacterBytes(const char *p, bool utf8);
