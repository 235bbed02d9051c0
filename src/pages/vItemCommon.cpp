/*
 * Stores the common part of a point item as one child record and reads it back. The fields carry
 * no tags, so Read and Write depend on using the same order and the same types. Read resets the
 * object first, which leaves defaults in fields that an older record doesn't hold.
 */
#include "pages/vItemCommon.h"

#include "base/pStreamRecord.h"
#include "pages/CountedText.h"

#include <cstring>

namespace {

// Packs the colours at offsets 0, 4 and 8 and the thresholds at 12 and 16, in the machine's own
// byte order; GetColorSet must use the same offsets.
void PutColorSet(pStreamW &w, const vColorSet &colors) {
  uint8_t bytes[vColorSet::kStoredSize];
  std::memcpy(bytes, &colors.Color1, 4);
  std::memcpy(bytes + 4, &colors.Color2, 4);
  std::memcpy(bytes + 8, &colors.Color3, 4);
  std::memcpy(bytes + 12, &colors.Threshold1, 4);
  std::memcpy(bytes + 16, &colors.Threshold2, 4);
  w.Write(bytes, sizeof bytes);
}

// The 20 bytes as a whole, or nothing when fewer remain.
void GetColorSet(pStreamReader &r, vColorSet &colors) {
  uint8_t bytes[vColorSet::kStoredSize];
  // Reading into a local buffer first means a short record leaves the colours untouched.
  if (!r.Read(bytes, sizeof bytes))
    return;
  std::memcpy(&colors.Color1, bytes, 4);
  std::memcpy(&colors.Color2, bytes + 4, 4);
  std::memcpy(&colors.Color3, bytes + 8, 4);
  std::memcpy(&colors.Threshold1, bytes + 12, 4);
  std::memcpy(&colors.Threshold2, bytes + 16, 4);
}

} // namespace

vItemCommon::vItemCommon() { PointPath.Set(nullptr, nullptr, nullptr, nullptr); }

// Takes every default from the constructor, so a new field needs no line here.
void vItemCommon::Reset() { *this = vItemCommon(); }

bool vItemCommon::Read(pStreamReader &parent) {
  Reset();
  pStreamReader r(&parent);
  // The reset has already happened, so a false result leaves defaults, not the earlier values.
  if (r.IsEmpty())
    return false;
  r.ExpectType(kRecordType);
  GetCountedText(r, PointPath.controller);
  GetCountedText(r, PointPath.comm);
  GetCountedText(r, PointPath.device);
  GetCountedText(r, PointPath.point);
  GetCountedText(r, Units);
  r.GetInt32(&Decimals);
  r.GetFloat(&Minimum);
  r.GetFloat(&Maximum);
  r.GetByte(&ReadOnly);
  GetCountedText(r, Description);
  GetCountedText(r, Label);
  GetCountedText(r, SecondText);
  r.GetByte(&Digital);
  r.GetByte(&NoDecoration);
  GetColorSet(r, Colors);
  r.GetByte(&UseBlockLabel);
  r.GetFloat(&Span);
  r.GetByte(&UseBlockFormat);
  r.GetByte(&HideWhenOff);
  GetCountedText(r, AlarmLabels);
  r.GetByte(&SilentAlarm);
  r.GetByte(&AutoScale);
  // Older records stop after AutoScale, so Red, Green and Blue keep their defaults.
  if (r.Version() >= kColorVersion) {
    r.GetInt32(&Red);
    r.GetInt32(&Green);
    r.GetInt32(&Blue);
  }
  return true;
}

void vItemCommon::Write(pStreamW &parent) const {
  pStreamWChild w(parent, kRecordType, kRecordVersion);
  PutCountedText(w, PointPath.controller);
  PutCountedText(w, PointPath.comm);
  PutCountedText(w, PointPath.device);
  PutCountedText(w, PointPath.point);
  PutCountedText(w, Units);
  w.PutInt32(Decimals);
  w.PutFloat(Minimum);
  w.PutFloat(Maximum);
  w.PutByte(ReadOnly);
  PutCountedText(w, Description);
  PutCountedText(w, Label);
  PutCountedText(w, SecondText);
  w.PutByte(Digital);
  w.PutByte(NoDecoration);
  PutColorSet(w, Colors);
  w.PutByte(UseBlockLabel);
  w.PutFloat(Span);
  w.PutByte(UseBlockFormat);
  w.PutByte(HideWhenOff);
  PutCountedText(w, AlarmLabels);
  w.PutByte(SilentAlarm);
  w.PutByte(AutoScale);
  // Written unconditionally, so kRecordVersion must not fall below kColorVersion, or Read would
  // skip these three.
  w.PutInt32(Red);
  w.PutInt32(Green);
  w.PutInt32(Blue);
}
