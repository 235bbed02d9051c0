// The stand-in accounts server.
#include "cloud/testkit/AccountsServerKit.h"

#include "cloud/ScrambleFrame.h"
#include "cloud/testkit/KitRequestDecode.h"

#include <cstring>

namespace {

// Answers accounts requests out of maps held in memory. The kit's callback hands a request to
// Answer, which picks a field layout by command id, decodes the payload into Decoded while writing
// a readable trace of it, keeps that trace, and then works through a switch on the id. Layout and
// the switch have to agree, because the switch picks texts and numbers by position. One mutex
// guards the state shared by the setters, the getters and Answer, so a setter takes effect between
// two requests and not in the middle of one.
constexpr int32_t kCommandDone = 620001;
constexpr uint32_t kAccountType = 1238792;
// The status codes of the stand-in's refusals (its own choice).
constexpr int32_t kBadRequest = 600100;
constexpr int32_t kNoSuchAccount = 600101;
constexpr int32_t kRefused = 600102;

// The fields of each request: t text, i int32, b byte, u uint64, A nested
// account record, P nested test item.
const char *Layout(int32_t id) {
  // An empty layout is a known request without fields, while nullptr is an unknown id, which
  // Answer refuses. Texts and numbers are collected apart, so "tii" fills texts[0], numbers[0] and
  // numbers[1].
  switch (id) {
  case 600001:
  case 600015:
    return "";
  case 600002:
  case 600003:
  case 600006:
  case 600016:
    return "tt";
  case 600004:
  case 600007:
  case 600008:
  case 600010:
  case 600014:
  case 600019:
  case 600020:
  case 600021:
  case 600025:
    return "t";
  case 600005:
    return "tittt";
  case 600009:
    return "tbi";
  case 600011:
    return "tA";
  case 600012:
  case 600013:
    return "P";
  case 600017:
    return "tii";
  case 600018:
  case 600022:
  case 600023:
  case 600024:
    return "ti";
  case 600026:
    return "tuut";
  default:
    return nullptr;
  }
}

struct Decoded {
  std::vector<std::string> texts;
  std::vector<int64_t> numbers;
  KitAccount account; // of a nested account record
  KitTestItem item;   // of a nested test item
};

// Each text is noted as soon as it is read, so the trace of a broken record shows how far decoding
// got. A complete version 102 record gives one "r:", nine "t:", one "p:" or "p?", a last "t:" and
// "end".
bool DecodeAccount(KitRecordIn &in, KitAccountsRequest &seen, Decoded &out) {
  KitRecordIn record;
  if (!in.Record(&record) || !record.whole)
    return false;
  seen.fields.push_back("r:" + std::to_string(record.type) + "/" + std::to_string(record.version));
  KitAccount &a = out.account;
  // The second text is the password only up to version 100. Later versions carry the password as a
  // scrambled frame after the texts, and this slot is read but not used.
  std::string second;
  for (std::string *text : {&a.account, &second, &a.contactName, &a.companyName, &a.address1, &a.address2,
                            &a.address3, &a.telephone, &a.text}) {
    if (!record.Text(text))
      return false;
    seen.fields.push_back("t:" + *text);
  }
  if (record.version <= 100)
    a.password = second;
  else {
    std::vector<uint8_t> blob;
    if (!record.Bytes(&blob))
      return false;
    int32_t length = 0;
    int32_t error = 0;
    std::unique_ptr<uint8_t[]> body =
        UnscrambleFrame(blob.data(), static_cast<int32_t>(blob.size()), &length, &error);
    // A frame that does not unwrap leaves the password empty, but decoding goes on, so the rest of
    // the record is still read and checked.
    if (body && length > 0) {
      // strnlen cuts at the first zero and stops at length when the body has no terminator.
      a.password.assign(reinterpret_cast<const char *>(body.get()),
                        strnlen(reinterpret_cast<const char *>(body.get()), static_cast<size_t>(length)));
      seen.fields.push_back("p:" + a.password);
    } else
      seen.fields.push_back("p?");
  }
  if (record.version >= 102) {
    if (!record.Text(&a.notifyAddresses))
      return false;
    seen.fields.push_back("t:" + a.notifyAddresses);
  }
  seen.fields.push_back("end");
  return record.AtEnd();
}

bool DecodeItem(KitRecordIn &in, KitAccountsRequest &seen, Decoded &out) {
  KitRecordIn record;
  if (!in.Record(&record) || !record.whole)
    return false;
  seen.fields.push_back("r:" + std::to_string(record.type) + "/" + std::to_string(record.version));
  KitTestItem &item = out.item;
  // Unlike the account's texts, these values are noted only after all four reads succeed, so a
  // short item leaves just its "r:" entry.
  if (!record.Text(&item.name) || !record.Value(&item.value) || !record.Text(&item.text) ||
      !record.Text(&item.name2))
    return false;
  seen.fields.insert(seen.fields.end(), {"t:" + item.name, "i:" + std::to_string(item.value), "t:" + item.text,
                                         "t:" + item.name2});
  if (record.version > 200) {
    if (!record.Value(&item.time))
      return false;
    seen.fields.push_back("u:" + std::to_string(item.time));
  }
  seen.fields.push_back("end");
  return record.AtEnd();
}

bool Decode(const char *layout, KitRecordIn &in, KitAccountsRequest &seen, Decoded &out) {
  return KitDecodeLayout(layout, in, seen.fields, out.texts, out.numbers, [&](char c) {
    switch (c) {
    case 'A':
      return DecodeAccount(in, seen, out);
    case 'P':
      return DecodeItem(in, seen, out);
    default:
      return false;
    }
  });
}

KitReply Status(int32_t code, const char *text) { return KitStatusReply(code, text); }

// Writes the fields in the order DecodeAccount reads them at version 102. The second text repeats
// the contact name; DecodeAccount ignores that slot above version 100.
KitRecordOut AccountRecordOut(const KitAccount &a) {
  KitRecordOut out(kAccountType, 102);
  out.Text(a.account).Text(a.contactName).Text(a.contactName).Text(a.companyName).Text(a.address1);
  out.Text(a.address2).Text(a.address3).Text(a.telephone).Text(a.text);
  std::vector<uint8_t> password(a.password.begin(), a.password.end());
  // The terminator goes into the frame: "abc" is wrapped as 4 bytes, and an empty password still
  // gives ScrambleFrame one byte.
  password.push_back(0);
  int32_t frameLength = 0;
  std::unique_ptr<uint8_t[]> frame =
      ScrambleFrame(password.data(), static_cast<int32_t>(password.size()), &frameLength);
  out.Bytes(std::vector<uint8_t>(frame.get(), frame.get() + frameLength));
  out.Text(a.notifyAddresses);
  return out;
}

KitRecordOut ItemOut(const KitTestItem &item, uint32_t type) {
  KitRecordOut out(type, 201);
  out.Text(item.name).Value(item.value).Text(item.text).Text(item.name2).Value(item.time);
  return out;
}

} // namespace

