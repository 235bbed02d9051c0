// Reads arbitrary bytes as the thermostat's icon templates file: no template
// count larger than its arrays, no name past 63 characters, never more
// templates than the bytes could hold, and what is written reads back the
// same.
#include "nodepagescore/IconTemplates.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const IconTemplatesRead read = ReadIconTemplates(data, size);
  // A template takes at least two record headers, a count, a name length
  // and two 20-entry arrays.
  if (read.templates.size() > size / (24 + 8 + 160))
    std::abort();
  for (const IconTemplate &t : read.templates)
    if (t.count < 0 || t.count > kIconTemplatePairs || t.name.size() > kIconTemplateNameChars)
      std::abort();
  const std::vector<uint8_t> bytes = IconTemplateBytes(read.templates);
  const IconTemplatesRead back = ReadIconTemplates(bytes.data(), bytes.size());
  if (!back.error.empty() || back.templates.size() != read.templates.size())
    std::abort();
  for (size_t i = 0; i < back.templates.size(); ++i) {
    const IconTemplate &a = read.templates[i];
    const IconTemplate &b = back.templates[i];
    if (a.count != b.count || a.name != b.name)
      std::abort();
    for (int32_t k = 0; k < a.count; ++k)
      if (a.icon[static_cast<size_t>(k)] != b.icon[static_cast<size_t>(k)])
        std::abort();
  }
  return 0;
}
