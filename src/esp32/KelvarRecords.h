// KelvarRecords: the tagged stream records that travel as the payloads of
// Kelvar requests and replies, one writer and one reader per record. The
// same pair serves both directions, so each record is one wire format
// whichever side sends it. Several records share a type number (9004, 9007,
// 9008, 9024); the command decides which layout a payload holds.
//
// Writers return a new Blob owned by the caller (null, with *error, when the
// stream failed). Readers check the type and accept stored versions up to
// their own + 1000; a body cut short leaves the fields it no longer reaches
// as they were. A text longer than its buffer is cut to the buffer's size
// - 1. Readers of lists stop at the end of the body whatever count the
// record claims.
#pragma once

#include "project/QNPointDef.h"

#include <cstdint>
#include <vector>

class Blob;
class NameList;
class MutableNameList;

/// An IPv4 address as the devices store it: the four octets in dotted
/// order, then 1 when the value holds an address.
struct IPv4Value {
  uint8_t octets[4] = {};
  uint8_t valid = 0;

  /// Four decimal numbers of at most three digits, each below 256, joined
  /// by dots and nothing after; anything else leaves the value cleared.
  void Parse(const char *text);
  /// "%d.%d.%d.%d" into buffer; returns it.
  char *Format(char *buffer, int size) const;
  bool operator==(const IPv4Value &) const = default;
};

// ---- Configuration records. Each but DevAddressRecord carries an in-memory
// valid byte, set by its constructor, that never travels.

struct IpConfig {
  uint8_t dhcp = 1;
  IPv4Value address, gateway, netmask, dns;
  uint8_t enabled = 1;
};

struct EthernetConfig {
  static constexpr uint32_t kType = 9002, kVersion = 1;
  IpConfig ip;
  uint8_t valid = 1;
};

struct WifiConfig {
  static constexpr uint32_t kType = 9003, kVersion = 1;
  static constexpr int kTextSize = 32;
  char ssid[kTextSize] = {};
  char password[kTextSize] = {};
  IpConfig ip;
  /// Kept in memory only, never sent or read: the boot settings dialog keeps
  /// it equal to its Wi-Fi check box.
  uint8_t wifiOn = 0;
  uint8_t valid = 1;
};

/// A host name, or the device password with its flag.
struct HostNameRecord {
  static constexpr uint32_t kType = 9022, kVersion = 1;
  static constexpr int kTextSize = 64;
  char text[kTextSize] = {};
  uint8_t flag = 0;
  uint8_t valid = 1;
};

struct ClockSettings {
  static constexpr uint32_t kType = 9020, kVersion = 1;
  static constexpr int kTextSize = 64;
  char region[kTextSize] = {};
  char zoneName[kTextSize] = {};
  char posixRule[kTextSize] = {};
  uint8_t flag = 0;
  uint8_t valid = 1;
};

struct EmailSettings {
  static constexpr uint32_t kType = 9029, kVersion = 1;
  static constexpr int kTextSize = 64;
  char first[kTextSize] = {};
  char second[kTextSize] = {};
  uint8_t valid = 1;
};

/// The controller's RS-485 port. Written as version 2; a version-1 record
/// has no enabled byte and reads as enabled.
struct EspComSettings {
  static constexpr uint32_t kType = 9018, kVersion = 2;
  int32_t baud = 19200;
  int32_t deviceAddress = 247;
  int32_t parity = 'N';
  uint8_t master = 1;
  uint8_t enabled = 0;
  uint8_t valid = 1;
  /// "Master" or "Slave".
  const char *MasterText() const { return master == 1 ? "Master" : "Slave"; }
};

struct DevAddressRecord {
  static constexpr uint32_t kType = 9023, kVersion = 1;
  int32_t address = 0;
};

// ---- Status records.

/// Four figures the device reports; each travels as an i64 (zero-extended,
/// read back as its low 32 bits).
struct HeapStatus {
  static constexpr uint32_t kType = 9001, kVersion = 1;
  uint32_t figures[4] = {};
};

constexpr uint32_t kStatusRecordType = 9004;
constexpr uint32_t kStatusRecordVersion = 1;
constexpr int kStatusTextSize = 32;

struct LinkStatus {
  uint8_t state = 0;
  IPv4Value address;
};

