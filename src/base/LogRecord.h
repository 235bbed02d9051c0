// LogRecord: the 368-byte log record that objects fill, the message manager
// queues and the programs send to the message monitor byte for byte; and the
// sixteen log kinds with their names.
#pragma once

#include "base/FileTime.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

enum LogKind : uint32_t {
  kLogEmpty = 0,
  kLogMessageServer = 1, ///< the message manager's "Idle" record
  kLogMessageClient = 2, ///< the message manager's overflow record
  kLogCreate = 3,        ///< posted by every MsgBase when it is built
  kLogDestroy = 4,       ///< posted by every MsgBase when it is destroyed
  kLogEnter = 5,
  kLogExit = 6,
  kLogMemory = 7,
  kLogMsg = 8,  ///< information
  kLogRMsg = 9, ///< repeated information
  kLogW = 10,   ///< warning
  kLogRW = 11,  ///< repeated warning
  kLogErr = 12,
  kLogMax = 13,  ///< end of the real kinds; never filtered
  kLogAll = 14,  ///< in filter commands: every kind 0-12
  kLogNone = 15, ///< a failed look-up by name
};
inline constexpr uint32_t kLogKindCount = 16;

/// "", "MESSAGE_SERVER", "MESSAGE_CLIENT", "Create", "Destroy", "Enter",
/// "Exit", "Memory", "Msg", "rMsg", "W", "rW", "Err", "MAX", "ALL", "NONE" by
/// kind; "" for a kind beyond 15.
const char *LogKindName(uint32_t kind);
/// The first of the kinds 0-12 whose name equals name without regard to case;
/// kLogNone when none does (so "MAX", "ALL" and "NONE" are never found).
uint32_t LogKindFromName(const char *name);

/// The record; its memory layout is the wire layout (little-endian hosts).
struct LogRecord {
  static constexpr uint32_t kMagic = 0x59345024;
  static constexpr size_t kSize = 368;
  static constexpr int kSourceSize = 64;
  static constexpr int kCategorySize = 32;
  static constexpr int kTextSize = 256;

  uint32_t magic = kMagic;
  uint32_t kind = kLogEmpty;
  FILETIME time = 0; ///< UTC
  char source[kSourceSize] = {};     ///< application name, set by the transport
  char category[kCategorySize] = {}; ///< the logging object's name
  char text[kTextSize] = {};

  LogRecord() = default;
  /// Stamps the current UTC time and copies the texts cut to their fields; an
  /// absent text leaves its field all zeros.
  LogRecord(uint32_t kind, const char *source, const char *category, const char *text);

  /// Magic, kind 0 and time 0; the texts stay.
  void Blank();

  /// The display line "hh:mm:ss.mmm Kind[category] text" in local time, cut to
  /// size - 1 characters. Returns buffer.
  char *Format(char *buffer, int size) const;

  /// The record's wire bytes.
  void ToBytes(uint8_t out[kSize]) const;
  /// Reads a record from received bytes: false when fewer than kSize bytes
  /// came or the magic is wrong; bytes beyond kSize are ignored. The three
  /// texts are cut to end inside their fields.
  static bool FromBytes(const void *data, size_t length, LogRecord &out);
};

static_assert(sizeof(LogRecord) == LogRecord::kSize);
static_assert(std::is_standard_layout_v<LogRecord> && std::is_trivially_copyable_v<LogRecord>);
static_assert(offsetof(LogRecord, magic) == 0 && offsetof(LogRecord, kind) == 4 && offsetof(LogRecord, time) == 8 &&
              offsetof(LogRecord, source) == 16 && offsetof(LogRecord, category) == 80 &&
              offsetof(LogRecord, text) == 112);
