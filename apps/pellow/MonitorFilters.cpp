// MonitorFilters: the kind and subsystem flags, the display rule and the log file.
#include "pellow/MonitorFilters.h"

#include "base/ProgramFolders.h"
#include "base/TextEscape.h"
#include "base/TextUtils.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <strings.h>

// Decides which log records are shown and writes the passing ones to the log file it owns. The
// flags, the filter texts and the file are shared under one mutex, which Display holds from its
// first test to the written line. That mutex is not recursive, so a method holding it must not
// call another that locks; LogWriteFailed is the helper meant to run with it held. A failed write
// leaves its reason until TakeLogError fetches it or a new file is opened. Subsystem names that
// differ only in case share one entry.
bool MonitorFilters::NoCase::operator()(const std::string &a, const std::string &b) const {
  return strcasecmp(a.c_str(), b.c_str()) < 0;
}

MonitorFilters::~MonitorFilters() { CloseLogFile(); }

bool MonitorFilters::Global(uint32_t kind) {
  std::lock_guard<std::mutex> hold(lock_);
  return InRange(kind) && global_[kind];
}

void MonitorFilters::SetGlobal(uint32_t kind, bool on) {
  std::lock_guard<std::mutex> hold(lock_);
  if (InRange(kind))
    global_[kind] = on;
}

bool MonitorFilters::FlipGlobal(uint32_t kind) {
  std::lock_guard<std::mutex> hold(lock_);
  // An unknown kind answers false without marking a change, so no change is reported for it.
  if (!InRange(kind))
    return false;
  global_[kind] = !global_[kind];
  filtersChanged_ = true;
  return global_[kind];
}

void MonitorFilters::AddSubsystem(const std::string &name) {
  std::lock_guard<std::mutex> hold(lock_);
  KindFlags flags{};
  if (!name.empty() && std::isupper(static_cast<unsigned char>(name[0])))
    flags.fill(true);
  // emplace would leave an existing entry as it is. Erasing first resets the flags and also lets
  // the key take the new spelling, as "LOWER" after "lower".
  subsystems_.erase(name);
  subsystems_.emplace(name, flags);
}

bool MonitorFilters::SubsystemFlag(const std::string &name, uint32_t kind) {
  std::lock_guard<std::mutex> hold(lock_);
  auto found = subsystems_.find(name);
  if (found == subsystems_.end())
    return true;
  // The array has 13 places so that a kind is its own index. Place 0 can be read here, and is true
  // for a name added with a capital.
  return kind < found->second.size() && found->second[kind];
}

bool MonitorFilters::HasSubsystem(const std::string &name) {
  std::lock_guard<std::mutex> hold(lock_);
  return subsystems_.count(name) != 0;
}

bool MonitorFilters::FlipSubsystem(const std::string &name, uint32_t kind) {
  std::lock_guard<std::mutex> hold(lock_);
  // try_emplace keeps the flags of an entry that exists and makes one with all flags off only for
  // a new name.
  KindFlags &flags = subsystems_.try_emplace(name, KindFlags{}).first->second;
  if (kind >= flags.size())
    return false;
  flags[kind] = !flags[kind];
  filtersChanged_ = true;
  return flags[kind];
}

void MonitorFilters::ClearSubsystems() {
  std::lock_guard<std::mutex> hold(lock_);
  subsystems_.clear();
}

bool MonitorFilters::TakeFiltersChanged() {
  std::lock_guard<std::mutex> hold(lock_);
  const bool changed = filtersChanged_;
  filtersChanged_ = false;
  return changed;
}

bool MonitorFilters::Accepted(const char *category, uint32_t kind) {
  std::lock_guard<std::mutex> hold(lock_);
  auto found = subsystems_.find(category ? category : "");
  // A listed subsystem decides alone here, even against the global flag. Display is stricter and
  // needs both.
  if (found != subsystems_.end())
    return kind < found->second.size() && found->second[kind];
  return InRange(kind) && global_[kind];
}

void MonitorFilters::SetHold(bool on) {
  std::lock_guard<std::mutex> hold(lock_);
  hold_ = on;
}

void MonitorFilters::SetIpFilter(const std::string &text) {
  std::lock_guard<std::mutex> hold(lock_);
  ipFilter_ = text.substr(0, 255);
}

void MonitorFilters::SetMsgFilter(const std::string &text) {
  std::lock_guard<std::mutex> hold(lock_);
  msgFilter_ = text.substr(0, 255);
}

