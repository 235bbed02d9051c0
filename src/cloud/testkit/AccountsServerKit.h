// The stand-in accounts server: identity and transaction protocol on one
// port (the kit's). It keeps accounts, balances, credit prices and
// redeemable codes in memory and answers the 26 accounts requests (600001
// to 600026, each a record {type = request id, version 102, 600005: 103})
// as the protocol has them: 620001 for a command done, 10 with {code, text}
// for one refused, the request's reply record (type = request id) for a
// query. It checks the access string as the kit does, decides prices
// itself (a purchase at another price than its own is refused) and keeps
// every request it was sent, decoded field by field.
#pragma once

#include "cloud/testkit/TransactionServerKit.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

/// An account as the stand-in keeps it.
struct KitAccount {
  std::string account, password, contactName, companyName, address1, address2, address3, telephone, text,
      notifyAddresses;
  float credits = 0;
};

/// One request as the stand-in decoded it: its fields in order, each as
/// "t:<text>", "i:<int32>", "b:<byte>", "u:<uint64>", or for a nested record
/// "r:<type>/<version>" followed by its own fields and "end"; the scrambled
/// password of an account record is "p:<password>" (or "p?" when it does not
/// unwrap).
struct KitAccountsRequest {
  int32_t requestId = 0;
  uint32_t type = 0;
  uint32_t version = 0;
  std::vector<std::string> fields;
  /// Every byte of the request was read by its layout.
  bool wellFormed = false;
  /// The raw record, as the client sent it.
  std::vector<uint8_t> bytes;
};

/// The reply of 600012 and the items of 600015.
struct KitTestItem {
  std::string name, text, name2;
  int32_t value = 0;
  uint64_t time = 0;
};

class AccountsServerKit {
public:
  AccountsServerKit();
  ~AccountsServerKit();
  AccountsServerKit(const AccountsServerKit &) = delete;
  AccountsServerKit &operator=(const AccountsServerKit &) = delete;

  int Port() const { return kit_->Port(); }
  TransactionServerKit &Kit() { return *kit_; }

  void AddAccount(const KitAccount &account);
  /// The account as kept now (empty account name when there is none).
  KitAccount Account(const std::string &name) const;
  void SetPrice(int32_t credits, int32_t priceCents);
  void AddRedeemCode(const std::string &code, float credits);
  void SetNameList(const std::vector<std::string> &names);
  void SetCloudHistCosts(float a, float b, float c);
  /// The items of 600015, sent in version 200 (old list form) or 201
  /// (nested records of itemType).
  void SetTestItems(const std::vector<KitTestItem> &items, uint32_t version, uint32_t itemType = 1999);
  /// The record type of 600012's reply item (1999 by default).
  void SetTestItemReplyType(uint32_t type);
  /// Commands are answered with this id instead of 620001 (0: 620001).
  void SetCommandReplyId(int32_t id);
  /// Requests with this id are refused from now on with 10 {code, text}, as
  /// the server refuses one it cannot serve (an empty text: served again).
  void RefuseRequests(int32_t requestId, int32_t code, const std::string &text);

  std::vector<KitAccountsRequest> Requests() const;
  /// The requests with this id.
  size_t CountRequests(int32_t requestId) const;

private:
  KitReply Answer(const KitRequest &request);

  mutable std::mutex lock_;
  std::map<std::string, KitAccount> accounts_;
  std::map<int32_t, int32_t> prices_;
  std::map<std::string, float> codes_;
  std::vector<std::string> names_;
  float costs_[3] = {};
  std::vector<KitTestItem> items_;
  uint32_t itemsVersion_ = 201;
  uint32_t itemType_ = 1999;
  uint32_t replyItemType_ = 1999;
  int32_t commandReplyId_ = 0;
  std::map<int32_t, std::pair<int32_t, std::string>> refusals_;
  std::vector<KitAccountsRequest> requests_;
  std::unique_ptr<TransactionServerKit> kit_; // last: stops before the rest goes
};
