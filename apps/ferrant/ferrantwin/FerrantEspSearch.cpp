/*
 * Wraps the process's device finder as a search that copies each found device into the record the
 * panel takes.
 */
#include "ferrantwin/FerrantEspSearch.h"

#include "esp32/KelvarFinder.h"

EspControllerSearch KelvarDeviceSearch() {
  return [](std::string &error) {
    const char *reason = nullptr;
    const std::vector<FoundDevice> devices = FindKelvarDevices(&reason);
    std::vector<FoundEspController> found;
    for (const FoundDevice &device : devices)
      found.push_back({device.address, device.serialNumber, device.modelType});
    // A reason that comes along with found devices is dropped.
    if (found.empty() && reason)
      error = reason;
    return found;
  };
}
