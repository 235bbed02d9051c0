// Test-only: a message manager that keeps every posted log record, so a
// test can look for the line a transport logged.
#pragma once

#include "base/LogRecord.h"
#include "base/MsgBase.h"

#include <mutex>
#include <string>
#include <vector>

class RecordingMsgMgr : public ApplicationMsgMgr {
public:
  RecordingMsgMgr() { previous_ = SetApplicationMsgMgr(this); }
  ~RecordingMsgMgr() { SetApplicationMsgMgr(previous_); }

  bool Accept(uint32_t, const char *) override { return true; }
  void Post(LogRecord *record) override {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(std::string(record->category) + "|" + record->text);
  }
  /// The records whose text contains part, as "category|text".
  std::vector<std::string> Find(const std::string &part) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> found;
    for (const auto &line : lines_)
      if (line.find(part) != std::string::npos)
        found.push_back(line);
    return found;
  }

private:
  ApplicationMsgMgr *previous_ = nullptr;
  std::mutex mutex_;
  std::vector<std::string> lines_;
};
