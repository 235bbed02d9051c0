/*
 * Keeps one process-wide e-mailer pointer and one support address. The pointer starts at a
 * built-in object that refuses each send, so users of GetEmailer can send without a null check,
 * and SetEmailer swaps it atomically. The address has a mutex of its own and is handed out as a
 * copy.
 */
#include "net/Emailer.h"

#include <atomic>
#include <mutex>

namespace {

class BLANKEmailer : public Emailer {
public:
  bool Send(const char *, const char *, const char *, const char *, const char *, const char *,
            const char **error) override {
    return Refuse(error);
  }
  bool SendEmailBcc(const char *, const char *, const char *, const char *, const char *, const char *,
                    const char *, const char **error) override {
    return Refuse(error);
  }

private:
  static bool Refuse(const char **error) {
    if (error)
      *error = "Emailer not Init";
    return false;
  }
};

BLANKEmailer blankEmailer;
std::atomic<Emailer *> processEmailer{&blankEmailer};

std::mutex supportLock;
std::string &SupportAddress() {
  static std::string address = "support@localhost";
  return address;
}

} // namespace

Emailer *GetEmailer() { return processEmailer.load(std::memory_order_acquire); }

Emailer *SetEmailer(Emailer *emailer) {
  // Acquire-release order lets a thread that loads the new pointer see the e-mailer fully built.
  return processEmailer.exchange(emailer ? emailer : &blankEmailer, std::memory_order_acq_rel);
}

std::string GetSupportEmailAddress() {
  std::lock_guard<std::mutex> guard(supportLock);
  return SupportAddress();
}

void SetSupportEmailAddress(const char *address) {
  std::lock_guard<std::mutex> guard(supportLock);
  SupportAddress() = address ? address : "";
}
