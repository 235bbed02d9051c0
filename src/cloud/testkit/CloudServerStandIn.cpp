// The cloud server stand-in.
#include "cloud/testkit/CloudServerStandIn.h"

#include "base/bStream.h"
#include "base/pStreamRecord.h"
#include "cloud/UdpIDserver.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace {

// Plays the cloud server for tests: a UDP identity server and, one port above it, a transaction
// server whose requests come to Impl::Handle. Handle picks the reply by command id and builds
// records through CloudRecord, which runs a writer callback such as PutInfoReply over a stream and
// copies the bytes out. The setters change the names, record version and status id that later
// replies use; they and Handle take the same lock_, so a change never lands in the middle of a
// reply.
std::vector<uint8_t> CloudRecord(uint32_t type, uint32_t version, const std::function<void(pStreamW &)> &body) {
  std::unique_ptr<bStreamPlus> stream(CreatebStreamPlus(4096));
  {
    pStreamWriter writer(stream.get(), type, version);
    body(writer);
  }
  return std::vector<uint8_t>(stream->Data(), stream->Data() + stream->Size());
}

// Name-list record 20002 v100: count, width, count slots of width bytes.
void PutNameListRecord(pStreamW &parent, const std::vector<std::string> &names) {
  // The width is the longest name plus one for its terminator, so each slot ends in at least one
  // zero. The names "a" and "bcd" give count 2, width 4 and eight slot bytes; an empty list gives
  // count 0, width 1 and no slots.
  pStreamWChild w(parent, 20002, 100);
  uint32_t width = 1;
  for (const std::string &name : names)
    width = std::max<uint32_t>(width, static_cast<uint32_t>(name.size()) + 1);
  w.PutInt32(static_cast<int32_t>(names.size()));
  w.PutUInt32(width);
  for (const std::string &name : names) {
    std::vector<char> slot(width, 0);
    std::memcpy(slot.data(), name.data(), name.size());
    w.Write(slot.data(), static_cast<int32_t>(width));
  }
}

void PutInfoReply(pStreamW &w, uint32_t v) {
  using S = CloudInfoSample;
  w.PutString(S::kName);
  w.PutInt64(S::kA);
  w.PutString(S::kSecond);
  w.PutString(S::kThird);
  w.PutInt32(S::kB);
  w.PutInt32(S::kC);
  // The order of these blocks is the wire order, each adding to what lower versions carry. Below
  // 101 two int32 stand where 101 and up have four int64; 105 is laid out like 104.
  if (v >= 101) {
    w.PutInt64(S::kD);
    w.PutInt64(S::kE);
    w.PutInt64(S::kF);
    w.PutInt64(S::kG);
  } else {
    w.PutInt32(777);
    w.PutInt32(888);
  }
  w.PutByte(S::kH);
  w.PutUInt64(S::kI);
  w.PutString(S::kFourth);
  if (v >= 102) {
    w.PutInt32(S::kK);
    w.PutInt32(S::kJ);
  }
  if (v >= 103)
    w.PutInt64(S::kL);
  if (v >= 104) {
    w.PutString(S::kM);
    w.PutString(S::kN);
    w.PutString(S::kO);
  }
  if (v >= 106) {
    w.PutInt32(S::kP);
    w.PutByte(S::kQ);
  }
}

} // namespace

class CloudServerStandIn::Impl {
public:
  Impl() {
    // The identity server needs the port just below the transaction
    // server's; a few tries find a pair that is free.
    for (int attempt = 0; attempt < 50 && !identity_; ++attempt) {
      auto kit = std::make_unique<TransactionServerKit>([this](const KitRequest &r) { return Handle(r); });
      std::unique_ptr<UdpIDserver> identity(
          UdpIDserverFactory(kit->Port() - 1, "CloudServerStandIn", 1, "127.0.0.1"));
      // A kit on port 40001 needs the identity on 40000. If that port is not to be had, the pair
      // is dropped at the end of the pass and a new kit is tried; after 50 misses kit_ stays null
      // and BasePort answers 0.
      if (identity && identity->LocalPort() == kit->Port() - 1) {
        kit_ = std::move(kit);
        identity_ = std::move(identity);
      }
    }
  }

  KitReply Handle(const KitRequest &request) {
    std::lock_guard<std::mutex> guard(lock_);
    KitReply reply;
    switch (request.commandId) {
    case 21101:
      reply.id = 21101;
      reply.bytes = CloudRecord(21101, 101, [&](pStreamW &w) { PutNameListRecord(w, names_); });
      break;
    case 21102:
      reply.id = 21102;
      reply.bytes = CloudRecord(21102, infoVersion_, [&](pStreamW &w) { PutInfoReply(w, infoVersion_); });
      break;
    default:
      reply.id = statusReplyId_;
      break;
    }
    return reply;
  }

  std::mutex lock_;
  std::vector<std::string> names_;
  uint32_t infoVersion_ = 106;
  int32_t statusReplyId_ = 22101;
  // Declared after the state Handle uses, so on destruction the kit goes before that state does.
  std::unique_ptr<TransactionServerKit> kit_;
  std::unique_ptr<UdpIDserver> identity_;
};

CloudServerStandIn::CloudServerStandIn() : impl_(std::make_unique<Impl>()) {}
CloudServerStandIn::~CloudServerStandIn() = default;
int CloudServerStandIn::BasePort() const { return impl_->kit_ ? impl_->kit_->Port() - 1 : 0; }
void CloudServerStandIn::SetNames(std::vector<std::string> names) {
  std::lock_guard<std::mutex> guard(impl_->lock_);
  impl_->names_ = std::move(names);
}
void CloudServerStandIn::SetInfoVersion(uint32_t version) {
  std::lock_guard<std::mutex> guard(impl_->lock_);
  impl_->infoVersion_ = version;
}
void CloudServerStandIn::SetStatusReplyId(int32_t id) {
  std::lock_guard<std::mutex> guard(impl_->lock_);
  impl_->statusReplyId_ = id;
}
void CloudServerStandIn::SetIdentityUp(bool up) {
  if (!up)
    impl_->identity_.reset();
}
TransactionServerKit &CloudServerStandIn::Kit() { return *impl_->kit_; }