// kit_ is declared last, so lock_ and the maps already exist when the callback that uses them is
// handed over.
AccountsServerKit::AccountsServerKit()
    : kit_(std::make_unique<TransactionServerKit>([this](const KitRequest &r) { return Answer(r); })) {
  kit_->SetIdentity("AccountsServerKit", 1);
}

// The kit goes first because its callback runs Answer on this object, which needs the lock and the
// maps.
AccountsServerKit::~AccountsServerKit() { kit_.reset(); }

void AccountsServerKit::AddAccount(const KitAccount &account) {
  std::lock_guard<std::mutex> guard(lock_);
  accounts_[account.account] = account;
}

KitAccount AccountsServerKit::Account(const std::string &name) const {
  std::lock_guard<std::mutex> guard(lock_);
  auto found = accounts_.find(name);
  return found == accounts_.end() ? KitAccount{} : found->second;
}

void AccountsServerKit::SetPrice(int32_t credits, int32_t priceCents) {
  std::lock_guard<std::mutex> guard(lock_);
  prices_[credits] = priceCents;
}

void AccountsServerKit::AddRedeemCode(const std::string &code, float credits) {
  std::lock_guard<std::mutex> guard(lock_);
  codes_[code] = credits;
}

void AccountsServerKit::SetNameList(const std::vector<std::string> &names) {
  std::lock_guard<std::mutex> guard(lock_);
  names_ = names;
}

