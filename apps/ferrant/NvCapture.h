// NvCapture: the capture of one device's non-volatile values ("rawNVbuf.dat",
// exactly 5024 bytes, little-endian: the device's 8-byte program id, the
// capture time as a UTC FILETIME, the length of the scan data, the 5000
// bytes of scan data, 4 reserved bytes), the program text file of the same
// program (hex lines, at most 32768 bytes of image), and the list of values
// to write back built from the two. Every offset and count read from the
// program image and every position in the capture is checked against the
// bytes actually there.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

inline constexpr size_t kNvCaptureSize = 5024;
inline constexpr int32_t kNvScanDataSize = 5000;
inline constexpr size_t kNvScanDataOffset = 20;
inline constexpr size_t kNvProgramTextRoom = 32768;
inline constexpr size_t kNvMaxItems = 512;
inline constexpr const char *kNvCaptureFileName = "rawNVbuf.dat";

struct NvCapture {
  std::array<uint8_t, 8> programId{};
  uint64_t time = 0; ///< FILETIME, UTC
  int32_t length = 0;
  std::array<uint8_t, kNvScanDataSize> data{};
};

/// The 5024 bytes of the capture file.
std::vector<uint8_t> NvCaptureBytes(const NvCapture &capture);
/// False unless there are exactly 5024 bytes and the length lies in 0..5000.
bool ReadNvCapture(const uint8_t *bytes, size_t size, NvCapture &capture);
/// The capture file in the per-user data folder.
std::string NvCaptureFilePath();

/// The image bytes of a program text: each line that is not blank adds its
/// hex digit pairs, up to 32768 bytes in all.
std::vector<uint8_t> ProgramTextImage(const char *text, size_t length);

struct NvItem {
  int32_t blockIndex = 0;
  float value = 0;
};

/// The program file's id and the values to write.
struct NvPlan {
  std::array<uint8_t, 8> programId{};
  std::vector<NvItem> items;
};

/// Walks the image's block table: every row whose non-volatile index is not
/// 0xFFFF gives an item, its value taken from the capture (a digital block's
/// bit, else the float after the digital bytes). isDigital tells a block
/// type's digital flag. False with a clear text when the image or the
/// capture is too short for what the image announces, or when it announces
/// more than 512 values.
bool PrepareNvPlan(const std::vector<uint8_t> &image, const NvCapture &capture, bool (*isDigital)(int32_t type),
                   NvPlan &plan, std::string &error);
