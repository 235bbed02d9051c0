// KelvarRecords: the codec of every Kelvar record. Fields go in wire order,
// little-endian, through the tagged stream writer and reader.
#include "esp32/KelvarRecords.h"

#include "base/Blob.h"
#include "base/NameList.h"
#include "base/pStreamRecord.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace {

constexpr int kRecStreamCapacity = 4096;

// Shared path of the record writers: it opens a writer with the type and version, lets fill put
// the fields, and hands back a new blob, or null when the writer reports failure. The fill
// callback has no way to report an error itself; what counts is the state of the writer once it
// has been flushed.
template <typename Fn> Blob *RecWrite(uint32_t type, uint32_t version, const char **error, Fn &&fill) {
  std::unique_ptr<bStreamPlus> stream(CreatebStreamPlus(kRecStreamCapacity));
  bool failed = false;
  {
    // The writer works on the raw stream pointer, so it lives in an inner scope and is gone before
    // the stream's bytes are taken. Flush has to come before Failed, or a failure while flushing
    // would go unseen; the result is kept in a variable that outlives the writer.
    pStreamWriter writer(stream.get(), type, version);
    fill(writer);
    writer.Flush();
    failed = writer.Failed();
  }
  if (failed) {
    // The error argument is optional, here and in the readers, so it is tested before it is set.
    if (error)
      *error = "record could not be written";
    return nullptr;
  }
  // The bytes are copied because the stream is destroyed on return; the blob must not point into
  // it.
  return CreateBlobCopy(stream->Data(), static_cast<int32_t>(stream->StreamSize()));
}

// Opens the payload as a record of the type, at most version + 1000.
bool RecOpen(pStreamReader &reader, Blob *payload, uint32_t type, uint32_t version, const char **error) {
  // A null or empty payload leaves the default reader in place, and Check alone decides the
  // outcome.
  if (payload && payload->Size() > 0)
    reader = pStreamReader(payload->Data(), payload->Size());
  // On success the caller reads the first field straight away. Since later versions pass too, a
  // field added at the end of a newer record is simply left unread here, while one put in front
  // would shift everything after it.
  return reader.Check(type, version, error);
}

// A text field from a fixed buffer, never more than size - 1 characters.
void PutText(pStreamW &writer, const char *text, size_t size) {
  // The strnlen bound means a full buffer without a terminator is not read past its end, and the
  // std::string supplies the terminator PutString needs. With size 32 at most 31 characters are
  // written. Size must be at least 1, since size - 1 is unsigned and would wrap at 0.
  const std::string copy(text, strnlen(text, size - 1));
  writer.PutString(copy.c_str());
}

void PutIPv4(pStreamW &writer, const IPv4Value &value) {
  // Four octets in reading order, then the valid flag, written as one raw block. An unset address
  // takes the same room as a set one, so the fields after it keep their place.
  const uint8_t bytes[5] = {value.octets[0], value.octets[1], value.octets[2], value.octets[3], value.valid};
  writer.Write(bytes, 5);
}

void GetIPv4(pStreamReader &reader, IPv4Value &value) {
  uint8_t bytes[5];
  // The bytes go to a local buffer first, so a short read leaves the address as it was instead of
  // half replaced.
  if (reader.Read(bytes, 5) != 5)
    return;
  std::memcpy(value.octets, bytes, 4);
  value.valid = bytes[4];
}

void PutPoint(pStreamW &writer, const QNPointDef &point) {
  // All the names are written whatever count says, so a point has the same number of fields at any
  // depth and the reader needs no count to find its end.
  writer.PutInt32(point.count);
  for (const auto &name : point.names)
    PutText(writer, name, QNPointDef::kNameSize);
}

// Smallest stored point: the count and four empty texts.
constexpr int32_t kMinPointBytes = 4 + 4 * 5;

// True only when the count and each name were read. The single-point readers ignore the result,
// while the list readers use it to stop before adding a damaged entry.
bool GetPoint(pStreamReader &reader, QNPointDef &point) {
  int32_t count = 0;
  if (reader.GetInt32(&count) != 4)
    return false;
  // Keeps a stored count inside the names array: -1 becomes 0, and anything above kNameCount
  // becomes kNameCount. Code that loops up to count then stays in bounds.
  point.count = std::clamp(count, 0, QNPointDef::kNameCount);
  bool whole = true;
  // GetString stands to the left of the && so that it runs for each name even after one has
  // failed; swapped, the first failure would leave the later names unread.
  for (auto &name : point.names)
    whole = reader.GetString(name, QNPointDef::kNameSize) > 0 && whole;
  return whole;
}

void PutIpConfig(pStreamW &writer, const IpConfig &ip) {
  // GetIpConfig must read in exactly this order. The four addresses have the same form, so
  // exchanging two of them on one side only would raise no error and would mix up, say, gateway
  // and netmask.
  writer.PutByte(ip.dhcp);
  PutIPv4(writer, ip.address);
  PutIPv4(writer, ip.gateway);
  PutIPv4(writer, ip.netmask);
  PutIPv4(writer, ip.dns);
  writer.PutByte(ip.enabled);
}

void GetIpConfig(pStreamReader &reader, IpConfig &ip) {
  reader.GetByte(&ip.dhcp);
  GetIPv4(reader, ip.address);
  GetIPv4(reader, ip.gateway);
  GetIPv4(reader, ip.netmask);
  GetIPv4(reader, ip.dns);
  reader.GetByte(&ip.enabled);
}

void PutHeap(pStreamW &writer, const HeapStatus &heap) {
  // Each 32-bit figure is widened to a signed 64-bit field, which holds its full range without
  // turning negative. No count is stored, so both sides depend on the size of the figures array,
  // and changing it changes the record.
  for (uint32_t figure : heap.figures)
    writer.PutInt64(static_cast<int64_t>(figure));
}

