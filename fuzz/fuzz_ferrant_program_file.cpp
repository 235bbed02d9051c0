// Feeds arbitrary bytes to the uploader's program file reader. A blob read
// must lie inside the record, and wrapping it again must read back the same.
#include "ferrant/FerrantProgramFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::vector<uint8_t> blob;
  std::string error;
  if (!ReadProgramFileBlob(data, size, blob, error)) {
    if (error.empty())
      std::abort();
    return 0;
  }
  if (blob.size() > size)
    std::abort();
  std::vector<uint8_t> again;
  const std::vector<uint8_t> written = ProgramFileBytes(blob);
  if (!ReadProgramFileBlob(written.data(), written.size(), again, error) || again != blob)
    std::abort();
  return 0;
}
