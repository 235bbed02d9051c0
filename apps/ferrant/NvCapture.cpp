/*
 * Moves the non-volatile capture between its struct and its file bytes, turns program text into an
 * image, and joins the two into a list of values to write back. A capture goes through
 * ReadNvCapture and a text through ProgramTextImage; PrepareNvPlan then walks the image's block
 * table and looks up each value by the block's position among the digital or analog blocks.
 * Nothing is shared between calls, and failures are reported by the return value.
 */
#include "ferrant/NvCapture.h"

#include "base/NumberText.h"
#include "base/ProgramFolders.h"

#include <cstring>

namespace {

// Where the image keeps what the restore needs.
constexpr size_t kImageIdOffsetAt = 2;
// The id and table offsets are two-byte words, low byte first; the row length and the two counts
// are single bytes, so there are at most 255 rows.
constexpr size_t kImageTableOffsetAt = 4;
constexpr size_t kImageRowLengthAt = 6;
constexpr size_t kImageBlockCountAt = 77;
constexpr size_t kImageDigitalBytesAt = 78;
// Offsets within one row of the block table. The index takes bytes 7 and 8, so a row needs at
// least 9 bytes.
constexpr size_t kRowTypeAt = 1;
constexpr size_t kRowNvIndexAt = 7;
constexpr uint16_t kNoNvIndex = 0xFFFF;

// The caller must have checked that at + 1 lies inside the image.
uint16_t ImageWord(const std::vector<uint8_t> &image, size_t at) {
  return static_cast<uint16_t>(image[at] | image[at + 1] << 8);
}

bool IsBlankLine(const char *begin, const char *end) {
  for (const char *c = begin; c < end; ++c)
    if (*c != ' ' && *c != '\t' && *c != '\r' && *c != '\n' && *c != '\f' && *c != '\v')
      return false;
  return true;
}

} // namespace

std::vector<uint8_t> NvCaptureBytes(const NvCapture &capture) {
  // Zero-filled, so the four reserved bytes at the end stay 0.
  std::vector<uint8_t> bytes(kNvCaptureSize, 0);
  std::memcpy(bytes.data(), capture.programId.data(), 8);
  for (int i = 0; i < 8; ++i)
    bytes[8 + i] = static_cast<uint8_t>(capture.time >> (8 * i));
  const uint32_t length = static_cast<uint32_t>(capture.length);
  for (int i = 0; i < 4; ++i)
    bytes[16 + i] = static_cast<uint8_t>(length >> (8 * i));
  std::memcpy(bytes.data() + kNvScanDataOffset, capture.data.data(), kNvScanDataSize);
  return bytes;
}

bool ReadNvCapture(const uint8_t *bytes, size_t size, NvCapture &capture) {
  if (!bytes || size != kNvCaptureSize)
    return false;
  // Decoded into a local first, so a refused file leaves the caller's capture untouched.
  NvCapture read;
  std::memcpy(read.programId.data(), bytes, 8);
  for (int i = 0; i < 8; ++i)
    read.time |= static_cast<uint64_t>(bytes[8 + i]) << (8 * i);
  uint32_t length = 0;
  for (int i = 0; i < 4; ++i)
    length |= static_cast<uint32_t>(bytes[16 + i]) << (8 * i);
  read.length = static_cast<int32_t>(length);
  // The length later bounds reads from data, so nothing outside 0..5000 may pass.
  if (read.length < 0 || read.length > kNvScanDataSize)
    return false;
  std::memcpy(read.data.data(), bytes + kNvScanDataOffset, kNvScanDataSize);
  capture = read;
  return true;
}

std::string NvCaptureFilePath() { return DataFolder() + kNvCaptureFileName; }

