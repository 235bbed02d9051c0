// The notifications client of the e-mail relay.
#include "cloud/CloudNotificationsClient.h"

#include "base/pStreamRecord.h"
#include "cloud/ServerHosts.h"

const MakerServerStyle kNotificationsStyle{
    "CloudNotificationsClientImpl Create_Udp_Socket Failed", "CloudNotifications Server (%s) Not On-Line",
    "CloudNotificationsClientImpl connect",
    // The relay closes idle connections: the next mail connects again
    // instead of failing on the closed one.
    true, "unexpected response id (%d)", false, 63, false,
    // A mail it has queued may be answered with a status of code 0.
    true};

namespace {

class CloudNotificationsClientImpl final : public CloudNotificationsClient {
public:
  CloudNotificationsClientImpl(ConnectionsParent *parent, const char *host, int32_t replyWaitMs)
      : session_(parent, host, GetNotificationsServerPort, kNotificationsStyle, replyWaitMs) {}

  StatusResult SendEmail(const char *message, const char *to, const char *from, const char *subject,
                         const char *application, const char *origin) override {
    {
      pStreamWriter record(session_.NewRequest(), kNotifySendEmail, kNotifyRecordVersion);
      for (const char *text : {message, to, from, subject, application, origin})
        record.PutString(text);
    }
    return Send(kNotifySendEmail);
  }

  StatusResult SendEmailBcc(const char *message, const char *to, const char *from, const char *subject,
                            const char *blindCopy, const char *application, const char *origin) override {
    {
      pStreamWriter record(session_.NewRequest(), kNotifySendEmailBcc, kNotifyRecordVersion);
      for (const char *text : {message, to, from, subject, blindCopy, application, origin})
        record.PutString(text);
    }
    return Send(kNotifySendEmailBcc);
  }

private:
  // The relay names no success reply for mails: any reply but 1 and 10
  // counts as taken.
  StatusResult Send(int32_t requestId) { return session_.TransactAnyReply(requestId); }

  MakerServerSession session_;
};

} // namespace

CloudNotificationsClient *CloudNotificationsClientFactory(ConnectionsParent *parent, const char *host,
                                                          int32_t replyWaitMs) {
  return new CloudNotificationsClientImpl(parent, host, replyWaitMs);
}
