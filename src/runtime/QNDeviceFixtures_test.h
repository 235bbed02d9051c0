// Test fixtures of the run-time tests: a scriptable function-70 device and a
// fake transport in front of it that records every request.
// QNDevicePty_test.h puts the same device on one end of a pty pair.
#pragma once

#include "net/MBResult.h"
#include "net/ModbusCRC.h"
#include "runtime/qnNet.h"

#include <deque>
#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace qntest {

using Bytes = std::vector<uint8_t>;

/// Requests of function 70 are keyed by their sub-command, the others by
/// kFunctionKey plus their function code.
inline constexpr int kFunctionKey = 0x100;

inline int RequestKey(const Bytes &pdu) {
  if (pdu.empty())
    return -1;
  if (pdu[0] == 70 && pdu.size() >= 2)
    return pdu[1];
  return kFunctionKey + pdu[0];
}

/// One request as the device saw it.
struct SeenRequest {
  int address = 0;
  Bytes pdu;
  uint8_t expectReply = 0;
  int timeoutMs = 0;
};

/// What the device does with one request: a reply PDU (status 1), or a
/// transport failure (status 2 to 5 with its text), which the pty responder
/// turns into silence (QNDevicePty_test.h). raw replies go onto the line as they are, without
/// address or CRC.
struct DevAnswer {
  int status = 1;
  Bytes pdu;
  std::string text;
  bool raw = false;
};

inline DevAnswer Reply(Bytes pdu) { return {1, std::move(pdu), "", false}; }
/// A function-70 reply: code, then the data.
inline DevAnswer CmdReply(uint8_t code, const Bytes &data = {}) {
  Bytes pdu = {70, code};
  pdu.insert(pdu.end(), data.begin(), data.end());
  return Reply(pdu);
}
inline DevAnswer Ack() { return CmdReply('A'); }
inline DevAnswer Failure(int status, const std::string &text) { return {status, {}, text, false}; }
inline DevAnswer Timeout() { return Failure(2, "COMM Receive timeout after(500ms)."); }
inline DevAnswer RawBytes(Bytes bytes) { return {1, std::move(bytes), "", true}; }

/// A device scripted per request key: queued answers are used once each, in
/// order; then the standing answer; without one, Modbus exception 1 (illegal
/// function). Thread-safe, so a responder thread may serve it.
class FakeQNDevice {
public:
  void Queue(int key, DevAnswer answer) {
    std::lock_guard<std::mutex> guard(lock_);
    queued_[key].push_back(std::move(answer));
  }
  void Always(int key, DevAnswer answer) {
    std::lock_guard<std::mutex> guard(lock_);
    standing_[key] = std::move(answer);
  }
  /// Records the request and picks its answer.
  DevAnswer Answer(const SeenRequest &request) {
    std::lock_guard<std::mutex> guard(lock_);
    requests_.push_back(request);
    int key = RequestKey(request.pdu);
    auto queued = queued_.find(key);
    if (queued != queued_.end() && !queued->second.empty()) {
      DevAnswer answer = queued->second.front();
      queued->second.pop_front();
      return answer;
    }
    auto standing = standing_.find(key);
    if (standing != standing_.end())
      return standing->second;
    uint8_t function = request.pdu.empty() ? 0 : request.pdu[0];
    return Reply({static_cast<uint8_t>(function | 0x80), 1});
  }
  std::vector<SeenRequest> Requests() {
    std::lock_guard<std::mutex> guard(lock_);
    return requests_;
  }
  /// The keys of the requests seen, in order.
  std::vector<int> Keys() {
    std::lock_guard<std::mutex> guard(lock_);
    std::vector<int> keys;
    for (const SeenRequest &r : requests_)
      keys.push_back(RequestKey(r.pdu));
    return keys;
  }
  void Reset() {
    std::lock_guard<std::mutex> guard(lock_);
    queued_.clear();
    standing_.clear();
    requests_.clear();
  }

private:
  std::mutex lock_;
  std::map<int, std::deque<DevAnswer>> queued_;
  std::map<int, DevAnswer> standing_;
  std::vector<SeenRequest> requests_;
};

/// An RTU frame: address, PDU, CRC-16 low byte first.
inline Bytes RtuFrame(int address, const Bytes &pdu) {
  Bytes frame(pdu.size() + 3);
  frame[0] = static_cast<uint8_t>(address);
  std::copy(pdu.begin(), pdu.end(), frame.begin() + 1);
  const uint16_t crc = ModbusCRC16(frame.data(), static_cast<int>(pdu.size() + 1));
  frame[pdu.size() + 1] = static_cast<uint8_t>(crc);
  frame[pdu.size() + 2] = static_cast<uint8_t>(crc >> 8);
  return frame;
}

/// A transport that hands every request to its device and answers as the
/// serial transport would.
class FakeQnNet : public qnNet {
public:
  FakeQNDevice device;

  MBResult *MBTransaction(int address, const uint8_t *pdu, int length, uint8_t expectReply,
                          int timeoutMs) override {
    SeenRequest request{address, Bytes(pdu, pdu + (length > 0 ? length : 0)), expectReply, timeoutMs};
    lastTx_ = RtuFrame(address, request.pdu);
    DevAnswer answer = device.Answer(request);
    if (!expectReply)
      return CreateMBResultCommNetComplete(nullptr, 0, address);
    if (answer.status != 1)
      return CreateMBResultError(answer.text.c_str(), answer.status);
    lastRx_ = answer.raw ? answer.pdu : RtuFrame(address, answer.pdu);
    return CreateMBResultCommNetComplete(lastRx_.data(), static_cast<int32_t>(lastRx_.size()), address);
  }
  const uint8_t *GetLastTx(int &length) override {
    length = static_cast<int>(lastTx_.size());
    return lastTx_.data();
  }
  const uint8_t *GetLastRx(int &length) override {
    length = static_cast<int>(lastRx_.size());
    return lastRx_.data();
  }
  void Close() override {}
  void Lock() override {}
  void Unlock() override {}
  const char *GetName() override { return "fake device line"; }

private:
  Bytes lastTx_, lastRx_;
};

} // namespace qntest
