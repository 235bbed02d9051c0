// The Modbus write queue: its items and the write step.
#include "runtime/MBWriteMgr.h"

#include "base/MsgBase.h"
#include "base/RefHolder.h"
#include "base/StatusResult.h"
#include "net/MBResult.h"
#include "runtime/MBResponse.h"
#include "runtime/ModbusItems.h"
#include "runtime/ModbusPDU.h"
#include "runtime/RTClock.h"
#include "runtime/qnNet.h"

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

// Marks an item that has no value yet. Zero could not serve, since 0 is a value a requester may
// want written.
constexpr int32_t kNeverSet = -2147483646; // 0x80000002
// Only a starting value: Write cuts it to the item count, so with 3 items the first cycle makes 3
// visits.
constexpr int32_t kFirstWriteBudget = 9999;
constexpr uint16_t kCoilOn = 0xFF00;
constexpr int kWriteCoil = 5;
constexpr int kWriteRegister = 6;

struct MBWriteItem {
  // Both times start far in the past, so a new item is not held back as if its device had just
  // failed.
  MBWriteItem(const ModbusPointSpec &point, ModbusItemOwner owner, int64_t now)
      : modbusPoint(point), key(ModbusPointKey(point)), writeTime(now - kMBFreshItemAge), lastCommError(now - kMBFreshItemAge) {
    modbusPoint.stopOnCommError = 0; // the queue keeps the point without its flag
    owners.insert(owner);
  }

  std::string error;
  ModbusPointSpec modbusPoint;
  std::set<ModbusItemOwner> owners;
  std::string key;
  int32_t pending = kNeverSet;
  uint8_t written = 0;
  int32_t retries = kMBRetryLimit;
  int64_t writeTime;
  // Kept in each item, but Write stamps it on all items of the failing device address together.
  int64_t lastCommError;
};

class MBWriteMgrImpl final : public MBWriteMgr, public MsgBase {
public:
  MBWriteMgrImpl() : MsgBase("MBWriteMgr") {}

  bool Write(qnNet &transport) override;
  void AddItem(ModbusItemOwner owner, const ModbusPointSpec &mbPoint) override;
  void RemoveOwner(ModbusItemOwner owner) override;
  bool SetValue(int32_t value, const ModbusPointSpec &mbPoint) override;
  bool GetStatus(uint8_t &written, FILETIME &time, const ModbusPointSpec &mbPoint) override;

private:
  StatusResult WriteItem(qnNet &transport, MBWriteItem &item);

  std::vector<MBWriteItem> items_;
  // Index of the next item to visit. It may lie past the end after items were removed; Write then
  // starts again at 0.
  size_t cursor_ = 0;
  int32_t budget_ = kFirstWriteBudget; // items still to visit in this cycle
};

void MBWriteMgrImpl::AddItem(ModbusItemOwner owner, const ModbusPointSpec &mbPoint) {
  AddModbusOwner(items_, owner, mbPoint, GetRTClock().UtcNow());
}

void MBWriteMgrImpl::RemoveOwner(ModbusItemOwner owner) { RemoveModbusOwner(items_, owner); }

bool MBWriteMgrImpl::SetValue(int32_t value, const ModbusPointSpec &mbPoint) {
  MBWriteItem *item = FindModbusItem(items_, mbPoint);
  if (!item)
    return false;
  // A new value leaves lastCommError alone, so it does not shorten a running hold.
  item->pending = value;
  item->written = 0;
  return true;
}

bool MBWriteMgrImpl::GetStatus(uint8_t &written, FILETIME &time, const ModbusPointSpec &mbPoint) {
  MBWriteItem *item = FindModbusItem(items_, mbPoint);
  if (!item)
    return false;
  written = item->written;
  time = static_cast<FILETIME>(item->writeTime);
  return true;
}

// Sends the item's value if it has one and its device is not held. Only the success path after a
// transaction sets written; every other outcome leaves the item pending for a later cycle.
StatusResult MBWriteMgrImpl::WriteItem(qnNet &transport, MBWriteItem &item) {
  StatusResult result;
  if (item.pending == kNeverSet) {
    result.Set(kMBStepSuccess, "Success");
    return result;
  }
  if (HeldAfterCommError(GetRTClock().UtcNow(), item.lastCommError)) {
    result.Set(kMBStepQuiet, kMBHoldText);
    return result;
  }
  const int function = item.modbusPoint.functionCode;
  // Function 5 knows only FF00 (on) and 0000 (off), so any nonzero value becomes FF00. A register
  // takes the low 16 bits: -1 goes out as FFFF, 70000 as 4464.
  const uint16_t sent = function == kWriteCoil && item.pending != 0 ? kCoilOn : static_cast<uint16_t>(item.pending);
  // Points count registers from 1, the frame from 0: register 1 goes out as 0.
  const int reg = item.modbusPoint.registerNumber - 1;
  ModbusPDU pdu;
  pdu.MakeRequest(static_cast<uint8_t>(function), static_cast<uint16_t>(reg), sent);
  RefHolder<MBResult> reply(transport.Transact(item.modbusPoint.deviceAddress, pdu.Data(), pdu.Length(), 1, 0));
  bool done = true;
  if (reply->GetStatus() == 2) {
    // Address 0 is the broadcast address, which never answers.
    if (item.modbusPoint.deviceAddress != 0) {
      result.Set(kMBStepCommError, reply->GetErrorText());
      return result;
    }
  } else if (function == kWriteCoil) {
    done = MBWriteCoilRegResponse(reply.get(), reg, item.pending).IsGood();
  } else if (function == kWriteRegister) {
    done = MBWriteSingleRegResponse(reply.get(), reg, item.pending).IsGood();
  }
  if (done) {
    item.writeTime = GetRTClock().UtcNow();
    item.written = 1;
    item.retries = kMBRetryLimit;
    result.Set(kMBStepSuccess, "Success");
    return result;
  }
  item.error = "Modbus Write response error.";
  return BadReplyResult(item.retries, item.error.c_str());
}

// Walks the items in a ring, and budget_ counts the visits left in the cycle. Acknowledged items
// are passed over within the call; the first other item ends it, even if nothing was sent for it.
bool MBWriteMgrImpl::Write(qnNet &transport) {
  if (items_.empty())
    return false;
  const int32_t count = static_cast<int32_t>(items_.size());
  budget_ = std::min(budget_, count);
  while (budget_ > 0) {
    if (cursor_ >= items_.size())
      cursor_ = 0;
    // The cursor moves on before the write, so a failing item cannot keep the others from their
    // turn.
    MBWriteItem &item = items_[cursor_++];
    --budget_;
    if (item.written != 0)
      continue;
    const StatusResult result = WriteItem(transport, item);
    if (result.code == kMBStepCommError) {
      const int64_t now = GetRTClock().UtcNow();
      // One silent device would otherwise cost a failed transaction for each of its items.
      for (MBWriteItem &other : items_)
        if (other.modbusPoint.deviceAddress == item.modbusPoint.deviceAddress)
          other.lastCommError = now;
      Msg(kLogRW, "MBWrite %s CommErr:%s", item.key.c_str(), result.text);
      return false;
    }
    if (result.code == kMBStepError)
      Msg(kLogRW, "MBWrite %s Error:%s", item.key.c_str(), result.text);
    return true;
  }
  // The cycle is over: the next one gets a visit for each item, and false ends the caller's pass.
  budget_ = count;
  Msg(kLogRMsg, "MBWrite Complete(%d)", count);
  return false;
}

} // namespace

MBWriteMgr *CreateMBWriteMgr() { return new MBWriteMgrImpl; }
