// Feeds arbitrary reply bodies to the accounts client's reply readers: the
// first byte picks the reader (every query's, and the account record's
// own), the rest is the reply record. Whatever the bytes, a reader returns,
// or throws ToolsException for a list item of another type; every text it
// fills stays terminated within its field.
#include "accountcore/AccountRecord.h"
#include "accountcore/AccountsIntf.h"
#include "base/ToolsException.h"

#include "FuzzChecks.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

void CheckRecord(const AccountRecord &r) {
  RequireEnded(r.Account, sizeof r.Account);
  RequireEnded(r.Password, sizeof r.Password);
  RequireEnded(r.ContactName, sizeof r.ContactName);
  RequireEnded(r.CompanyName, sizeof r.CompanyName);
  RequireEnded(r.Address1, sizeof r.Address1);
  RequireEnded(r.Address2, sizeof r.Address2);
  RequireEnded(r.Address3, sizeof r.Address3);
  RequireEnded(r.Telephone, sizeof r.Telephone);
  RequireEnded(r.Text, sizeof r.Text);
  RequireEnded(r.NotifyAddresses, sizeof r.NotifyAddresses);
}

void CheckItem(const PstreamableTestClass &item) {
  RequireEnded(item.Name, sizeof item.Name);
  RequireEnded(item.Text, sizeof item.Text);
  RequireEnded(item.Name2, sizeof item.Name2);
}

void Read(uint8_t which, const uint8_t *data, size_t size) {
  pStreamReader reply = TopLevelRecord(data, static_cast<int64_t>(size));
  switch (which % 9) {
  case 0: {
    std::vector<std::string> names;
    if (ReadNameListReply(reply, &names))
      for (const std::string &name : names)
        if (name.size() > 255)
          std::abort();
    break;
  }
  case 1: {
    float value = 0;
    ReadFloatReply(reply, &value);
    break;
  }
  case 2: {
    int32_t price = 0;
    ReadPriceReply(reply, &price);
    break;
  }
  case 3: {
    uint8_t flag = 0;
    int32_t value = 0;
    Read600008Reply(reply, &flag, &value);
    break;
  }
  case 4: {
    float costs[3] = {};
    ReadCloudHistCostsReply(reply, costs);
    break;
  }
  case 5: {
    AccountRecord record;
    ReadAccountReply(reply, &record);
    CheckRecord(record);
    break;
  }
  case 6: {
    PstreamableTestClass item;
    ReadTestItemReply(reply, &item);
    CheckItem(item);
    break;
  }
  case 7: {
    std::vector<PstreamableTestClass> items;
    ReadTestItemListReply(reply, &items);
    for (const PstreamableTestClass &item : items)
      CheckItem(item);
    break;
  }
  default: { // the record reader on its own, at the reply's position
    AccountRecord record;
    ReadAccountRecord(&reply, &record);
    CheckRecord(record);
    break;
  }
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1)
    return 0;
  try {
    Read(data[0], data + 1, size - 1);
  } catch (const ToolsException &) {
    // A list item of another type: the operation's caller hears of it.
  }
  return 0;
}
