#include "blocks/FixedText.h"

#include "base/TextHelpers.h"
#include "base/pStreamRecord.h"

#include <cstring>
#include <string>

void SetFixedText(char *field, int size, const char *text) {
  if (size <= 0)
    return;
  // Through the copy, so a field may be given a part of itself.
  std::string copy(text ? text : "");
  std::memset(field, 0, static_cast<size_t>(size));
  SafeStrCopy(field, copy.c_str(), size);
}

void WriteFixedText(pStreamW &record, const char *field, int size) { record.Write(field, size); }

bool ReadFixedText(pStreamReader &record, char *field, int size) {
  if (size <= 0 || !record.Read(field, size))
    return false;
  field[size - 1] = 0;
  return true;
}
