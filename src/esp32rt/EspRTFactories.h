// The ESP32 link's entries of the project's run-time factory table.
#pragma once

#include "project/ControllerRTFactory.h"

/// Sets ControllerRTESPFactory (direct) and ControllerRTESPFactory2 (through
/// the cloud relay), keeping every other entry.
void AddEspRTFactories(ControllerRTFactories &factories);
