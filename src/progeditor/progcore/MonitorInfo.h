// MonitorInfo: the stored live-value monitors of a device program, the
// device's "MONITOR_INFO" value: one record (type 2001, version 101) whose
// body is a u32 count and then 45-byte entries of from name, to name,
// segment, offset and flag. The reader takes bytes from project files, so it
// trusts neither the count nor the offsets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class DeviceDef;

/// The device's named value that holds the monitors.
inline constexpr char kMonitorInfoName[] = "MONITOR_INFO";
inline constexpr uint32_t kMonitorInfoType = 2001;
inline constexpr uint32_t kMonitorInfoVersion = 101;
/// Record header: type, version and body length, little-endian.
inline constexpr size_t kMonitorHeaderSize = 12;
/// Each name field: the name, NUL-padded.
inline constexpr size_t kMonitorNameField = 16;
/// Names hold at most this many characters (a block name's limit).
inline constexpr size_t kMonitorNameChars = 15;
/// from name, to name, i32 segment, double offset, u8 flag.
inline constexpr size_t kMonitorEntrySize = 2 * kMonitorNameField + 4 + 8 + 1;

/// One stored monitor.
struct MonitorEntry {
  std::string from;     ///< the wire's source block
  std::string to;       ///< the wire's reading block; for a stub the source again
  int32_t segment = 0;  ///< 1 stub, 2 leaving the source, 3 entering the reader
  double offset = 0;    ///< fraction of the segment, 0 to 1
  uint8_t flag = 0;     ///< shows the small bar graph

  bool operator==(const MonitorEntry &) const = default;
};

/// The entries of a stored value, in stored order. The first record is read
/// whatever its type and version; its body is what the header's length names,
/// cut to the bytes present. An entry the body does not hold in full is not
/// read, however large the count. Names end at their first NUL and hold at
/// most 15 characters; a non-finite offset reads as 0 and one outside 0..1
/// is clamped to it.
std::vector<MonitorEntry> ReadMonitorInfo(const uint8_t *bytes, size_t size);

/// The stored value of the entries: the record header {2001, 101, body
/// length}, the count and one 45-byte entry each. Names are cut to 15
/// characters.
std::vector<uint8_t> WriteMonitorInfo(const std::vector<MonitorEntry> &entries);

/// Carries the device's stored monitors along a rename of one of its blocks:
/// every entry of a wire that leaves or enters the block named from names to
/// instead. The stored value is left as it is when no entry names the block.
void RenameMonitoredBlock(DeviceDef &device, const char *from, const char *to);
