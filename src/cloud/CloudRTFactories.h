// The cloud link's entries of the project's run-time factory table: the
// remote network controller reached directly or through the cloud relay.
#pragma once

#include "project/ControllerRTFactory.h"

/// Sets ControllerRTRemoteDirectFactory and
/// ControllerRTRemoteViaCloudFactory, keeping every other entry.
void AddCloudRTFactories(ControllerRTFactories &factories);
