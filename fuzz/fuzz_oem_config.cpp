// Applies arbitrary bytes as the OEM configuration text and checks that every
// value still holds a usable setting: each text at most 255 characters, each
// list whole, and every offered model a code that indexes the name lists.
#include "shellcore/OemConfig.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {
bool UsableText(const char *text) { return text && strnlen(text, kOemTextLength + 1) <= kOemTextLength; }
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  RestoreOemDefaults();
  ApplyOemConfigText(reinterpret_cast<const char *>(data), size);

  for (const char *text : {ApplicationName, ApplicationBaseName, MeshelName, NCCloudDNS, ViewerServerDNS,
                           PellowServerDNS, UDPCloudServerDNS, HistCloudServerDNS, DeveloperText})
    if (!UsableText(text))
      __builtin_trap();
  for (const auto *list : {&HwCoreNames, &ShortHwCoreNames, &HexFileSearchStr})
    for (const char *text : *list)
      if (!UsableText(text))
        __builtin_trap();
  for (int32_t code : SupportedDeviceModels())
    if (code < 0 || code >= kHwCoreCodes || !UsableText(HwCoreNames[static_cast<size_t>(code)]))
      __builtin_trap();
  for (int32_t code = -2; code <= kHwCoreCodes; ++code)
    if (!UsableText(HexFileSearchWord(code)))
      __builtin_trap();
  return 0;
}
