// The ESP32 link's entries of the project's run-time factory table.
#pragma once

#include "project/ControllerRTFactory.h"

/// Sets the ESP32 controller's entries: ControllerRTESPFactory (direct),
/// ControllerRTESPFactory2 (through the cloud relay), the backplate, the
/// command port and Bluetooth; every other entry is kept.
void AddEspRTFactories(ControllerRTFactories &factories);
