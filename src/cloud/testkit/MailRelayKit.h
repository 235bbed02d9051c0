// The stand-in e-mail relay: identity and transaction protocol on one port
// (the kit's), reading mails 910001 (six texts) and 910002 (seven texts,
// the fifth the blind copy), each version 102, recording them, and answering
// 930001. Scripted answers (error 10 {code, text}, another reply id) apply to
// the next mails in turn; Hold keeps every answer back until Release.
#pragma once

#include "cloud/testkit/TransactionServerKit.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct RelayMail {
  int32_t requestId = 0;
  uint32_t type = 0;
  uint32_t version = 0;
  std::string message, to, from, subject, blindCopy, application, origin;
  std::string accessString;
  /// The record held exactly the texts of its request id, nothing more.
  bool wellFormed = false;
  /// The request payload as it arrived.
  std::vector<uint8_t> payload;
};

class MailRelayKit {
public:
  MailRelayKit();
  ~MailRelayKit();
  MailRelayKit(const MailRelayKit &) = delete;
  MailRelayKit &operator=(const MailRelayKit &) = delete;

  int Port() const { return kit_->Port(); }
  TransactionServerKit &Kit() { return *kit_; }

  std::vector<RelayMail> Mails() const;
  /// Waits until n mails arrived (generous limit; false on it).
  bool WaitForMails(size_t n, int32_t ms = 60000) const;

  /// The next mail without a scripted answer gets reply 10 {code, text}.
  void FailNext(int32_t code, const char *text);
  /// ... or a reply of this id without bytes.
  void AnswerNextWith(int32_t replyId);
  /// Mails are recorded at once but answered only after Release.
  void Hold();
  void Release();

private:
  KitReply Answer(const KitRequest &request);

  mutable std::mutex lock_;
  mutable std::condition_variable changed_;
  std::vector<RelayMail> mails_;
  std::deque<KitReply> scripted_;
  bool held_ = false;
  std::unique_ptr<TransactionServerKit> kit_; // last: stops before the rest goes
};