void GetHeap(pStreamReader &reader, HeapStatus &heap) {
  for (uint32_t &figure : heap.figures) {
    // Only a complete 8-byte read replaces a figure; otherwise the old one stays. The cast keeps
    // the low 32 bits, so a stored 4294967301 would come out as 5.
    int64_t wide = 0;
    if (reader.GetInt64(&wide) == 8)
      figure = static_cast<uint32_t>(wide);
  }
}

// Used by the single link status, by AllStatus and by AllIdentInfo, so a field added here changes
// the layout of all three records.
void PutLink(pStreamW &writer, const LinkStatus &link) {
  writer.PutByte(link.state);
  PutIPv4(writer, link.address);
}

void GetLink(pStreamReader &reader, LinkStatus &link) {
  reader.GetByte(&link.state);
  GetIPv4(reader, link.address);
}

// Name, then version. AllStatus and AllIdentInfo embed this pair twice each, for factory and
// application, so a change here reaches them as well as the single firmware status.
void PutFirmware(pStreamW &writer, const FirmwareStatus &firmware) {
  PutText(writer, firmware.name, kStatusTextSize);
  PutText(writer, firmware.version, kStatusTextSize);
}

void GetFirmware(pStreamReader &reader, FirmwareStatus &firmware) {
  reader.GetString(firmware.name, kStatusTextSize);
  reader.GetString(firmware.version, kStatusTextSize);
}

// Shared by the Modbus transaction and proxy readers. The number in the text is fixed and does not
// follow kPduSize or kSize, the limits those readers compare with, so it has to be kept in step by
// hand.
const char kFrameLengthError[] = "stored frame length exceeds 256 bytes";

// The result is always false, so a reader can set the text and leave in one return statement.
bool RecordCutShort(const char **error) {
  if (error)
    *error = "frame record cut short";
  return false;
}

} // namespace

void IPv4Value::Parse(const char *text) {
  *this = IPv4Value{};
  if (!text)
    return;
  uint8_t parsed[4];
  const char *p = text;
  for (int i = 0; i < 4; ++i) {
    int digits = 0, number = 0;
    // Taking at most four digits keeps number at or below 9999, so a long run of digits cannot
    // overflow it. The fourth digit is what the next check refuses: "0010" fails although its
    // value would fit. Leading zeros are not octal, so "010" is 10.
    while (*p >= '0' && *p <= '9' && digits < 4) {
      number = number * 10 + (*p++ - '0');
      ++digits;
    }
    // No digits at all covers an empty part as in "10..0.1", a leading space and a sign.
    if (digits == 0 || digits > 3 || number > 255)
      return;
    parsed[i] = static_cast<uint8_t>(number);
    // The dot is required and skipped only after the first three numbers. After the fourth, the i
    // < 3 test stops the step forward, so the check below still sees the character that follows.
    // "10.0.0" ends here, as the terminator is not a dot.
    if (i < 3 && *p++ != '.')
      return;
  }
  if (*p != 0)
    return;
  std::memcpy(octets, parsed, 4);
  valid = 1;
}

char *IPv4Value::Format(char *buffer, int size) const {
  // The longest address has 15 characters, so 16 bytes hold any of them; a smaller buffer gets a
  // cut but terminated text. The valid flag is not looked at, so an unset address prints whatever
  // its octets hold. Returning the buffer lets the call stand inside another expression.
  std::snprintf(buffer, static_cast<size_t>(size), "%d.%d.%d.%d", octets[0], octets[1], octets[2], octets[3]);
  return buffer;
}

// ---- Configuration.

Blob *EthernetConfigWrite(const EthernetConfig &record, const char **error) {
  return RecWrite(EthernetConfig::kType, EthernetConfig::kVersion, error,
                  [&](pStreamW &w) { PutIpConfig(w, record.ip); });
}

// The result tells only that the header was accepted. A refused header leaves the record
// untouched; after that the field reads are not checked, so a payload that ends early still
// returns true. The other plain settings and status readers follow the same pattern.
bool EthernetConfigRead(EthernetConfig &record, Blob *payload, const char **error) {
  pStreamReader r;
  if (!RecOpen(r, payload, EthernetConfig::kType, EthernetConfig::kVersion, error))
    return false;
  GetIpConfig(r, record.ip);
  return true;
}

Blob *WifiConfigWrite(const WifiConfig &record, const char **error) {
  return RecWrite(WifiConfig::kType, WifiConfig::kVersion, error, [&](pStreamW &w) {
    // PutText cuts to the same kTextSize that WifiConfigRead passes to GetString, so whatever is
    // written fits the buffer it is read into. Both sides must use the same constant.
    PutText(w, record.ssid, WifiConfig::kTextSize);
    PutText(w, record.password, WifiConfig::kTextSize);
    PutIpConfig(w, record.ip);
  });
}

bool WifiConfigRead(WifiConfig &record, Blob *payload, const char **error) {
  pStreamReader r;
  if (!RecOpen(r, payload, WifiConfig::kType, WifiConfig::kVersion, error))
    return false;
  r.GetString(record.ssid, WifiConfig::kTextSize);
  r.GetString(record.password, WifiConfig::kTextSize);
  GetIpConfig(r, record.ip);
  return true;
}

Blob *HostNameRecordWrite(const HostNameRecord &record, const char **error) {
  return RecWrite(HostNameRecord::kType, HostNameRecord::kVersion, error, [&](pStreamW &w) {
    PutText(w, record.text, HostNameRecord::kTextSize);
    w.PutByte(record.flag);
  });
}

bool HostNameRecordRead(HostNameRecord &record, Blob *payload, const char **error) {
  pStreamReader r;
  if (!RecOpen(r, payload, HostNameRecord::kType, HostNameRecord::kVersion, error))
    return false;
  r.GetString(record.text, HostNameRecord::kTextSize);
  r.GetByte(&record.flag);
  return true;
}

