// AccountsIntf: the client of the maker's accounts server. It logs users
// in, creates accounts, resets and changes passwords, reads and writes the
// account's contact data, sells and redeems the prepaid web-services
// credits, reads the balance and the cloud-history costs, and asks for an
// account report.
//
// Every request is one record {type = request id, version 102 (600005:
// 103), the request's fields} sent on the accounts port (cloud base port +
// 3) of the accounts host. The client connects at its first request (UDP
// identity query, then the connection) and keeps the connection until a
// request fails in the transport (reply 1); no request is retried.
// Commands answer 620001 and wait up to 10000 ms, queries answer their
// reply record and wait up to 3000 ms. A query writes its caller's out
// arguments only when it succeeds.
//
// The protocol hands the account's password back to the client and lets
// the client choose new ones: that is what the server speaks. The password
// travels only inside a scrambled frame, which hides it from a casual look
// and no more.
//
// Called on one thread at a time (the GUI thread); each call blocks.
#pragma once

#include "accountcore/AccountRecord.h"
#include "base/FileTime.h"
#include "base/NameList.h"
#include "base/StatusResult.h"

#include <cstdint>
#include <vector>

enum AccountsRequest : int32_t {
  kAcctNameList = 600001,
  kAcctLogin = 600002,
  kAcctCreate = 600003,
  kAcct600004 = 600004,
  kAcct600005 = 600005,
  kAcctResetPassword = 600006,
  kAcctGetCredits = 600007,
  kAcct600008 = 600008,
  kAcct600009 = 600009,
  kAcctGetAccount = 600010,
  kAcctUpdateAccount = 600011,
  kAcct600012 = 600012,
  kAcct600013 = 600013,
  kAcct600014 = 600014,
  kAcct600015 = 600015,
  kAcctRedeemCredit = 600016,
  kAcctPurchaseCredits = 600017,
  kAcctGetCreditPrice = 600018,
  kAcct600019 = 600019,
  kAcct600020 = 600020,
  kAcct600021 = 600021,
  kAcct600022 = 600022,
  kAcct600023 = 600023,
  kAcct600024 = 600024,
  kAcctGetCloudHistCosts = 600025,
  kAcctSendReport = 600026,
};

inline constexpr uint32_t kAccountsRequestVersion = 102;
inline constexpr uint32_t kAccounts600005Version = 103;
/// The reply id of every successful command.
inline constexpr int32_t kAccountsCommandOk = 620001;
inline constexpr int32_t kAccountsQueryWaitMs = 3000;
inline constexpr int32_t kAccountsCommandWaitMs = 10000;

/// Success of every accounts request.
inline constexpr StatusResult kAccountsSuccess{0, "Success"};

class AccountsIntf {
public:
  virtual ~AccountsIntf() = default;
  /// Appends each name of the reply to list.
  virtual StatusResult Request600001(MutableNameList *list) = 0;
  virtual StatusResult Request600004(const char *text) = 0;
  virtual StatusResult CreateAccount(const char *account, const char *password) = 0;
  virtual StatusResult Login(const char *account, const char *password) = 0;
  virtual StatusResult GetCredits(const char *account, float *credits) = 0;
  virtual StatusResult Request600008(const char *text, uint8_t *flag, int32_t *value) = 0;
  virtual StatusResult Request600005(const char *text, int32_t value, const char *text2, const char *text3,
                                     const char *text4) = 0;
  virtual StatusResult PurchaseCredits(const char *account, int32_t credits, int32_t priceCents) = 0;
  virtual StatusResult GetCreditPrice(const char *account, int32_t credits, int32_t *priceCents) = 0;
  /// Callers take the second value as the cloud-history cost.
  virtual StatusResult GetCloudHistCosts(const char *account, float *cost1, float *cost2, float *cost3) = 0;
  virtual StatusResult Request600021(const char *text, float *value) = 0;
  virtual StatusResult Request600020(const char *text, float *value) = 0;
  virtual StatusResult Request600019(const char *text, float *value) = 0;
  virtual StatusResult Request600024(const char *text, int32_t value) = 0;
  virtual StatusResult Request600023(const char *text, int32_t value) = 0;
  virtual StatusResult Request600022(const char *text, int32_t value) = 0;
  virtual StatusResult Request600009(const char *text, uint8_t flag, int32_t value) = 0;
  virtual StatusResult ResetPassword(const char *account, const char *newPassword) = 0;
  virtual StatusResult GetAccount(const char *account, AccountRecord *record) = 0;
  virtual StatusResult UpdateAccount(const char *account, const AccountRecord &record) = 0;
  /// The reply's item is copied back over *item. A reply item of another
  /// record type throws ToolsException.
  virtual StatusResult Request600012(PstreamableTestClass *item) = 0;
  virtual StatusResult Request600013(const PstreamableTestClass &item) = 0;
  virtual StatusResult Request600014(const char *text) = 0;
  virtual StatusResult RedeemCredit(const char *code, const char *account) = 0;
  /// Replaces *list by the reply's items. A reply item of another record
  /// type throws ToolsException.
  virtual StatusResult Request600015(std::vector<PstreamableTestClass> *list) = 0;
  virtual StatusResult SendAccountReport(const char *account, FILETIME from, FILETIME to,
                                         const char *recipient) = 0;
};

/// A new, unconnected client of the accounts server (GetAccountsServerHost,
/// GetAccountsServerPort); owned by the caller.
AccountsIntf *AccountsIntfFactory();

// The readers of the query replies, each over the reply record. True when
// the reply held its fields; the out values are written only then. The
// list readers throw ToolsException for an item of another record type.
bool ReadNameListReply(pStreamReader &reply, std::vector<std::string> *names);
bool ReadFloatReply(pStreamReader &reply, float *value);
bool ReadPriceReply(pStreamReader &reply, int32_t *priceCents);
bool Read600008Reply(pStreamReader &reply, uint8_t *flag, int32_t *value);
bool ReadCloudHistCostsReply(pStreamReader &reply, float costs[3]);
bool ReadAccountReply(pStreamReader &reply, AccountRecord *record);
bool ReadTestItemReply(pStreamReader &reply, PstreamableTestClass *item);
bool ReadTestItemListReply(pStreamReader &reply, std::vector<PstreamableTestClass> *items);
