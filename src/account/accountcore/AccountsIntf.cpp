// The accounts-server client and its reply readers.
#include "accountcore/AccountsIntf.h"

#include "base/ToolsException.h"
#include "cloud/FixedTextConnections.h"
#include "cloud/MakerServerQuery.h"
#include "cloud/MakerServerSession.h"
#include "cloud/ServerHosts.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

namespace {

// Sends numbered requests to the accounts server and turns the answers into values for the caller.
// Each request method opens a record with NewRequest, puts its arguments in wire order, then ends
// with Command when a status is enough or with Query when a reply must be parsed. The reader
// functions at the end do that parsing and report a malformed reply by returning false. All
// requests of one object share a session and a single open writer, so calls on it must not
// overlap.
const MakerServerStyle kAccountsStyle{"AccountsIntfImpl Create_Udp_Socket Failed", "Accounts Server (%s) Not On-Line",
                                      nullptr,
                                      // Only a failed request gives the connection up.
                                      false, "unexpected responce id (%d)", false, 63, false,
                                      // Some commands are answered with a status of
                                      // code 0 and a text for the user.
                                      true};

// The text of a connection refused after the identity query was answered:
// the socket layer's own reason goes to nobody, the user reads this.
constexpr const char *kAccountsConnectFailed = "Accounts Server Connection Failed";

class AccountsIntfImpl final : public AccountsIntf {
public:
  // The host is looked up here, once per object, while the port is handed over as a function for
  // the session to call.
  AccountsIntfImpl()
      : session_(&connections_, GetAccountsServerHost(), GetAccountsServerPort, kAccountsStyle,
                 kAccountsQueryWaitMs) {}

  StatusResult Request600001(MutableNameList *list) override {
    NewRequest(kAcctNameList);
    std::vector<std::string> names;
    // ReadNameListReply fills names only after the whole list has been read, so a malformed reply
    // adds nothing to the caller's list.
    return Query(kAcctNameList, [&](pStreamReader &r) { return ReadNameListReply(r, &names); },
                 [&] {
                   for (const std::string &name : names)
                     list->Add(name.c_str());
                 });
  }

  StatusResult Request600004(const char *text) override {
    NewRequest(kAcct600004).PutString(text);
    return Command(kAcct600004);
  }

  StatusResult CreateAccount(const char *account, const char *password) override {
    return TwoTextCommand(kAcctCreate, account, password);
  }

  StatusResult Login(const char *account, const char *password) override {
    return TwoTextCommand(kAcctLogin, account, password);
  }

  StatusResult GetCredits(const char *account, float *credits) override {
    return FloatQuery(kAcctGetCredits, account, credits);
  }

  StatusResult Request600008(const char *text, uint8_t *flag, int32_t *value) override {
    NewRequest(kAcct600008).PutString(text);
    uint8_t f = 0;
    int32_t v = 0;
    // The reply goes into locals first, and the second callback hands them to the caller.
    return Query(kAcct600008, [&](pStreamReader &r) { return Read600008Reply(r, &f, &v); },
                 [&] {
                   *flag = f;
                   *value = v;
                 });
  }

  StatusResult Request600005(const char *text, int32_t value, const char *text2, const char *text3,
                             const char *text4) override {
    // Uses its own record version in place of the default one.
    pStreamW &w = NewRequest(kAcct600005, kAccounts600005Version);
    w.PutString(text);
    w.PutInt32(value);
    w.PutString(text2);
    w.PutString(text3);
    w.PutString(text4);
    return Command(kAcct600005);
  }

  StatusResult PurchaseCredits(const char *account, int32_t credits, int32_t priceCents) override {
    pStreamW &w = NewRequest(kAcctPurchaseCredits);
    w.PutString(account);
    w.PutInt32(credits);
    // The price travels in whole cents, the unit GetCreditPrice returns: $15.50 goes out as 1550.
    w.PutInt32(priceCents);
    return Command(kAcctPurchaseCredits);
  }

  StatusResult GetCreditPrice(const char *account, int32_t credits, int32_t *priceCents) override {
    pStreamW &w = NewRequest(kAcctGetCreditPrice);
    w.PutString(account);
    w.PutInt32(credits);
    int32_t price = 0;
    return Query(kAcctGetCreditPrice, [&](pStreamReader &r) { return ReadPriceReply(r, &price); },
                 [&] { *priceCents = price; });
  }

  StatusResult GetCloudHistCosts(const char *account, float *cost1, float *cost2, float *cost3) override {
    NewRequest(kAcctGetCloudHistCosts).PutString(account);
    // One array lets the reader fill the three costs in wire order before they are spread over the
    // outputs.
    float costs[3] = {};
    return Query(kAcctGetCloudHistCosts, [&](pStreamReader &r) { return ReadCloudHistCostsReply(r, costs); },
                 [&] {
                   *cost1 = costs[0];
                   *cost2 = costs[1];
                   *cost3 = costs[2];
                 });
  }

