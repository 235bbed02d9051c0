// Installs the simulator's entries of the hosted controller's comm factory
// table: the simulated comm (port kind 5), the internal comm and the public
// address text.
#pragma once

/// Sets CreateCommRTSim, CreateCommRTNCInt and PublicAddressText (the held
/// public-address fetcher's answer, "" without one), keeping every other
/// entry.
void InstallSimulatorFactories();