Blob *ClockSettingsWrite(const ClockSettings &record, const char **error) {
  return RecWrite(ClockSettings::kType, ClockSettings::kVersion, error, [&](pStreamW &w) {
    // Three texts of the same size and kind in a row: exchanging two of them on one side would
    // pass unnoticed, so this order and the one in ClockSettingsRead have to change together.
    PutText(w, record.region, ClockSettings::kTextSize);
    PutText(w, record.zoneName, ClockSettings::kTextSize);
    PutText(w, record.posixRule, ClockSettings::kTextSize);
    w.PutByte(record.flag);
  });
}

bool ClockSettingsRead(ClockSettings &record, Blob *payload, const char **error) {
  pStreamReader r;
  if (!RecOpen(r, payload, ClockSettings::kType, ClockSettings::kVersion, error))
    return false;
  r.GetString(record.region, ClockSettings::kTextSize);
  r.GetString(record.zoneName, ClockSettings::kTextSize);
  r.GetString(record.posixRule, ClockSettings::kTextSize);
  r.GetByte(&record.flag);
  return true;
}

Blob *EmailSettingsWrite(const EmailSettings &record, const char **error) {
  return RecWrite(EmailSettings::kType, EmailSettings::kVersion, error, [&](pStreamW &w) {
    PutText(w, record.first, EmailSettings::kTextSize);
    PutText(w, record.second, EmailSettings::kTextSize);
  });
}

bool EmailSettingsRead(EmailSettings &record, Blob *payload, const char **error) {
  pStreamReader r;
  if (!RecOpen(r, payload, EmailSettings::kType, EmailSettings::kVersion, error))
    return false;
  r.GetString(record.first, EmailSettings::kTextSize);
  r.GetString(record.second, EmailSettings::kTextSize);
  return true;
}

Blob *EspComSettingsWrite(const EspComSettings &record, const char **error) {
  return RecWrite(EspComSettings::kType, EspComSettings::kVersion, error, [&](pStreamW &w) {
    w.PutInt32(record.baud);
    w.PutInt32(record.deviceAddress);
    w.PutInt32(record.parity);
    w.PutByte(record.master);
    // Present since version 2, and therefore last; the reader looks at the version before it
    // expects this byte.
    w.PutByte(record.enabled);
  });
}

bool EspComSettingsRead(EspComSettings &record, Blob *payload, const char **error) {
  pStreamReader r;
  if (!RecOpen(r, payload, EspComSettings::kType, EspComSettings::kVersion, error))
    return false;
  r.GetInt32(&record.baud);
  r.GetInt32(&record.deviceAddress);
  r.GetInt32(&record.parity);
  r.GetByte(&record.master);
  // A version 1 record ends after master. Setting enabled to 1 for it makes such a port count as
  // switched on, whatever the caller's record held before.
  if (r.Version() >= 2)
    r.GetByte(&record.enabled);
  else
    record.enabled = 1;
  return true;
}

Blob *DevAddressRecordWrite(const DevAddressRecord &record, const char **error) {
  return RecWrite(DevAddressRecord::kType, DevAddressRecord::kVersion, error,
                  [&](pStreamW &w) { w.PutInt32(record.address); });
}

bool DevAddressRecordRead(DevAddressRecord &record, Blob *payload, const char **error) {
  pStreamReader r;
  if (!RecOpen(r, payload, DevAddressRecord::kType, DevAddressRecord::kVersion, error))
    return false;
  r.GetInt32(&record.address);
  return true;
}

// ---- Status.

Blob *HeapStatusWrite(const HeapStatus &record, const char **error) {
  return RecWrite(HeapStatus::kType, HeapStatus::kVersion, error, [&](pStreamW &w) { PutHeap(w, record); });
}

bool HeapStatusRead(HeapStatus &record, Blob *payload, const char **error) {
  pStreamReader r;
  if (!RecOpen(r, payload, HeapStatus::kType, HeapStatus::kVersion, error))
    return false;
  GetHeap(r, record);
  return true;
}

Blob *LinkStatusWrite(const LinkStatus &record, const char **error) {
  // Link, firmware, alive and cloud status share one type and version, so the header cannot tell
  // them apart. The caller has to pick the reader that matches the request it sent; the wrong one
  // would still get past RecOpen.
  return RecWrite(kStatusRecordType, kStatusRecordVersion, error, [&](pStreamW &w) { PutLink(w, record); });
}

bool LinkStatusRead(LinkStatus &record, Blob *payload, const char **error) {
  pStreamReader r;
  if (!RecOpen(r, payload, kStatusRecordType, kStatusRecordVersion, error))
    return false;
  GetLink(r, record);
  return true;
}

Blob *FirmwareStatusWrite(const FirmwareStatus &record, const char **error) {
  return RecWrite(kStatusRecordType, kStatusRecordVersion, error, [&](pStreamW &w) { PutFirmware(w, record); });
}

bool FirmwareStatusRead(FirmwareStatus &record, Blob *payload, const char **error) {
  pStreamReader r;
  if (!RecOpen(r, payload, kStatusRecordType, kStatusRecordVersion, error))
    return false;
  GetFirmware(r, record);
  return true;
}

Blob *AliveStatusWrite(const AliveStatus &record, const char **error) {
  return RecWrite(kStatusRecordType, kStatusRecordVersion, error, [&](pStreamW &w) {
    PutText(w, record.runningName, kStatusTextSize);
    w.PutUInt32(record.uptime);
  });
}

bool AliveStatusRead(AliveStatus &record, Blob *payload, const char **error) {
  pStreamReader r;
  if (!RecOpen(r, payload, kStatusRecordType, kStatusRecordVersion, error))
    return false;
  r.GetString(record.runningName, kStatusTextSize);
  r.GetUInt32(&record.uptime);
  return true;
}

Blob *CloudStatusWrite(const CloudStatus &record, const char **error) {
  return RecWrite(kStatusRecordType, kStatusRecordVersion, error, [&](pStreamW &w) {
    PutText(w, record.externalAddress, kStatusTextSize);
    w.PutByte(record.flag);
  });
}

