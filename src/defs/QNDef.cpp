#include "defs/QNDef.h"

#include "base/TextHelpers.h"
#include "base/pStreamRecord.h"
#include "base/vlString.h"

QNDef::QNDef(uint8_t flag) : flag_(flag) {}

QNDef::QNDef(pStreamReader &parent) {
  pStreamReader record(&parent);
  if (record.IsEmpty())
    return;
  if (static_cast<int32_t>(record.Version()) <= 100) {
    // The name as its whole raw buffer; a full buffer still ends inside it.
    if (record.Read(name_, kNameSize))
      name_[kNameSize - 1] = 0;
    else
      name_[0] = 0;
  } else {
    vlString name(record);
    SafeStrCopy(name_, name.Text(), kNameSize);
  }
  record.GetByte(&flag_);
}

void QNDef::SetName(const char *name) { SafeStrCopy(name_, name, kNameSize); }

void QNDef::Write(pStreamW &parent) const {
  pStreamWChild record(parent, kRecordType, kRecordVersion);
  vlString(name_).Write(record);
  record.PutByte(flag_);
}
