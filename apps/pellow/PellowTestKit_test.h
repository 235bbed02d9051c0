// Test helpers of the monitor: a logger that keeps what its input hands it,
// records built field by field, and the Python sender's command line.
#pragma once

#include "base/LogRecord.h"
#include "pellow/inputs/Pellowitor.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

/// One Log call as the logger saw it.
struct LoggedRecord {
  std::string name;
  LogRecord record;
  std::string source; ///< "(none)" for no source
};

/// A MsgLogger with settable answers that keeps every Log call.
class RecordingLogger : public MsgLogger {
public:
  bool FiltersChanged() override {
    std::lock_guard<std::mutex> hold(lock_);
    const bool was = changed;
    changed = false;
    return was;
  }
  bool Accepted(const char *category, uint32_t kind, const char *) override {
    std::lock_guard<std::mutex> hold(lock_);
    return !(refuseCategory == category && (refuseKind == 0 || refuseKind == kind));
  }
  void Log(const char *name, const LogRecord &record, const char *source) override {
    std::lock_guard<std::mutex> hold(lock_);
    logged_.push_back({name, record, source ? source : "(none)"});
    grown_.notify_all();
  }
  /// Waits (60 s at most) until count records were logged.
  bool WaitFor(size_t count) {
    std::unique_lock<std::mutex> hold(lock_);
    return grown_.wait_for(hold, std::chrono::seconds(60), [&] { return logged_.size() >= count; });
  }
  std::vector<LoggedRecord> Logged() {
    std::lock_guard<std::mutex> hold(lock_);
    return logged_;
  }
  void SetChanged() {
    std::lock_guard<std::mutex> hold(lock_);
    changed = true;
  }
  void Refuse(const std::string &category, uint32_t kind) {
    std::lock_guard<std::mutex> hold(lock_);
    refuseCategory = category;
    refuseKind = kind;
  }

private:
  std::mutex lock_;
  std::condition_variable grown_;
  std::vector<LoggedRecord> logged_;
  bool changed = false;
  std::string refuseCategory = "\x01";
  uint32_t refuseKind = 0;
};

/// The wire bytes of a record, cut or padded with zeros to size.
inline std::string RecordBytes(uint32_t kind, const char *source, const char *category, const char *text,
                               size_t size = LogRecord::kSize) {
  LogRecord r(kind, source, category, text);
  uint8_t bytes[LogRecord::kSize];
  r.ToBytes(bytes);
  std::string out(reinterpret_cast<const char *>(bytes), LogRecord::kSize);
  out.resize(size, '\0');
  return out;
}

/// The Python sender of the test data, quoted for a shell.
inline std::string SenderCommand() { return std::string("python3 ") + QUILLON_TESTDATA_DIR "/pellow/send_records.py"; }
