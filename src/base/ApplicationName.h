// The application's name: how a program names itself in its settings file
// and towards the message monitor.
#pragma once

/// "QuillonPro" until start-up replaces it with the OEM configuration's
/// application name. Set it once, before other threads read it; the text must
/// stay valid while the program runs.
extern const char *theApplicationName;