struct FirmwareStatus {
  char name[kStatusTextSize] = {};
  char version[kStatusTextSize] = {};
};

struct AliveStatus {
  char runningName[kStatusTextSize] = {};
  uint32_t uptime = 0;
};

struct CloudStatus {
  char externalAddress[kStatusTextSize] = {};
  uint8_t flag = 0;
};

struct AllStatus {
  static constexpr uint32_t kType = 9017, kVersion = 1;
  HeapStatus heap;
  LinkStatus wifi, ethernet;
  FirmwareStatus factory, application;
  AliveStatus alive;
  CloudStatus cloud;
};

/// Everything that identifies a controller. The image fields are filled
/// from ImageInfo and never travel.
struct AllIdentInfo {
  static constexpr uint32_t kType = 9032, kVersion = 1;
  static constexpr int kExternalSize = 64;
  static constexpr int kCloudNameSize = 12;
  uint32_t uptime = 0;
  uint8_t cloudFlag = 0;
  uint8_t bootloader = 0;
  char externalAddress[kExternalSize] = {};
  FirmwareStatus factory, application;
  LinkStatus wifi, ethernet;
  int32_t modelType = 0;
  int32_t hardwareRevision = 0;
  int32_t serialNumber = 0;
  int64_t devIdValue = 0;
  uint64_t deviceClock = 0;
  char cloudName[kCloudNameSize] = {};
  uint8_t recordingStatus = 0;
  uint8_t recordingSetting = 0;
  uint64_t lastHistSend = 0;
  int32_t deviceAddress = 0;
  // From ImageInfo.
  uint8_t imageBlank = 1;
  int64_t imageValue = 0;
  char projectFile[64] = {};
  char programName[16] = {};
  char compilerVersion[8] = {};
  uint8_t imageFlag = 1;
};

// ---- Identity and update records.

struct DevIdRecord {
  static constexpr uint32_t kType = 9000, kVersion = 2;
  int32_t modelType = 0;
  int32_t hardwareRevision = 0;
  int32_t serialNumber = 0;
  int64_t value = 0;
};

constexpr uint32_t kCloudNameRecordType = 9010;
constexpr uint32_t kCloudNameRecordVersion = 1;
constexpr int kCloudNameSize = 64;

constexpr uint32_t kPicPageRecordType = 12673;
constexpr uint32_t kPicPageRecordVersion = 100;

// ---- Application records.

constexpr uint32_t kPointRecordType = 9024, kPointRecordVersion = 1;
constexpr uint32_t kPointListRecordType = 9026, kPointListRecordVersion = 1;
constexpr uint32_t kPointIndexesRecordType = 9007, kPointIndexesRecordVersion = 2;
constexpr uint32_t kPointValueRecordType = 9008, kPointValueRecordVersion = 2;
constexpr uint32_t kClearNVRecordType = 9015, kSendHistoryRecordType = 9016;
/// The capacity with which point names of a name-list request are read.
constexpr int kPointNameReadSize = 256;

struct HistRequest {
  static constexpr uint32_t kType = 9009, kVersion = 1;
  QNPointDef device;
  uint64_t start = 0;
  uint64_t end = 0;
  int32_t option = 0;
};

struct RecordingSettings {
  static constexpr uint32_t kType = 9011, kVersion = 1;
  static constexpr int kTextSize = 64;
  char cloudHistName[kTextSize] = {};
  char cloudHistText[kTextSize] = {};
  int32_t rate = 0;
  uint8_t flag = 0;
};

constexpr uint32_t kRecListRecordType = 9012, kRecListRecordVersion = 1;

struct ScanStateRecord {
  static constexpr uint32_t kType = 9031, kVersion = 1;
  uint8_t on = 0;
  int64_t value = 0;
};

/// Packed bits read into caller memory.
struct BitSpan {
  uint8_t *bytes = nullptr;
  uint32_t capacityBits = 0;
};
constexpr uint32_t kAutoManBitsType = 9027, kAutoManBitsVersion = 1;

struct ImageInfo {
  static constexpr uint32_t kType = 9007, kVersion = 2;
  uint8_t blank = 1;
  int64_t value = 0;
  char projectFile[64] = {};
  char programName[16] = {};
  char compilerVersion[8] = {};
  uint8_t flag = 1;
  uint8_t raw = 0;
  uint8_t flag2 = 0;
};