void AccountsServerKit::SetCloudHistCosts(float a, float b, float c) {
  std::lock_guard<std::mutex> guard(lock_);
  costs_[0] = a;
  costs_[1] = b;
  costs_[2] = c;
}

void AccountsServerKit::SetTestItems(const std::vector<KitTestItem> &items, uint32_t version, uint32_t itemType) {
  std::lock_guard<std::mutex> guard(lock_);
  items_ = items;
  itemsVersion_ = version;
  itemType_ = itemType;
}

void AccountsServerKit::SetTestItemReplyType(uint32_t type) {
  std::lock_guard<std::mutex> guard(lock_);
  replyItemType_ = type;
}

void AccountsServerKit::SetCommandReplyId(int32_t id) {
  std::lock_guard<std::mutex> guard(lock_);
  commandReplyId_ = id;
}

void AccountsServerKit::RefuseRequests(int32_t requestId, int32_t code, const std::string &text) {
  std::lock_guard<std::mutex> guard(lock_);
  if (text.empty())
    refusals_.erase(requestId);
  else
    refusals_[requestId] = {code, text};
}

std::vector<KitAccountsRequest> AccountsServerKit::Requests() const {
  std::lock_guard<std::mutex> guard(lock_);
  return requests_;
}

size_t AccountsServerKit::CountRequests(int32_t requestId) const {
  std::lock_guard<std::mutex> guard(lock_);
  return KitCountRequests(requests_, requestId);
}

