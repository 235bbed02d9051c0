// The non-volatile file of a simulated device: record 101 version 103 with
// the kept block values (where the file lives: project/SimNVStore.h). All
// numbers little-endian:
//
//   0   u32 record type 101       4   u32 record version 103
//   8   u32 body length           12  i32 entry count n
//   16  n entries: i32 L (name length + 1), L bytes of name with its zero
//       byte, f32 value
//   then n u32: the BlockId of each entry's block, in entry order (version
//       103 and later)
//   end - 8  the time of the save, a UTC FILETIME, low half first (version
//            102 and later)
//
// A reader accepts any record type; version 100 and below hold nothing, 101
// has no time, 102 and earlier no block identities (their entries read with
// BlockId 0). A reader of version 102 reads a later file's names, values and
// time alike, as the identities lie between the entries and the time.
#pragma once

#include "base/FileTime.h"
#include "project/SimNVStore.h"

#include <cstdint>
#include <string>
#include <vector>

inline constexpr uint32_t kSimNVRecordType = 101;
inline constexpr uint32_t kSimNVRecordVersion = 103;
/// Names longer than this are cut when read.
inline constexpr int kSimNVNameLimit = 63;

struct SimNVEntry {
  std::string name;
  float value = 0.0f;
  /// The block the value belongs to; 0 when the file does not say (one of
  /// an earlier version), and the name then tells.
  uint32_t blockId = 0;
};

struct SimNVContent {
  uint32_t version = 0;
  std::vector<SimNVEntry> entries;
  bool hasTime = false;
  FILETIME time = 0;
};

/// The record of entries saved at time.
std::vector<uint8_t> BuildSimNVRecord(const std::vector<SimNVEntry> &entries, FILETIME time);

/// Reads a record. False with a reason when the bytes are not one: shorter
/// than the header, a body length beyond the bytes, a count or a name length
/// the body cannot hold. A record of version 100 or below reads as true
/// without entries.
bool ParseSimNVRecord(const uint8_t *bytes, size_t size, SimNVContent &out, std::string *reason = nullptr);
