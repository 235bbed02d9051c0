/*
 * Builds the application's log lines and passes them to the one installed logger. AppLogPrintf
 * takes that logger from an atomic pointer, VPrintf formats the line under the logger's lock, and
 * Write of the derived class sends it to the message base, standard output or the trace. A line
 * with the date goes ahead when the day has changed. SetAppMsgLog returns the logger it replaces,
 * and nothing here deletes either.
 */
#include "base/AppMsgLog.h"

#include "base/FileTime.h"
#include "base/LogRecord.h"
#include "base/MsgBase.h"
#include "base/TextUtils.h"
#include "base/Trace.h"

#include <atomic>
#include <cstdio>
#include <cstring>

namespace {

struct KindRow {
  const char *name;
  uint32_t logKind;
};
// The kind is the index, so the rows must stay in the order of the kind numbers. Outside 0 to 5
// the name is empty and the log kind kLogErr.
constexpr KindRow kKinds[] = {
    {"E", kLogErr}, {"IRep", kLogRMsg}, {"W", kLogW}, {"WRep", kLogRW}, {"W4", kLogRW}, {"I", kLogMsg},
};
constexpr int kKindCount = static_cast<int>(sizeof kKinds / sizeof kKinds[0]);

class PellowLogger : public AppMsgLog, public MsgBase {
public:
  PellowLogger() : MsgBase("PellowLogger") {}

protected:
  void Write(int kind, const char *line) override { Msg(AppLogKindLogKind(kind), "%s", line); }
};

class StdoutLogger : public AppMsgLog {
protected:
  void Write(int, const char *line) override {
    std::fputs(line, stdout);
    std::fputc('\n', stdout);
  }
};

class DebugMsgLogger : public AppMsgLog {
protected:
  void Write(int, const char *line) override { Trace(__FILE__, __LINE__, "%s", line); }
};

constinit std::atomic<AppMsgLog *> theAppMsgLog{nullptr};

} // namespace

const char *AppLogKindName(int kind) { return kind >= 0 && kind < kKindCount ? kKinds[kind].name : ""; }

uint32_t AppLogKindLogKind(int kind) { return kind >= 0 && kind < kKindCount ? kKinds[kind].logKind : kLogErr; }

void AppMsgLog::Print(const char *line) {
  std::lock_guard<std::mutex> guard(lock_);
  Write(kAppLogI, line ? line : "");
}

const char *AppMsgLog::Printf(int kind, const char *source, const char *format, ...) {
  va_list args;
  va_start(args, format);
  const char *line = VPrintf(kind, source, format, args);
  va_end(args);
  return line;
}

const char *AppMsgLog::VPrintf(int kind, const char *source, const char *format, va_list args) {
  std::lock_guard<std::mutex> guard(lock_);
  SYSTEMTIME now;
  LocalSystemTimeNow(now);
  if (now.wDay != day_) {
    day_ = now.wDay;
    char date[kDateLineSize];
    CopyText(date, DateTimeText(4, &now), sizeof date);
    Write(kind, date);
  }
  FormatText(line_, sizeof line_, "%s:%s:%s ", ClockTextNow(), AppLogKindName(kind), source ? source : "");
  int used = static_cast<int>(std::strlen(line_));
  // A prefix that fills the buffer leaves no room, and the message is dropped.
  if (format && used < kLineSize - 1)
    FormatTextV(line_ + used, kLineSize - used, format, args);
  Write(kind, line_);
  // Points into the logger's own buffer, which the next VPrintf overwrites.
  return line_;
}

AppMsgLog *CreatePellowLogger() { return new PellowLogger; }
AppMsgLog *CreateStdoutLogger() { return new StdoutLogger; }
AppMsgLog *CreateDebugMsgLogger() { return new DebugMsgLogger; }

// Release here pairs with acquire in GetAppMsgLog: a thread that sees the pointer also sees the
// finished logger.
AppMsgLog *SetAppMsgLog(AppMsgLog *log) { return theAppMsgLog.exchange(log, std::memory_order_acq_rel); }

AppMsgLog *GetAppMsgLog() { return theAppMsgLog.load(std::memory_order_acquire); }

void AppLogPrintf(int kind, const char *source, const char *format, ...) {
  AppMsgLog *log = GetAppMsgLog();
  if (!log)
    return;
  va_list args;
  va_start(args, format);
  log->VPrintf(kind, source, format, args);
  va_end(args);
}
