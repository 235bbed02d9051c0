/*
 * Converts a device's stored monitor list between bytes and MonitorEntry records, and renames
 * blocks inside it. Reading limits every length to the bytes at hand, while writing produces the
 * full record from scratch. A rename reads the list, changes matching names and stores a new
 * record only if something changed.
 */
#include "progcore/MonitorInfo.h"

#include "project/DeviceDef.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace {

// Built byte by byte, so neither the host's byte order nor the pointer's alignment matters: D1 07
// 00 00 reads as 2001. Widening before the shift keeps the top byte out of the sign bit of an int.
uint32_t ReadU32(const uint8_t *at) {
  return uint32_t{at[0]} | uint32_t{at[1]} << 8 | uint32_t{at[2]} << 16 | uint32_t{at[3]} << 24;
}

uint64_t ReadU64(const uint8_t *at) { return uint64_t{ReadU32(at)} | uint64_t{ReadU32(at + 4)} << 32; }

void PutU32(std::vector<uint8_t> &out, uint32_t v) {
  for (int i = 0; i < 4; ++i)
    out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void PutU64(std::vector<uint8_t> &out, uint64_t v) {
  PutU32(out, static_cast<uint32_t>(v));
  PutU32(out, static_cast<uint32_t>(v >> 32));
}

// The search stops after 15 characters, so a field without a NUL is still read within its 16
// bytes.
std::string ReadName(const uint8_t *at) {
  const auto *text = reinterpret_cast<const char *>(at);
  const void *nul = std::memchr(text, 0, kMonitorNameChars);
  const size_t length = nul ? static_cast<size_t>(static_cast<const char *>(nul) - text) : kMonitorNameChars;
  return std::string(text, length);
}

// A NUL inside the string ends the name, as it would on reading. "AI1" becomes 3 characters and 13
// zeros, and even a full name keeps one.
void PutName(std::vector<uint8_t> &out, const std::string &name) {
  const size_t length = std::min({name.size(), kMonitorNameChars, std::strlen(name.c_str())});
  out.insert(out.end(), name.begin(), name.begin() + static_cast<std::ptrdiff_t>(length));
  out.insert(out.end(), kMonitorNameField - length, 0);
}

double SaneOffset(double offset) {
  // Must come before the clamp, which would let a NaN through. Infinity also becomes 0, not 1.
  if (!std::isfinite(offset))
    return 0;
  return std::clamp(offset, 0.0, 1.0);
}

} // namespace

std::vector<MonitorEntry> ReadMonitorInfo(const uint8_t *bytes, size_t size) {
  std::vector<MonitorEntry> entries;
  if (!bytes || size < kMonitorHeaderSize)
    return entries;
  const uint32_t declared = ReadU32(bytes + 8);
  const size_t body = std::min<size_t>(declared, size - kMonitorHeaderSize);
  const uint8_t *at = bytes + kMonitorHeaderSize;
  if (body < 4)
    return entries;
  const uint32_t count = ReadU32(at);
  // Bounds the reserve as well as the loop: a body of 100 bytes holds (100 - 4) / 45 = 2 entries,
  // even if the count says a million.
  const size_t whole = std::min<size_t>(count, (body - 4) / kMonitorEntrySize);
  entries.reserve(whole);
  at += 4;
  for (size_t i = 0; i < whole; ++i, at += kMonitorEntrySize) {
    MonitorEntry e;
    e.from = ReadName(at);
    e.to = ReadName(at + kMonitorNameField);
    e.segment = static_cast<int32_t>(ReadU32(at + 2 * kMonitorNameField));
    e.offset = SaneOffset(std::bit_cast<double>(ReadU64(at + 2 * kMonitorNameField + 4)));
    // Within an entry the segment lies at byte 32, the offset at 36 and the flag at 44.
    e.flag = at[2 * kMonitorNameField + 12];
    entries.push_back(std::move(e));
  }
  return entries;
}

std::vector<uint8_t> WriteMonitorInfo(const std::vector<MonitorEntry> &entries) {
  std::vector<uint8_t> out;
  // The length leaves out the 12 header bytes: two entries give a body of 94 and 106 bytes in all.
  const size_t body = 4 + entries.size() * kMonitorEntrySize;
  out.reserve(kMonitorHeaderSize + body);
  PutU32(out, kMonitorInfoType);
  PutU32(out, kMonitorInfoVersion);
  PutU32(out, static_cast<uint32_t>(body));
  PutU32(out, static_cast<uint32_t>(entries.size()));
  for (const MonitorEntry &e : entries) {
    PutName(out, e.from);
    PutName(out, e.to);
    PutU32(out, static_cast<uint32_t>(e.segment));
    PutU64(out, std::bit_cast<uint64_t>(e.offset));
    out.push_back(e.flag);
  }
  return out;
}

void RenameMonitoredBlock(DeviceDef &device, const char *from, const char *to) {
  int32_t length = 0;
  const uint8_t *bytes = device.GetAuxValue(kMonitorInfoName, length);
  if (!bytes || length <= 0)
    return;
  // The entries own copies of their names, so the stored bytes are not needed once this returns.
  std::vector<MonitorEntry> entries = ReadMonitorInfo(bytes, static_cast<size_t>(length));
  bool renamed = false;
  for (MonitorEntry &e : entries)
    for (std::string *name : {&e.from, &e.to})
      if (*name == from) {
        *name = to;
        renamed = true;
      }
  if (!renamed)
    return;
  // The whole record is rebuilt, so it gets the current type and version, and bytes the reader
  // skipped are dropped.
  const std::vector<uint8_t> out = WriteMonitorInfo(entries);
  device.SetAuxValue(kMonitorInfoName, out.data(), static_cast<int32_t>(out.size()), 0);
}
