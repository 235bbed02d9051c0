// Installs the run-time library's entries of the project's run-time factory
// table (ControllerRTFactories), keeping every entry another library set.
#pragma once

struct ControllerRTFactories;

/// Sets GetHistRecorder to the process-wide recorder of CreateHistRecorder,
/// CreateControllerRTLocal to the hosted controller run time, and the comm
/// factory of port kinds 0 to 4 to CreateCommRTDev.
void InstallRunTimeFactories();

/// The two entries of the project's table alone (GetHistRecorder,
/// CreateControllerRTLocal) into a table the caller installs, so that the
/// program fills one table from every run-time library and installs it once.
void AddRunTimeFactories(ControllerRTFactories &factories);
/// The comm factory of port kinds 0 to 4 alone (CreateCommRTDev).
void InstallCommRTDevFactory();
