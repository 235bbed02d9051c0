// Leaving the main program on SIGTERM or SIGINT as through File > Exit: the
// main window closes (asking first when the project has changes), the
// message loop ends and the program leaves as it always does.
#pragma once

/// Sets the leave as the action of SetQuitSignalAction; needs the
/// application object. A later call (the program started again in one
/// process) sets the same action again.
void InstallQuitOnSignal();
