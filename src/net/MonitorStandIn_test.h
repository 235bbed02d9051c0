// A stand-in for the message monitor, for tests of what a program logs: it
// answers the open request as the monitor does and keeps the records.
#pragma once

#include "base/LogRecord.h"
#include "net/UdpTestPeer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

// A stand-in for the message monitor on a loopback port of its own: it keeps
// every datagram and, as the monitor does, answers the open request with the
// 4-byte answer (or, when told, with the given bytes or not at all; or only
// when the test releases it).
class FakeMonitor {
public:
  explicit FakeMonitor(std::string answer = std::string("\x46\x37\x28\x19", 4), bool held = false)
      : answer_(std::move(answer)), held_(held) {
    peer_.onReceive = [this](UdpTestPeer &peer, const Datagram &d) {
      LogRecord record;
      if (!answer_.empty() && LogRecord::FromBytes(d.bytes.data(), d.bytes.size(), record) &&
          std::strcmp(record.text, "LOGMSG_INIT_REQUEST") == 0) {
        std::lock_guard<std::mutex> lock(heldLock_);
        if (held_)
          requester_ = d;
        else
          peer.SendTo(answer_, d.host, d.port);
      }
    };
    peer_.Start();
  }
  // Answers the open request that a held monitor kept waiting.
  void ReleaseAnswer() {
    std::lock_guard<std::mutex> lock(heldLock_);
    held_ = false;
    ASSERT_FALSE(requester_.host.empty()) << "no open request came";
    peer_.SendTo(answer_, requester_.host, requester_.port);
  }
  int Port() const { return peer_.Port(); }

  // The records received after the open request.
  std::vector<LogRecord> Records() {
    std::vector<LogRecord> records;
    for (const Datagram &d : peer_.Received()) {
      LogRecord record;
      if (LogRecord::FromBytes(d.bytes.data(), d.bytes.size(), record) &&
          std::strcmp(record.text, "LOGMSG_INIT_REQUEST") != 0)
        records.push_back(record);
    }
    return records;
  }
  bool WaitForText(const char *text) {
    return peer_.WaitFor([&](const std::vector<Datagram> &all) {
      for (const Datagram &d : all)
        if (d.bytes.size() == LogRecord::kSize && std::strcmp(d.bytes.c_str() + 112, text) == 0)
          return true;
      return false;
    });
  }
  /// Waits for a record (after the open request) that pred accepts.
  bool WaitForRecord(const std::function<bool(const LogRecord &)> &pred) {
    return peer_.WaitFor([&](const std::vector<Datagram> &all) {
      for (const Datagram &d : all) {
        LogRecord record;
        if (LogRecord::FromBytes(d.bytes.data(), d.bytes.size(), record) &&
            std::strcmp(record.text, "LOGMSG_INIT_REQUEST") != 0 && pred(record))
          return true;
      }
      return false;
    });
  }
  std::vector<Datagram> Datagrams() { return peer_.Received(); }
  bool WaitForCount(size_t n) { return peer_.WaitForCount(n); }
  // Sends a control datagram to the program, from the monitor's own port.
  void Control(const std::string &bytes) {
    std::vector<Datagram> all = peer_.Received();
    ASSERT_FALSE(all.empty());
    peer_.SendTo(bytes, all[0].host, all[0].port);
  }
  int ProgramPort() {
    std::vector<Datagram> all = peer_.Received();
    return all.empty() ? 0 : all[0].port;
  }

private:
  std::string answer_;
  std::mutex heldLock_;
  bool held_;
  Datagram requester_;
  UdpTestPeer peer_;
};

/// The text of a record as a string (the field ends at its first zero byte).
inline std::string RecordText(const LogRecord &record) {
  return std::string(record.text, strnlen(record.text, sizeof record.text));
}
