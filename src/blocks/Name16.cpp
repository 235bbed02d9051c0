/*
 * Fills, compares and stores a fixed 16-byte name buffer. Assign cuts and zero-pads text coming
 * in, so Write can store the buffer whole, while Read takes stored bytes back as they are.
 */
#include "blocks/Name16.h"

#include "base/TextHelpers.h"
#include "base/pStreamRecord.h"

#include <cstring>

void Name16::Assign(const char *name) {
  // Built in a separate buffer first, so name may point into text itself and no bytes of a longer
  // old name stay behind.
  char copy[kSize] = {};
  SafeStrCopy(copy, name, kSize);
  std::memcpy(text, copy, kSize);
}

bool Name16::Equals(const char *name) const {
  // ASCII letter case aside, whatever the locale.
  const auto *a = reinterpret_cast<const unsigned char *>(text);
  const auto *b = reinterpret_cast<const unsigned char *>(name ? name : "");
  for (;; ++a, ++b) {
    const unsigned char x = *a >= 'A' && *a <= 'Z' ? *a + ('a' - 'A') : *a;
    const unsigned char y = *b >= 'A' && *b <= 'Z' ? *b + ('a' - 'A') : *b;
    if (x != y)
      return false;
    if (!x)
      return true;
  }
}

void Name16::Write(pStreamW &parent) const {
  pStreamWChild record(parent, kRecordType, kRecordVersion);
  record.Write(text, kSize);
}

void Name16::Read(pStreamReader &parent) {
  pStreamReader record(&parent);
  record.ExpectType(kRecordType);
  if (record.Read(text, kSize))
    text[kSize - 1] = 0;
}
