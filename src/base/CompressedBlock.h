// Compressed blocks: LZO1X-1 data behind a 4-byte little-endian count of
// the uncompressed bytes.
//
//   offset 0  4 bytes  uncompressed length (unsigned, least significant first)
//   offset 4  rest     the bytes compressed with LZO1X-1
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

/// The largest uncompressed block either side accepts (the system's largest
/// memory block).
inline constexpr size_t kMaxBlockBytes = 100000000;

/// The room CompressBlock needs for length bytes: the LZO1X worst case
/// (length + length / 16 + 64 + 3) plus the length field.
inline constexpr size_t CompressedBlockBound(size_t length) { return length + length / 16 + 64 + 3 + 4; }

/// Writes the block of length bytes into out (outSize bytes, at least
/// CompressedBlockBound(length)); outLength counts the whole block, length
/// field included. False when out is too small, length exceeds
/// kMaxBlockBytes, or the compressor fails. Safe from several threads at once.
bool CompressBlock(const void *bytes, size_t length, uint8_t *out, size_t outSize, size_t &outLength);

/// Decompresses a block into a new buffer of the stored length. False (and
/// out empty) when the block is shorter than its length field, the stored
/// length exceeds kMaxBlockBytes or what blockLength bytes could possibly
/// hold, or the data is corrupt, produces more or fewer bytes than stored, or
/// leaves bytes unread. Never writes past the buffer.
bool DecompressBlock(const void *block, size_t blockLength, std::unique_ptr<uint8_t[]> &out, size_t &outLength);
