// WendalRadio: the registers of the wireless radios' coordinator on a comm
// of the Wendal kind. The coordinator answers at Modbus unit 240 and keeps a
// table of 40 slots, each pairing a device's Modbus address with the 16-bit
// address of the radio that serves it, and a status block per slot:
//
//   99 + 2i, 100 + 2i     slot i: device address, radio address (0 = free)
//   99 ... 178            the whole table, read in one request
//   199 + 2i, 200 + 2i    slot i: link status (1 or 2), then a word not used
//   1012 + 1000i          slot i: the radio's own register
//
// The access opens no port of its own: it talks through a qnNet, in the
// program the run time of the comm's controller (RTqnNetWrapper), so the
// requests share the line with the run time's own traffic. Every reply is
// outside input: a reply is read only as far as it goes.
#pragma once

#include "base/ErrorHandler.h"
#include "runtime/qnNet.h"

#include <cstdint>
#include <string>
#include <vector>

class CommDef;
class ControllerRT;

inline constexpr int kWendalCoordinatorUnit = 240;
inline constexpr int kWendalSlots = 40;
inline constexpr int kWendalTableRegister = 99;
inline constexpr int kWendalStatusRegister = 199;
inline constexpr int kWendalRadioRegister = 1012;

/// A qnNet that hands each Modbus request to the run time of the comm's
/// controller (CommMBTransaction on the comm's Cord). A failing run time
/// answers an error result (status 3) with the run time's text.
class RTqnNetWrapper : public qnNet {
public:
  RTqnNetWrapper(ControllerRT &runtime, CommDef &comm) : runtime_(runtime), comm_(comm) {}

  MBResult *MBTransaction(int address, const uint8_t *pdu, int length, uint8_t expectReply,
                          int timeoutMs) override;
  const uint8_t *GetLastTx(int &length) override {
    length = 0;
    return nullptr;
  }
  const uint8_t *GetLastRx(int &length) override {
    length = 0;
    return nullptr;
  }
  void Close() override {}
  void Lock() override {}
  void Unlock() override {}
  const char *GetName() override { return nullptr; }

private:
  ControllerRT &runtime_;
  CommDef &comm_;
};

/// One slot of the coordinator's table.
struct WendalMapping {
  int device = 0; ///< a device's Modbus address
  int radio = 0;  ///< a radio address; 0 = the slot is free
  bool operator==(const WendalMapping &) const = default;
};

/// One access to the coordinator, made for an operation and dropped after
/// it. Every request goes through qnNet::Transact to unit 240; a failure
/// sets the error text and ends the operation, nothing is retried.
class WendalRadioAccess : public ErrorHandler {
public:
  /// radio: the address of the radio mapped or watched (16 bits).
  WendalRadioAccess(qnNet &transport, int radio) : transport_(transport), radio_(radio & 0xFFFF) {}

  /// Reads the whole table (40 slots) in place of the one held.
  bool ReadMappings();
  /// Maps the device to this radio with the table as last read: a slot
  /// already holding the device is left when it names this radio and
  /// rewritten otherwise; else the first free slot takes it.
  bool MapDevice(int device);
  /// Writes (device, radio) into the slot.
  bool WriteSlot(int slot, int device, int radio);
  /// The first word of the slot's status block.
  bool ReadSlotStatus(int slot, int &linkStatus);
  /// Reads the radio's own register of the slot (only its answer counts).
  bool ReadRadioRegister(int slot);

  const std::vector<WendalMapping> &Mappings() const { return mappings_; }

private:
  /// Function 3 over count registers from start; what failed goes into the
  /// texts' "%s" (transport text, "ExceptionCode %d" or the short reply).
  bool ReadRegisters(int start, int count, std::vector<uint16_t> &out, const std::string &what);

  qnNet &transport_;
  int radio_;
  std::vector<WendalMapping> mappings_;
};

/// Reads the table, then maps the devices in order, stopping at the first
/// failure, whose text goes into error.
bool WendalWriteMappings(qnNet &transport, int radio, const std::vector<int> &devices, std::string &error);
/// Writes device 0 and radio 0 into slots 0 to 39 in turn, stopping at the
/// first failure, whose text goes into error.
bool WendalClearMappings(qnNet &transport, std::string &error);

/// The radio's link state.
enum WendalLinkState : int {
  kWendalReadFailed = 0,
  kWendalNotMapped = 1,
  kWendalNotLinked = 2,
  kWendalLinkStatus1 = 3,
  kWendalLinked = 4,
};
int WendalRadioStatus(qnNet &transport, int radio);

/// The value a "Mac Address" text stands for: its last four characters (all
/// of them when shorter) as hexadecimal digits of either case, a character
/// that is no hexadecimal digit counting as 0.
int ParseWendalMacText(const char *text);
