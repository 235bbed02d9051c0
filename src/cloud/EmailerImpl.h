// The process e-mailer: mails from any thread wait in a ring of ten slots
// (nine usable) and go to the maker's e-mail relay one after the other on
// the e-mailer's own thread, through the notifications client. Send answers
// as soon as the mail is queued; what the relay makes of it reaches only the
// log, and a mail the relay refused is dropped.
//
// No log line carries a mail's text: mails carry temporary passwords.
#pragma once

#include "net/Emailer.h"

#include <cstdint>

/// One queued mail; every field a terminated text cut to its size less one.
struct EmailMessage {
  char message[20480];
  char to[256];
  char from[256];
  char subject[256];
  char blindCopy[256];
  char application[64];
  char origin[64];
};

/// The ring's slots; one stays free, so at most nine mails wait.
inline constexpr int32_t kEmailerSlots = 10;

/// The e-mailer's waits.
struct EmailerTimings {
  /// How long the thread sleeps with nothing to send.
  int32_t idleWaitMs = 300000;
  /// How long a mail waits for the relay's reply.
  int32_t replyWaitMs = 3000;
};

/// Makes the e-mailer for the relay on relayHost (the notifications server's
/// host, GetNotificationsServerHost) and installs it as the process e-mailer
/// (SetEmailer). The e-mailer made before, if any, is put out of service
/// after the new one is in. The returned e-mailer belongs to this module.
Emailer *EmailerFactory(const char *relayHost);
Emailer *EmailerFactoryWith(const char *relayHost, const EmailerTimings &timings);
/// Puts the blank e-mailer back, then ends the one EmailerFactory made: its
/// thread stops after the mail in hand, and queued mails are discarded.
void ResetEmailer();
