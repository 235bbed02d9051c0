/*
 * Formats a message behind a prefix in the object's one line buffer, posts the message part
 * through Msg and hands the whole line to the virtual Output. Printf, Log and AppPrintf all end in
 * VPrintf, which takes no lock; Log and AppPrintf hold a mutex around it because the buffer is
 * shared.
 */
#include "base/ConsoleMsgs.h"

#include "base/FileTime.h"
#include "base/TextUtils.h"

#include <unistd.h>

#include <cstring>
#include <mutex>

namespace {

struct ConsoleKindInfo {
  const char *name;
  uint32_t logKind;
  const char *colour;
};

// The colours of the Windows console attributes 10, 14, 12 and 13.
constexpr ConsoleKindInfo kConsoleKinds[kConsoleKindCount] = {
    {"Info", kLogMsg, "\x1b[92m"},    {"rInfo", kLogRMsg, "\x1b[92m"}, {"Warning", kLogW, "\x1b[93m"},
    {"rWarning", kLogRW, "\x1b[93m"}, {"Error", kLogErr, "\x1b[91m"},  {"Debug", kLogMsg, "\x1b[95m"}};

constexpr char kColourReset[] = "\x1b[0m";

// The kind is the index into the table, so the rows must stay in the order of ConsoleKind.
const ConsoleKindInfo &KindInfo(int kind) {
  return kConsoleKinds[kind >= 0 && kind < kConsoleKindCount ? kind : kConsoleInfo];
}

} // namespace

const char *ConsoleKindName(int kind) { return KindInfo(kind).name; }

uint32_t ConsoleKindLogKind(int kind) { return KindInfo(kind).logKind; }

const char *ConsoleKindColour(int kind) { return KindInfo(kind).colour; }

ConsoleMsgs::ConsoleMsgs(const char *name) : MsgBase(name) {
  CopyText(name_, name, sizeof name_);
  // Output redirected to a file or pipe stays free of colour escapes.
  colour_ = isatty(fileno(stdout)) == 1;
}

void ConsoleMsgs::SetName(const char *name) { CopyText(name_, name, sizeof name_); }

void ConsoleMsgs::SetOutput(std::FILE *stream, bool colour) {
  stream_ = stream;
  colour_ = colour;
}

const char *ConsoleMsgs::VPrintf(int kind, const char *format, va_list args) {
  if (kind < 0 || kind >= kConsoleKindCount)
    kind = kConsoleInfo;
  const char *kindName = ConsoleKindName(kind);
  // The names of the repeated kinds start with 'r', so their letter is the second character:
  // "rWarning" gives mark 'r' and letter 'W'.
  bool repeated = kind == kConsoleRInfo || kind == kConsoleRWarning;
  char mark = repeated ? 'r' : ' ';
  char letter = repeated ? kindName[1] : kindName[0];
  FormatText(line_, sizeof line_, "%c%c %s(%s) ", mark, letter, ClockTextNow(), name_);
  size_t prefix = std::strlen(line_);
  FormatTextV(line_ + prefix, static_cast<int>(sizeof line_ - prefix), format, args);
  // The text is already formatted; passing it through "%s" keeps a percent sign in it from being
  // read as a conversion.
  Msg(ConsoleKindLogKind(kind), "%s", line_ + prefix);
  Output(line_, kind);
  return line_;
}

const char *ConsoleMsgs::Printf(int kind, const char *format, ...) {
  va_list args;
  va_start(args, format);
  const char *line = VPrintf(kind, format, args);
  va_end(args);
  return line;
}

void SharedConsoleMsgs::Log(int kind, const char *format, ...) {
  std::lock_guard<std::mutex> guard(logLock_);
  va_list args;
  va_start(args, format);
  VPrintf(kind, format, args);
  va_end(args);
}

void ConsoleMsgs::Output(const char *line, int kind) {
  // A null stream turns printing off; VPrintf has posted the message by then.
  if (!stream_ || !line)
    return;
  if (colour_)
    std::fputs(ConsoleKindColour(kind), stream_);
  std::fputs(line, stream_);
  if (colour_)
    std::fputs(kColourReset, stream_);
  std::fputc('\n', stream_);
  std::fflush(stream_);
}

const char *AppPrintf(int kind, const char *format, ...) {
  // Never deleted, so no destructor runs at exit while another thread may still be printing.
  static ConsoleMsgs *const app = new ConsoleMsgs("App");
  // Any thread prints through the one console: its line buffer is shared.
  static std::mutex appLock;
  std::lock_guard<std::mutex> guard(appLock);
  va_list args;
  va_start(args, format);
  const char *line = app->VPrintf(kind, format, args);
  va_end(args);
  return line;
}
