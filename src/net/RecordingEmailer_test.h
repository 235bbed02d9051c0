// A test stand-in for the process e-mailer: records each mail as its six
// texts (body, recipient, sender, subject, category, application), from any
// thread, and lets a test wait for them.
#pragma once

#include "net/Emailer.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

class RecordingEmailer : public Emailer {
public:
  bool Send(const char *body, const char *recipient, const char *sender, const char *subject, const char *category,
            const char *application, const char **) override {
    std::lock_guard<std::mutex> lock(mutex_);
    mails_.push_back({body, recipient, sender, subject, category, application});
    changed_.notify_all();
    return true;
  }
  bool SendEmailBcc(const char *body, const char *recipient, const char *sender, const char *subject, const char *,
                    const char *category, const char *application, const char **error) override {
    return Send(body, recipient, sender, subject, category, application, error);
  }
  /// True once n mails came within limit.
  bool WaitFor(size_t n, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return mails_.size() >= n; });
  }
  size_t Count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return mails_.size();
  }
  std::vector<std::vector<std::string>> Mails() {
    std::lock_guard<std::mutex> lock(mutex_);
    return mails_;
  }

private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::vector<std::string>> mails_;
};
