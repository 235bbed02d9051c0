// The ESP32 panel's Find over the ESP32 link's device discovery.
#pragma once

#include "ferrantwin/FerrantPanels.h"

/// A search that runs the process's device finder and lists each controller
/// that answered with its serial number as the device number and its model
/// type as the identity code.
EspControllerSearch KelvarDeviceSearch();
