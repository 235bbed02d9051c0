// Emailer: the process e-mailer as the portable layer sees it. Alerts (a
// stuck receive thread, a lost datagram queue) are queued to it; the cloud
// link installs the real e-mailer at start-up, and until then every send
// fails with "Emailer not Init".
#pragma once

#include <string>

class Emailer {
public:
  virtual ~Emailer() = default;
  /// Queues one e-mail; false with *error (when given) when it cannot be
  /// queued.
  virtual bool Send(const char *body, const char *recipient, const char *sender, const char *subject,
                    const char *category, const char *application, const char **error) = 0;
  /// The same with blind-copy addresses (blank: none).
  virtual bool SendEmailBcc(const char *body, const char *recipient, const char *sender, const char *subject,
                            const char *blindCopy, const char *category, const char *application,
                            const char **error) = 0;
};

/// The process e-mailer: never null; a blank one until SetEmailer.
Emailer *GetEmailer();
/// Installs the process e-mailer (not owned; null puts the blank one back);
/// returns the previous one.
Emailer *SetEmailer(Emailer *emailer);

/// The support address that alerts go to and come from (a setting;
/// "support@localhost" until start-up sets it).
std::string GetSupportEmailAddress();
void SetSupportEmailAddress(const char *address);
