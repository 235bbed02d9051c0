#include "base/CompressedBlock.h"

#include <lzo/lzo1x.h>

#include <mutex>

namespace {

bool LzoReady() {
  static const bool ready = lzo_init() == LZO_E_OK;
  return ready;
}

// LZO1X writes at most 255 bytes per input byte (a run of zero bytes in a
// match length adds 255 each), plus a few for the first instructions; a
// stored length beyond that cannot be genuine, so no such buffer is made.
constexpr size_t kMaxExpansion = 256;
constexpr size_t kExpansionSlack = 64;

} // namespace

bool CompressBlock(const void *bytes, size_t length, uint8_t *out, size_t outSize, size_t &outLength) {
  outLength = 0;
  if (!LzoReady() || !out || (!bytes && length) || length > kMaxBlockBytes || outSize < CompressedBlockBound(length))
    return false;
  // Work memory per thread, so threads compress side by side.
  thread_local std::unique_ptr<uint8_t[]> work(new uint8_t[LZO1X_1_MEM_COMPRESS]);
  static const uint8_t nothing = 0;
  lzo_uint packed = 0;
  if (lzo1x_1_compress(length ? static_cast<const uint8_t *>(bytes) : &nothing, length, out + 4, &packed,
                       work.get()) != LZO_E_OK)
    return false;
  for (int i = 0; i < 4; ++i)
    out[i] = static_cast<uint8_t>(length >> (8 * i));
  outLength = packed + 4;
  return true;
}

bool DecompressBlock(const void *block, size_t blockLength, std::unique_ptr<uint8_t[]> &out, size_t &outLength) {
  out.reset();
  outLength = 0;
  if (!LzoReady() || !block || blockLength < 4)
    return false;
  const auto *bytes = static_cast<const uint8_t *>(block);
  const size_t stored = static_cast<size_t>(bytes[0]) | static_cast<size_t>(bytes[1]) << 8 |
                        static_cast<size_t>(bytes[2]) << 16 | static_cast<size_t>(bytes[3]) << 24;
  const size_t data = blockLength - 4;
  if (stored > kMaxBlockBytes || stored > data * kMaxExpansion + kExpansionSlack)
    return false;
  std::unique_ptr<uint8_t[]> buffer(new uint8_t[stored ? stored : 1]);
  lzo_uint produced = stored;
  // The safe decompressor checks every read against the input and every
  // write against produced's starting value.
  if (lzo1x_decompress_safe(bytes + 4, data, buffer.get(), &produced, nullptr) != LZO_E_OK || produced != stored)
    return false;
  out = std::move(buffer);
  outLength = stored;
  return true;
}