  StatusResult Request600021(const char *text, float *value) override { return FloatQuery(kAcct600021, text, value); }
  StatusResult Request600020(const char *text, float *value) override { return FloatQuery(kAcct600020, text, value); }
  StatusResult Request600019(const char *text, float *value) override { return FloatQuery(kAcct600019, text, value); }
  StatusResult Request600024(const char *text, int32_t value) override {
    return TextIntCommand(kAcct600024, text, value);
  }
  StatusResult Request600023(const char *text, int32_t value) override {
    return TextIntCommand(kAcct600023, text, value);
  }
  StatusResult Request600022(const char *text, int32_t value) override {
    return TextIntCommand(kAcct600022, text, value);
  }

  StatusResult Request600009(const char *text, uint8_t flag, int32_t value) override {
    pStreamW &w = NewRequest(kAcct600009);
    w.PutString(text);
    w.PutByte(flag);
    w.PutInt32(value);
    return Command(kAcct600009);
  }

  StatusResult ResetPassword(const char *account, const char *newPassword) override {
    return TwoTextCommand(kAcctResetPassword, account, newPassword);
  }

  StatusResult GetAccount(const char *account, AccountRecord *record) override {
    NewRequest(kAcctGetAccount).PutString(account);
    // ReadAccountRecord resets its target before reading, so it works on a separate record and the
    // caller's is replaced in one assignment.
    auto read = std::make_unique<AccountRecord>();
    return Query(kAcctGetAccount, [&](pStreamReader &r) { return ReadAccountReply(r, read.get()); },
                 [&] { *record = *read; });
  }

  StatusResult UpdateAccount(const char *account, const AccountRecord &record) override {
    pStreamW &w = NewRequest(kAcctUpdateAccount);
    // Sent apart from record.Account. The two may differ, and nothing here compares them.
    w.PutString(account);
    WriteAccountRecord(&w, record);
    return Command(kAcctUpdateAccount);
  }

  StatusResult Request600012(PstreamableTestClass *item) override {
    // The item is both input and output: it is written into the request here and replaced from the
    // reply below.
    WriteTestItem(&NewRequest(kAcct600012), *item);
    PstreamableTestClass read;
    return Query(kAcct600012, [&](pStreamReader &r) { return ReadTestItemReply(r, &read); },
                 [&] { *item = read; });
  }

  StatusResult Request600013(const PstreamableTestClass &item) override {
    WriteTestItem(&NewRequest(kAcct600013), item);
    return Command(kAcct600013);
  }

  StatusResult Request600014(const char *text) override {
    NewRequest(kAcct600014).PutString(text);
    return Command(kAcct600014);
  }

  StatusResult RedeemCredit(const char *code, const char *account) override {
    // The code goes first and the account second, unlike the other two-text requests here, which
    // start with the account.
    return TwoTextCommand(kAcctRedeemCredit, code, account);
  }

  StatusResult Request600015(std::vector<PstreamableTestClass> *list) override {
    NewRequest(kAcct600015);
    std::vector<PstreamableTestClass> items;
    return Query(kAcct600015, [&](pStreamReader &r) { return ReadTestItemListReply(r, &items); },
                 [&] { *list = std::move(items); });
  }

  StatusResult SendAccountReport(const char *account, FILETIME from, FILETIME to, const char *recipient) override {
    pStreamW &w = NewRequest(kAcctSendReport);
    w.PutString(account);
    // Both times go out as plain 64-bit FILETIME values, start before end, with the recipient
    // after them.
    w.PutUInt64(from);
    w.PutUInt64(to);
    w.PutString(recipient);
    return Command(kAcctSendReport);
  }

private:
  // The request record stays open until the request is sent.
  pStreamW &NewRequest(int32_t requestId, uint32_t version = kAccountsRequestVersion) {
    // emplace evaluates its arguments before it destroys the old writer. Without this reset, the
    // session would start a new request while the previous record was still open.
    writer_.reset();
    writer_.emplace(session_.NewRequest(), static_cast<uint32_t>(requestId), version);
    return *writer_;
  }

  StatusResult Command(int32_t requestId) {
    // Destroying the writer closes the request record, which must be complete before the session
    // sends it.
    writer_.reset();
    return session_.TransactStatus(requestId, kAccountsCommandOk, kAccountsCommandWaitMs);
  }

  // read parses the reply and returns false if it is malformed; take then passes the parsed values
  // to the caller. Both are handed on as callbacks that refer to the calling method's locals.
  template <class Read, class Take> StatusResult Query(int32_t requestId, Read read, Take take) {
    writer_.reset();
    return QueryMakerServer(session_, requestId, kAccountsQueryWaitMs, read, take, kAccountsSuccess);
  }

  // The order of a and b is the order on the wire, so callers must pass them as the server expects
  // them.
  StatusResult TwoTextCommand(int32_t requestId, const char *a, const char *b) {
    pStreamW &w = NewRequest(requestId);
    w.PutString(a);
    w.PutString(b);
    return Command(requestId);
  }

