// The network-controller configuration records and the cloud's controller
// information.
#include "cloud/NcConfigRecords.h"

#include "base/EthernetAdapters.h"
#include "base/RecordFiles.h"
#include "base/TextHelpers.h"
#include "base/pStreamRecord.h"
#include "cloud/ScrambleFrame.h"
#include "cloud/ServerHosts.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Sizes of the record files the configuration is stored in.
constexpr int64_t kConfigOkMaxBytes = 256;
constexpr int64_t kConfigMaxBytes = 8000; // the file must stay below

// Atomic, so one thread may set the number while another builds a name from it.
std::atomic<int32_t> ncSerialNumber{0};

/// A raw fixed-width text field; its last byte always ends the text.
bool ReadRawText(pStreamReader &reader, char *out, int32_t width) {
  // A short read returns before the terminator is set and may leave out partly filled, so callers
  // pass a buffer they can throw away.
  if (reader.Read(out, width) != width)
    return false;
  out[width - 1] = 0;
  return true;
}

/// Writes width bytes of text, zero-padded (text is at most width - 1
/// characters long by construction of its buffer).
void WriteRawText(pStreamW &writer, const char *text, int32_t width) {
  // The lower limit of 1 keeps size() - 1 from wrapping around when width is 0. The zero fill
  // supplies both the padding and the terminator.
  std::vector<char> field(static_cast<size_t>(std::max(width, 1)), 0);
  const size_t n = text ? strnlen(text, field.size() - 1) : 0;
  if (n)
    std::memcpy(field.data(), text, n);
  writer.Write(field.data(), width);
}

void WritePlainEntry(pStreamW &parent, const DiVerereEntry &entry) {
  pStreamWChild w(parent, kDiVerereEntryType, kNcSmallRecordVersion);
  w.PutByte(entry.used);
  w.Write(entry.name, kDiVerereNameSize);
}

// The whole 256-byte field is framed, padding included. The frame is longer than the field, so its
// length goes in front for the reader.
void WriteScrambledEntry(pStreamW &parent, const DiVerereEntry &entry) {
  pStreamWChild w(parent, kDiVerereScrambledEntryType, kNcSmallRecordVersion);
  w.PutByte(entry.used);
  int32_t n = 0;
  const std::unique_ptr<uint8_t[]> frame =
      ScrambleFrame(reinterpret_cast<const uint8_t *>(entry.name), kDiVerereNameSize, &n);
  w.PutInt32(n);
  w.Write(frame.get(), n);
}

/// One entry record: scrambled when its type is 3009 (when scrambled is
/// allowed), plain otherwise. Fields missing from the record leave the
/// entry's values.
void ReadEntry(pStreamReader &parent, DiVerereEntry &entry, bool scrambledAllowed) {
  pStreamReader record(&parent);
  if (record.IsEmpty())
    return;
  uint8_t used = 0;
  if (!record.GetByte(&used))
    return;
  // The flag is stored before the name is read, so a record cut off after its first byte still
  // changes the flag.
  entry.used = used;
  // Only the entries 0 to 3 are read with scrambledAllowed set; for the others the type is not
  // looked at and the name is read as plain text.
  if (scrambledAllowed && record.Type() == kDiVerereScrambledEntryType) {
    int32_t n = 0;
    // Cleared before the checks: a bad count or a damaged frame gives an empty name, while a plain
    // name cut short keeps the old one.
    std::memset(entry.name, 0, sizeof entry.name);
    // The count comes from the record, so it is held against the bytes left before Next() is used
    // with it.
    if (!record.GetInt32(&n) || n < 0 || n > record.Remaining())
      return;
    int32_t bodyLength = 0, error = 0;
    const std::unique_ptr<uint8_t[]> body = UnscrambleFrame(record.Next(), n, &bodyLength, &error);
    record.Skip(n);
    if (!body)
      return;
    // The last byte is kept for the terminator: a body of 256 bytes gives 255 characters, one of
    // 10 bytes is copied whole and ends in the zeros set above.
    const auto length = static_cast<size_t>(bodyLength < kDiVerereNameSize ? bodyLength : kDiVerereNameSize - 1);
    std::memcpy(entry.name, body.get(), length);
    entry.name[kDiVerereNameSize - 1] = 0;
    return;
  }
  // Read into a local buffer first, so that a short field does not spoil the name already in the
  // entry.
  char name[kDiVerereNameSize];
  if (ReadRawText(record, name, kDiVerereNameSize))
    std::memcpy(entry.name, name, sizeof name);
}

