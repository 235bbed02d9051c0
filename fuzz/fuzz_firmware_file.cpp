// Reads arbitrary bytes as an ESP32 application image file: the description
// must be a terminated text of the expected form, the frames numbered 1 to
// the frame count, each carrying the file's bytes and then erased flash.
#include "esp32/FirmwareFile.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

void ReadAsFirmwareFile(const uint8_t *data, size_t size, const char *path) {
  std::unique_ptr<FirmwareFileMgr> file(CreateFirmwareFile());
  const char *error = nullptr;
  if (!file->Open(path, &error))
    std::abort();
  const char *description = file->Description();
  if (std::strlen(description) >= FirmwareFileMgr::kDescriptionSize || !std::strstr(description, " Ver "))
    std::abort();
  const int32_t frameSize = file->FrameLength() - 4;
  if (file->PaddedSize() != file->FrameCount() * frameSize || file->PaddedSize() < static_cast<int64_t>(size))
    std::abort();
  size_t offset = 0;
  for (int32_t frame = 1; !file->AtEnd(); ++frame) {
    file->NextFrame();
    const uint8_t *record = file->FrameRecord();
    int32_t number;
    std::memcpy(&number, record, 4);
    if (number != frame || frame > file->FrameCount())
      std::abort();
    for (int32_t i = 0; i < frameSize; ++i, ++offset) {
      const uint8_t expected = offset < size ? data[offset] : 0xFF;
      if (record[4 + i] != expected)
        std::abort();
    }
  }
  if (offset != static_cast<size_t>(file->PaddedSize()))
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  char path[] = "/tmp/quillon_fuzz_firmware_XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0)
    return 0;
  const bool written = write(fd, data, size) == static_cast<ssize_t>(size);
  close(fd);
  if (written)
    ReadAsFirmwareFile(data, size, path);
  unlink(path);
  return 0;
}