/// A Modbus request or reply carried to the controller's bus.
struct ModbusFrame {
  static constexpr int kPduSize = 256;
  int32_t address = 0;
  uint8_t pdu[kPduSize] = {};
  int32_t length = 0;
};

struct MbTransaction {
  static constexpr uint32_t kType = 9025, kVersion = 1;
  int32_t timeoutMs = 0;
  uint8_t flag = 0;
  ModbusFrame frame;
};

struct ProxyFrame {
  static constexpr uint32_t kType = 9030, kVersion = 1;
  static constexpr int kSize = 256;
  uint8_t bytes[kSize] = {};
  uint32_t length = 0;
};

struct ClockPairRecord {
  static constexpr uint32_t kType = 9013, kVersion = 1;
  int64_t first = 0;
  int64_t second = 0;
};

/// A text and a flag. The devices give no capacity for the text; 256 holds
/// every host or file name the system sends.
struct NameFlagRecord {
  static constexpr uint32_t kType = 9019, kVersion = 1;
  static constexpr int kTextSize = 256;
  char text[kTextSize] = {};
  uint8_t flag = 0;
};

// ---- Writers and readers.

Blob *EthernetConfigWrite(const EthernetConfig &record, const char **error);
bool EthernetConfigRead(EthernetConfig &record, Blob *payload, const char **error);
Blob *WifiConfigWrite(const WifiConfig &record, const char **error);
bool WifiConfigRead(WifiConfig &record, Blob *payload, const char **error);
Blob *HostNameRecordWrite(const HostNameRecord &record, const char **error);
bool HostNameRecordRead(HostNameRecord &record, Blob *payload, const char **error);
Blob *ClockSettingsWrite(const ClockSettings &record, const char **error);
bool ClockSettingsRead(ClockSettings &record, Blob *payload, const char **error);
Blob *EmailSettingsWrite(const EmailSettings &record, const char **error);
bool EmailSettingsRead(EmailSettings &record, Blob *payload, const char **error);
Blob *EspComSettingsWrite(const EspComSettings &record, const char **error);
bool EspComSettingsRead(EspComSettings &record, Blob *payload, const char **error);
Blob *DevAddressRecordWrite(const DevAddressRecord &record, const char **error);
bool DevAddressRecordRead(DevAddressRecord &record, Blob *payload, const char **error);

Blob *HeapStatusWrite(const HeapStatus &record, const char **error);
bool HeapStatusRead(HeapStatus &record, Blob *payload, const char **error);
Blob *LinkStatusWrite(const LinkStatus &record, const char **error);
bool LinkStatusRead(LinkStatus &record, Blob *payload, const char **error);
Blob *FirmwareStatusWrite(const FirmwareStatus &record, const char **error);
bool FirmwareStatusRead(FirmwareStatus &record, Blob *payload, const char **error);
Blob *AliveStatusWrite(const AliveStatus &record, const char **error);
bool AliveStatusRead(AliveStatus &record, Blob *payload, const char **error);
Blob *CloudStatusWrite(const CloudStatus &record, const char **error);
bool CloudStatusRead(CloudStatus &record, Blob *payload, const char **error);
Blob *AllStatusWrite(const AllStatus &record, const char **error);
bool AllStatusRead(AllStatus &record, Blob *payload, const char **error);
Blob *AllIdentInfoWrite(const AllIdentInfo &record, const char **error);
bool AllIdentInfoRead(AllIdentInfo &record, Blob *payload, const char **error);

Blob *DevIdRecordWrite(const DevIdRecord &record, const char **error);
bool DevIdRecordRead(DevIdRecord &record, Blob *payload, const char **error);
/// name holds kCloudNameSize bytes.
Blob *CloudNameRecordWrite(const char *name, const char **error);
bool CloudNameRecordRead(char *name, Blob *payload, const char **error);
Blob *PicPageRecordWrite(int32_t page, const uint8_t *bytes, int32_t size, const char **error);
/// *bytes becomes a new array of *size bytes (the caller deletes it with
/// delete[]); null and 0 when the record holds no page bytes.
bool PicPageRecordRead(int32_t &page, uint8_t **bytes, int32_t &size, Blob *payload, const char **error);