void ReadClock(pStreamReader &parent, NcClockSetting &clock) {
  pStreamReader record(&parent);
  uint8_t mode = 0;
  float offset = 0;
  // Both fields must be there before either is stored, so the mode and the offset come from the
  // same record.
  if (record.GetByte(&mode) && record.GetFloat(&offset)) {
    clock.mode = mode;
    clock.offset = offset;
  }
}

bool ReadString(pStreamReader &reader, char *out, int32_t size) { return reader.GetString(out, size) != 0; }

} // namespace

void DiVerereEntry::Set(bool inUse, const char *text) {
  used = inUse ? 1 : 0;
  SafeStrCopy(name, text ? text : "", kDiVerereNameSize);
}

DiVerereConfig::DiVerereConfig() {
  entry[0].Set(false, "");
  entry[1].Set(true, "");
  entry[2].Set(true, GetPellowServerHost());
  entry[3].Set(true, kNtpPoolHost);
  entry[4].Set(true, GetCloudServerHost());
  entry[5].Set(true, GetCloudHistHost());
  entry[6].Set(false, "");
  entry[7].Set(false, "");
  entry[8].Set(true, GetWeatherServerHost());
}

// The reader finds fields by position, and an entry does not carry its index. This order must
// therefore match ReadDiVerereConfigRecord: entries 0 to 3, clock, value, entries 4 to 8.
void DiVerereConfig::Write(pStreamW &parent) const {
  pStreamWChild w(parent, kDiVerereConfigType, kDiVerereConfigVersion);
  WriteScrambledEntry(w, entry[0]);
  for (int i = 1; i <= 3; ++i)
    WritePlainEntry(w, entry[i]);
  {
    // The braces end the clock's record here, so that the value after it goes into the
    // configuration record itself.
    pStreamWChild c(w, kNcClockSettingType, kNcSmallRecordVersion);
    c.PutByte(clock.mode);
    c.PutFloat(clock.offset);
  }
  w.PutInt32(value);
  for (int i = 4; i < kDiVerereEntryCount; ++i)
    WritePlainEntry(w, entry[i]);
}

void DiVerereConfig::Read(pStreamReader &parent) {
  pStreamReader record(&parent);
  if (!record.IsEmpty())
    ReadDiVerereConfigRecord(record, *this);
}

void DiVerereConfig::KeepNameFlag() {
  // Any text of the unused entry is dropped, not brought back into use.
  if (!entry[1].used)
    entry[1].Set(true, "");
}

// The fields are read in sequence, so a step moved or left out shifts the ones after it. Version
// 105, for example, reads entries 0 to 3, the clock, the value and entry 4, then sets entry 5 to
// the default host, switches 6 and 7 off and leaves 8 alone.
void ReadDiVerereConfigRecord(pStreamReader &record, DiVerereConfig &config) {
  const uint32_t version = record.Version();
  if (record.IsEmpty() || version < 103)
    return;
  for (int i = 0; i <= 3; ++i)
    ReadEntry(record, config.entry[i], true);
  if (version >= 104) {
    ReadClock(record, config.clock);
    int32_t value = 0;
    if (record.GetInt32(&value))
      config.value = value;
  } else {
    config.value = 0;
  }
  if (version >= 105)
    ReadEntry(record, config.entry[4], false);
  else
    config.entry[4].Set(true, GetCloudServerHost());
  if (version >= 107)
    ReadEntry(record, config.entry[5], false);
  else
    config.entry[5].Set(true, GetCloudHistHost());
  if (version >= 108) {
    ReadEntry(record, config.entry[6], false);
    ReadEntry(record, config.entry[7], false);
  } else {
    // Only the flags are cleared; the names stay as the caller had them.
    config.entry[6].used = 0;
    config.entry[7].used = 0;
  }
  // Without a stored entry 8 the caller's stays, which after DiVerereConfigFactory is the default
  // weather host.
  if (version >= 110)
    ReadEntry(record, config.entry[8], false);
}

