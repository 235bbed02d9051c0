// RegisterPages: the four pages of the Modbus test tool's main window
// (General, Read Registers, Write Register, Server Gateway); their control
// ids are named in the tool's resource script.
#pragma once

// The pages' control ids, named in the script.
#include "resources/brennic/brennic_ids.h"

#include <cstdint>

/// The message that shows the server log on the GUI thread.
constexpr intptr_t kServerLogMessage = 101;
class MBServer;
class MbDlgChild;
/// The server of the Server Gateway page (null for another page); for tests.
MBServer *PageServer(MbDlgChild *page);
