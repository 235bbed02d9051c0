/*
 * Rethrows the exception in flight to sort it by type, then writes one line about it to the
 * application log or standard error.
 */
#include "base/ExceptionBarrier.h"

#include "base/AppMsgLog.h"

#include <cstdio>
#include <exception>

void LogCaughtException(const char *source, const char *doing) noexcept {
  const char *what = "unknown exception";
  try {
    throw;
  } catch (const std::exception &e) {
    // The text outlives this handler because the caller's catch block still holds the exception.
    what = e.what();
  } catch (...) {
  }
  source = source ? source : "";
  doing = doing ? doing : "";
  try {
    if (GetAppMsgLog())
      AppLogPrintf(kAppLogE, source, "Exception while %s: %s", doing, what);
    else
      std::fprintf(stderr, "%s: Exception while %s: %s\n", source, doing, what);
  } catch (...) {
    // Nothing more can be told.
  }
}