KitReply AccountsServerKit::Answer(const KitRequest &request) {
  // Held for the whole answer. std::mutex is not recursive, so nothing below may call the public
  // getters or setters; that is why the account lambda searches the map itself instead of calling
  // Account.
  std::lock_guard<std::mutex> guard(lock_);
  KitAccountsRequest seen;
  seen.bytes = request.payload;
  const int32_t id = request.commandId;
  const char *layout = Layout(id);
  Decoded d;
  const uint32_t wantVersion = id == 600005 ? 103 : 102;
  KitNoteRequest(request, layout, wantVersion, seen, [&](KitRecordIn &in) { return Decode(layout, in, seen, d); });
  // Kept before any check, so unknown, malformed and refused requests are counted too.
  requests_.push_back(seen);
  if (!layout)
    return Status(kBadRequest, "unknown request");
  // Past this point the fields of the layout have been read, which lets the switch index d.texts
  // and d.numbers without checking their sizes.
  if (!seen.wellFormed)
    return Status(kBadRequest, "malformed request");
  // Configured refusals come before the switch, so a request refused here changes no account and
  // uses up no code.
  if (auto refusal = refusals_.find(id); refusal != refusals_.end())
    return Status(refusal->second.first, refusal->second.second.c_str());

  // commandReplyId_ changes only the id of the reply; the record inside keeps the type
  // kCommandDone.
  const KitReply done{commandReplyId_ ? commandReplyId_ : kCommandDone, KitRecordOut(kCommandDone, 102).Bytes(),
                      true};
  KitRecordOut out(static_cast<uint32_t>(id), 102);
  // Gives a pointer into the map, so the cases that write through it change the stored account
  // itself. It must not outlive the lock.
  auto account = [&](const std::string &name) -> KitAccount * {
    auto found = accounts_.find(name);
    return found == accounts_.end() ? nullptr : &found->second;
  };
  switch (id) {
  case 600001:
    out.Value(static_cast<int32_t>(names_.size()));
    for (const std::string &name : names_)
      out.Text(name);
    break;
  case 600002: {
    KitAccount *a = account(d.texts[0]);
    if (!a || a->password != d.texts[1])
      return Status(kRefused, "Invalid account or password");
    return done;
  }
  case 600003: {
    if (d.texts[0].empty() || account(d.texts[0]))
      return Status(kRefused, "Account already exists");
    KitAccount a;
    a.account = d.texts[0];
    a.password = d.texts[1];
    accounts_[a.account] = a;
    return done;
  }
  case 600006: {
    KitAccount *a = account(d.texts[0]);
    if (!a)
      return Status(kNoSuchAccount, "No such account");
    a->password = d.texts[1];
    return done;
  }
  case 600007: {
    KitAccount *a = account(d.texts[0]);
    if (!a)
      return Status(kNoSuchAccount, "No such account");
    out.Value(a->credits);
    break;
  }
  case 600008:
    out.Value(uint8_t{1}).Value(int32_t{42});
    break;
  case 600010: {
    KitAccount *a = account(d.texts[0]);
    if (!a)
      return Status(kNoSuchAccount, "No such account");
    out.Record(AccountRecordOut(*a));
    break;
  }
  case 600011: {
    KitAccount *a = account(d.texts[0]);
    // The name inside the record must equal the key, or the account would be kept under a name
    // other than its own.
    if (!a || d.account.account != d.texts[0])
      return Status(kNoSuchAccount, "No such account");
    // The account record carries no balance, so d.account.credits is 0 and the old balance has to
    // be put back after the overwrite.
    const float credits = a->credits;
    *a = d.account;
    a->credits = credits;
    return done;
  }
  case 600012:
    out.Record(ItemOut(d.item, replyItemType_));
    break;
  case 600015:
    // The version is given when the record is constructed, so out is replaced before anything is
    // written to it.
    out = KitRecordOut(static_cast<uint32_t>(id), itemsVersion_);
    out.Value(static_cast<int32_t>(items_.size()));
    for (const KitTestItem &item : items_) {
      if (itemsVersion_ <= 200)
        out.Value(item.value).Text(item.name).Text(item.name2).Text(item.text);
      else
        out.Record(ItemOut(item, itemType_));
    }
    break;
  case 600016: {
    KitAccount *a = account(d.texts[1]);
    auto code = codes_.find(d.texts[0]);
    if (!a || code == codes_.end())
      return Status(kRefused, "Invalid redeem code");
    // A code works once: with a balance of 2 and a code worth 5 the account ends at 7, and the
    // same code is refused next time. The credit is added first because erase invalidates the
    // iterator.
    a->credits += code->second;
    codes_.erase(code);
    return done;
  }
  case 600017: {
    KitAccount *a = account(d.texts[0]);
    auto price = prices_.find(static_cast<int32_t>(d.numbers[0]));
    if (!a)
      return Status(kNoSuchAccount, "No such account");
    // The server's own price decides; a client's other price is refused.
    if (price == prices_.end() || price->second != d.numbers[1])
      return Status(kRefused, "Price mismatch");
    // After SetPrice(100, 999), a request for 100 credits at 999 gets here and adds 100; the same
    // credits at 500 are refused, and so is an amount without a price.
    a->credits += static_cast<float>(d.numbers[0]);
    return done;
  }
  case 600018: {
    auto price = prices_.find(static_cast<int32_t>(d.numbers[0]));
    if (price == prices_.end())
      return Status(kRefused, "No such credit package");
    out.Value(price->second);
    break;
  }
  case 600019:
  case 600020:
  case 600021:
    out.Value(float{1.5f});
    break;
  case 600025:
    out.Value(costs_[0]).Value(costs_[1]).Value(costs_[2]);
    break;
  default: // the other commands: done
    // Reached by 600004, 600005, 600009, 600013, 600014, 600022 to 600024 and 600026: their fields
    // must decode, but no account changes.
    return done;
  }
  return KitReply{id, out.Bytes(), true};
}
