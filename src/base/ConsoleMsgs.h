// ConsoleMsgs: a MsgBase that also prints each message as a coloured console
// line "<mark><letter> <clock>(<name>) <message>", and AppPrintf, which prints
// through the program's own "App" console.
#pragma once

#include "base/MsgBase.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <mutex>

enum ConsoleKind : int {
  kConsoleInfo = 0,     ///< ' ', 'I', posted as kLogMsg, bright green
  kConsoleRInfo = 1,    ///< 'r', 'I', posted as kLogRMsg, bright green
  kConsoleWarning = 2,  ///< ' ', 'W', posted as kLogW, yellow
  kConsoleRWarning = 3, ///< 'r', 'W', posted as kLogRW, yellow
  kConsoleError = 4,    ///< ' ', 'E', posted as kLogErr, bright red
  kConsoleDebug = 5,    ///< ' ', 'D', posted as kLogMsg, bright magenta
};
inline constexpr int kConsoleKindCount = 6;

/// "Info", "rInfo", "Warning", "rWarning", "Error", "Debug"; a kind outside
/// 0-5 counts as Info here and in every ConsoleMsgs operation.
const char *ConsoleKindName(int kind);
/// The log kind a console kind is posted with.
uint32_t ConsoleKindLogKind(int kind);
/// The ANSI escape that starts the kind's colour ("\x1b[92m" and so on).
const char *ConsoleKindColour(int kind);

class ConsoleMsgs : public MsgBase {
public:
  static constexpr int kNameSize = 256;
  static constexpr int kLineSize = 1024;

  /// Prints to standard output, coloured when it is a terminal.
  explicit ConsoleMsgs(const char *name);
  ~ConsoleMsgs() override = default;

  const char *Name() const { return name_; }
  /// Replaces the name shown in the lines (at most 255 characters); the log
  /// category stays.
  void SetName(const char *name);
  /// Where Output writes, and whether it colours the lines.
  void SetOutput(std::FILE *stream, bool colour);

  /// Builds the line (at most 1023 characters), posts the message part alone
  /// with the kind's log kind, and prints the line through Output. Returns
  /// the line buffer.
  const char *Printf(int kind, const char *format, ...) __attribute__((format(printf, 3, 4)));
  const char *VPrintf(int kind, const char *format, va_list args);

  /// Writes the line and a newline in the kind's colour, then resets the
  /// colour.
  virtual void Output(const char *line, int kind);

private:
  char name_[kNameSize] = {};
  char line_[kLineSize] = {};
  std::FILE *stream_ = stdout;
  bool colour_ = false;
};

/// A console that several threads print through: Log builds and prints one
/// line at a time (Printf on a ConsoleMsgs shares one line buffer).
class SharedConsoleMsgs : public ConsoleMsgs {
public:
  using ConsoleMsgs::ConsoleMsgs;
  void Log(int kind, const char *format, ...) __attribute__((format(printf, 3, 4)));

private:
  std::mutex logLock_;
};

/// Prints through the process-wide console "App", made on first use and kept
/// until the process ends; calls from several threads are serialised.
/// Returns its line buffer.
const char *AppPrintf(int kind, const char *format, ...) __attribute__((format(printf, 2, 3)));
