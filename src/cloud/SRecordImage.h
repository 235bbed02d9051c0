// The Motorola S-record loader of network-controller firmware files.
//
// A first line starting "S0" is a header and is skipped whatever it holds.
// The loader then looks for the letter "S" followed by a digit 1 to 8 and
// skips everything else. Records S1 to S4 carry data at an address of
// (type + 1) bytes; S5 and S6 are skipped; S7 and S8 (start addresses of 4
// and 3 bytes) are read and have no effect. Hex digits of either case are
// read.
//
// The first data record fixes the start address. Data must come in rising
// address order: a record below the next expected address fails the load, a
// gap above it is filled with zero bytes. The image is padded with zero
// bytes to a multiple of 4.
//
// Every record's checksum is verified and a damaged record fails the load:
// the image goes into a controller's flash. A gap may not make the image
// longer than the text read so far, so a crafted address never causes a
// large allocation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct SRecordImage {
  std::vector<uint8_t> bytes;
  uint32_t startAddress = 0;
  /// The image length in bytes, a multiple of 4.
  int32_t Length() const { return static_cast<int32_t>(bytes.size()); }
};

/// Decodes size bytes of S-record text; false (image cleared) when the text
/// holds no data record or breaks a rule above.
bool LoadSRecordText(const char *text, size_t size, SRecordImage &image);
/// Reads the whole file and decodes it; false when it cannot be read or
/// does not decode.
bool LoadSRecordImage(const char *fileName, SRecordImage &image);
