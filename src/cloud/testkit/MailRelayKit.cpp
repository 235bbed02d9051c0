// The stand-in e-mail relay.
#include "cloud/testkit/MailRelayKit.h"

#include "cloud/testkit/KitRecordBytes.h"

#include <chrono>

namespace {

// Plays an e-mail relay that records the mails it is sent and answers them as told. The kit calls
// Answer for a request: a mail is decoded by ReadRelayMail and recorded, the reply waits while
// held_ is set, and then a queued scripted answer or the plain 930001 goes out. Tests watch
// through WaitForMails and Mails, and steer with FailNext, AnswerNextWith, Hold and Release.
constexpr int32_t kRelayMail = 910001;
constexpr int32_t kRelayMailBcc = 910002;
constexpr int32_t kRelayTaken = 930001;
constexpr int32_t kRelayError = 10;

RelayMail ReadRelayMail(const KitRequest &request) {
  RelayMail mail;
  mail.requestId = request.commandId;
  mail.accessString = request.accessString;
  mail.payload = request.payload;
  KitRecordIn record(request.payload);
  mail.type = record.type;
  mail.version = record.version;
  // The first text that fails stops the chain; the later ones stay empty and wellFormed stays
  // false. Type and version are noted but play no part in wellFormed.
  bool ok = record.Text(&mail.message) && record.Text(&mail.to) && record.Text(&mail.from) &&
            record.Text(&mail.subject);
  if (ok && request.commandId == kRelayMailBcc)
    ok = record.Text(&mail.blindCopy);
  ok = ok && record.Text(&mail.application) && record.Text(&mail.origin);
  mail.wellFormed = ok && record.AtEnd();
  return mail;
}

} // namespace

MailRelayKit::MailRelayKit()
    : kit_(std::make_unique<TransactionServerKit>([this](const KitRequest &r) { return Answer(r); })) {
  kit_->SetIdentity("MailRelayKit", 1);
}

MailRelayKit::~MailRelayKit() {
  // Lets a held Answer go on before the kit is ended.
  Release();
  kit_.reset();
}

KitReply MailRelayKit::Answer(const KitRequest &request) {
  // A unique_lock, since the wait below gives the lock up; Mails, WaitForMails and Release need it
  // meanwhile.
  std::unique_lock<std::mutex> guard(lock_);
  if (request.commandId == kRelayMail || request.commandId == kRelayMailBcc)
    mails_.push_back(ReadRelayMail(request));
  changed_.notify_all();
  // Held answers wait for Release; the limit only ends a forgotten hold.
  changed_.wait_for(guard, std::chrono::minutes(10), [&] { return !held_; });
  // Checked before the script, so an unknown request does not use up a scripted answer.
  if (request.commandId != kRelayMail && request.commandId != kRelayMailBcc)
    return KitReply{kRelayError, KitRecordOut(10, 101).Value(int32_t{121002}).Text("unknown request").Bytes(), true};
  if (!scripted_.empty()) {
    KitReply reply = scripted_.front();
    scripted_.pop_front();
    return reply;
  }
  return KitReply{kRelayTaken, {}, true};
}

std::vector<RelayMail> MailRelayKit::Mails() const {
  std::lock_guard<std::mutex> guard(lock_);
  return mails_;
}

bool MailRelayKit::WaitForMails(size_t n, int32_t ms) const {
  std::unique_lock<std::mutex> guard(lock_);
  // Mails that arrived before the call count towards n.
  return changed_.wait_for(guard, std::chrono::milliseconds(ms), [&] { return mails_.size() >= n; });
}

void MailRelayKit::FailNext(int32_t code, const char *text) {
  std::lock_guard<std::mutex> guard(lock_);
  scripted_.push_back(KitReply{kRelayError, KitRecordOut(10, 101).Value(code).Text(text).Bytes(), true});
}

void MailRelayKit::AnswerNextWith(int32_t replyId) {
  std::lock_guard<std::mutex> guard(lock_);
  scripted_.push_back(KitReply{replyId, {}, true});
}

void MailRelayKit::Hold() {
  std::lock_guard<std::mutex> guard(lock_);
  held_ = true;
}

void MailRelayKit::Release() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    held_ = false;
  }
  changed_.notify_all();
}
