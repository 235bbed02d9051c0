/*
 * Stores the display options and entries as versioned records and reads them back. Writing uses
 * one fixed field order; reading follows it but takes only the fields the stored version holds, so
 * the two sides must change together. The shared list code handles the blanking options, count and
 * entries before it calls the tail methods here.
 */
#include "project/DisplayParmList.h"

#include "base/TextHelpers.h"

#include <cstring>

void DisplayOptions::WriteTail(pStreamW &record) const {
  record.PutByte(BacklightOff);
  record.PutInt32(BacklightDelay);
  record.PutByte(RotateDisplay);
  record.PutInt32(RotatePeriod);
  record.PutByte(DisplayControlBlock);
  record.PutByte(ReturnToDefault);
  record.PutInt32(ReturnDelay);
  record.PutByte(KeypadLockoutBlock);
  record.PutByte(AdminLockoutBlock);
  record.PutByte(BrightnessBlock);
  record.PutByte(AutoBargraph);
}

void DisplayOptions::ReadTail(pStreamReader &record, int32_t version, bool readAll) {
  // The gates build on each other: version 105 reads the backlight and rotation fields, then
  // leaves ReturnToDefault and the rest at their present values.
  if (readAll || version > 101) {
    record.GetByte(&BacklightOff);
    record.GetInt32(&BacklightDelay);
  }
  if (readAll || version > 104) {
    record.GetByte(&RotateDisplay);
    record.GetInt32(&RotatePeriod);
    record.GetByte(&DisplayControlBlock);
  }
  if (readAll || version > 105) {
    record.GetByte(&ReturnToDefault);
    record.GetInt32(&ReturnDelay);
  }
  if (readAll || version > 106)
    record.GetByte(&KeypadLockoutBlock);
  if (readAll || version > 107) {
    record.GetByte(&AdminLockoutBlock);
    record.GetByte(&BrightnessBlock);
  }
  if (readAll || version > 108)
    record.GetByte(&AutoBargraph);
}

void DisplayParm::Write(pStreamW &parent) const {
  pStreamWChild record(parent, kRecordType, kRecordVersion);
  BlockName.Write(record);
  record.Write(Label, kLabelSize);
  // FlagC goes last, out of letter order, because Read takes it last.
  for (uint8_t flag : {FlagA, FlagB, FlagD, FlagE, FlagC})
    record.PutByte(flag);
}

void DisplayParm::Read(pStreamReader &parent) {
  pStreamReader record(&parent);
  record.ExpectType(kRecordType);
  const auto version = static_cast<int32_t>(record.Version());
  BlockName.Read(record);
  std::memset(Label, 0, sizeof Label);
  // Reading 16 bytes from a version 100 record would swallow the flags after its 4-byte label.
  const int32_t labelBytes = version <= 100 ? 4 : kLabelSize;
  if (!record.Read(Label, labelBytes))
    std::memset(Label, 0, sizeof Label);
  // A stored label may fill all 16 bytes, so the last is given up for the terminator.
  Label[kLabelSize - 1] = 0;
  record.GetByte(&FlagA);
  record.GetByte(&FlagB);
  FlagD = 0;
  if (version > 102)
    record.GetByte(&FlagD);
  FlagE = 0;
  if (version >= 104)
    record.GetByte(&FlagE);
  // Records before version 108 get 1 here, unlike a new entry's 0.
  FlagC = 1;
  if (version >= 108)
    record.GetByte(&FlagC);
}

void DisplayParmList::RenameBlockRefs(const char *oldName, const char *newName) {
  for (auto &entry : entries_)
    if (entry->BlockName.Equals(oldName))
      entry->BlockName = newName;
}

void DisplayParmList::Write(pStreamW &parent) const { WriteList(parent, kRecordType, kRecordVersion); }

void DisplayParmList::Read(pStreamReader &parent) { ReadList(parent, kRecordType, false); }
