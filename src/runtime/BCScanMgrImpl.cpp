// The value push: its entries and the push step.
#include "runtime/BCScanMgr.h"

#include "base/MsgBase.h"
#include "base/RefHolder.h"
#include "base/StatusResult.h"
#include "base/TextHelpers.h"
#include "blocks/RemoteSource.h"
#include "defs/Cord.h"
#include "net/MBResult.h"
#include "runtime/DevRT.h"
#include "runtime/ModbusPDU.h"
#include "runtime/RTdata.h"
#include "runtime/qnNet.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

namespace {

/// One item and the owners that registered it.
struct BCScanEntry {
  BCScanItem item;
  // An entry lives as long as this set has a member; RemoveOwner erases it with the last one.
  std::set<ModbusItemOwner> owners;
};

// All four fields count, so the same point under another index or device address gets an entry of
// its own.
bool SamePushItem(const BCScanItem &a, const BCScanItem &b) {
  return a.DeviceAddress == b.DeviceAddress && a.Value == b.Value && a.Comm == b.Comm && a.Point == b.Point;
}

class BCScanMgrImpl final : public BCScanMgr, public MsgBase {
public:
  explicit BCScanMgrImpl(RTdata *data) : MsgBase("BCScanMgr"), data_(data) {}

  bool Scan(qnNet &transport) override;
  void AddItems(ModbusItemOwner owner, const std::set<BCScanItem> &items) override;
  void RemoveOwner(ModbusItemOwner owner) override;

private:
  void Push(qnNet &transport, const BCScanItem &item);

  // Not owned. When null, Push logs an error for each entry with a usable name and sends nothing.
  RTdata *data_;
  std::vector<RefHolder<BCScanEntry>> entries_;
  // Index of the next entry to push. It may equal or exceed the number of entries, at the end of a
  // pass or after RemoveOwner; Scan then starts over.
  size_t cursor_ = 0;
};

void BCScanMgrImpl::AddItems(ModbusItemOwner owner, const std::set<BCScanItem> &items) {
  for (const BCScanItem &item : items) {
    // The search also sees entries appended earlier in this call, and the owner set ignores a
    // repeat, so registering the same items twice changes nothing.
    auto equal = std::find_if(entries_.begin(), entries_.end(),
                              [&item](const RefHolder<BCScanEntry> &entry) { return SamePushItem(entry->item, item); });
    if (equal != entries_.end()) {
      (*equal)->owners.insert(owner);
      continue;
    }
    RefHolder<BCScanEntry> entry(new BCScanEntry{item, {owner}});
    entries_.push_back(entry);
  }
}

void BCScanMgrImpl::RemoveOwner(ModbusItemOwner owner) {
  for (RefHolder<BCScanEntry> &entry : entries_)
    entry->owners.erase(owner);
  entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                [](const RefHolder<BCScanEntry> &entry) { return entry->owners.empty(); }),
                 entries_.end());
}

bool BCScanMgrImpl::Scan(qnNet &transport) {
  if (entries_.empty())
    return false;
  // The end of a pass costs one call that sends nothing: three entries give true three times, then
  // false.
  if (cursor_ >= entries_.size()) {
    cursor_ = 0;
    return false;
  }
  // The cursor moves on before the push, so an entry that cannot be read or sent does not hold up
  // the others. The holder keeps the entry alive during the push.
  RefHolder<BCScanEntry> entry = entries_[cursor_++];
  Push(transport, entry->item);
  return true;
}

// The internal device looks the value up by its name: the all-ones device
// stamp skips the stamp check.
void BCScanMgrImpl::Push(qnNet &transport, const BCScanItem &item) {
  Cord point;
  point.SetCommName(kInternalCommName);
  point.SetDevAddr(0);
  point.SetBlockName(item.Point.c_str());
  point.DeviceStamps().SetSecond(kAnyDeviceStamp);
  // This comes before the check of data_, so a blank name logs no error even without a comm table.
  if (IsBlankText(point.GetBlockName()))
    return;
  if (!data_) {
    Msg(kLogErr, "BCScan _rtdata == 0");
    return;
  }
  float value = 0;
  FILETIME time = 0;
  const StatusResult read = data_->DevGetV(value, time, point);
  if (read.code != 0) {
    Msg(kLogRW, "BCScan-GetV Err(%s)(%d,%s)", read.text, item.DeviceAddress, item.Point.c_str());
    return;
  }
  uint8_t bytes[4];
  // The float's raw bits travel low byte first: 21.5 is 0x41AC0000 and is sent as 00 00 AC 41. A
  // big-endian host has to reverse its bytes for that.
  std::memcpy(bytes, &value, sizeof bytes);
  if constexpr (std::endian::native == std::endian::big)
    std::reverse(bytes, bytes + 4);
  ModbusPDU pdu;
  // The cast keeps the low 16 bits of the index, and the word goes out high byte first, unlike the
  // float.
  pdu.StartCommand(kSubPushValue).AddWord(static_cast<uint16_t>(item.Value)).AddBytes(bytes, sizeof bytes);
  // Sent to the controller's own device, whichever device registered it.
  RefHolder<MBResult> sent(transport.Transact(data_->GetInternalDevAddress(), pdu.Data(), pdu.Length(), 0, 0));
  // A failed send is only logged. The next pass reads the value afresh, so repeating an old one
  // has no use.
  if (sent->GetStatus() != 1)
    Msg(kLogRW, "BCScan Err(%s)(%d,%s,%f)", sent->GetErrorText(), item.DeviceAddress, item.Point.c_str(),
        static_cast<double>(value));
}

} // namespace

BCScanMgr *CreateBCScanMgr(RTdata *data) { return new BCScanMgrImpl(data); }