  StatusResult TextIntCommand(int32_t requestId, const char *text, int32_t value) {
    pStreamW &w = NewRequest(requestId);
    w.PutString(text);
    w.PutInt32(value);
    return Command(requestId);
  }

  StatusResult FloatQuery(int32_t requestId, const char *text, float *value) {
    NewRequest(requestId).PutString(text);
    float v = 0;
    // v is captured by reference, so it has to stay alive until Query has returned.
    return Query(requestId, [&](pStreamReader &r) { return ReadFloatReply(r, &v); }, [&] { *value = v; });
  }

  // The order of these members matters. session_ holds a pointer to connections_, and writer_
  // writes into the session's request, so destruction in reverse order ends the writer first, then
  // the session, then the connections.
  FixedTextConnections connections_{kAccountsConnectFailed};
  MakerServerSession session_;
  std::optional<pStreamWriter> writer_;
};

} // namespace

// Each call makes a new object with its own session. Nothing here keeps the pointer, so releasing
// it is up to the caller.
AccountsIntf *AccountsIntfFactory() { return new AccountsIntfImpl(); }

bool ReadNameListReply(pStreamReader &reply, std::vector<std::string> *names) {
  // Checked against the bytes left before the loop starts: with 40 bytes remaining, a count above
  // 10 is refused at once.
  int32_t count = 0;
  // Each name takes at least its 4-byte count.
  if (!ReadReplyValue(reply, &count) || count < 0 || count > reply.Remaining() / 4)
    return false;
  std::vector<std::string> read;
  char text[256];
  for (int32_t i = 0; i < count; ++i) {
    // A return of 0 is taken as a failed read and rejects the whole list, leaving *names
    // unchanged.
    if (reply.GetString(text, sizeof text) == 0)
      return false;
    read.emplace_back(text);
  }
  *names = std::move(read);
  return true;
}

bool ReadFloatReply(pStreamReader &reply, float *value) { return ReadReplyValue(reply, value); }

bool ReadPriceReply(pStreamReader &reply, int32_t *priceCents) { return ReadReplyValue(reply, priceCents); }

bool Read600008Reply(pStreamReader &reply, uint8_t *flag, int32_t *value) {
  uint8_t f = 0;
  int32_t v = 0;
  // Both values must be there before either output is set.
  if (!ReadReplyValue(reply, &f) || !ReadReplyValue(reply, &v))
    return false;
  *flag = f;
  *value = v;
  return true;
}

bool ReadCloudHistCostsReply(pStreamReader &reply, float costs[3]) {
  // Collected here first, so a reply that ends after one or two costs leaves the caller's array
  // untouched.
  float c[3];
  for (float &f : c)
    if (!ReadReplyValue(reply, &f))
      return false;
  for (int i = 0; i < 3; ++i)
    costs[i] = c[i];
  return true;
}

bool ReadAccountReply(pStreamReader &reply, AccountRecord *record) {
  // Makes sure the nested record lies within the reply before it is opened. On false, *record
  // keeps its old contents.
  if (!reply.NextRecordFits())
    return false;
  ReadAccountRecord(&reply, record);
  return true;
}

bool ReadTestItemReply(pStreamReader &reply, PstreamableTestClass *item) {
  if (!reply.NextRecordFits())
    return false;
  // A record of another type does not return false here: ReadTestItem throws ToolsException, which
  // passes through to the caller.
  ReadTestItem(&reply, item);
  return true;
}

bool ReadTestItemListReply(pStreamReader &reply, std::vector<PstreamableTestClass> *items) {
  // 4 bytes is the looser of the two minimums. For the newer form it merely caps the count, and
  // the fit of each record is tested in the loop.
  int32_t count = 0;
  // An item takes at least 4 bytes (old form) or a 12-byte header.
  if (!ReadReplyValue(reply, &count) || count < 0 || count > reply.Remaining() / 4)
    return false;
  std::vector<PstreamableTestClass> read;
  for (int32_t i = 0; i < count; ++i) {
    // A fresh item each round, so an old-form item, which carries no time, has the default Time
    // and nothing from the item before.
    PstreamableTestClass item;
    // The reply's version picks the form, not the item's. The old form has no nested record and
    // another order: Value, Name, Name2, Text, where ReadTestItem takes Name, Value, Text, Name2.
    if (reply.Version() <= 200) {
      if (!ReadReplyValue(reply, &item.Value) || reply.GetString(item.Name, sizeof item.Name) == 0 ||
          reply.GetString(item.Name2, sizeof item.Name2) == 0 || reply.GetString(item.Text, sizeof item.Text) == 0)
        return false;
    } else {
      // Tested for each item, since earlier items may have used up more than the minimum the count
      // check assumed.
      if (!reply.NextRecordFits())
        return false;
      ReadTestItem(&reply, &item);
    }
    read.push_back(item);
  }
  *items = std::move(read);
  return true;
}
