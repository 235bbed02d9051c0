// QuitSignal: leaving a program on SIGTERM or SIGINT as its own Exit does.
// The handler only writes a byte into a socket pair; the message loop reads
// it and runs the program's leave action on the GUI thread, so the windows
// close (and save what they save on closing) as when the user leaves: the
// field with the focus first reports what it shows, as when the focus
// leaves it.
#pragma once

#include <functional>

/// Sets what SIGTERM and SIGINT do: the action runs on the GUI thread from
/// the message loop (a modal loop too) and answers false when there is no
/// window to leave through, and the application then quits; so it does
/// without an action. The first call installs the handlers and needs the
/// application object; a later call replaces the action.
void SetQuitSignalAction(std::function<bool()> action);
