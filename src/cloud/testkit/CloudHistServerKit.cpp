// The stand-in cloud-history server.
#include "cloud/testkit/CloudHistServerKit.h"

#include "cloud/testkit/KitRequestDecode.h"

namespace {

// Answers cloud-history requests from storages held in memory, each with an owning account,
// devices, usage and one blob of history per device. Answer decodes a request by its layout, keeps
// the trace, then reads or changes the storage that the request names. Data put with 900003 comes
// back from 900002 under the same storage and device. The setters bend the replies (ids, versions,
// empty records) without touching the storages, and one mutex guards everything they share with
// Answer.
constexpr int32_t kCommandDone = 920001;
constexpr int32_t kPutHistData = 900003;
constexpr uint32_t kNameListType = 20002;

// The fields of each request: t text, i int32, b byte, u uint64, l int64,
// B counted bytes, N nested name-list record.
const char *Layout(int32_t id) {
  switch (id) {
  case 900002:
    return "tttttuuiN";
  case 900003:
    return "tttttBi";
  case 900004:
    return "";
  case 900005:
  case 900018:
    return "t";
  case 900006:
  case 900010:
  case 900011:
  case 900014:
  case 900015:
  case 900016:
    return "tt";
  case 900007:
    return "ttib";
  case 900009:
    return "ttttt";
  case 900013:
    return "itl";
  case 900017:
    return "tb";
  default:
    return nullptr;
  }
}

uint32_t Version(int32_t id) {
  switch (id) {
  case 900003:
  case 900007:
  case 900014:
    return 102;
  case 900013:
    return 103;
  default:
    return 100;
  }
}

struct Decoded {
  std::vector<std::string> texts;
  std::vector<int64_t> numbers;
  std::vector<uint8_t> blob;
  std::vector<std::string> names;
};

// A name-list record: count, width, count slots of width bytes.
bool DecodeNames(KitRecordIn &in, std::vector<std::string> *names) {
  KitRecordIn record;
  if (!in.Record(&record) || !record.whole || record.type != kNameListType)
    return false;
  int32_t count = 0;
  uint32_t width = 0;
  if (!record.Value(&count) || !record.Value(&width) || count < 0 || width < 1)
    return false;
  for (int32_t i = 0; i < count; ++i) {
    std::string slot(width, '\0');
    for (uint32_t k = 0; k < width; ++k)
      if (!record.Value(&slot[k]))
        return false;
    if (slot.back() != 0)
      return false;
    names->push_back(slot.c_str());
  }
  return record.AtEnd();
}

bool Decode(const char *layout, KitRecordIn &in, KitHistRequest &seen, Decoded &out) {
  return KitDecodeLayout(layout, in, seen.fields, out.texts, out.numbers, [&](char c) {
    switch (c) {
    case 'B':
      if (!in.Bytes(&out.blob))
        return false;
      // The trace holds only the size of the blob; the bytes themselves stay in out.blob, from
      // which 900003 stores them.
      seen.fields.push_back("B:" + std::to_string(out.blob.size()));
      return true;
    case 'N': {
      if (!DecodeNames(in, &out.names))
        return false;
      std::string joined;
      for (const std::string &name : out.names)
        joined += (joined.empty() ? "" : ",") + name;
      seen.fields.push_back("N:" + joined);
      return true;
    }
    default:
      return false;
    }
  });
}

KitReply Status(int32_t code, const char *text) { return KitStatusReply(code, text); }

KitRecordOut NameListOut(const std::vector<std::string> &names) {
  // Starting at 1 keeps an empty list within what DecodeNames accepts. Otherwise the width is the
  // longest name plus its zero: "a" and "abc" give width 4, and "a" is padded with three zeros.
  size_t width = 1;
  for (const std::string &name : names)
    width = std::max(width, name.size() + 1);
  KitRecordOut out(kNameListType, 100);
  out.Value(static_cast<int32_t>(names.size())).Value(static_cast<uint32_t>(width));
  for (const std::string &name : names) {
    std::string slot = name;
    slot.resize(width, '\0');
    for (char c : slot)
      out.Value(c);
  }
  return out;
}

} // namespace

CloudHistServerKit::CloudHistServerKit(int port)
    : kit_(std::make_unique<TransactionServerKit>([this](const KitRequest &r) { return Answer(r); }, kPutHistData,
                                                  port)) {
  kit_->SetIdentity("CloudHistServerKit", 1);
}

// The kit's callback runs Answer on this object, so the kit is destroyed while the lock and the
// storages still exist.
CloudHistServerKit::~CloudHistServerKit() { kit_.reset(); }

void CloudHistServerKit::AddStorage(const std::string &name, const KitHistStorage &storage) {
  std::lock_guard<std::mutex> guard(lock_);
  storages_[name] = storage;
}

