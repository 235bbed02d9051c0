// Test fixtures of the upload and flash jobs: Intel-hex record lines, and a
// progress monitor that keeps every report as a line of text and lets a
// test wait for the job's end.
#pragma once

#include "base/AsyncProgressMonitor.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace jobtest {

/// One Intel-hex record line (without its line end), checksum included.
inline std::string HexRecordLine(int type, int address, const std::vector<uint8_t> &data) {
  std::vector<uint8_t> bytes = {static_cast<uint8_t>(data.size()), static_cast<uint8_t>(address >> 8),
                                static_cast<uint8_t>(address), static_cast<uint8_t>(type)};
  bytes.insert(bytes.end(), data.begin(), data.end());
  unsigned sum = 0;
  for (uint8_t b : bytes)
    sum += b;
  bytes.push_back(static_cast<uint8_t>(0x100 - (sum & 0xFF)));
  std::string line = ":";
  char digits[3];
  for (uint8_t b : bytes) {
    std::snprintf(digits, sizeof digits, "%02X", b);
    line += digits;
  }
  return line;
}

class ProgressRecorder final : public AsyncProgressMonitor {
public:
  void Progress(int32_t page, int32_t pages) override {
    Note("Progress(" + std::to_string(page) + "/" + std::to_string(pages) + ")", false);
  }
  void Error(const char *text, int32_t page, int32_t pages) override {
    Note("Error(" + std::string(text) + " " + std::to_string(page) + "/" + std::to_string(pages) + ")", true);
  }
  void Done() override { Note("Done", true); }
  void Status(const char *text, int32_t page, int32_t pages) override {
    Note("Status(" + std::string(text) + " " + std::to_string(page) + "/" + std::to_string(pages) + ")", false);
  }

  std::vector<std::string> Events() {
    std::lock_guard<std::mutex> hold(lock_);
    return events_;
  }
  /// The reports that are not progress.
  std::vector<std::string> Ends() {
    std::vector<std::string> ends;
    for (const std::string &e : Events())
      if (e.rfind("Progress", 0) != 0 && e.rfind("Status", 0) != 0)
        ends.push_back(e);
    return ends;
  }
  int Count(const std::string &prefix) {
    int n = 0;
    for (const std::string &e : Events())
      n += e.rfind(prefix, 0) == 0;
    return n;
  }
  bool Ended() {
    std::lock_guard<std::mutex> hold(lock_);
    return ended_;
  }
  /// True once Done or Error came; false after limitMs.
  bool WaitEnded(int32_t limitMs) {
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, std::chrono::milliseconds(limitMs), [this] { return ended_; });
  }
  void Clear() {
    std::lock_guard<std::mutex> hold(lock_);
    events_.clear();
    ended_ = false;
  }

private:
  void Note(std::string event, bool end) {
    std::lock_guard<std::mutex> hold(lock_);
    events_.push_back(std::move(event));
    ended_ = ended_ || end;
    changed_.notify_all();
  }

  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<std::string> events_;
  bool ended_ = false;
};

} // namespace jobtest
