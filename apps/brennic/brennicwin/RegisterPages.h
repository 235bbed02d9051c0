// RegisterPages: control ids of the four pages of the Modbus test tool's
// main window (General, Read Registers, Write Register, Server Gateway).
#pragma once

#include <cstdint>

enum RegisterPageIds : int32_t {
  kIdPageLog = 1002,        ///< Server Gateway: the log
  kIdPageFunctionHex = 1002, ///< General: the function code
  kIdPageData = 1003,       ///< General: the data bytes
  kIdPageRunServer = 1003,  ///< Server Gateway: run the server
  kIdPageSend = 1004,
  kIdPageAnswer = 1005,     ///< General, Read Registers, Write Register
  kIdPageServerPort = 1005, ///< Server Gateway
  kIdPageServerUser = 1006,
  kIdPageServerPassword = 1007,
  kIdPageCopyToFile = 1008,
  kIdPageFunction = 1014,
  kIdPageStart = 1015,      ///< Read Registers: start; Write Register: register
  kIdPageCount = 1016,
  kIdPageColumns = 1017,    ///< Read Registers
  kIdPageValue = 1017,      ///< Write Register: decimal value
  kIdPageValueHex = 1018,
  kIdPage8Bit = 1024,       ///< Read Registers "8 bit Hex", Write Register "8 Bit Int"
  kIdPage16Bit = 1025,
  kIdPageColumnsMode = 1026,
};

/// The message that shows the server log on the GUI thread.
constexpr intptr_t kServerLogMessage = 101;
class MBServer;
class MbDlgChild;
/// The server of the Server Gateway page (null for another page); for tests.
MBServer *PageServer(MbDlgChild *page);