// A missing storage gives a default one, so HasStorage is needed to tell it from a stored default.
KitHistStorage CloudHistServerKit::Storage(const std::string &name) const {
  std::lock_guard<std::mutex> guard(lock_);
  auto found = storages_.find(name);
  return found == storages_.end() ? KitHistStorage{} : found->second;
}

bool CloudHistServerKit::HasStorage(const std::string &name) const {
  std::lock_guard<std::mutex> guard(lock_);
  return storages_.count(name) != 0;
}

// A cost of 0 or more is what 900013 answers; a negative one makes Answer work the cost out from
// the request.
void CloudHistServerKit::SetCost(float creditsPerDay) {
  std::lock_guard<std::mutex> guard(lock_);
  cost_ = creditsPerDay;
}

void CloudHistServerKit::SetInfoReplyVersion(uint32_t version) {
  std::lock_guard<std::mutex> guard(lock_);
  infoVersion_ = version;
}

void CloudHistServerKit::SetCostReplyVersion(uint32_t version) {
  std::lock_guard<std::mutex> guard(lock_);
  costVersion_ = version;
}

void CloudHistServerKit::SetQueryReplyId(int32_t id) {
  std::lock_guard<std::mutex> guard(lock_);
  queryReplyId_ = id;
}

// Affects only the record sent back: the request is still carried out, so a storage is created or
// deleted all the same. Refusals and the answer to 900003 do not go through this switch.
void CloudHistServerKit::SetEmptyReplies(bool empty) {
  std::lock_guard<std::mutex> guard(lock_);
  emptyReplies_ = empty;
}

void CloudHistServerKit::SetCommandReplyId(int32_t id) {
  std::lock_guard<std::mutex> guard(lock_);
  commandReplyId_ = id;
}

uint8_t CloudHistServerKit::NameFlag(const std::string &text) const {
  std::lock_guard<std::mutex> guard(lock_);
  auto found = nameFlags_.find(text);
  return found == nameFlags_.end() ? 0 : found->second;
}

std::vector<KitHistRequest> CloudHistServerKit::Requests() const {
  std::lock_guard<std::mutex> guard(lock_);
  return requests_;
}

size_t CloudHistServerKit::CountRequests(int32_t requestId) const {
  std::lock_guard<std::mutex> guard(lock_);
  return KitCountRequests(requests_, requestId);
}

