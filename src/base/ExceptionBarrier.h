// ExceptionBarrier: where control enters our code from outside (a worker
// thread's step, a timer, a queue job, an HTTP request, a Qt event, a
// program's main), an exception that got that far is stopped, logged to the
// message monitor as an error that says what was being done, and the
// program goes on. Unsaved work is never lost to one bad input.
#pragma once

#include <utility>

/// Logs the exception being handled; call it from a catch block only. The
/// line is "Exception while <doing>: <what>" with kind E, from source; with
/// no application log set it goes to standard error. Never throws.
void LogCaughtException(const char *source, const char *doing) noexcept;

/// Runs body; an exception leaving it is logged (LogCaughtException) and
/// gives false.
template <typename Body> bool RunGuarded(const char *source, const char *doing, Body &&body) noexcept {
  try {
    std::forward<Body>(body)();
    return true;
  } catch (...) {
    LogCaughtException(source, doing);
    return false;
  }
}