bool CloudStatusRead(CloudStatus &record, Blob *payload, const char **error) {
  pStreamReader r;
  if (!RecOpen(r, payload, kStatusRecordType, kStatusRecordVersion, error))
    return false;
  r.GetString(record.externalAddress, kStatusTextSize);
  r.GetByte(&record.flag);
  return true;
}

Blob *AllStatusWrite(const AllStatus &record, const char **error) {
  return RecWrite(AllStatus::kType, AllStatus::kVersion, error, [&](pStreamW &w) {
    // The parts go in line, without headers of their own. Heap, link and firmware use the shared
    // helpers, but the alive and cloud fields are spelled out here, so a change to
    // AliveStatusWrite or CloudStatusWrite does not reach this record by itself.
    PutHeap(w, record.heap);
    PutLink(w, record.wifi);
    PutLink(w, record.ethernet);
    PutFirmware(w, record.factory);
    PutFirmware(w, record.application);
    PutText(w, record.alive.runningName, kStatusTextSize);
    w.PutUInt32(record.alive.uptime);
    PutText(w, record.cloud.externalAddress, kStatusTextSize);
    w.PutByte(record.cloud.flag);
  });
}

bool AllStatusRead(AllStatus &record, Blob *payload, const char **error) {
  pStreamReader r;
  if (!RecOpen(r, payload, AllStatus::kType, AllStatus::kVersion, error))
    return false;
  // Wifi and Ethernet have the same form, as do factory and application, so only the order of
  // these calls decides which part lands in which member.
  GetHeap(r, record.heap);
  GetLink(r, record.wifi);
  GetLink(r, record.ethernet);
  GetFirmware(r, record.factory);
  GetFirmware(r, record.application);
  r.GetString(record.alive.runningName, kStatusTextSize);
  r.GetUInt32(&record.alive.uptime);
  r.GetString(record.cloud.externalAddress, kStatusTextSize);
  r.GetByte(&record.cloud.flag);
  return true;
}

Blob *AllIdentInfoWrite(const AllIdentInfo &record, const char **error) {
  return RecWrite(AllIdentInfo::kType, AllIdentInfo::kVersion, error, [&](pStreamW &w) {
    // Carries much of what AllStatus does, but in its own order: firmware comes before the links
    // here and after them there. The two layouts cannot be exchanged, and the external address has
    // its own size constant.
    w.PutUInt32(record.uptime);
    w.PutByte(record.cloudFlag);
    w.PutByte(record.bootloader);
    PutText(w, record.externalAddress, AllIdentInfo::kExternalSize);
    PutFirmware(w, record.factory);
    PutFirmware(w, record.application);
    PutLink(w, record.wifi);
    PutLink(w, record.ethernet);
    w.PutInt32(record.modelType);
    w.PutInt32(record.hardwareRevision);
    w.PutInt32(record.serialNumber);
    w.PutInt64(record.devIdValue);
    w.PutUInt64(record.deviceClock);
    PutText(w, record.cloudName, AllIdentInfo::kCloudNameSize);
    w.PutByte(record.recordingStatus);
    w.PutByte(record.recordingSetting);
    w.PutUInt64(record.lastHistSend);
    w.PutInt32(record.deviceAddress);
  });
}

bool AllIdentInfoRead(AllIdentInfo &record, Blob *payload, const char **error) {
  pStreamReader r;
  if (!RecOpen(r, payload, AllIdentInfo::kType, AllIdentInfo::kVersion, error))
    return false;
  // Signed and unsigned reads must match the writer field by field: devIdValue is signed 64-bit,
  // while deviceClock and lastHistSend are unsigned.
  r.GetUInt32(&record.uptime);
  r.GetByte(&record.cloudFlag);
  r.GetByte(&record.bootloader);
  r.GetString(record.externalAddress, AllIdentInfo::kExternalSize);
  GetFirmware(r, record.factory);
  GetFirmware(r, record.application);
  GetLink(r, record.wifi);
  GetLink(r, record.ethernet);
  r.GetInt32(&record.modelType);
  r.GetInt32(&record.hardwareRevision);
  r.GetInt32(&record.serialNumber);
  r.GetInt64(&record.devIdValue);
  r.GetUInt64(&record.deviceClock);
  r.GetString(record.cloudName, AllIdentInfo::kCloudNameSize);
  r.GetByte(&record.recordingStatus);
  r.GetByte(&record.recordingSetting);
  r.GetUInt64(&record.lastHistSend);
  r.GetInt32(&record.deviceAddress);
  return true;
}

// ---- Identity and update.

Blob *DevIdRecordWrite(const DevIdRecord &record, const char **error) {
  return RecWrite(DevIdRecord::kType, DevIdRecord::kVersion, error, [&](pStreamW &w) {
    // The same four fields, in the same order, also stand inside AllIdentInfo, where they are
    // written separately.
    w.PutInt32(record.modelType);
    w.PutInt32(record.hardwareRevision);
    w.PutInt32(record.serialNumber);
    w.PutInt64(record.value);
  });
}

bool DevIdRecordRead(DevIdRecord &record, Blob *payload, const char **error) {
  pStreamReader r;
  if (!RecOpen(r, payload, DevIdRecord::kType, DevIdRecord::kVersion, error))
    return false;
  r.GetInt32(&record.modelType);
  r.GetInt32(&record.hardwareRevision);
  r.GetInt32(&record.serialNumber);
  r.GetInt64(&record.value);
  return true;
}

// A null name is stored as an empty text, so the record keeps its one field and the reader needs
// no special case.
Blob *CloudNameRecordWrite(const char *name, const char **error) {
  return RecWrite(kCloudNameRecordType, kCloudNameRecordVersion, error,
                  [&](pStreamW &w) { PutText(w, name ? name : "", kCloudNameSize); });
}

