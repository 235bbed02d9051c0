// The records in which a network controller's server keeps and exchanges its
// configuration, and the record in which the cloud server describes a
// controller:
//
//   DiVerereConfig       record 3006 v110: the controller's name and the
//                        servers it uses (entries 3008, the first one
//                        scrambled as 3009) and its clock setting (3019)
//   NcIpSettings         record 3018 v100: four address texts and a number
//   CloudControllerInfo  the reply of cloud request 21102 (versions 100 to
//                        106), and a record form 3007 v101 of its first part
//
// Readers never fail on content and never read outside their record: fields
// an older version lacks take the documented values, raw names end within
// their width, strings are cut to their buffers.
//
// Entry 0 travels and is stored only scrambled (see ScrambleFrame.h): anyone
// with this code reads it back. The format stays, since controllers read it;
// entry 0 is never written to a log.
#pragma once

#include <cstdint>

class pStreamReader;
class pStreamW;

// Record types and the versions this code writes.
inline constexpr uint32_t kDiVerereConfigType = 3006;
inline constexpr uint32_t kDiVerereConfigVersion = 110;
inline constexpr uint32_t kCloudInfoRecordType = 3007;
inline constexpr uint32_t kCloudInfoRecordVersion = 101;
inline constexpr uint32_t kDiVerereEntryType = 3008;
inline constexpr uint32_t kDiVerereScrambledEntryType = 3009;
inline constexpr uint32_t kNcIpSettingsType = 3018;
inline constexpr uint32_t kNcClockSettingType = 3019;
inline constexpr uint32_t kNcSmallRecordVersion = 100;

/// Characters of an entry's name field, its terminator included.
inline constexpr int32_t kDiVerereNameSize = 256;
inline constexpr int32_t kDiVerereEntryCount = 9;
/// The time server a new configuration names.
inline constexpr const char kNtpPoolHost[] = "pool.ntp.org";

struct DiVerereEntry {
  uint8_t used = 0;
  char name[kDiVerereNameSize] = {};

  void Set(bool inUse, const char *text);
};

struct NcClockSetting {
  uint8_t mode = 0;
  float offset = 0.0f;
};

/// The servers a network controller uses. Entries: 0 (scrambled on the
/// wire), 1 the controller's own name, 2 the message-monitor server, 3 the
/// time server, 4 the cloud server, 5 the cloud-history server, 6 and 7
/// spare, 8 the weather server.
struct DiVerereConfig {
  DiVerereEntry entry[kDiVerereEntryCount];
  NcClockSetting clock;
  int32_t value = 0;

  /// The defaults: entry 0 unused, entry 1 used and empty, the maker's
  /// message-monitor host, the NTP pool, the cloud and cloud-history hosts,
  /// 6 and 7 unused, the weather host (each from the server-host look-ups).
  DiVerereConfig();

  /// Writes record 3006 v110 nested into parent.
  void Write(pStreamW &parent) const;
  /// Reads the parent's next nested record as record 3006 (see
  /// ReadDiVerereConfigRecord).
  void Read(pStreamReader &parent);
  /// When entry 1 is not in use it becomes used with an empty name.
  void KeepNameFlag();
};

/// Reads record (a record 3006 of any stored version) into config, by the
/// version's rules: below 103 nothing; 103 the entries 0 to 3; from 104 the
/// clock setting and the value (below: the value 0); from 105 entry 4
/// (below: the default cloud host); from 107 entry 5 (below: the default
/// cloud-history host); from 108 entries 6 and 7 (below: not in use); from
/// 110 entry 8. A field that is not there leaves its value.
void ReadDiVerereConfigRecord(pStreamReader &record, DiVerereConfig &config);

/// Reads the record files "configOK" (1 to 256 bytes) and "config" (1 to
/// 7999 bytes, a record 3006) of the data folder into config. False, config
/// unchanged, when either is missing or of another size.
bool DiVerereConfigLoadFile(DiVerereConfig &config);
/// Names the controller in entry 1: "VexoSN%04d" with the controller serial
/// number when that is neither 0 nor 1, else "VexoPC" and this computer's
/// hardware address in hexadecimal.
void MakeVexoNames(DiVerereConfig &config);
/// A new configuration (owned by the caller): the defaults, then the record
/// files (keeping the name flag), or the generated name when they are not
/// usable.
DiVerereConfig *DiVerereConfigFactory();

/// The controller serial number MakeVexoNames uses (0 unless set; the main
/// program sets none).
int32_t NcControllerSerialNumber();
void SetNcControllerSerialNumber(int32_t serial);

/// Characters of an address text of NcIpSettings, its terminator included.
inline constexpr int32_t kNcIpTextSize = 32;

struct NcIpSettings {
  char address[4][kNcIpTextSize] = {"0.0.0.0", "0.0.0.0", "0.0.0.0", "0.0.0.0"};
  int32_t value = 0;

  /// Writes record 3018 nested into parent.
  void Write(pStreamW &parent) const;
  /// Reads the parent's next nested record as record 3018; fields that are
  /// not there keep their values.
  void Read(pStreamReader &parent);
};

inline constexpr int32_t kCloudInfoNameSize = 64;
inline constexpr int32_t kCloudInfoTextSize = 256;
inline constexpr int32_t kCloudInfoLongTextSize = 512;

/// What the cloud server reports about a controller. The fields' meaning is
/// the cloud server's; this program only carries them.
struct CloudControllerInfo {
  char name[kCloudInfoNameSize] = {};
  int64_t valueA = 0;
  int32_t numberB = 5;
  int64_t valueL = 0;
  int64_t valueD = 50500;
  uint64_t valueI = 0;
  int32_t numberC = 0;
  int64_t valueE = 0;
  int64_t valueF = 0;
  int64_t valueG = 0;
  uint8_t flagH = 0;
  char secondName[kCloudInfoNameSize] = {};
  char thirdName[kCloudInfoNameSize] = {};
  char fourthName[kCloudInfoNameSize] = {};
  int32_t numberJ = 0;
  int32_t numberK = 0;
  char textM[kCloudInfoTextSize] = {};
  char textN[kCloudInfoTextSize] = {};
  char textO[kCloudInfoLongTextSize] = {};
  int32_t numberP = 0;
  uint8_t flagQ = 0;
};

/// Reads the reply record of request 21102 (versions 100 to 106) into
/// *info. False, *info unchanged, when the record is empty, older than 100
/// or lacks a field its version has.
bool ReadCloudControllerInfoReply(pStreamReader &reply, CloudControllerInfo *info);
/// Writes the first part of info as record 3007 v101 nested into parent.
void WriteCloudInfoRecord(pStreamW &parent, const CloudControllerInfo &info);
/// Reads the parent's next nested record as record 3007 into *info. False,
/// *info unchanged, for another record type or a record short of its
/// fields.
bool ReadCloudInfoRecord(pStreamReader &parent, CloudControllerInfo *info);
/// The record's first part back to its defaults: names empty, A 0, B 5,
/// C 0, D 50500, E, F, G and H 0.
void SetCloudInfoRecordDefaults(CloudControllerInfo &info);
