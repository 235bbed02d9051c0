// A test's application log: keeps every line written to it. Install it with
// SetAppMsgLog and put the old one back after.
#pragma once

#include "base/AppMsgLog.h"

#include <mutex>
#include <string>
#include <vector>

class CapturedLog : public AppMsgLog {
public:
  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }

protected:
  void Write(int, const char *line) override {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(line);
  }

private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

/// Installs a CapturedLog as the process's application log for a scope.
class ScopedCapturedLog {
public:
  ScopedCapturedLog() : old_(SetAppMsgLog(&log_)) {}
  ~ScopedCapturedLog() { SetAppMsgLog(old_); }
  ScopedCapturedLog(const ScopedCapturedLog &) = delete;
  ScopedCapturedLog &operator=(const ScopedCapturedLog &) = delete;
  /// True when some line ends with text.
  bool HasLineEndingWith(const std::string &text) {
    for (const std::string &line : log_.Lines())
      if (line.size() >= text.size() && line.compare(line.size() - text.size(), text.size(), text) == 0)
        return true;
    return false;
  }
  CapturedLog &Log() { return log_; }

private:
  CapturedLog log_;
  AppMsgLog *old_;
};
