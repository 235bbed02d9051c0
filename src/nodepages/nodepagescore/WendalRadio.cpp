// The coordinator's registers over a comm's transport.
#include "nodepagescore/WendalRadio.h"

#include "base/StatusResult.h"
#include "defs/Cord.h"
#include "project/CommDef.h"
#include "project/ControllerRT.h"

#include <cstdio>
#include <memory>

namespace {

/// What a reply carries, read once from the result (which may be any size).
struct Reply {
  int32_t status = 0;
  std::string errorText;
  std::vector<uint8_t> pdu;
};

// Takes ownership of the result and copies what it needs, so the result is freed on every path. A
// null result leaves the status at 0, which callers treat as a failure because they accept only 1.
Reply Take(MBResult *result) {
  std::unique_ptr<MBResult> owned(result);
  Reply reply;
  if (!owned) {
    reply.errorText = "No reply";
    return reply;
  }
  reply.status = owned->GetStatus();
  const char *text = owned->GetErrorText();
  reply.errorText = text ? text : "";
  const uint8_t *pdu = owned->GetPDU();
  const int32_t length = owned->GetPDULength();
  if (pdu && length > 0)
    reply.pdu.assign(pdu, pdu + length);
  return reply;
}

/// The exception code of a short reply: the byte after the function code.
int ExceptionCode(const Reply &reply) { return reply.pdu.size() > 1 ? reply.pdu[1] : 0; }

} // namespace

MBResult *RTqnNetWrapper::MBTransaction(int address, const uint8_t *pdu, int length, uint8_t, int) {
  Cord cord;
  comm_.GetCommCord(cord);
  MBResult *result = nullptr;
  const StatusResult status = runtime_.CommMBTransaction(cord, address, pdu, length, &result, 1, 0);
  // A result is handed on only together with a good status. One that came with a failure is
  // deleted here, as the caller gets a new error result instead; deleting null does nothing.
  if (status.IsOK() && result)
    return result;
  delete result;
  return CreateMBResultError(status.IsOK() ? "No reply" : status.text, 3);
}

bool WendalRadioAccess::ReadRegisters(int start, int count, std::vector<uint16_t> &out, const std::string &what) {
  // Function code, first register and register count, high bytes first: the 80 registers from 99
  // are asked for as 3, 0, 99, 0, 80.
  const uint8_t request[] = {3, static_cast<uint8_t>(start >> 8), static_cast<uint8_t>(start),
                             static_cast<uint8_t>(count >> 8), static_cast<uint8_t>(count)};
  const Reply reply =
      Take(transport_.Transact(kWendalCoordinatorUnit, request, static_cast<int>(sizeof request), 1, 0));
  if (reply.status != 1) {
    SetError("%s%s", reply.errorText.c_str(), what.c_str());
    return false;
  }
  // A good reply has the function code, a byte count and at least one register of two bytes, so
  // three bytes or fewer are taken as an exception.
  if (reply.pdu.size() <= 3) {
    SetError("ExceptionCode %d%s", ExceptionCode(reply), what.c_str());
    return false;
  }
  // A reply holding fewer registers than asked is no answer to the request.
  const size_t held = (reply.pdu.size() - 2) / 2;
  // The number held comes from the bytes received, not from the byte count in the reply: 80
  // registers need 162 bytes.
  if (held < static_cast<size_t>(count)) {
    SetError("Short reply (%zu of %d registers)%s", held, count, what.c_str());
    return false;
  }
  // Cleared only after all checks, so a failed read leaves the caller's words as they were.
  out.clear();
  for (int j = 0; j < count; ++j)
    out.push_back(static_cast<uint16_t>(reply.pdu[2 + 2 * j] << 8 | reply.pdu[3 + 2 * j]));
  return true;
}

bool WendalRadioAccess::ReadMappings() {
  std::vector<uint16_t> words;
  if (!ReadRegisters(kWendalTableRegister, 2 * kWendalSlots, words, " Reading Wendal Wireless Coord Mappings"))
    return false;
  // The table held before stays in place when the read fails.
  mappings_.clear();
  for (int i = 0; i < kWendalSlots; ++i)
    mappings_.push_back({words[2 * i], words[2 * i + 1]});
  return true;
}

bool WendalRadioAccess::WriteSlot(int slot, int device, int radio) {
  const int start = kWendalTableRegister + 2 * slot;
  // Function 16 writes two registers, four bytes, in one request, so device and radio travel
  // together. Slot 0 starts at register 99, slot 39 at 177.
  const uint8_t request[] = {16,
                             static_cast<uint8_t>(start >> 8),
                             static_cast<uint8_t>(start),
                             0,
                             2,
                             4,
                             static_cast<uint8_t>(device >> 8),
                             static_cast<uint8_t>(device),
                             static_cast<uint8_t>(radio >> 8),
                             static_cast<uint8_t>(radio)};
  const Reply reply =
      Take(transport_.Transact(kWendalCoordinatorUnit, request, static_cast<int>(sizeof request), 1, 0));
  if (reply.status != 1) {
    SetError("%s Writing Wendal Wireless Mapping %d", reply.errorText.c_str(), slot);
    return false;
  }
  // A good answer repeats the start and the number of registers after the function code, five
  // bytes in all; an exception has two.
  if (reply.pdu.size() <= 4) {
    SetError("ExceptionCode:%d Writing Wendal Wireless Mapping %d", ExceptionCode(reply), slot);
    return false;
  }
  const int written = reply.pdu[3] << 8 | reply.pdu[4];
  if (written != 2) {
    SetError("Wrong number of registers:%d, Writing Wendal Wireless Mapping %d", written, slot);
    return false;
  }
  return true;
}

