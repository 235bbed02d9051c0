// Line-oriented application logs. An AppMsgLog takes lines tagged with one of
// six kinds and a source name, prefixes each with the time of day, the kind's
// name and the source ("PM 01:02:03.456:I:QNmain Started."), starts every new
// day with a date line, and hands each line to its output: PellowLogger
// posts it as a log record (so it reaches the message monitor through the
// message manager), StdoutLogger prints it, DebugMsgLogger passes it to the
// trace hook.
//
// A sink takes one line at a time: calls from several threads are
// serialised, so the process-wide application log may be used from any
// thread.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <mutex>

/// Kinds of application lines.
enum AppLogKind : int {
  kAppLogE = 0,    ///< "E", posted as kLogErr
  kAppLogIRep = 1, ///< "IRep", posted as kLogRMsg
  kAppLogW = 2,    ///< "W", posted as kLogW
  kAppLogWRep = 3, ///< "WRep", posted as kLogRW
  kAppLogW4 = 4,   ///< "W4", posted as kLogRW
  kAppLogI = 5,    ///< "I", posted as kLogMsg
};

/// The kind's name in a line; "" for a kind outside 0-5.
const char *AppLogKindName(int kind);
/// The log kind a PellowLogger posts the kind's lines with (kLogErr for a
/// kind outside 0-5).
uint32_t AppLogKindLogKind(int kind);

class MsgSink {
public:
  virtual ~MsgSink() = default;
  virtual void Print(const char *line) = 0;
};

class AppMsgLog : public MsgSink {
public:
  static constexpr int kLineSize = 2048;
  static constexpr int kDateLineSize = 256;

  /// Writes the line as it stands with kind 5.
  void Print(const char *line) override;

  /// Builds "<clock>:<kind name>:<source> " and the formatted message (at
  /// most 2047 characters in all) and writes it; the first line of a new day
  /// (and a sink's first line) is preceded by the long local date and time,
  /// written with the same kind. Returns the sink's line buffer, which the
  /// next line on this sink overwrites.
  const char *Printf(int kind, const char *source, const char *format, ...)
      __attribute__((format(printf, 4, 5)));
  const char *VPrintf(int kind, const char *source, const char *format, va_list args);

protected:
  /// The output of one line; called with the sink's lock held.
  virtual void Write(int kind, const char *line) = 0;

private:
  std::mutex lock_;
  uint16_t day_ = 0; // day of month of the last line; 0 before the first
  char line_[kLineSize] = {};
};

/// Posts every line as a log record of its own MsgBase "PellowLogger" (the
/// record keeps 255 characters).
AppMsgLog *CreatePellowLogger();
/// Prints every line and a newline on standard output.
AppMsgLog *CreateStdoutLogger();
/// Hands every line to the trace hook, which does nothing in the programs.
AppMsgLog *CreateDebugMsgLogger();

/// The process-wide application log (not owned; null until start-up sets it).
/// Returns the previous one.
AppMsgLog *SetAppMsgLog(AppMsgLog *log);
AppMsgLog *GetAppMsgLog();
/// Printf on the process-wide application log; nothing when there is none.
void AppLogPrintf(int kind, const char *source, const char *format, ...) __attribute__((format(printf, 3, 4)));
