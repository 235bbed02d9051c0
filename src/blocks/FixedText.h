// Fixed-width text fields of block records: a character array of the full
// width that the record carries as raw bytes.
#pragma once

#include <cstddef>

class pStreamW;
class pStreamReader;

/// Copies at most size - 1 characters of text into the field and zero-fills
/// the rest, so nothing of an earlier text is stored after it (null gives "").
void SetFixedText(char *field, int size, const char *text);
template <size_t N> void SetFixedText(char (&field)[N], const char *text) {
  SetFixedText(field, static_cast<int>(N), text);
}

/// Appends the whole field, as held, to the record.
void WriteFixedText(pStreamW &record, const char *field, int size);
/// Reads size bytes into the field as they are, the last one forced to 0 so
/// the text ends inside; reads nothing and returns false when fewer remain.
bool ReadFixedText(pStreamReader &record, char *field, int size);