std::vector<uint8_t> ProgramTextImage(const char *text, size_t length) {
  std::vector<uint8_t> image;
  if (!text)
    return image;
  const char *end = text + length;
  for (const char *line = text; line < end && image.size() < kNvProgramTextRoom;) {
    const char *stop = static_cast<const char *>(std::memchr(line, '\n', static_cast<size_t>(end - line)));
    if (!stop)
      stop = end;
    if (!IsBlankLine(line, stop)) {
      const char *last = stop;
      // Trailing line ends and blanks are cut before pairing; "A0ff\r" leaves four characters and
      // so two pairs. An odd last digit is dropped by the division.
      while (last > line && (last[-1] == '\r' || last[-1] == ' ' || last[-1] == '\t'))
        --last;
      const size_t room = kNvProgramTextRoom - image.size();
      const size_t pairs = static_cast<size_t>(last - line) / 2;
      // The last line is cut to the room left, so the image never passes its limit.
      const size_t take = pairs < room ? pairs : room;
      if (take > 0) {
        const size_t at = image.size();
        image.resize(at + take);
        HexToBytes(image.data() + at, static_cast<int>(take), line, static_cast<int>(take * 2));
      }
    }
    line = stop + 1;
  }
  return image;
}

bool PrepareNvPlan(const std::vector<uint8_t> &image, const NvCapture &capture, bool (*isDigital)(int32_t type),
                   NvPlan &plan, std::string &error) {
  plan = NvPlan();
  // The digital byte count at 78 is the last header field, so 79 bytes make every header read
  // below valid.
  if (image.size() <= kImageDigitalBytesAt) {
    error = "QN program file too short for its header";
    return false;
  }
  const size_t idOffset = ImageWord(image, kImageIdOffsetAt);
  const size_t tableOffset = ImageWord(image, kImageTableOffsetAt);
  const size_t rowLength = image[kImageRowLengthAt];
  const size_t rows = image[kImageBlockCountAt];
  const size_t digitalBytes = image[kImageDigitalBytesAt];
  if (idOffset + 8 > image.size()) {
    error = "QN program file's program id lies outside the program";
    return false;
  }
  std::memcpy(plan.programId.data(), image.data() + idOffset, 8);
  if (rows > 0 && rowLength < kRowNvIndexAt + 2) {
    error = "QN program file's block rows are too short";
    return false;
  }
  // At most 65535 + 255 * 255, so the sum cannot overflow.
  if (tableOffset + rows * rowLength > image.size()) {
    error = "QN program file's block table lies outside the program";
    return false;
  }
  const size_t captured = static_cast<size_t>(capture.length);
  if (digitalBytes > captured) {
    error = "Captured NV's are shorter than the program's digital values";
    return false;
  }
  // Both counters advance for every row of their kind, also for rows without an index, because the
  // capture holds values for those blocks too. Skipping them would shift all later values.
  size_t digital = 0, analog = 0;
  for (size_t row = 0; row < rows; ++row) {
    const uint8_t *at = image.data() + tableOffset + row * rowLength;
    const bool isDigitalRow = isDigital(at[kRowTypeAt]);
    const uint16_t nvIndex = static_cast<uint16_t>(at[kRowNvIndexAt] | at[kRowNvIndexAt + 1] << 8);
    if (nvIndex != kNoNvIndex) {
      if (plan.items.size() == kNvMaxItems) {
        error = "QN program file holds more than 512 non-volatile values";
        plan.items.clear();
        return false;
      }
      NvItem item;
      item.blockIndex = static_cast<int32_t>(row);
      if (isDigitalRow) {
        if (digital / 8 >= digitalBytes) {
          error = "Captured NV's hold no value for a digital block";
          plan.items.clear();
          return false;
        }
        // Bits run from the lowest up: digital block 10 is bit 2 of byte 1.
        item.value = (capture.data[digital / 8] >> (digital % 8)) & 1 ? 1.0f : 0.0f;
      } else {
        // With one digital byte, the second analog block lies at 1 + 4 * 1 = 5 and needs a
        // captured length of at least 9.
        const size_t position = digitalBytes + 4 * analog;
        if (position + 4 > captured) {
          error = "Captured NV's hold no value for an analog block";
          plan.items.clear();
          return false;
        }
        // Copied bytewise because the position need not be aligned for a float.
        std::memcpy(&item.value, capture.data.data() + position, 4);
      }
      plan.items.push_back(item);
    }
    if (isDigitalRow)
      ++digital;
    else
      ++analog;
  }
  return true;
}
