// Where the programs keep what they write: the per-user data folder that
// stands in for "the program's folder" of settings, record files, history
// and backups, and the configuration folder of the settings store.
//
//   data folder     $QUILLON_HOME/ when set, else
//                   ${XDG_DATA_HOME:-$HOME/.local/share}/<program>/
//   config folder   $QUILLON_HOME/ when set, else
//                   ${XDG_CONFIG_HOME:-$HOME/.config}/quillon/  (one for the
//                   whole suite, as the programs share their settings)
//
// The environment is read on every call, so a test may point QUILLON_HOME
// at a temporary folder at any time.
#pragma once

#include <string>

/// Sets the program's name (its folder name under the data home); "quillon"
/// until set. Meant for start-up.
void SetProgramName(const char *name);
std::string ProgramName();

/// The data folder with its trailing '/', created (with its parents) when
/// missing.
std::string DataFolder();
/// The configuration folder with its trailing '/', created when missing.
std::string ConfigFolder();