// Of "configOK" only the size counts; its content is not read. Both sizes are checked before
// config is touched.
bool DiVerereConfigLoadFile(DiVerereConfig &config) {
  const int64_t okSize = RecFileSize("configOK");
  if (okSize < 1 || okSize > kConfigOkMaxBytes)
    return false;
  const int64_t size = RecFileSize("config");
  if (size < 1 || size >= kConfigMaxBytes)
    return false;
  std::unique_ptr<uint8_t[]> bytes(new uint8_t[kConfigMaxBytes]);
  const int64_t got = ReadRecFile("config", bytes.get(), kConfigMaxBytes, nullptr);
  // The size is checked again on what was read, since the file can change after RecFileSize. The
  // buffer holds one byte more than the largest accepted file, so a full buffer means too long.
  if (got < 1 || got >= kConfigMaxBytes)
    return false;
  pStreamReader record(bytes.get(), static_cast<int32_t>(got));
  ReadDiVerereConfigRecord(record, config);
  // The record reader reports no result, so a record below version 103 also ends here with true
  // and config as it was.
  return true;
}

int32_t NcControllerSerialNumber() { return ncSerialNumber.load(); }
void SetNcControllerSerialNumber(int32_t serial) { ncSerialNumber.store(serial); }

void MakeVexoNames(DiVerereConfig &config) {
  char name[64];
  const int32_t serial = NcControllerSerialNumber();
  // The format pads but does not cut: 2 gives "VexoSN0002" and 12345 gives "VexoSN12345".
  if (serial != 0 && serial != 1) {
    std::snprintf(name, sizeof name, "VexoSN%04d", static_cast<int>(serial));
  } else {
    // The address's bytes fill the upper six bytes, the first most
    // significant.
    const uint64_t mac = GetMacAddress64();
    unsigned b[6];
    for (int i = 0; i < 6; ++i)
      b[i] = static_cast<unsigned>((mac >> (56 - 8 * i)) & 0xFF);
    std::snprintf(name, sizeof name, "VexoPC%02X%02X%02X%02X%02X%02X", b[0], b[1], b[2], b[3], b[4], b[5]);
  }
  config.entry[1].Set(true, name);
}

// A failed load leaves the constructor's defaults in place, so only entry 1 has to be filled in
// afterwards.
DiVerereConfig *DiVerereConfigFactory() {
  auto *config = new DiVerereConfig;
  if (DiVerereConfigLoadFile(*config))
    config->KeepNameFlag();
  else
    MakeVexoNames(*config);
  return config;
}

void NcIpSettings::Write(pStreamW &parent) const {
  pStreamWChild w(parent, kNcIpSettingsType, kNcSmallRecordVersion);
  for (const char *text : address)
    w.PutString(text);
  w.PutInt32(value);
}

void NcIpSettings::Read(pStreamReader &parent) {
  pStreamReader record(&parent);
  for (char *text : address) {
    char read[kNcIpTextSize];
    // Later fields cannot be located once one is missing, so reading stops here. Addresses already
    // read stay changed.
    if (!ReadString(record, read, kNcIpTextSize))
      return;
    std::memcpy(text, read, sizeof read);
  }
  int32_t v = 0;
  if (record.GetInt32(&v))
    value = v;
}

