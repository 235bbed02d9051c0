// Reads arbitrary bytes as a device's stored notes and history selection:
// no read past the bytes given, notes no longer than the bytes, never more
// names than the bytes could hold, and what is written reads back the same.
#include "base/NameList.h"
#include "nodepagescore/DevicePageRecords.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > (1u << 24))
    return 0;
  const auto length = static_cast<int32_t>(size);
  const std::string notes = ReadDeviceNotes(data, length);
  if (notes.size() > size || std::memchr(notes.data(), 0, notes.size()))
    std::abort();
  const std::vector<uint8_t> stored = DeviceNotesValue(notes);
  if (ReadDeviceNotes(stored.data(), static_cast<int32_t>(stored.size())) != notes.substr(0, kDeviceNotesChars))
    std::abort();

  const std::vector<std::string> names = ReadHistSelection(data, length);
  // Each name takes a slot of at least one byte past the two headers and
  // the count and width.
  if (!names.empty() && names.size() > size)
    std::abort();
  std::unique_ptr<MutableNameList> list(CreateMutableNameList());
  for (const std::string &name : names)
    list->Add(name.c_str());
  const std::vector<uint8_t> value = HistSelectionValue(*list);
  if (ReadHistSelection(value.data(), static_cast<int32_t>(value.size())) != names)
    std::abort();
  return 0;
}
