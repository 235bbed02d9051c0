// Decompresses arbitrary bytes as a compressed block, and checks that any
// input compresses into a block that decompresses to it.
#include "base/CompressedBlock.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::unique_ptr<uint8_t[]> out;
  size_t length = 0;
  if (DecompressBlock(data, size, out, length) != (out != nullptr))
    std::abort();

  std::vector<uint8_t> block(CompressedBlockBound(size));
  size_t blockLength = 0;
  if (!CompressBlock(data, size, block.data(), block.size(), blockLength))
    std::abort();
  if (!DecompressBlock(block.data(), blockLength, out, length) || length != size ||
      (size && std::memcmp(out.get(), data, size) != 0))
    std::abort();
  return 0;
}