bool MonitorFilters::Display(const LogRecord &record, const char *source, std::string &line) {
  std::lock_guard<std::mutex> hold(lock_);
  // The sender must match in full, not in part. Records without a source skip this test and the
  // text filter below.
  if (source && !IsBlank(ipFilter_.c_str()) && ipFilter_ != source)
    return false;
  // Kind 0 and kinds beyond the lists are never shown.
  if (!InRange(record.kind) || !global_[record.kind])
    return false;
  // The extra zero byte ends the name even when the category fills all of its bytes.
  char category[LogRecord::kCategorySize + 1] = {};
  std::memcpy(category, record.category, LogRecord::kCategorySize);
  auto found = subsystems_.find(category);
  // The kind was checked against 1-12 above, so it is a valid index into the 13 flags.
  if (found != subsystems_.end() && !found->second[record.kind])
    return false;
  char formatted[LogRecord::kTextSize];
  record.Format(formatted, sizeof formatted);
  // The search runs over the whole formatted line, so "Msg[Boiler]" can match too. It respects
  // case and comes before the escaping.
  if (source && !IsBlank(msgFilter_.c_str()) && !std::strstr(formatted, msgFilter_.c_str()))
    return false;
  // A record comes from any local process: a line break inside it must not
  // forge a line of its own, nor its escape sequences reach a terminal that
  // shows the file. A break that ends the text shows no empty line.
  std::string_view bare(formatted);
  while (!bare.empty() && (bare.back() == '\n' || bare.back() == '\r'))
    bare.remove_suffix(1);
  const std::string text = EscapeControlBytes(bare);
  if (logFile_) {
    // The log line keeps at most 253 characters.
    const size_t count = std::min<size_t>(text.size(), 253);
    // Cleared so that an older error is not reported as the cause; LogWriteFailed takes EIO when
    // the failing call sets none.
    errno = 0;
    if (std::fwrite(text.data(), 1, count, logFile_) != count || std::fputc('\n', logFile_) == EOF ||
        (!logBatch_ && std::fflush(logFile_) != 0))
      LogWriteFailed();
  }
  // Tested after the log write: holding stops the display but not the logging, and line is left
  // untouched.
  if (hold_)
    return false;
  line = text;
  return true;
}

void MonitorFilters::LogWriteFailed() {
  // The reason is built before fclose, which may change errno. Callers must have checked that
  // logFile_ is open.
  logError_ = "Cannot write the log file " + logPath_ + ": " + std::strerror(errno ? errno : EIO) +
              "; logging is off.";
  std::fclose(logFile_);
  logFile_ = nullptr;
}

bool MonitorFilters::TakeLogError(std::string &error) {
  std::lock_guard<std::mutex> hold(lock_);
  if (logError_.empty())
    return false;
  error = std::move(logError_);
  // A moved-from string may hold anything, and the next call relies on empty() to mean no error.
  logError_.clear();
  return true;
}

bool MonitorFilters::OpenLogFile(const std::string &name, std::string &error) {
  const std::string path = !name.empty() && name[0] == '/' ? name : DataFolder() + name;
  // Opened before the lock is taken, so a slow open does not hold up Display. Appending keeps the
  // lines of earlier runs.
  std::FILE *file = std::fopen(path.c_str(), "a");
  if (!file) {
    error = "Cannot open the log file " + path + ": " + std::strerror(errno);
    // CloseLogFile takes the lock itself, so it must be called before this method does. It also
    // ends logging to the former file.
    CloseLogFile();
    return false;
  }
  std::lock_guard<std::mutex> hold(lock_);
  if (logFile_)
    std::fclose(logFile_);
  logFile_ = file;
  logPath_ = path;
  logError_.clear();
  return true;
}

void MonitorFilters::CloseLogFile() {
  std::lock_guard<std::mutex> hold(lock_);
  if (logFile_)
    std::fclose(logFile_);
  logFile_ = nullptr;
}

void MonitorFilters::SetLogBatch(bool on) {
  std::lock_guard<std::mutex> hold(lock_);
  logBatch_ = on;
  // Lines written during the batch were not flushed singly, so a write error may first appear here
  // and must be handled as in Display.
  if (!on && logFile_ && std::fflush(logFile_) != 0)
    LogWriteFailed();
}

bool MonitorFilters::LogFileOn() {
  std::lock_guard<std::mutex> hold(lock_);
  return logFile_ != nullptr;
}
