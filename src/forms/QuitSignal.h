// QuitSignal: leaving a program on SIGTERM or SIGINT as its own Exit does.
// The signals are blocked in every thread of the program (main blocks them
// before the first thread starts, and threads inherit the mask), so they stay
// pending for the process until the GUI thread reads them from a signal
// descriptor its message loop watches; no handler runs on whichever thread
// the kernel would have picked. The loop then runs the program's leave action
// on the GUI thread, so the windows close (and save what they save on
// closing) as when the user leaves: the field with the focus first reports
// what it shows, as when the focus leaves it.
#pragma once

#include <functional>

/// Blocks SIGTERM and SIGINT in the calling thread and so in every thread it
/// starts from now on. A program that leaves through SetQuitSignalAction
/// calls it first thing in main, before any thread exists; a signal that
/// comes before the action is set waits for it. Programs the process starts
/// get the two signals as the process got them (fork's child handler, and
/// LaunchWebAddress's opener).
void BlockQuitSignals();

/// Sets what SIGTERM and SIGINT do: the action runs on the GUI thread from
/// the message loop (a modal loop too) and answers false when there is no
/// window to leave through, and the application then quits; so it does
/// without an action. The first call blocks the signals in the calling
/// thread (threads started earlier may still take them: main blocks them
/// first) and starts watching them; it needs the application object. A
/// later call replaces the action. While the program's start-up runs
/// (FormsMain's hook) a request the action cannot take up yet (start-up has
/// not made the window to leave through) is held, and taken up again once
/// the message loop runs.
void SetQuitSignalAction(std::function<bool()> action);

/// In a child process between fork and exec: SIGTERM and SIGINT unblocked
/// again when the process had them so, for the program the child runs.
/// Async-signal-safe.
void RestoreQuitSignalsInChild();

// ---- framework internals ----
/// FormsMain holds stop requests while the program's start-up hook runs.
void HoldQuitRequests();
/// Ends the hold: a request held meanwhile is taken up from the message loop
/// when takeUp (the loop is about to run), else it is dropped.
void EndQuitRequestHold(bool takeUp);
