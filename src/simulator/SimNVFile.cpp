// The simulated device's non-volatile record.
#include "simulator/SimNVFile.h"

#include "base/ByteOrder.h"

#include <bit>
#include <cstring>

namespace {

// Packs named float values into one little-endian byte record and reads such bytes back. The
// builder writes a placeholder length, appends the body, then fills the length in once the size is
// known. The parser walks the body with one offset, compared with the body's end before each read,
// and the stored version decides which trailing parts it looks for. The body length leaves out
// these 12 header bytes.
constexpr size_t kNVHeaderSize = 12;

// Shifting gives the low byte first whatever the host's own byte order: 101 becomes 65 00 00 00 in
// hex.
void AppendUInt32(std::vector<uint8_t> &out, uint32_t v) {
  for (int i = 0; i < 4; ++i)
    out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

} // namespace

std::vector<uint8_t> BuildSimNVRecord(const std::vector<SimNVEntry> &entries, FILETIME time) {
  std::vector<uint8_t> out;
  AppendUInt32(out, kSimNVRecordType);
  AppendUInt32(out, kSimNVRecordVersion);
  AppendUInt32(out, 0); // body length, set below
  AppendUInt32(out, static_cast<uint32_t>(entries.size()));
  for (const SimNVEntry &entry : entries) {
    AppendUInt32(out, static_cast<uint32_t>(entry.name.size() + 1));
    out.insert(out.end(), entry.name.begin(), entry.name.end());
    out.push_back(0);
    AppendUInt32(out, std::bit_cast<uint32_t>(entry.value));
  }
  for (const SimNVEntry &entry : entries)
    AppendUInt32(out, entry.blockId);
  AppendUInt32(out, static_cast<uint32_t>(time));
  AppendUInt32(out, static_cast<uint32_t>(time >> 32));
  // One entry named "T1" makes a 27-byte body: 4 for the count, 11 for the entry, 4 for its
  // BlockId and 8 for the time.
  StoreUInt32LE(out.data() + 8, static_cast<uint32_t>(out.size() - kNVHeaderSize));
  return out;
}

bool ParseSimNVRecord(const uint8_t *bytes, size_t size, SimNVContent &out, std::string *reason) {
  out = SimNVContent();
  auto fail = [&](const char *why) {
    if (reason)
      *reason = why;
    // A failed parse hands out no partial entries, though the version already read stays in out.
    out.entries.clear();
    return false;
  };
  if (!bytes || size < kNVHeaderSize)
    return fail("record header missing");
  out.version = LoadUInt32(bytes + 4);
  const uint32_t bodyLength = LoadUInt32(bytes + 8);
  if (bodyLength > size - kNVHeaderSize)
    return fail("body length beyond the file");
  if (out.version <= 100)
    return true;
  const uint8_t *body = bytes + kNVHeaderSize;
  const size_t end = bodyLength;
  size_t at = 0;
  if (end < 4)
    return fail("entry count missing");
  const int32_t count = LoadInt32(body);
  at = 4;
  // Each entry takes at least 9 bytes: a check against the body before any
  // allocation from the stored count.
  if (count < 0 || static_cast<uint64_t>(count) * 9 > end - at)
    return fail("entry count beyond the body");
  out.entries.reserve(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    if (end - at < 4)
      return fail("entry cut short");
    const int32_t length = LoadInt32(body + at);
    at += 4;
    // The tests run in this order so that the last subtraction cannot wrap; four bytes must remain
    // for the value.
    if (length < 1 || static_cast<size_t>(length) > end - at || end - at - static_cast<size_t>(length) < 4)
      return fail("name length beyond the body");
    const char *name = reinterpret_cast<const char *>(body + at);
    // Stops at length when the name has no zero byte.
    const size_t textLength = strnlen(name, static_cast<size_t>(length));
    SimNVEntry entry;
    entry.name.assign(name, textLength < kSimNVNameLimit ? textLength : kSimNVNameLimit);
    at += static_cast<size_t>(length);
    entry.value = std::bit_cast<float>(LoadUInt32(body + at));
    at += 4;
    out.entries.push_back(std::move(entry));
  }
  if (out.version >= 103) {
    if ((end - at) / 4 < out.entries.size())
      return fail("block identities missing");
    for (SimNVEntry &entry : out.entries) {
      entry.blockId = LoadUInt32(body + at);
      at += 4;
    }
  }
  if (out.version >= 102) {
    if (end - at < 8)
      return fail("save time missing");
    // Taken from the body's end, not from the running offset, so anything between is skipped.
    const uint64_t low = LoadUInt32(body + end - 8);
    const uint64_t high = LoadUInt32(body + end - 4);
    out.time = static_cast<FILETIME>(low | (high << 32));
    out.hasTime = true;
  }
  return true;
}
