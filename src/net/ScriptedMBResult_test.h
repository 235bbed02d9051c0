// Test helper: a transaction result a stand-in transport or run time hands
// out as scripted (the PDU, the status, the error text), which counts the
// results still alive so that a test sees each one handed on was deleted.
#pragma once

#include "net/MBResult.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class ScriptedMBResult : public MBResult {
public:
  ScriptedMBResult(std::vector<uint8_t> pdu, int32_t status, std::string text)
      : pdu_(std::move(pdu)), status_(status), text_(std::move(text)) {
    ++Alive();
  }
  ~ScriptedMBResult() override { --Alive(); }
  ScriptedMBResult(const ScriptedMBResult &) = delete;
  ScriptedMBResult &operator=(const ScriptedMBResult &) = delete;

  /// How many results there are now.
  static std::atomic<int> &Alive() {
    static std::atomic<int> alive{0};
    return alive;
  }

  const uint8_t *GetFrame() override { return pdu_.data(); }
  int32_t GetFrameLength() override { return static_cast<int32_t>(pdu_.size()); }
  int32_t IsComplete() override { return status_ == 1; }
  int32_t GetAddress() override { return 0; }
  const uint8_t *GetPDU() override { return pdu_.data(); }
  int32_t GetPDULength() override { return static_cast<int32_t>(pdu_.size()); }
  int32_t GetStatus() override { return status_; }
  const char *GetErrorText() override { return text_.c_str(); }

private:
  std::vector<uint8_t> pdu_;
  int32_t status_;
  std::string text_;
};
