/*
 * Fills, prints and converts the fixed-size log record, and maps kinds to names and back. The
 * constructor stamps the time and copies the texts into zero-terminated fields; ToBytes and
 * FromBytes carry the record to and from its wire form, and Format turns it into a display line
 * using the kind's name.
 */
#include "base/LogRecord.h"

#include "base/ByteOrder.h"
#include "base/TextUtils.h"

#include <strings.h>

#include <cstring>

namespace {
// The position is the kind's value, so the order must follow LogKind.
constexpr const char *kLogKindNames[kLogKindCount] = {
    "",     "MESSAGE_SERVER", "MESSAGE_CLIENT", "Create", "Destroy", "Enter", "Exit", "Memory",
    "Msg",  "rMsg",           "W",              "rW",     "Err",     "MAX",   "ALL",  "NONE"};

// Clears the whole field for a null text, so no old bytes remain to be sent.
void CopyField(char *field, int size, const char *text) {
  if (text)
    CopyText(field, text, size);
  else
    std::memset(field, 0, static_cast<size_t>(size));
}
} // namespace

const char *LogKindName(uint32_t kind) { return kind < kLogKindCount ? kLogKindNames[kind] : ""; }

uint32_t LogKindFromName(const char *name) {
  if (!name)
    return kLogNone;
  for (uint32_t kind = 0; kind <= kLogErr; ++kind)
    if (strcasecmp(name, kLogKindNames[kind]) == 0)
      return kind;
  return kLogNone;
}

LogRecord::LogRecord(uint32_t k, const char *s, const char *c, const char *t) : kind(k), time(UtcFileTimeNow()) {
  CopyField(source, kSourceSize, s);
  CopyField(category, kCategorySize, c);
  CopyField(text, kTextSize, t);
}

void LogRecord::Blank() {
  magic = kMagic;
  kind = kLogEmpty;
  time = 0;
}

char *LogRecord::Format(char *buffer, int size) const {
  SYSTEMTIME local;
  // Seconds and milliseconds are printed as one number: 4 s and 500 ms give 4.5, which "%06.3f"
  // pads to "04.500".
  FileTimeToLocalSystemTime(local, time);
  // The widths keep the line inside the fields even when a record came in
  // without its terminators.
  FormatText(buffer, size, "%02d:%02d:%06.3f %s[%.*s] %.*s", local.wHour, local.wMinute,
             local.wSecond + local.wMilliseconds / 1000.0, LogKindName(kind), kCategorySize, category, kTextSize,
             text);
  return buffer;
}

void LogRecord::ToBytes(uint8_t out[kSize]) const {
  StoreUInt32LE(out, magic);
  StoreUInt32LE(out + 4, kind);
  StoreUInt32LE(out + 8, FileTimeLow(time));
  StoreUInt32LE(out + 12, FileTimeHigh(time));
  std::memcpy(out + offsetof(LogRecord, source), source, sizeof source);
  std::memcpy(out + offsetof(LogRecord, category), category, sizeof category);
  std::memcpy(out + offsetof(LogRecord, text), text, sizeof text);
}

// Both checks come before the first write, so a refused record leaves out unchanged. The kind is
// taken as received; LogKindName answers "" for one out of range.
bool LogRecord::FromBytes(const void *data, size_t length, LogRecord &out) {
  if (!data || length < kSize)
    return false;
  const auto *in = static_cast<const uint8_t *>(data);
  if (LoadUInt32(in) != kMagic)
    return false;
  out.magic = kMagic;
  out.kind = LoadUInt32(in + 4);
  out.time = FileTimeFromHalves(LoadUInt32(in + 8), LoadUInt32(in + 12));
  std::memcpy(out.source, in + offsetof(LogRecord, source), sizeof out.source);
  std::memcpy(out.category, in + offsetof(LogRecord, category), sizeof out.category);
  std::memcpy(out.text, in + offsetof(LogRecord, text), sizeof out.text);
  // A sender may fill a field to its last byte, so the terminators are set after copying.
  out.source[kSourceSize - 1] = 0;
  out.category[kCategorySize - 1] = 0;
  out.text[kTextSize - 1] = 0;
  return true;
}
