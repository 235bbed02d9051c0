// Reads arbitrary bytes as the settings store's text: reading never fails,
// and what it reads writes back to a text that reads the same again.
#include "base/RegistryFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string text(reinterpret_cast<const char *>(data), size);
  RegistryFile file = RegistryFile::Parse(text);
  const std::string written = file.Text();
  if (RegistryFile::Parse(written).Text() != written)
    std::abort();
  for (const RegistryFile::Key &key : file.Keys()) {
    (void)file.SubKeys(key.path);
    for (const auto &[name, value] : key.values)
      if (file.Value(key.path, name) == std::nullopt)
        std::abort();
  }
  if (!file.Keys().empty()) {
    RegistryFile copy = file;
    copy.DeleteKey(file.Keys().front().path);
    (void)copy.Text();
  }
  return 0;
}
