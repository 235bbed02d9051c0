// The Modbus poller: its items and the polling step.
#include "runtime/MBScanMgr.h"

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

// One polled point with its owners, its ready-made request and its last value. The polling state
// is kept per item, although Scan spreads a time-out over all items of the device.
struct MBScanItem {
  MBScanItem(const ModbusPointSpec &point, ModbusItemOwner owner, int64_t now)
      : modbusPoint(point), key(ModbusPointKey(point)), stopOnCommError(point.stopOnCommError), valueTime(now),
        lastCommError(now - kMBFreshItemAge) {
    owners.insert(owner);
    ModbusPDU pdu;
    // The wire address is one less than the register number, so register 10 is requested as 9. The
    // cast keeps 16 bits: a register number of 0 would wrap to 65535.
    pdu.MakeRequest(static_cast<uint8_t>(point.functionCode), static_cast<uint16_t>(point.registerNumber - 1), 1);
    request.assign(pdu.Data(), pdu.Data() + pdu.Length());
  }

  std::string error;
  ModbusPointSpec modbusPoint;
  std::set<ModbusItemOwner> owners;
  // Built once by the constructor and sent unchanged at every poll, so it must agree with
  // modbusPoint.
  std::vector<uint8_t> request;
  std::string key;
  int32_t value = 0;
  // Starts at the limit and is put back there by a good read, so the first bad reply after a good
  // one is logged again.
  int32_t retries = kMBRetryLimit;
  // Set by a time-out of the device and not cleared by a good read; Scan looks at it only together
  // with stopOnCommError.
  bool commError = false;
  bool stopOnCommError;
  int64_t valueTime;
  // Starts kMBFreshItemAge in the past, so that a new item is not taken for one whose device has
  // just timed out.
  int64_t lastCommError;
};

/// The checker of a read request's function code (any other code is checked
/// as a holding-register read).
std::unique_ptr<MBResponse> CheckRead(int function, MBResult *result) {
  switch (function) {
  case 1:
    return std::make_unique<MBReadCoilRegResponse>(result);
  case 2:
    return std::make_unique<MBReadDiscreteRegResponse>(result);
  case 4:
    return std::make_unique<MBReadInputRegResponse>(result);
  default:
    return std::make_unique<MBReadHoldingRegResponse>(result);
  }
}

class MBScanMgrImpl final : public MBScanMgr, public MsgBase {
public:
  MBScanMgrImpl() : MsgBase("MBScanMgr") {}

  bool Scan(qnNet &transport) override;
  void AddItem(ModbusItemOwner owner, ModbusPointSpec mbPoint) override;
  void AddItems(ModbusItemOwner owner, const std::vector<ModbusPointSpec> &mbPoints) override;
  void RemoveOwner(ModbusItemOwner owner) override;
  bool GetItemValue(int32_t &value, FILETIME &time, const ModbusPointSpec &mbPoint) override;

private:
  StatusResult Read(qnNet &transport, MBScanItem &item);

  // The order here is the polling order.
  std::vector<MBScanItem> items_;
  // Index of the next item to poll. It may lie past the end, after the last item or after a
  // removal, so Scan compares it with the size before use.
  size_t cursor_ = 0;
};

void MBScanMgrImpl::AddItem(ModbusItemOwner owner, ModbusPointSpec mbPoint) {
  AddModbusOwner(items_, owner, mbPoint, GetRTClock().UtcNow());
}

void MBScanMgrImpl::AddItems(ModbusItemOwner owner, const std::vector<ModbusPointSpec> &mbPoints) {
  for (const ModbusPointSpec &mbPoint : mbPoints)
    AddItem(owner, mbPoint);
}

// The cursor stays where it is: the next step goes on from there.
void MBScanMgrImpl::RemoveOwner(ModbusItemOwner owner) { RemoveModbusOwner(items_, owner); }

// An item whose device is silent or held still answers true with its old value; only time tells
// the caller how old that value is.
bool MBScanMgrImpl::GetItemValue(int32_t &value, FILETIME &time, const ModbusPointSpec &mbPoint) {
  MBScanItem *item = FindModbusItem(items_, mbPoint);
  if (!item)
    return false;
  value = item->value;
  time = static_cast<FILETIME>(item->valueTime);
  return true;
}

StatusResult MBScanMgrImpl::Read(qnNet &transport, MBScanItem &item) {
  StatusResult result;
  // Tested before the transaction, so a held item costs no time on the line; its quiet result lets
  // Scan go on to the next item.
  if (HeldAfterCommError(GetRTClock().UtcNow(), item.lastCommError)) {
    result.Set(kMBStepQuiet, kMBHoldText);
    return result;
  }
  RefHolder<MBResult> reply(transport.Transact(item.modbusPoint.deviceAddress, item.request.data(),
                                               static_cast<int>(item.request.size()), 1, 0));
  // Must come before the checker, which would make a time-out an ordinary bad reply and leave the
  // device without its hold. Other failed statuses go on to the checker and end as bad replies.
  if (reply->GetStatus() == 2) {
    result.Set(kMBStepCommError, reply->GetErrorText());
    return result;
  }
  std::unique_ptr<MBResponse> check = CheckRead(item.modbusPoint.functionCode, reply.get());
  if (check->IsGood()) {
    // The request asks for one point, so the reply's first value is the whole answer.
    item.value = check->Value(0);
    item.valueTime = GetRTClock().UtcNow();
    item.retries = kMBRetryLimit;
    result.Set(kMBStepSuccess, "Success");
    return result;
  }
  item.error = "Modbus Read response error.";
  // Value and time stay as they were. The remaining retries decide whether this failure is
  // reported as an error or stays quiet.
  return BadReplyResult(item.retries, item.error.c_str());
}

// Reads stay single: consecutive registers of one device are polled one by
// one, each with its own transaction.
bool MBScanMgrImpl::Scan(qnNet &transport) {
  // Returns before the completion message, so a poller without items logs nothing.
  if (items_.empty())
    return false;
  // Stopped items are passed over within the step, without a transaction or a result of their own.
  // The bound is tested first because the cursor may already be past the end.
  while (cursor_ < items_.size() && items_[cursor_].stopOnCommError && items_[cursor_].commError)
    ++cursor_;
  // The end of a cycle takes a step of its own: four polled items give four true answers and then
  // this false one.
  if (cursor_ >= items_.size()) {
    cursor_ = 0;
    Msg(kLogRMsg, "MBScan Complete(%d)", static_cast<int>(items_.size()));
    return false;
  }
  // The cursor moves on before the read, so after a time-out the next pass starts with the
  // following item and not with the silent one.
  MBScanItem &item = items_[cursor_++];
  const StatusResult result = Read(transport, item);
  if (result.code == kMBStepCommError) {
    // The device as a whole is silent.
    const int64_t now = GetRTClock().UtcNow();
    // Marks every item of the device, the failed one included, with the same time, so their holds
    // end together.
    for (MBScanItem &other : items_)
      if (other.modbusPoint.deviceAddress == item.modbusPoint.deviceAddress) {
        other.commError = true;
        other.lastCommError = now;
      }
    Msg(kLogRW, "MB Scan %s CommError:%s", item.key.c_str(), result.text);
    return false;
  }
  if (result.code == kMBStepError)
    Msg(kLogRW, "MB Scan %s Error:%s", item.key.c_str(), result.text);
  // Also reached by held items and bad replies; only a time-out cuts the pass short.
  return true;
}

} // namespace

MBScanMgr *CreateMBScanMgr() { return new MBScanMgrImpl; }
