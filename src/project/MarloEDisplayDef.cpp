/*
 * Stores and restores the home pages as nested records: the list holds page records, and a page
 * wraps its two flag bytes and a content record holding the title, icons and parameters. Fields
 * carry no tags, so each Write and its Read must handle them in the same order. Parameters also
 * read older layouts, chosen by the record version. Block names are plain text references, which a
 * rename has to update in each page.
 */
#include "project/MarloEDisplayDef.h"

#include "base/TextHelpers.h"

#include <algorithm>
#include <cstring>

namespace {

// size is the field's full length including the terminator, and it must not exceed the 256 bytes
// of the buffer; the callers pass 8, 16 and 32.
void PutCounted(pStreamW &record, const char *text, int size) {
  char buffer[256] = {};
  SafeStrCopy(buffer, text, size);
  record.PutString(buffer);
}

} // namespace

void HomePageIcon::Write(pStreamW &parent) const {
  pStreamWChild record(parent, kRecordType, kRecordVersion);
  Input.Write(record);
  record.PutInt32(static_cast<int32_t>(Values.size()));
  for (const ValueIcon &pair : Values) {
    record.PutFloat(pair.Value);
    record.PutInt32(pair.Icon);
  }
}

void HomePageIcon::Read(pStreamReader &parent) {
  pStreamReader record(&parent);
  record.ExpectType(kRecordType);
  Input.Read(record);
  Values.clear();
  int32_t count = 0;
  record.GetInt32(&count);
  // An entry takes 8 bytes, a float and an int32, so 20 bytes left hold two and a count of 3 is
  // reported, at the offset of the count itself. Reporting does not leave the method, so the loop
  // checks the remaining bytes again.
  if (count < 0 || count > record.Remaining() / 8)
    record.ReportDamage(RecordDamage::BadCount, record.Offset() - 4);
  for (int32_t i = 0; i < count && record.Remaining() >= 8; ++i) {
    ValueIcon pair;
    record.GetFloat(&pair.Value);
    record.GetInt32(&pair.Icon);
    Values.push_back(pair);
  }
}

// Going from kText back to another type leaves ReadOnly at 1. The type is stored unchecked, while
// Read turns an out-of-range one into kAnalog.
void HomePageParam::SetParamType(int32_t type) {
  ParamType = type;
  ValueKind = type;
  if (type == kText)
    ReadOnly = 1;
}

void HomePageParam::Write(pStreamW &parent) const {
  pStreamWChild record(parent, kRecordType, kRecordVersion);
  Input.Write(record);
  PutCounted(record, Label, kLabelSize);
  PutCounted(record, Units, kUnitsSize);
  record.PutByte(UseBlockDefinitions);
  record.PutFloat(Minimum);
  record.PutFloat(Maximum);
  record.PutInt32(Decimals);
  for (uint32_t colour : Colours)
    record.PutUInt32(colour);
  record.PutFloat(LimitLow);
  record.PutFloat(LimitHigh);
  record.PutByte(ReadOnly);
  record.PutByte(TemperatureUnit);
  record.PutInt32(ParamType);
  record.PutInt32(DisplayStyle);
  record.PutInt32(ValueKind);
}

void HomePageParam::Read(pStreamReader &parent) {
  pStreamReader record(&parent);
  record.ExpectType(kRecordType);
  const auto version = static_cast<int32_t>(record.Version());
  Input.Read(record);
  record.GetString(Label, kLabelSize);
  record.GetString(Units, kUnitsSize);
  record.GetByte(&UseBlockDefinitions);
  record.GetFloat(&Minimum);
  record.GetFloat(&Maximum);
  record.GetInt32(&Decimals);
  for (uint32_t &colour : Colours)
    record.GetUInt32(&colour);
  record.GetFloat(&LimitLow);
  record.GetFloat(&LimitHigh);
  record.GetByte(&ReadOnly);
  record.GetByte(&TemperatureUnit);
  // Up to version 100 the type is a single byte and any nonzero value means digital; later
  // versions store an int32.
  if (version <= 100) {
    uint8_t type = 0;
    if (record.GetByte(&type))
      ParamType = type != 0 ? kDigital : kAnalog;
  } else if (record.GetInt32(&ParamType) && (ParamType < kAnalog || ParamType > kText)) {
    ParamType = kAnalog;
  }
  record.GetInt32(&DisplayStyle);
  // Version 101 and older have no value kind, so it follows the type just read: 2 gives kText.
  if (version >= 102)
    record.GetInt32(&ValueKind);
  else
    ValueKind = ParamType == kDigital || ParamType == kText ? ParamType : kAnalog;
}

void HomePage::Write(pStreamW &parent) const {
  pStreamWChild record(parent, kRecordType, kRecordVersion);
  record.PutByte(PageFlag1);
  record.PutByte(PageFlag2);
  // Declared after record, so it is destroyed first and the inner record ends before the outer
  // one.
  pStreamWChild content(record, kContentRecordType, kContentRecordVersion);
  content.PutInt32(Layout);
  PutCounted(content, Title, kTitleSize);
  content.PutByte(TitleHidden);
  content.PutInt32(kSlots);
  for (const HomePageIcon &icon : Icons)
    icon.Write(content);
  content.PutInt32(kSlots);
  for (const HomePageParam &param : Params)
    param.Write(content);
}

void HomePage::Read(pStreamReader &parent) {
  pStreamReader record(&parent);
  record.ExpectType(kRecordType);
  record.GetByte(&PageFlag1);
  record.GetByte(&PageFlag2);
  pStreamReader content(&record);
  content.ExpectType(kContentRecordType);
  content.GetInt32(&Layout);
  content.GetString(Title, kTitleSize);
  content.GetByte(&TitleHidden);
  int32_t count = 0;
  content.GetInt32(&count);
  ReadNestedEntries(content, count, kSlots, [&](int32_t i) { Icons[i].Read(content); });
  // Without this reset, a read that stores nothing would leave the icon count to be used for the
  // parameters.
  count = 0;
  content.GetInt32(&count);
  ReadNestedEntries(content, count, kSlots, [&](int32_t i) { Params[i].Read(content); });
}

// Visits all ten icon and parameter slots of each page, whatever its layout.
void MarloEDisplayDef::RenameBlockRefs(const char *oldName, const char *newName) {
  for (auto &page : entries_) {
    for (HomePageIcon &icon : page->Icons)
      if (icon.Input.Equals(oldName))
        icon.Input = newName;
    for (HomePageParam &param : page->Params)
      if (param.Input.Equals(oldName))
        param.Input = newName;
  }
}

void MarloEDisplayDef::Write(pStreamW &parent) const { WriteList(parent, kRecordType, kRecordVersion); }

void MarloEDisplayDef::Read(pStreamReader &parent) { ReadList(parent, kRecordType, true); }
