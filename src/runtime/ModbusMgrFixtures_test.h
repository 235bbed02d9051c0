// Test fixtures of the Modbus poller, write queue and value push: a
// transport whose answers a function picks per request (by address, PDU or
// count), a plain Modbus device to answer with, and point specs.
#pragma once

#include "defs/Cord.h"
#include "net/MBResult.h"
#include "runtime/CommRTFixtures_test.h"
#include "runtime/FramelessNet.h"
#include "runtime/ModbusPointSpec.h"
#include "runtime/QNDeviceFixtures_test.h"
#include "runtime/qnNet.h"

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <mutex>
#include <set>
#include <vector>

namespace mbtest {

using qntest::Bytes;
using qntest::DevAnswer;
using qntest::SeenRequest;

/// A transport that records every request and answers what answer gives
/// (a time-out without one). Requests sent without awaiting a reply
/// complete at once.
class ScriptedNet final : public FramelessNet {
public:
  ScriptedNet() : FramelessNet("scripted line") {}

  std::function<DevAnswer(const SeenRequest &)> answer;

  MBResult *MBTransaction(int address, const uint8_t *pdu, int length, uint8_t expectReply,
                          int timeoutMs) override {
    SeenRequest request{address, Bytes(pdu, pdu + (length > 0 ? length : 0)), expectReply, timeoutMs};
    {
      std::lock_guard<std::mutex> hold(lock_);
      seen_.push_back(request);
    }
    if (!expectReply)
      return CreateMBResultCommNetComplete(nullptr, 0, address);
    const DevAnswer reply = answer ? answer(request) : qntest::Timeout();
    if (reply.status != 1)
      return CreateMBResultError(reply.text.c_str(), reply.status);
    const Bytes frame = reply.raw ? reply.pdu : qntest::RtuFrame(address, reply.pdu);
    return CreateMBResultCommNetComplete(frame.data(), static_cast<int32_t>(frame.size()), address);
  }

  std::vector<SeenRequest> Seen() {
    std::lock_guard<std::mutex> hold(lock_);
    return seen_;
  }
  void Forget() {
    std::lock_guard<std::mutex> hold(lock_);
    seen_.clear();
  }

private:
  std::mutex lock_;
  std::vector<SeenRequest> seen_;
};

/// A plain Modbus device at every address but the silent ones: a read of
/// one point answers address * 100 + the requested start address; a write
/// is echoed.
inline std::function<DevAnswer(const SeenRequest &)> PlainDevice(std::set<int> silent = {}) {
  return [silent](const SeenRequest &r) -> DevAnswer {
    if (silent.count(r.address) || r.pdu.size() < 5)
      return qntest::Timeout();
    const uint8_t function = r.pdu[0];
    if (function == 5 || function == 6)
      return qntest::Reply(r.pdu);
    const int value = r.address * 100 + (r.pdu[1] << 8 | r.pdu[2]);
    if (function == 1 || function == 2)
      return qntest::Reply({function, 1, static_cast<uint8_t>(value & 1)});
    return qntest::Reply({function, 2, static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)});
  };
}

inline ModbusPointSpec Point(int32_t address, int32_t function, int32_t reg, const char *comm = "COM1",
                             uint8_t stopOnCommError = 0, int32_t scale = 0) {
  ModbusPointSpec point;
  point.deviceAddress = address;
  point.functionCode = function;
  point.registerNumber = reg;
  point.scaleIndex = scale;
  std::snprintf(point.commName, sizeof point.commName, "%s", comm);
  point.stopOnCommError = stopOnCommError;
  return point;
}

/// The (address, function, start address) of each request seen.
struct Sent {
  int address;
  int function;
  int start;
  bool operator==(const Sent &) const = default;
};

inline std::vector<Sent> SentOf(const std::vector<SeenRequest> &seen) {
  std::vector<Sent> sent;
  for (const SeenRequest &r : seen)
    sent.push_back({r.address, r.pdu.empty() ? -1 : r.pdu[0], r.pdu.size() >= 3 ? (r.pdu[1] << 8 | r.pdu[2]) : -1});
  return sent;
}

/// A comm table whose internal device (at internalAddress) has the values
/// by name; it keeps the Cords it was asked for.
class InternalValues final : public commrttest::NullRTdata {
public:
  std::map<std::string, float> values;
  int32_t internalAddress = 248;

  StatusResult DevGetV(float &value, FILETIME &time, const Cord &block) override {
    std::lock_guard<std::mutex> hold(lock_);
    asked_.push_back(block);
    auto it = values.find(block.GetBlockName());
    if (it == values.end())
      return StatusResult(101003, "Block not found");
    value = it->second;
    time = 1;
    return StatusResult(0, "Success");
  }
  int32_t GetInternalDevAddress() override { return internalAddress; }
  std::vector<Cord> Asked() {
    std::lock_guard<std::mutex> hold(lock_);
    return asked_;
  }

private:
  std::mutex lock_;
  std::vector<Cord> asked_;
};

} // namespace mbtest
