// CloudNotificationsClient: carries the e-mailer's mails to the maker's
// e-mail relay server as net-transaction requests on the notifications port
// (8159): 910001 a mail, 910002 a mail with blind copies. It connects on
// demand through its owner's ConnectionsParent and keeps the connection
// for the next mail. Used by one thread (the e-mailer's).
//
// Request records (version 102, texts counted and terminated):
//   910001  message, to, from, subject, application tag, origin
//   910002  message, to, from, subject, blind copy, application tag, origin
#pragma once

#include "base/StatusResult.h"
#include "cloud/ConnectionsParent.h"
#include "cloud/MakerServerSession.h"

#include <cstdint>

inline constexpr int32_t kNotifySendEmail = 910001;
inline constexpr int32_t kNotifySendEmailBcc = 910002;
inline constexpr uint32_t kNotifyRecordVersion = 102;

/// The session style of the client: its texts, and a connection the relay
/// closed is given up at once.
extern const MakerServerStyle kNotificationsStyle;

class CloudNotificationsClient {
public:
  virtual ~CloudNotificationsClient() = default;
  /// {0, "Success"} when the relay took the mail; otherwise 102001 (no
  /// connection), 1 (the connection failed), or the relay's own status.
  virtual StatusResult SendEmail(const char *message, const char *to, const char *from, const char *subject,
                                 const char *application, const char *origin) = 0;
  virtual StatusResult SendEmailBcc(const char *message, const char *to, const char *from, const char *subject,
                                    const char *blindCopy, const char *application, const char *origin) = 0;
};

/// A client of the relay on host (cut to 63 characters), not yet connected;
/// connections come from parent (not owned). Owned by the caller.
CloudNotificationsClient *CloudNotificationsClientFactory(ConnectionsParent *parent, const char *host,
                                                          int32_t replyWaitMs = kCloudReplyWaitMs);