bool WendalRadioAccess::MapDevice(int device) {
  // The whole table is searched for the device before a free slot is considered, so a device
  // already mapped does not take a second slot.
  for (const WendalMapping &m : mappings_)
    if (m.device == device) {
      if (m.radio == radio_)
        return true;
      // The entry's position in the table is its slot number.
      return WriteSlot(static_cast<int>(&m - mappings_.data()), device, radio_);
    }
  for (WendalMapping &m : mappings_)
    if (m.radio == 0) {
      if (!WriteSlot(static_cast<int>(&m - mappings_.data()), device, radio_))
        return false;
      // The held table is updated too, so the next device mapped through this access does not pick
      // the same slot.
      m = {device, radio_};
      return true;
    }
  SetError("Can't find a free Coordinator Mapping Slot for \ndev(%02d) mac(%04X). Try clearing it first.", device,
           radio_);
  return false;
}

bool WendalRadioAccess::ReadSlotStatus(int slot, int &linkStatus) {
  std::vector<uint16_t> words;
  // Each slot has two status words: slot 3 is read from register 205.
  if (!ReadRegisters(kWendalStatusRegister + 2 * slot, 2, words, " Reading Wendal Wireless Radio Status"))
    return false;
  linkStatus = words[0];
  return true;
}

bool WendalRadioAccess::ReadRadioRegister(int slot) {
  char what[64];
  std::snprintf(what, sizeof what, " Reading Radio(%04x)", radio_);
  std::vector<uint16_t> words;
  // The slots lie 1000 registers apart, so slot 3 has 4012 and slot 39 has 40012, still within 16
  // bits.
  return ReadRegisters(kWendalRadioRegister + 1000 * slot, 1, words, what);
}

bool WendalWriteMappings(qnNet &transport, int radio, const std::vector<int> &devices, std::string &error) {
  WendalRadioAccess access(transport, radio);
  // The table must be read first, because MapDevice searches only what is held; with none it would
  // report that no slot is free.
  bool ok = access.ReadMappings();
  // Testing ok first ends the loop at a failure. Devices mapped before it stay mapped in the
  // coordinator.
  for (size_t i = 0; ok && i < devices.size(); ++i)
    ok = access.MapDevice(devices[i]);
  error = ok ? "" : access.ErrorText();
  return ok;
}

bool WendalClearMappings(qnNet &transport, std::string &error) {
  WendalRadioAccess access(transport, 0);
  // Writes every slot without reading the table. After a failure the slots already written stay
  // cleared.
  for (int slot = 0; slot < kWendalSlots; ++slot)
    if (!access.WriteSlot(slot, 0, 0)) {
      error = access.ErrorText();
      return false;
    }
  error.clear();
  return true;
}

int WendalRadioStatus(qnNet &transport, int radio) {
  WendalRadioAccess access(transport, radio);
  if (!access.ReadMappings())
    return kWendalReadFailed;
  const std::vector<WendalMapping> &table = access.Mappings();
  int slot = -1;
  // The first matching slot wins. The mask matches the 16 bits the table can hold, so 0x12345 is
  // looked up as 0x2345.
  for (size_t i = 0; i < table.size() && slot < 0; ++i)
    if (table[i].radio == (radio & 0xFFFF))
      slot = static_cast<int>(i);
  if (slot < 0)
    return kWendalNotMapped;
  int link = 0;
  if (!access.ReadSlotStatus(slot, link))
    return kWendalReadFailed;
  if (link == 1)
    return kWendalLinkStatus1;
  // Status 2 alone is not enough: the radio's own register must answer as well. A silent radio, or
  // a status other than 1 and 2, counts as not linked.
  if (link == 2 && access.ReadRadioRegister(slot))
    return kWendalLinked;
  return kWendalNotLinked;
}

int ParseWendalMacText(const char *text) {
  if (!text)
    return 0;
  std::string s(text);
  // "00:12:1A2F" is reduced to "1A2F", which gives 6703. Four digits at most also keep the value
  // within 65535.
  if (s.size() > 4)
    s = s.substr(s.size() - 4);
  int value = 0;
  for (char c : s) {
    int digit = 0;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      digit = c - 'A' + 10;
    // A character that is no digit still takes up a place: "1G" gives 1 x 16 + 0 = 16.
    value = value * 16 + digit;
  }
  return value;
}
