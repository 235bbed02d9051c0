#include "blocks/Name16.h"

#include "base/TextHelpers.h"
#include "base/pStreamRecord.h"

#include <cstring>
#include <strings.h>

void Name16::Assign(const char *name) {
  char copy[kSize] = {};
  SafeStrCopy(copy, name, kSize);
  std::memcpy(text, copy, kSize);
}

bool Name16::Equals(const char *name) const { return strcasecmp(text, name ? name : "") == 0; }

void Name16::Write(pStreamW &parent) const {
  pStreamWChild record(parent, kRecordType, kRecordVersion);
  record.Write(text, kSize);
}

void Name16::Read(pStreamReader &parent) {
  pStreamReader record(&parent);
  if (record.Read(text, kSize))
    text[kSize - 1] = 0;
}
