// Runs the number, hexadecimal, search and date-picture routines over
// arbitrary texts with arbitrary lengths and buffer sizes.
#include "base/FileTime.h"
#include "base/NumberText.h"
#include "base/TextUtils.h"

#include <cstddef>
#include <cstdint>
#include <string>

// No result is compared here, so an input counts as a failure only when a routine crashes, hangs
// or trips a sanitizer.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2)
    return 0;
  const int length = data[0] % 64; // 0 means the whole text
  // Runs from 0 to 31, below the size of each array it is passed with, so a routine that respects
  // it stays in bounds.
  const int small = data[1] % 32;
  const std::string text(reinterpret_cast<const char *>(data + 2), size - 2);
  const char *c = text.c_str();

  int i = 0;
  // Set beforehand so that NumberText has a defined value even if the parse stores nothing.
  double d = 0;
  ParseInt(i, c, length, 8);
  ParseInt(i, c, length, 10);
  ParseInt(i, c, length, 16);
  ParseDouble(d, c, length);
  (void)NumberText(d);
  uint8_t bytes[32];
  HexToBytes(bytes, small, c, length);
  (void)HexTailValue(c, length);
  char out[64];
  // Takes the full byte count, so zero bytes inside the text are covered too, where c alone would
  // end at the first.
  HexText(out, small, c, static_cast<int>(text.size()));
  CopyText(out, c, small);
  AppendText(out, c, small);
  FormatText(out, small, "%s", c);

  // "abcde" splits into haystack "ab" and pattern "cde"; an empty text makes both empty.
  const size_t half = text.size() / 2;
  const std::string pattern = text.substr(half);
  const std::string haystack = text.substr(0, half);
  (void)FindNoCase(haystack.c_str(), pattern.c_str());
  (void)ReplaceAll(haystack, pattern.substr(0, 3), "xy");
  (void)NextNumberedName(c);
  (void)ToWideText(c);

  SYSTEMTIME t;
  // The product wraps modulo 2^64, which scatters neighbouring text lengths over distant times; an
  // empty text gives time 0.
  FileTimeToSystemTime(static_cast<FILETIME>(text.size()) * 0x9E3779B97F4A7C15ull, t);
  char picture[300];
  FormatDatePicture(picture, small, t, c);
  FormatTimePicture(picture, sizeof picture, t, c);
  return 0;
}
