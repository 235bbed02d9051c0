// Counted text fields of the viewer records: a text held in a fixed buffer
// of N bytes, stored as a count (length + 1), its characters and a zero byte.
#pragma once

#include "base/pStreamRecord.h"

#include <cstdint>
#include <cstring>

/// Appends the text of the buffer, never reading past it: a buffer that
/// lacks its terminator stores its first N - 1 characters.
template <size_t N> void PutCountedText(pStreamW &w, const char (&buffer)[N]) {
  static_assert(N >= 1);
  const int32_t length = static_cast<int32_t>(strnlen(buffer, N - 1));
  w.PutInt32(length + 1);
  w.Write(buffer, length);
  w.PutByte(0);
}

/// Reads a counted text into the buffer, cut to N - 1 characters and always
/// terminated; a missing or malformed text leaves it empty.
template <size_t N> void GetCountedText(pStreamReader &r, char (&buffer)[N]) {
  r.GetString(buffer, static_cast<int32_t>(N));
}
