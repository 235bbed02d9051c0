// The Modbus poller: its items and the polling step.
#include "runtime/MBScanMgr.h"

#include "base/MsgBase.h"
#include "base/RefHolder.h"
#include "base/StatusResult.h"
#include "net/MBResult.h"
#include "runtime/MBResponse.h"
#include "runtime/ModbusPDU.h"
#include "runtime/RTClock.h"
#include "runtime/qnNet.h"

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr int32_t kScanRetryLimit = 10;
constexpr int64_t kScanHoldTicks = kMBCommErrorHoldSeconds * static_cast<int64_t>(kFileTimeTicksPerSecond);
// A new item is never held back.
constexpr int64_t kScanFreshErrorAge = 10000 * static_cast<int64_t>(kFileTimeTicksPerSecond);

struct MBScanItem {
  MBScanItem(const ModbusPointSpec &point, ModbusItemOwner owner, int64_t now)
      : spec(point), key(ModbusPointKey(point)), stopOnCommError(point.stopOnCommError), valueTime(now),
        lastCommError(now - kScanFreshErrorAge) {
    owners.insert(owner);
    ModbusPDU pdu;
    pdu.MakeRequest(static_cast<uint8_t>(point.functionCode), static_cast<uint16_t>(point.registerNumber - 1), 1);
    request.assign(pdu.Data(), pdu.Data() + pdu.Length());
  }

  std::string error;
  ModbusPointSpec spec;
  std::set<ModbusItemOwner> owners;
  std::vector<uint8_t> request;
  std::string key;
  int32_t value = 0;
  int32_t retries = kScanRetryLimit;
  bool commError = false;
  bool stopOnCommError;
  int64_t valueTime;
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
  MBScanItem *Find(const ModbusPointSpec &mbPoint);
  StatusResult Read(qnNet &transport, MBScanItem &item);

  std::vector<MBScanItem> items_;
  size_t cursor_ = 0;
};

MBScanItem *MBScanMgrImpl::Find(const ModbusPointSpec &mbPoint) {
  for (MBScanItem &item : items_)
    if (SameModbusPoint(item.spec, mbPoint))
      return &item;
  return nullptr;
}

void MBScanMgrImpl::AddItem(ModbusItemOwner owner, ModbusPointSpec mbPoint) {
  mbPoint.commName[ModbusPointSpec::kCommNameSize - 1] = 0;
  if (MBScanItem *item = Find(mbPoint))
    item->owners.insert(owner);
  else
    items_.emplace_back(mbPoint, owner, GetRTClock().UtcNow());
}

void MBScanMgrImpl::AddItems(ModbusItemOwner owner, const std::vector<ModbusPointSpec> &mbPoints) {
  for (const ModbusPointSpec &mbPoint : mbPoints)
    AddItem(owner, mbPoint);
}

// The cursor stays where it is: the next step goes on from there.
void MBScanMgrImpl::RemoveOwner(ModbusItemOwner owner) {
  for (MBScanItem &item : items_)
    item.owners.erase(owner);
  items_.erase(std::remove_if(items_.begin(), items_.end(), [](const MBScanItem &item) { return item.owners.empty(); }),
               items_.end());
}

bool MBScanMgrImpl::GetItemValue(int32_t &value, FILETIME &time, const ModbusPointSpec &mbPoint) {
  MBScanItem *item = Find(mbPoint);
  if (!item)
    return false;
  value = item->value;
  time = static_cast<FILETIME>(item->valueTime);
  return true;
}

StatusResult MBScanMgrImpl::Read(qnNet &transport, MBScanItem &item) {
  StatusResult result;
  const int64_t now = GetRTClock().UtcNow();
  if (now - item.lastCommError < kScanHoldTicks) {
    result.Set(kMBStepQuiet, kMBHoldText);
    return result;
  }
  RefHolder<MBResult> reply(transport.Transact(item.spec.deviceAddress, item.request.data(),
                                               static_cast<int>(item.request.size()), 1, 0));
  if (reply->GetStatus() == 2) {
    result.Set(kMBStepCommError, reply->GetErrorText());
    return result;
  }
  std::unique_ptr<MBResponse> check = CheckRead(item.spec.functionCode, reply.get());
  if (check->IsGood()) {
    item.value = check->Value(0);
    item.valueTime = GetRTClock().UtcNow();
    item.retries = kScanRetryLimit;
    result.Set(kMBStepSuccess, "Success");
    return result;
  }
  // The first bad reply after a good one is reported, the next ten pass
  // quietly.
  item.error = "Modbus Read response error.";
  if (item.retries < kScanRetryLimit) {
    ++item.retries;
    result.Set(kMBStepQuiet, item.error.c_str());
  } else {
    item.retries = 0;
    result.Set(kMBStepError, item.error.c_str());
  }
  return result;
}

// Reads stay single: consecutive registers of one device are polled one by
// one, each with its own transaction.
bool MBScanMgrImpl::Scan(qnNet &transport) {
  if (items_.empty())
    return false;
  while (cursor_ < items_.size() && items_[cursor_].stopOnCommError && items_[cursor_].commError)
    ++cursor_;
  if (cursor_ >= items_.size()) {
    cursor_ = 0;
    Msg(kLogRMsg, "MBScan Complete(%d)", static_cast<int>(items_.size()));
    return false;
  }
  MBScanItem &item = items_[cursor_++];
  const StatusResult result = Read(transport, item);
  if (result.code == kMBStepCommError) {
    // The device as a whole is silent.
    const int64_t now = GetRTClock().UtcNow();
    for (MBScanItem &other : items_)
      if (other.spec.deviceAddress == item.spec.deviceAddress) {
        other.commError = true;
        other.lastCommError = now;
      }
    Msg(kLogRW, "MB Scan %s CommError:%s", item.key.c_str(), result.text);
    return false;
  }
  if (result.code == kMBStepError)
    Msg(kLogRW, "MB Scan %s Error:%s", item.key.c_str(), result.text);
  return true;
}

} // namespace

MBScanMgr *CreateMBScanMgr() { return new MBScanMgrImpl; }