bool ReadCloudControllerInfoReply(pStreamReader &reply, CloudControllerInfo *info) {
  const uint32_t version = reply.Version();
  if (reply.IsEmpty() || version < 100 || !info)
    return false;
  // Work goes on in a copy, and *info is replaced only after the last field was read, so a short
  // reply cannot leave it half changed.
  auto in = std::make_unique<CloudControllerInfo>(*info);
  CloudControllerInfo &c = *in;
  // The chain follows the wire order and stops at the first missing field; ok then holds back the
  // later reads too.
  bool ok = ReadString(reply, c.name, sizeof c.name) && reply.GetInt64(&c.valueA) &&
            ReadString(reply, c.secondName, sizeof c.secondName) &&
            ReadString(reply, c.thirdName, sizeof c.thirdName) && reply.GetInt32(&c.numberB) &&
            reply.GetInt32(&c.numberC);
  if (ok && version >= 101) {
    ok = reply.GetInt64(&c.valueD) && reply.GetInt64(&c.valueE) && reply.GetInt64(&c.valueF) &&
         reply.GetInt64(&c.valueG);
  } else if (ok) {
    // Version 100 has two 32-bit numbers here in place of D to G. They are read only to get to
    // flagH.
    int32_t dropped = 0;
    ok = reply.GetInt32(&dropped) && reply.GetInt32(&dropped);
    c.valueD = 1000000;
    c.valueE = c.valueF = c.valueG = 0;
  }
  ok = ok && reply.GetByte(&c.flagH) && reply.GetUInt64(&c.valueI) &&
       ReadString(reply, c.fourthName, sizeof c.fourthName);
  // K comes before J on the wire.
  c.numberK = c.numberJ = 0;
  // These and the later fields are set to zero or empty before their version test, so an older
  // reply does not leave the caller's earlier values standing.
  if (ok && version >= 102)
    ok = reply.GetInt32(&c.numberK) && reply.GetInt32(&c.numberJ);
  c.valueL = 0;
  if (ok && version >= 103)
    ok = reply.GetInt64(&c.valueL) != 0;
  c.textM[0] = c.textN[0] = c.textO[0] = 0;
  if (ok && version >= 104)
    ok = ReadString(reply, c.textM, sizeof c.textM) && ReadString(reply, c.textN, sizeof c.textN) &&
         ReadString(reply, c.textO, sizeof c.textO);
  c.numberP = 0;
  c.flagQ = 0;
  // Version 105 adds no field here and is read like 104.
  if (ok && version >= 106)
    ok = reply.GetInt32(&c.numberP) && reply.GetByte(&c.flagQ);
  if (!ok)
    return false;
  *info = c;
  return true;
}

// The names take 64 raw bytes each, so the body has a fixed length of 249 bytes: 192 for the
// names, 56 for the numbers and 1 for the flag.
void WriteCloudInfoRecord(pStreamW &parent, const CloudControllerInfo &info) {
  pStreamWChild w(parent, kCloudInfoRecordType, kCloudInfoRecordVersion);
  WriteRawText(w, info.name, kCloudInfoNameSize);
  w.PutInt64(info.valueA);
  WriteRawText(w, info.secondName, kCloudInfoNameSize);
  WriteRawText(w, info.thirdName, kCloudInfoNameSize);
  w.PutInt32(info.numberB);
  w.PutInt32(info.numberC);
  w.PutInt64(info.valueD);
  w.PutInt64(info.valueE);
  w.PutInt64(info.valueF);
  w.PutInt64(info.valueG);
  w.PutByte(info.flagH);
  w.PutUInt64(info.valueI);
}

bool ReadCloudInfoRecord(pStreamReader &parent, CloudControllerInfo *info) {
  pStreamReader record(&parent);
  if (record.IsEmpty() || record.Type() != kCloudInfoRecordType || !info)
    return false;
  // The copy starts from *info, so fields this record does not carry, such as fourthName and
  // textM, keep the caller's values.
  auto in = std::make_unique<CloudControllerInfo>(*info);
  CloudControllerInfo &c = *in;
  const bool ok = ReadRawText(record, c.name, kCloudInfoNameSize) && record.GetInt64(&c.valueA) &&
                  ReadRawText(record, c.secondName, kCloudInfoNameSize) &&
                  ReadRawText(record, c.thirdName, kCloudInfoNameSize) && record.GetInt32(&c.numberB) &&
                  record.GetInt32(&c.numberC) && record.GetInt64(&c.valueD) && record.GetInt64(&c.valueE) &&
                  record.GetInt64(&c.valueF) && record.GetInt64(&c.valueG) && record.GetByte(&c.flagH) &&
                  record.GetUInt64(&c.valueI);
  if (!ok)
    return false;
  *info = c;
  return true;
}

void SetCloudInfoRecordDefaults(CloudControllerInfo &info) {
  // Ending the names at their first byte is enough, since WriteRawText copies up to the terminator
  // and pads with zeros.
  info.name[0] = info.secondName[0] = info.thirdName[0] = 0;
  info.valueA = 0;
  info.numberB = 5;
  info.numberC = 0;
  info.valueD = 50500;
  info.valueE = info.valueF = info.valueG = 0;
  info.flagH = 0;
}
