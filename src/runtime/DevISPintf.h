// DevISPintf: the in-system-programming (ISP) commands of a device over a
// transport: enter ISP mode, erase, write one page of firmware, end. Each
// operation is one or two plain Modbus requests (functions 6 and 16, and
// function 70 sub-command 12 for kind 2), never retried; a failure answers
// false with the interface's error text.
#pragma once

#include <cstdint>

class qnNet;

/// ISP kinds: kind 1 selects memory bank 1 before the end of file; kind 2
/// enters ISP mode by a device command and numbers its page writes by page;
/// every other kind is the plain one, which addresses pages by byte address.
enum IspKind : int32_t {
  kIspPlain = 0,
  kIspMemoryBank = 1,
  kIspCommand = 2,
};

/// The values written to the ISP command register (16).
enum IspCommandValue : uint16_t {
  kIspEndOfFile = 1,
  kIspEraseSecond = 31,
  kIspEraseFirst = 63,
  kIspEnterMode = 127,
};

class DevISPintf {
public:
  static constexpr int kCommandRegister = 16;
  static constexpr int kMemoryBankRegister = 33;
  static constexpr int kCommandTimeoutMs = 100;
  static constexpr int kPageTimeoutMs = 500;

  virtual ~DevISPintf() = default;
  // Each answers true on success; on failure false, with error (when given)
  // pointing at the text of the failure.
  virtual bool SetIspMode(const char **error) = 0;
  /// The first erase operation (command 63), which the flash job uses.
  virtual bool EraseFlash(const char **error) = 0;
  /// The erase by the given command value (63 or 31); what either erases
  /// is the device's.
  virtual bool EraseFlash(IspCommandValue command, const char **error) = 0;
  /// Writes one page; a page of nothing but 0xFF counts as written without
  /// a request.
  virtual bool SendProgPage(const uint8_t *data, int32_t pageAddress, int32_t length, const char **error) = 0;
  virtual bool SetIspEOF(const char **error) = 0;
};

/// An ISP interface of the kind for the device at address on the transport
/// (not owned; it must outlive the interface). Owned by the caller.
DevISPintf *CreateDevISPintf(int32_t kind, qnNet &transport, int32_t address);