// The caller's buffer must hold at least kCloudNameSize characters, because the size is not passed
// in. It is left as it was when the header is refused.
bool CloudNameRecordRead(char *name, Blob *payload, const char **error) {
  pStreamReader r;
  if (!RecOpen(r, payload, kCloudNameRecordType, kCloudNameRecordVersion, error))
    return false;
  r.GetString(name, kCloudNameSize);
  return true;
}

Blob *PicPageRecordWrite(int32_t page, const uint8_t *bytes, int32_t size, const char **error) {
  return RecWrite(kPicPageRecordType, kPicPageRecordVersion, error, [&](pStreamW &w) {
    w.PutInt32(page);
    // Null bytes or a size of zero or less become a stored length of 0 with nothing after it, so
    // the length always agrees with the data that follows.
    const int32_t n = bytes && size > 0 ? size : 0;
    w.PutInt32(n);
    if (n > 0)
      w.Write(bytes, n);
  });
}

bool PicPageRecordRead(int32_t &page, uint8_t **bytes, int32_t &size, Blob *payload, const char **error) {
  *bytes = nullptr;
  // The outputs are cleared before the header is checked, so a failure leaves null and 0 for the
  // caller to see. The same pair also comes back with true when the page carries no data. The page
  // number is not reset.
  size = 0;
  pStreamReader r;
  if (!RecOpen(r, payload, kPicPageRecordType, kPicPageRecordVersion, error))
    return false;
  r.GetInt32(&page);
  // GetBlob takes in one step what the writer put as a length and raw bytes, so those two writes
  // must keep the form it expects. The temporary blob is owned here and freed on return.
  Blob *blob = nullptr;
  r.GetBlob(&blob);
  std::unique_ptr<Blob> owned(blob);
  if (owned && owned->Size() > 0) {
    // The caller gets its own array, made with new[], and must release it with delete[]; it does
    // not depend on the payload or the temporary blob.
    size = owned->Size();
    *bytes = new uint8_t[static_cast<size_t>(size)];
    std::memcpy(*bytes, owned->Data(), static_cast<size_t>(size));
  }
  return true;
}

// ---- Application.

Blob *PointRecordWrite(const QNPointDef &point, const char **error) {
  return RecWrite(kPointRecordType, kPointRecordVersion, error, [&](pStreamW &w) { PutPoint(w, point); });
}

bool PointRecordRead(QNPointDef &point, Blob *payload, const char **error) {
  pStreamReader r;
  if (!RecOpen(r, payload, kPointRecordType, kPointRecordVersion, error))
    return false;
  // The result is ignored, so true does not promise that all the names were present.
  GetPoint(r, point);
  return true;
}

Blob *PointFlagRecordWrite(const QNPointDef &point, uint8_t flag, const char **error) {
  // Same type and version as the plain point record, with one byte more at the end.
  // PointRecordRead therefore accepts this record too and leaves the flag unread.
  return RecWrite(kPointRecordType, kPointRecordVersion, error, [&](pStreamW &w) {
    PutPoint(w, point);
    w.PutByte(flag);
  });
}

bool PointFlagRecordRead(QNPointDef &point, uint8_t &flag, Blob *payload, const char **error) {
  pStreamReader r;
  if (!RecOpen(r, payload, kPointRecordType, kPointRecordVersion, error))
    return false;
  GetPoint(r, point);
  r.GetByte(&flag);
  return true;
}

Blob *PointListRecordWrite(const std::vector<QNPointDef> &points, const char **error) {
  return RecWrite(kPointListRecordType, kPointListRecordVersion, error, [&](pStreamW &w) {
    w.PutInt32(static_cast<int32_t>(points.size()));
    for (const auto &point : points)
      PutPoint(w, point);
  });
}

bool PointListRecordRead(std::vector<QNPointDef> &points, Blob *payload, const char **error) {
  pStreamReader r;
  if (!RecOpen(r, payload, kPointListRecordType, kPointListRecordVersion, error))
    return false;
  // Stays 0 when the count cannot be read, which gives an empty list and true.
  int32_t count = 0;
  r.GetInt32(&count);
  // The stored count is only an upper limit. A point takes at least 24 bytes (4 + 4 * 5), so with
  // 50 bytes left and a count of 1000 the loop runs at most twice. A negative count skips it.
  // Points are appended; what the vector already held stays.
  for (int32_t i = 0; i < count && r.Remaining() >= kMinPointBytes; ++i) {
    QNPointDef point;
    // A point that is cut short is dropped, and the ones before it are still returned with true.
    if (!GetPoint(r, point))
      break;
    points.push_back(point);
  }
  return true;
}

Blob *PointIndexesRecordWrite(const QNPointDef &device, const std::vector<int32_t> &indexes, const char **error) {
  return RecWrite(kPointIndexesRecordType, kPointIndexesRecordVersion, error, [&](pStreamW &w) {
    PutPoint(w, device);
    w.PutInt32(static_cast<int32_t>(indexes.size()));
    for (int32_t index : indexes)
      w.PutInt32(index);
  });
}

bool PointIndexesRecordRead(QNPointDef &device, std::vector<int32_t> &indexes, Blob *payload, const char **error) {
  pStreamReader r;
  if (!RecOpen(r, payload, kPointIndexesRecordType, kPointIndexesRecordVersion, error))
    return false;
  GetPoint(r, device);
  int32_t count = 0;
  r.GetInt32(&count);
  // No check of the remaining bytes is needed: the first index that cannot be read whole ends the
  // loop, however large the count. Indexes are appended to what the vector holds.
  for (int32_t i = 0; i < count; ++i) {
    int32_t index = 0;
    if (r.GetInt32(&index) != 4)
      break;
    indexes.push_back(index);
  }
  return true;
}

