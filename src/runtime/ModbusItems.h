// ModbusItems: what the Modbus poller and the write queue share about their
// items: finding an item by its point, adding and dropping owners, the
// one-minute hold after a device did not answer and the retry rule of a bad
// reply. An item type has the members modbusPoint (its ModbusPointSpec) and owners
// (a set of ModbusItemOwner), and a constructor (point, owner, now).
#pragma once

#include "base/FileTime.h"
#include "base/StatusResult.h"
#include "runtime/MBResponse.h"
#include "runtime/ModbusPointSpec.h"

#include <algorithm>
#include <cstdint>
#include <vector>

/// The retry counter of a new item, and after a good reply.
inline constexpr int32_t kMBRetryLimit = 10;
/// How far before its creation a new item's times lie, so that a new item is
/// never held back.
inline constexpr int64_t kMBFreshItemAge = 10000 * static_cast<int64_t>(kFileTimeTicksPerSecond);

/// The item for the point, or null.
template <typename Item> Item *FindModbusItem(std::vector<Item> &items, const ModbusPointSpec &point) {
  for (Item &item : items)
    if (SameModbusPoint(item.modbusPoint, point))
      return &item;
  return nullptr;
}

/// owner joins the point's item, or a new item is appended.
template <typename Item>
void AddModbusOwner(std::vector<Item> &items, ModbusItemOwner owner, ModbusPointSpec point, int64_t now) {
  point.commName[ModbusPointSpec::kCommNameSize - 1] = 0;
  if (Item *item = FindModbusItem(items, point))
    item->owners.insert(owner);
  else
    items.emplace_back(point, owner, now);
}

/// owner leaves every item; items left without owners are erased, the
/// others keep their order.
template <typename Item> void RemoveModbusOwner(std::vector<Item> &items, ModbusItemOwner owner) {
  for (Item &item : items)
    item.owners.erase(owner);
  items.erase(std::remove_if(items.begin(), items.end(), [](const Item &item) { return item.owners.empty(); }),
              items.end());
}

/// Less than a minute since the device's last communication error.
inline bool HeldAfterCommError(int64_t now, int64_t lastCommError) {
  return now - lastCommError < kMBCommErrorHoldSeconds * static_cast<int64_t>(kFileTimeTicksPerSecond);
}

/// The result of a bad reply: the first after a good one is reported (100),
/// the next ten pass quietly (102), then the next is reported again.
inline StatusResult BadReplyResult(int32_t &retries, const char *text) {
  StatusResult result;
  if (retries < kMBRetryLimit) {
    ++retries;
    result.Set(kMBStepQuiet, text);
  } else {
    retries = 0;
    result.Set(kMBStepError, text);
  }
  return result;
}
