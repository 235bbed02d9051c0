// Installs the run-time library's entries of the project's run-time factory
// table (ControllerRTFactories), keeping every entry another library set.
#pragma once

/// Sets GetHistRecorder to the process-wide recorder of CreateHistRecorder,
/// CreateControllerRTLocal to the hosted controller run time, and the comm
/// factory of port kinds 0 to 4 to CreateCommRTDev.
void InstallRunTimeFactories();
