/*
 * Reads and writes the name and flag that every definition shares. Records up to version 100 hold
 * the name as a raw 256-byte buffer, later ones as a text record; Write produces only the later
 * form. The flag follows the name in both, so the name must be read first.
 */
#include "defs/QNDef.h"

#include "base/TextHelpers.h"
#include "base/pStreamRecord.h"
#include "base/vlString.h"

#include <algorithm>
#include <cstring>

QNDef::QNDef(uint8_t flag) : flag_(flag) {}

QNDef::QNDef(pStreamReader &parent) {
  pStreamReader record(&parent);
  // The member initialisers then stand: empty name, flag 0.
  if (record.IsEmpty())
    return;
  record.ExpectType(kRecordType);
  if (static_cast<int32_t>(record.Version()) <= 100) {
    // The name as its whole raw buffer; a full buffer still ends inside it.
    if (record.Read(name_, kNameSize))
      name_[kNameSize - 1] = 0;
    else
      name_[0] = 0;
  } else {
    const std::string_view name = vlString::ReadText(record);
    // A longer stored name is cut to 255 bytes.
    const size_t n = std::min(name.size(), static_cast<size_t>(kNameSize - 1));
    std::memcpy(name_, name.data(), n);
    name_[n] = 0;
  }
  record.GetByte(&flag_);
}

void QNDef::SetName(const char *name) { SafeStrCopy(name_, name, kNameSize); }

void QNDef::Write(pStreamW &parent) const {
  pStreamWChild record(parent, kRecordType, kRecordVersion);
  vlString::WriteText(record, name_);
  record.PutByte(flag_);
}
