// NcCmdName: the names of the command ids of the network-controller
// protocol, for log lines.
#pragma once

#include <cstdint>

/// The command's name, or "qncUnknownCMD" for an id without one.
const char *NcCmdName(int32_t id);