KitReply CloudHistServerKit::Answer(const KitRequest &request) {
  std::lock_guard<std::mutex> guard(lock_);
  KitHistRequest seen;
  const int32_t id = request.commandId;
  const char *layout = Layout(id);
  Decoded d;
  KitNoteRequest(request, layout, Version(id), seen, [&](KitRecordIn &in) { return Decode(layout, in, seen, d); });
  requests_.push_back(seen);
  if (!layout)
    return Status(kBadRequest, "unknown request");
  if (!seen.wellFormed)
    return Status(kBadRequest, "malformed request");

  const int32_t replyId = queryReplyId_ ? queryReplyId_ : id;
  KitRecordOut out(static_cast<uint32_t>(id), 100);
  // Reads out by reference when called, so a case must fill out before it calls reply().
  auto reply = [&] {
    return KitReply{replyId, emptyReplies_ ? KitRecordOut(static_cast<uint32_t>(id), 100).Bytes() : out.Bytes(), true};
  };
  // The storage named by the request's first two texts, owned by that
  // account.
  auto storage = [&]() -> KitHistStorage * {
    // Storages are keyed by name alone, so a name can belong to one account only. A null result
    // means either that the name is missing or that another account owns it. Usable only for
    // layouts that begin with two texts.
    auto found = storages_.find(d.texts[1]);
    return found == storages_.end() || found->second.account != d.texts[0] ? nullptr : &found->second;
  };
  // Key of a device within its storage: texts "a", "b" and "c" give "a.b.c". Needs a layout with
  // five texts, as 900002, 900003 and 900009 have.
  auto device = [&] { return d.texts[2] + "." + d.texts[3] + "." + d.texts[4]; };
  switch (id) {
  case 900004: {
    std::vector<std::string> names;
    for (const auto &[name, s] : storages_)
      names.push_back(name);
    out.Record(NameListOut(names));
    return reply();
  }
  case 900005: {
    std::vector<std::string> names;
    for (const auto &[name, s] : storages_)
      if (s.account == d.texts[0])
        names.push_back(name);
    out.Record(NameListOut(names));
    return reply();
  }
  case 900006:
    if (!storage())
      return Status(kNoSuchStorage, "No such history storage");
    storages_.erase(d.texts[1]);
    return reply();
  case 900007: {
    KitHistStorage *s = storage();
    if (!s) {
      // storage() gave null for one of two reasons: a name that exists belongs to another account
      // and is refused, while an unknown name is created for this account. An owned storage skips
      // this block, and only its days change.
      if (storages_.count(d.texts[1]))
        return Status(kNoSuchStorage, "History name belongs to another account");
      s = &storages_[d.texts[1]];
      s->account = d.texts[0];
    }
    s->days = static_cast<int32_t>(d.numbers[0]);
    return reply();
  }
  case 900009: {
    KitHistStorage *s = storage();
    if (!s)
      return Status(kNoSuchStorage, "No such history storage");
    // A device that is not known gives an empty list, not a refusal.
    auto found = s->devices.find(device());
    out.Record(NameListOut(found == s->devices.end() ? std::vector<std::string>{} : found->second));
    return reply();
  }
  case 900010: {
    KitHistStorage *s = storage();
    if (!s)
      return Status(kNoSuchStorage, "No such history storage");
    std::vector<std::string> names;
    for (const auto &[text, points] : s->devices)
      names.push_back(text);
    out.Record(NameListOut(names));
    return reply();
  }
  case 900011: {
    KitHistStorage *s = storage();
    if (!s)
      return Status(kNoSuchStorage, "No such history storage");
    out.Value(s->first).Value(s->last);
    return reply();
  }
  case 900013: {
    // Without a set cost, the two numbers are multiplied and divided by 100000: 2 and 150000 give
    // 3.0. The product is taken in double, as the second number is an int64.
    const float cost =
        cost_ >= 0 ? cost_ : static_cast<float>(static_cast<double>(d.numbers[0]) * static_cast<double>(d.numbers[1]) / 100000.0);
    out = KitRecordOut(static_cast<uint32_t>(id), costVersion_);
    // Up to version 101 the reply holds a whole number and the fraction is dropped: 2.7 is sent as
    // 2.
    if (costVersion_ > 101)
      out.Value(cost);
    else
      out.Value(static_cast<int32_t>(cost));
    return reply();
  }
  case 900014: {
    KitHistStorage *s = storage();
    if (!s)
      return Status(kNoSuchStorage, "No such history storage");
    out = KitRecordOut(static_cast<uint32_t>(id), infoVersion_);
    out.Value(s->days);
    if (infoVersion_ >= 103)
      out.Value(s->flag);
    return reply();
  }
  case 900015: {
    KitHistStorage *s = storage();
    if (!s)
      return Status(kNoSuchStorage, "No such history storage");
    // The usage blob: count, then {day, reserved, usage} per entry.
    std::vector<uint8_t> bytes;
    // Copies the value's memory as it stands, so the width of each part is that of its C++ type.
    // Changing the types kept in usage changes the blob that the client has to parse.
    auto put = [&](const auto &v) {
      const auto *p = reinterpret_cast<const uint8_t *>(&v);
      bytes.insert(bytes.end(), p, p + sizeof v);
    };
    put(static_cast<int32_t>(s->usage.size()));
    for (const auto &[day, used] : s->usage) {
      put(day);
      put(int32_t{0});
      put(used);
    }
    out.Bytes(bytes);
    return reply();
  }
  case 900016: {
    KitHistStorage *s = storage();
    if (!s)
      return Status(kNoSuchStorage, "No such history storage");
    out.Value(s->costPerDay);
    return reply();
  }
  case 900017:
    nameFlags_[d.texts[0]] = static_cast<uint8_t>(d.numbers[0]);
    return reply();
  case 900018: {
    // Repeats the lookup of NameFlag, which cannot be called here because it takes lock_ again. A
    // text without a flag is answered with 0.
    auto found = nameFlags_.find(d.texts[0]);
    out.Value(found == nameFlags_.end() ? uint8_t{0} : found->second);
    return reply();
  }
  case 900003: {
    KitHistStorage *s = storage();
    if (!s)
      return Status(kNoSuchStorage, "No such history storage");
    // A second put for the same device replaces the whole blob; nothing is appended.
    s->history[device()] = d.blob;
    return KitReply{commandReplyId_ ? commandReplyId_ : kCommandDone, KitRecordOut(kCommandDone, 100).Bytes(),
                    true};
  }
  case 900002: {
    KitHistStorage *s = storage();
    if (!s)
      return Status(kNoSuchStorage, "No such history storage");
    // The stored blob goes back whole, whatever the numbers and the name list of the request say.
    // A device without history gives zero bytes, not a refusal.
    auto found = s->history.find(device());
    out.Bytes(found == s->history.end() ? std::vector<uint8_t>{} : found->second);
    return reply();
  }
  default:
    // Every id in Layout has a case above, so this is reached only when an id gets a layout but no
    // case.
    return Status(kBadRequest, "unknown request");
  }
}