Blob *PointNamesRecordWrite(const QNPointDef &device, const NameList *names, const char **error) {
  // Uses the type of the point value records, although it carries a list of names. The header does
  // not separate the three layouts, so writer and reader must be paired by the request.
  return RecWrite(kPointValueRecordType, kPointValueRecordVersion, error, [&](pStreamW &w) {
    PutPoint(w, device);
    // A null list is written as a count of 0. The names go through PutString uncut, unlike the
    // fixed buffers; the reader limits them to kPointNameReadSize.
    const int32_t count = names ? names->Count() : 0;
    w.PutInt32(count);
    for (int32_t i = 0; i < count; ++i)
      w.PutString(names->Name(i));
  });
}

bool PointNamesRecordRead(QNPointDef &device, MutableNameList **names, Blob *payload, const char **error) {
  *names = nullptr;
  // The list stays null if the header is refused. Once it passes, the caller receives a new list
  // to release, even when no names follow.
  pStreamReader r;
  if (!RecOpen(r, payload, kPointValueRecordType, kPointValueRecordVersion, error))
    return false;
  *names = CreateMutableNameList();
  GetPoint(r, device);
  int32_t count = 0;
  r.GetInt32(&count);
  for (int32_t i = 0; i < count; ++i) {
    char name[kPointNameReadSize];
    // A return of 0 means no further name could be read. The loop stops there and keeps the names
    // already added.
    if (r.GetString(name, sizeof name) == 0)
      break;
    (*names)->Add(name);
  }
  return true;
}

Blob *PointIndexValueRecordWrite(const QNPointDef &path, int32_t index, float value, const char **error) {
  return RecWrite(kPointValueRecordType, kPointValueRecordVersion, error, [&](pStreamW &w) {
    PutPoint(w, path);
    // This index is all that sets the record apart from PointValueRecord, which has the value
    // directly after the point under the same type. Reading one with the other's reader would not
    // be refused by the header.
    w.PutInt32(index);
    w.PutFloat(value);
  });
}

bool PointIndexValueRecordRead(QNPointDef &path, int32_t &index, float &value, Blob *payload, const char **error) {
  pStreamReader r;
  if (!RecOpen(r, payload, kPointValueRecordType, kPointValueRecordVersion, error))
    return false;
  GetPoint(r, path);
  r.GetInt32(&index);
  r.GetFloat(&value);
  return true;
}

Blob *PointValueRecordWrite(const QNPointDef &point, float value, const char **error) {
  return RecWrite(kPointValueRecordType, kPointValueRecordVersion, error, [&](pStreamW &w) {
    PutPoint(w, point);
    w.PutFloat(value);
  });
}

bool PointValueRecordRead(QNPointDef &point, float &value, Blob *payload, const char **error) {
  pStreamReader r;
  if (!RecOpen(r, payload, kPointValueRecordType, kPointValueRecordVersion, error))
    return false;
  GetPoint(r, point);
  r.GetFloat(&value);
  return true;
}

Blob *HistRequestRecordWrite(const HistRequest &request, const NameList *names, const char **error) {
  return RecWrite(HistRequest::kType, HistRequest::kVersion, error, [&](pStreamW &w) {
    PutPoint(w, request.device);
    w.PutUInt64(request.start);
    w.PutUInt64(request.end);
    w.PutInt32(request.option);
    // HistRequestRecordRead builds a list from the stream in every case, so a null list is written
    // as an empty one; leaving it out would end the record before the part the reader looks for.
    if (names) {
      names->Write(w);
    } else {
      std::unique_ptr<MutableNameList> empty(CreateMutableNameList());
      empty->Write(w);
    }
  });
}

bool HistRequestRecordRead(HistRequest &request, NameList **names, Blob *payload, const char **error) {
  *names = nullptr;
  pStreamReader r;
  if (!RecOpen(r, payload, HistRequest::kType, HistRequest::kVersion, error))
    return false;
  // The list must come last, after the fixed fields, since the list code takes over the reader
  // from there. The names output is null only on a refused header or if the list code itself
  // returns null.
  GetPoint(r, request.device);
  r.GetUInt64(&request.start);
  r.GetUInt64(&request.end);
  r.GetInt32(&request.option);
  *names = CreateNameListFromReader(&r);
  return true;
}

Blob *ClearNVRecordWrite(const char **error) {
  // The type is the whole message: fill puts no fields, and the record consists of what the writer
  // itself adds.
  return RecWrite(kClearNVRecordType, 1, error, [](pStreamW &) {});
}

bool ClearNVRecordRead(Blob *payload, const char **error) {
  pStreamReader r;
  // With no fields to read, a matching header is the complete check.
  return RecOpen(r, payload, kClearNVRecordType, 1, error);
}

Blob *SendHistoryRecordWrite(const char **error) {
  return RecWrite(kSendHistoryRecordType, 1, error, [](pStreamW &) {});
}

bool SendHistoryRecordRead(Blob *payload, const char **error) {
  pStreamReader r;
  return RecOpen(r, payload, kSendHistoryRecordType, 1, error);
}

Blob *RecordingSettingsWrite(const RecordingSettings &record, const char **error) {
  return RecWrite(RecordingSettings::kType, RecordingSettings::kVersion, error, [&](pStreamW &w) {
    PutText(w, record.cloudHistName, RecordingSettings::kTextSize);
    PutText(w, record.cloudHistText, RecordingSettings::kTextSize);
    w.PutInt32(record.rate);
    w.PutByte(record.flag);
  });
}

bool RecordingSettingsRead(RecordingSettings &record, Blob *payload, const char **error) {
  pStreamReader r;
  if (!RecOpen(r, payload, RecordingSettings::kType, RecordingSettings::kVersion, error))
    return false;
  r.GetString(record.cloudHistName, RecordingSettings::kTextSize);
  r.GetString(record.cloudHistText, RecordingSettings::kTextSize);
  r.GetInt32(&record.rate);
  r.GetByte(&record.flag);
  return true;
}

