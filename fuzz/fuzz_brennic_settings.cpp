// Feeds arbitrary bytes to the Modbus test tool's settings readers as each of
// its files: the window's record and the four pages' raw records. Every text
// read must end inside its block, and the window's record must write back
// at its fixed size.
#include "FuzzChecks.h"
#include "brennic/BrennicSettings.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  BrennicSettings window;
  ReadBrennicSettings(data, size, window);
  RequireEnded(window.gatewayHost, sizeof window.gatewayHost);
  RequireEnded(window.meshelUser, sizeof window.meshelUser);
  RequireEnded(window.meshelPassword, sizeof window.meshelPassword);
  RequireEnded(window.meshelHost, sizeof window.meshelHost);
  if (BrennicSettingsBytes(window).size() != 12 + static_cast<size_t>(kBrennicSettingsBody))
    std::abort();

  GeneralSettings general;
  ReadSettingsRecord(data, size, general);
  RequireEnded(general.data, sizeof general.data);
  ReadRegsSettings read;
  ReadSettingsRecord(data, size, read);
  WriteRegSettings write;
  ReadSettingsRecord(data, size, write);
  MBServerSettings server;
  ReadSettingsRecord(data, size, server);
  RequireEnded(server.user, sizeof server.user);
  RequireEnded(server.password, sizeof server.password);
  return 0;
}
