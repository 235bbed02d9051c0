// Feeds arbitrary bytes to the uploader's settings reader as its settings
// file. Every text read must end inside its block, and what was read must
// write back to bytes that read again to the same settings.
#include "FuzzChecks.h"
#include "ferrant/FerrantSettings.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FerrantSettings settings;
  ReadFerrantSettings(data, size, settings);
  RequireEnded(settings.addresses, sizeof settings.addresses);
  RequireEnded(settings.programPath, sizeof settings.programPath);
  RequireEnded(settings.espAddress, sizeof settings.espAddress);
  RequireEnded(settings.espConnectName, sizeof settings.espConnectName);
  RequireEnded(settings.espPassword, sizeof settings.espPassword);
  if (!settings.comm)
    std::abort();
  const std::vector<uint8_t> written = FerrantSettingsBytes(settings);
  FerrantSettings again;
  if (!ReadFerrantSettings(written.data(), written.size(), again) || FerrantSettingsBytes(again) != written)
    std::abort();
  return 0;
}