Blob *RecListRecordWrite(const std::vector<QNPointDef> &points, int64_t listId, const char **error) {
  // Groups by controller, comm and device, in order of first appearance.
  std::vector<std::vector<const QNPointDef *>> groups;
  // Each point joins the first group with the same first three names, so those are stored once per
  // group. Points a/b/x/p, a/b/y/q and a/b/x/r become x with p and r, then y with q, and are read
  // back in the order p, r, q. The groups hold pointers into the caller's vector, which must not
  // change before the write is done.
  for (const auto &point : points) {
    auto same = std::find_if(groups.begin(), groups.end(), [&](const auto &group) {
      // A group is created with its first point and never shrinks, so front is always there. Only
      // names 0 to 2 are compared; the fourth name and count play no part.
      const QNPointDef &first = *group.front();
      for (int i = 0; i < 3; ++i)
        if (std::strncmp(first.names[i], point.names[i], QNPointDef::kNameSize) != 0)
          return false;
      return true;
    });
    if (same == groups.end())
      groups.push_back({&point});
    else
      same->push_back(&point);
  }
  return RecWrite(kRecListRecordType, kRecListRecordVersion, error, [&](pStreamW &w) {
    w.PutInt64(listId);
    w.PutInt32(static_cast<int32_t>(groups.size()));
    for (const auto &group : groups) {
      // The copy is marked as three names deep, but it still holds the first point's fourth name
      // and PutPoint writes that too. It does no harm to the result, because the reader puts each
      // point's own name over it.
      QNPointDef device = *group.front();
      device.count = 3;
      PutPoint(w, device);
      w.PutInt32(static_cast<int32_t>(group.size()));
      for (const QNPointDef *point : group)
        PutText(w, point->names[3], QNPointDef::kNameSize);
    }
  });
}

bool RecListRecordRead(std::vector<QNPointDef> &points, int64_t &listId, Blob *payload, const char **error) {
  pStreamReader r;
  if (!RecOpen(r, payload, kRecListRecordType, kRecListRecordVersion, error))
    return false;
  r.GetInt64(&listId);
  int32_t groups = 0;
  r.GetInt32(&groups);
  // As in the point list, the remaining bytes limit the loop whatever the stored group count is; a
  // cut device or point count ends it.
  for (int32_t g = 0; g < groups && r.Remaining() >= kMinPointBytes; ++g) {
    QNPointDef device;
    if (!GetPoint(r, device))
      break;
    int32_t count = 0;
    if (r.GetInt32(&count) != 4)
      break;
    for (int32_t i = 0; i < count; ++i) {
      // Each point starts as a copy of the group's device, gets depth 4 and then its own fourth
      // name, which undoes the split made by the writer.
      QNPointDef point = device;
      point.count = 4;
      // Leaves both loops at once: after a missing name the position of the next group is unknown.
      // The points read so far are kept and the call still succeeds.
      if (r.GetString(point.names[3], QNPointDef::kNameSize) == 0)
        return true;
      points.push_back(point);
    }
  }
  return true;
}

Blob *ScanStateRecordWrite(const ScanStateRecord &record, const char **error) {
  return RecWrite(ScanStateRecord::kType, ScanStateRecord::kVersion, error, [&](pStreamW &w) {
    w.PutByte(record.on);
    w.PutInt64(record.value);
  });
}

bool ScanStateRecordRead(ScanStateRecord &record, Blob *payload, const char **error) {
  pStreamReader r;
  if (!RecOpen(r, payload, ScanStateRecord::kType, ScanStateRecord::kVersion, error))
    return false;
  r.GetByte(&record.on);
  r.GetInt64(&record.value);
  return true;
}

Blob *AutoManBitsWrite(BitSpan bits, uint32_t count, const char **error) {
  // Never more bits than the span holds, and none without a buffer. The lowered number is the one
  // stored, so it matches the bytes that follow: 10 bits take (10 + 7) / 8 = 2 bytes, 8 bits take
  // 1.
  const uint32_t n = bits.bytes ? std::min(count, bits.capacityBits) : 0;
  return RecWrite(kAutoManBitsType, kAutoManBitsVersion, error, [&](pStreamW &w) {
    w.PutUInt32(n);
    if (n > 0)
      w.Write(bits.bytes, static_cast<int32_t>((n + 7) / 8));
  });
}

bool AutoManBitsRead(BitSpan bits, uint32_t &count, Blob *payload, const char **error) {
  pStreamReader r;
  if (!RecOpen(r, payload, kAutoManBitsType, kAutoManBitsVersion, error))
    return false;
  uint32_t stored = 0;
  // A record without a count is read as no bits, with true, and the caller's buffer is not
  // touched.
  if (r.GetUInt32(&stored) != 4) {
    count = 0;
    return true;
  }
  uint32_t n = bits.bytes ? std::min(stored, bits.capacityBits) : 0;
  // Limits the count to the bits really present: with 100 stored, room for 64 and 3 bytes left, n
  // is 24. The product is formed in 64 bits so that it cannot wrap, and max guards against a
  // negative remainder turning into a huge unsigned number.
  n = std::min<uint64_t>(n, uint64_t{static_cast<uint32_t>(std::max(r.Remaining(), 0))} * 8);
  if (n > 0)
    r.Read(bits.bytes, static_cast<int32_t>((n + 7) / 8));
  // The caller gets the number of bits delivered, which may be less than the number stored. The
  // read works in whole bytes, so for 10 bits the last 6 bits of the second byte are overwritten
  // as well and carry no meaning.
  count = n;
  return true;
}

Blob *ImageInfoWrite(const ImageInfo &record, const char **error) {
  return RecWrite(ImageInfo::kType, ImageInfo::kVersion, error, [&](pStreamW &w) {
    w.PutByte(record.blank);
    w.PutInt64(record.value);
    // The sizes come from sizeof, which is right only while these members are arrays; turned into
    // pointers they would give the size of a pointer.
    PutText(w, record.projectFile, sizeof record.projectFile);
    PutText(w, record.programName, sizeof record.programName);
    PutText(w, record.compilerVersion, sizeof record.compilerVersion);
    w.PutByte(record.flag);
    w.PutByte(record.raw);
    w.PutByte(record.flag2);
  });
}