Blob *PointRecordWrite(const QNPointDef &point, const char **error);
bool PointRecordRead(QNPointDef &point, Blob *payload, const char **error);
Blob *PointFlagRecordWrite(const QNPointDef &point, uint8_t flag, const char **error);
bool PointFlagRecordRead(QNPointDef &point, uint8_t &flag, Blob *payload, const char **error);
Blob *PointListRecordWrite(const std::vector<QNPointDef> &points, const char **error);
/// Appends the points to the vector.
bool PointListRecordRead(std::vector<QNPointDef> &points, Blob *payload, const char **error);
Blob *PointIndexesRecordWrite(const QNPointDef &device, const std::vector<int32_t> &indexes, const char **error);
bool PointIndexesRecordRead(QNPointDef &device, std::vector<int32_t> &indexes, Blob *payload, const char **error);
Blob *PointNamesRecordWrite(const QNPointDef &device, const NameList *names, const char **error);
/// *names becomes a new list owned by the caller (also when the read fails
/// midway; null only when the record check fails).
bool PointNamesRecordRead(QNPointDef &device, MutableNameList **names, Blob *payload, const char **error);
Blob *PointIndexValueRecordWrite(const QNPointDef &path, int32_t index, float value, const char **error);
bool PointIndexValueRecordRead(QNPointDef &path, int32_t &index, float &value, Blob *payload, const char **error);
Blob *PointValueRecordWrite(const QNPointDef &point, float value, const char **error);
bool PointValueRecordRead(QNPointDef &point, float &value, Blob *payload, const char **error);
Blob *HistRequestRecordWrite(const HistRequest &request, const NameList *names, const char **error);
/// *names becomes a new list owned by the caller (empty when the record
/// holds none; null only when the record check fails).
bool HistRequestRecordRead(HistRequest &request, NameList **names, Blob *payload, const char **error);
Blob *ClearNVRecordWrite(const char **error);
bool ClearNVRecordRead(Blob *payload, const char **error);
Blob *SendHistoryRecordWrite(const char **error);
bool SendHistoryRecordRead(Blob *payload, const char **error);
Blob *RecordingSettingsWrite(const RecordingSettings &record, const char **error);
bool RecordingSettingsRead(RecordingSettings &record, Blob *payload, const char **error);
/// Groups the points by controller, comm and device (groups in order of
/// their first point, points in list order).
Blob *RecListRecordWrite(const std::vector<QNPointDef> &points, int64_t listId, const char **error);
/// Appends one four-part path per point name.
bool RecListRecordRead(std::vector<QNPointDef> &points, int64_t &listId, Blob *payload, const char **error);
Blob *ScanStateRecordWrite(const ScanStateRecord &record, const char **error);
bool ScanStateRecordRead(ScanStateRecord &record, Blob *payload, const char **error);
/// Writes min(count, bits.capacityBits) bits.
Blob *AutoManBitsWrite(BitSpan bits, uint32_t count, const char **error);
/// count becomes the stored count clamped to the capacity and to the bytes
/// the body holds.
bool AutoManBitsRead(BitSpan bits, uint32_t &count, Blob *payload, const char **error);
Blob *ImageInfoWrite(const ImageInfo &record, const char **error);
bool ImageInfoRead(ImageInfo &record, Blob *payload, const char **error);
Blob *MbTransactionRecordWrite(const MbTransaction &record, const char **error);
/// Fails when the stored length exceeds the 256-byte PDU buffer, and when
/// the record ends before the PDU does (record is then left as it was).
bool MbTransactionRecordRead(MbTransaction &record, Blob *payload, const char **error);
Blob *ModbusProxyRecordWrite(const ProxyFrame &record, const char **error);
/// Fails when the stored length exceeds the 256-byte buffer, and when the
/// record ends before the bytes do (record is then left as it was).
bool ModbusProxyRecordRead(ProxyFrame &record, Blob *payload, const char **error);
Blob *ClockPairRecordWrite(const ClockPairRecord &record, const char **error);
bool ClockPairRecordRead(ClockPairRecord &record, Blob *payload, const char **error);
Blob *NameFlagRecordWrite(const NameFlagRecord &record, const char **error);
bool NameFlagRecordRead(NameFlagRecord &record, Blob *payload, const char **error);
