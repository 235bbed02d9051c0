// The process e-mailer over the notifications client.
#include "cloud/EmailerImpl.h"

#include "base/ConsoleMsgs.h"
#include "base/ErrorHandler.h"
#include "base/TextUtils.h"
#include "cloud/CloudNotificationsClient.h"
#include "cloud/ConnectionsParent.h"
#include "net/voEventFlagGroup.h"
#include "net/voSmpLock.h"
#include "net/voThread.h"

#include <cstdarg>
#include <cstdio>
#include <memory>
#include <mutex>

namespace {

// Null text becomes an empty field, and a long one is cut but still terminated: a 64-byte field
// keeps at most 63 characters.
void CopyField(char *field, size_t size, const char *text) { std::snprintf(field, size, "%s", text ? text : ""); }

} // namespace

// Callers' threads and the e-mailer's own thread meet at the ring queue_ and the flag mail_:
// SendEmailBcc fills a slot and sets the flag, Step takes the oldest mail out and sends it through
// client_. The class is also the client's ConnectionsParent, so the client gets its sockets from
// the two connection methods below.
class EmailerImpl final : public voThreadParent,
                          public Emailer,
                          public SharedConsoleMsgs,
                          public ConnectionsParent,
                          public ErrorHandler {
public:
  EmailerImpl(const char *relayHost, const EmailerTimings &timings)
      : SharedConsoleMsgs("Emailer"), timings_(timings), lock_(CreatevoSmpLock("Emailer")),
        group_(CreatevoEventFlagGroup("Emailer")) {
    client_.reset(CloudNotificationsClientFactory(this, relayHost, timings.replyWaitMs));
    stop_ = group_->CreateFlag(false, true);
    mail_ = group_->CreateFlag(false, true);
  }

  ~EmailerImpl() override {
    int32_t queued;
    {
      // The guard ends before the thread is stopped, because Step takes the same lock to fetch a
      // mail; holding it longer could keep the thread from ever reaching the stop flag.
      voSmpLockGuard guard(lock_.get());
      stop_->Set();
      // Adding the slot count keeps the difference from going negative once head_ has wrapped:
      // head 2 and tail 8 give (2 - 8 + 10) % 10 = 4. The mail in current_ has left the ring and
      // is not counted.
      queued = (head_ - tail_ + kEmailerSlots) % kEmailerSlots;
    }
    Log(kConsoleInfo, "EmailerImpl stop requested, %d queued mails discarded", static_cast<int>(queued));
    // The thread sees the stop flag when it next waits: after the mail in
    // hand, before any queued one.
    thread_.reset();
    // The client may go only after the thread, which uses it in SendCurrent. The explicit resets
    // are needed because thread_ is declared first and would otherwise be destroyed last, after
    // everything the thread works with.
    client_.reset();
  }

  bool Send(const char *message, const char *to, const char *from, const char *subject, const char *application,
            const char *origin, const char **error) override {
    // The empty blind copy makes SendCurrent choose the plain request.
    return SendEmailBcc(message, to, from, subject, "", application, origin, error);
  }

  bool SendEmailBcc(const char *message, const char *to, const char *from, const char *subject,
                    const char *blindCopy, const char *application, const char *origin,
                    const char **error) override {
    voSmpLockGuard guard(lock_.get());
    // The thread is made with the first mail, under the lock, so that two first senders cannot
    // make two. If none could be made, the mail is still queued and the next call tries again.
    if (!thread_) {
      thread_.reset(CreatevoThread("Emailer"));
      if (thread_)
        thread_->Start(this, 0);
    }
    Log(kConsoleInfo, "SendEmailBcc");
    // The texts are copied, so the caller's buffers need to last only for this call.
    auto mail = std::make_unique<EmailMessage>();
    CopyField(mail->message, sizeof mail->message, message);
    CopyField(mail->to, sizeof mail->to, to);
    CopyField(mail->from, sizeof mail->from, from);
    CopyField(mail->subject, sizeof mail->subject, subject);
    CopyField(mail->blindCopy, sizeof mail->blindCopy, blindCopy);
    CopyField(mail->application, sizeof mail->application, application);
    CopyField(mail->origin, sizeof mail->origin, origin);
    // Equal indexes mean an empty ring, so a fill that would make them equal is refused: with tail
    // 0 and head 9, (9 + 1) % 10 is 0, and nine mails are waiting.
    if ((head_ + 1) % kEmailerSlots == tail_) {
      if (error)
        *error = "Email que problem";
      return false;
    }
    queue_[head_] = std::move(mail);
    head_ = (head_ + 1) % kEmailerSlots;
    // Set under the lock that Step holds for its reset, so the flag of a mail just added cannot be
    // wiped out.
    mail_->Set();
    return true;
  }

  // One turn of the e-mailer thread, handling at most one mail; false ends the loop, true asks for
  // another turn.
  bool Step() override {
    voGrpEventFlag *flags[2] = {stop_, mail_};
    const int which = group_->WaitAny(flags, 2, timings_.idleWaitMs);
    if (which == 0) {
      Log(kConsoleInfo, "EmailerImpl::threadloop stopping...");
      return false;
    }
    // Neither flag was set, as after the idle wait ran out: just wait again.
    if (which != 1)
      return true;
    Log(kConsoleInfo, "EmailerImpl::threadloop state %d", which);
    {
      // The lock covers only the taking of the mail. Sending may last as long as the relay's reply
      // takes, and senders must not wait for that.
      voSmpLockGuard guard(lock_.get());
      if (head_ != tail_) {
        current_ = std::move(queue_[tail_]);
        tail_ = (tail_ + 1) % kEmailerSlots;
      }
      // The flag stays set while mails remain, so the next turn goes on without the idle wait.
      if (head_ == tail_)
        mail_->Reset();
    }
    if (current_) {
      Log(kConsoleInfo, "EmailerImpl::send");
      if (!SendCurrent())
        Log(kConsoleError, "EmailerImpl::%s", ErrorText());
      current_.reset();
    }
    return true;
  }

  SHPSocket *Connect_SHP(const char *host, int32_t port, const char **error) override {
    Log(kConsoleInfo, "EmailerImpl::Connect_SHP");
    return ConnectSHPSocket(host, port, error);
  }

  // The leading :: reaches the free function; without it the method would call itself.
  UdpSocket *CreateUdpSocket(int32_t localPort) override { return ::CreateUdpSocket(localPort); }

private:
  bool SendCurrent() {
    Log(kConsoleInfo, "send");
    const EmailMessage &m = *current_;
    const StatusResult result =
        IsBlank(m.blindCopy)
            ? client_->SendEmail(m.message, m.to, m.from, m.subject, m.application, m.origin)
            : client_->SendEmailBcc(m.message, m.to, m.from, m.subject, m.blindCopy, m.application, m.origin);
    if (result.code == 0)
      return true;
    // The relay's text goes in as an argument, so a percent sign in it is not read as a format.
    SetError("%s", result.text);
    return false;
  }

  const EmailerTimings timings_;
  std::unique_ptr<voThread> thread_;
  std::unique_ptr<voSmpLock> lock_; // guards the ring and the thread's creation
  std::unique_ptr<CloudNotificationsClient> client_;
  std::unique_ptr<EmailMessage> queue_[kEmailerSlots];
  int32_t head_ = 0; // the next slot to fill
  int32_t tail_ = 0; // the next slot to send
  std::unique_ptr<voEventFlagGroup> group_;
  voGrpEventFlag *stop_ = nullptr;
  voGrpEventFlag *mail_ = nullptr;
  std::unique_ptr<EmailMessage> current_; // the e-mailer thread's
};

namespace {

// Keeps the process e-mailer pointer and its owner below changing together.
std::mutex installedLock;
std::unique_ptr<EmailerImpl> installedEmailer;

} // namespace

Emailer *EmailerFactoryWith(const char *relayHost, const EmailerTimings &timings) {
  auto made = std::make_unique<EmailerImpl>(relayHost, timings);
  Emailer *emailer = made.get();
  // Declared outside the guarded block, so the old e-mailer is destroyed after installedLock is
  // free; its end may have to wait for a mail in hand.
  std::unique_ptr<EmailerImpl> previous;
  {
    std::lock_guard<std::mutex> guard(installedLock);
    SetEmailer(emailer);
    previous = std::move(installedEmailer);
    installedEmailer = std::move(made);
  }
  return emailer;
}

Emailer *EmailerFactory(const char *relayHost) { return EmailerFactoryWith(relayHost, EmailerTimings{}); }

void ResetEmailer() {
  // Outlives the guard as in EmailerFactoryWith: senders already get the blank e-mailer while the
  // old one is ending.
  std::unique_ptr<EmailerImpl> previous;
  {
    std::lock_guard<std::mutex> guard(installedLock);
    SetEmailer(nullptr);
    previous = std::move(installedEmailer);
  }
}