bool ImageInfoRead(ImageInfo &record, Blob *payload, const char **error) {
  pStreamReader r;
  if (!RecOpen(r, payload, ImageInfo::kType, ImageInfo::kVersion, error))
    return false;
  // Version 2 put this byte in front of the others. A version 1 record starts with value, so
  // reading a byte there would shift all the later fields; blank is set to 0 instead.
  if (r.Version() >= 2)
    r.GetByte(&record.blank);
  else
    record.blank = 0;
  r.GetInt64(&record.value);
  r.GetString(record.projectFile, sizeof record.projectFile);
  r.GetString(record.programName, sizeof record.programName);
  r.GetString(record.compilerVersion, sizeof record.compilerVersion);
  r.GetByte(&record.flag);
  r.GetByte(&record.raw);
  r.GetByte(&record.flag2);
  return true;
}

Blob *MbTransactionRecordWrite(const MbTransaction &record, const char **error) {
  // A negative length becomes 0 and one above kPduSize is cut to it, without an error. The stored
  // length is this adjusted one, so it agrees with the bytes written.
  const int32_t length = std::clamp(record.frame.length, 0, ModbusFrame::kPduSize);
  return RecWrite(MbTransaction::kType, MbTransaction::kVersion, error, [&](pStreamW &w) {
    w.PutInt32(record.timeoutMs);
    w.PutByte(record.flag);
    w.PutInt32(record.frame.address);
    w.PutUInt32(static_cast<uint32_t>(length));
    if (length > 0)
      w.Write(record.frame.pdu, length);
  });
}

bool MbTransactionRecordRead(MbTransaction &record, Blob *payload, const char **error) {
  pStreamReader r;
  if (!RecOpen(r, payload, MbTransaction::kType, MbTransaction::kVersion, error))
    return false;
  // A frame is read whole or not at all: a record cut anywhere is no
  // answer, not an empty one.
  MbTransaction read;
  uint32_t length = 0;
  // The conditions run from left to right and stop at the first failure, so they also set the
  // order of reading and must follow the writer.
  if (r.GetInt32(&read.timeoutMs) != 4 || r.GetByte(&read.flag) != 1 || r.GetInt32(&read.frame.address) != 4 ||
      r.GetUInt32(&length) != 4)
    return RecordCutShort(error);
  // Checked before the bytes are read, because pdu has room for kPduSize only. The length is
  // unsigned, so a stored -1 appears as 4294967295 and is refused here too.
  if (length > static_cast<uint32_t>(ModbusFrame::kPduSize)) {
    if (error)
      *error = kFrameLengthError;
    return false;
  }
  if (r.Read(read.frame.pdu, static_cast<int32_t>(length)) != static_cast<int32_t>(length))
    return RecordCutShort(error);
  read.frame.length = static_cast<int32_t>(length);
  // The caller's record is replaced only now, so each of the failures above leaves it unchanged.
  record = read;
  return true;
}

Blob *ModbusProxyRecordWrite(const ProxyFrame &record, const char **error) {
  // A frame longer than the buffer is cut to kSize when written, whereas the reader refuses such a
  // length outright.
  const uint32_t length = std::min<uint32_t>(record.length, ProxyFrame::kSize);
  return RecWrite(ProxyFrame::kType, ProxyFrame::kVersion, error, [&](pStreamW &w) {
    w.PutUInt32(length);
    if (length > 0)
      w.Write(record.bytes, static_cast<int32_t>(length));
  });
}

bool ModbusProxyRecordRead(ProxyFrame &record, Blob *payload, const char **error) {
  pStreamReader r;
  if (!RecOpen(r, payload, ProxyFrame::kType, ProxyFrame::kVersion, error))
    return false;
  // Filled as a local and copied at the end, as in the transaction reader, so a refused or cut
  // frame leaves the caller's record as it was.
  ProxyFrame read;
  uint32_t length = 0;
  if (r.GetUInt32(&length) != 4)
    return RecordCutShort(error);
  if (length > static_cast<uint32_t>(ProxyFrame::kSize)) {
    if (error)
      *error = kFrameLengthError;
    return false;
  }
  if (r.Read(read.bytes, static_cast<int32_t>(length)) != static_cast<int32_t>(length))
    return RecordCutShort(error);
  read.length = length;
  record = read;
  return true;
}

Blob *ClockPairRecordWrite(const ClockPairRecord &record, const char **error) {
  return RecWrite(ClockPairRecord::kType, ClockPairRecord::kVersion, error, [&](pStreamW &w) {
    // Two values of the same kind, told apart only by their order, which ClockPairRecordRead must
    // repeat.
    w.PutInt64(record.first);
    w.PutInt64(record.second);
  });
}

bool ClockPairRecordRead(ClockPairRecord &record, Blob *payload, const char **error) {
  pStreamReader r;
  if (!RecOpen(r, payload, ClockPairRecord::kType, ClockPairRecord::kVersion, error))
    return false;
  r.GetInt64(&record.first);
  r.GetInt64(&record.second);
  return true;
}

Blob *NameFlagRecordWrite(const NameFlagRecord &record, const char **error) {
  return RecWrite(NameFlagRecord::kType, NameFlagRecord::kVersion, error, [&](pStreamW &w) {
    // The same text and flag layout as HostNameRecord, with its own type constant and text size.
    PutText(w, record.text, NameFlagRecord::kTextSize);
    w.PutByte(record.flag);
  });
}

bool NameFlagRecordRead(NameFlagRecord &record, Blob *payload, const char **error) {
  pStreamReader r;
  if (!RecOpen(r, payload, NameFlagRecord::kType, NameFlagRecord::kVersion, error))
    return false;
  r.GetString(record.text, NameFlagRecord::kTextSize);
  r.GetByte(&record.flag);
  return true;
}
