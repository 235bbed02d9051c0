// Helpers of the service-client tests: connections a test can make fail,
// the fixed ports pointed at the stand-ins, and waiting for a log line.
#pragma once

#include "base/RegKey.h"
#include "cloud/ConnectionsParent.h"
#include "cloud/ServerHosts.h"
#include "cloud/VNodeTestSupport_test.h"
#include "net/NetTestLog.h"
#include "net/TcpTestPeer.h"

#include <atomic>
#include <mutex>
#include <string>

/// The plain connections, counted; a test can refuse the UDP socket or the
/// SHP connection.
class TestConnections final : public ConnectionsParent {
public:
  SHPSocket *Connect_SHP(const char *host, int32_t port, const char **error) override {
    ++shpConnects;
    std::lock_guard<std::mutex> guard(lock_);
    if (!refuseText_.empty()) {
      if (error)
        *error = refuseText_.c_str();
      return nullptr;
    }
    return ConnectSHPSocket(host, port, error);
  }
  UdpSocket *CreateUdpSocket(int32_t localPort) override {
    ++udpSockets;
    return noUdp ? nullptr : ::CreateUdpSocket(localPort);
  }
  void RefuseShp(const std::string &text) {
    std::lock_guard<std::mutex> guard(lock_);
    refuseText_ = text;
  }

  std::atomic<int> shpConnects{0};
  std::atomic<int> udpSockets{0};
  std::atomic<bool> noUdp{false};

private:
  std::mutex lock_;
  std::string refuseText_;
};

/// Moves a fixed port for a scope; every fixed port is back afterwards.
class MovedServerPort {
public:
  MovedServerPort(FixedServerPort which, int32_t port) { MoveFixedServerPort(which, port); }
  ~MovedServerPort() { RestoreFixedServerPorts(); }
  MovedServerPort(const MovedServerPort &) = delete;
  MovedServerPort &operator=(const MovedServerPort &) = delete;
};

/// Points the definitions server's host at the loopback for a scope.
class LoopbackCtrlDefHost {
public:
  LoopbackCtrlDefHost() {
    RegKey(RegKey::kLocalMachine, "SOFTWARE\\Talvora\\CtrlDefServerHostName").PutString("Name", "127.0.0.1");
    ResetServerLookups();
  }
  ~LoopbackCtrlDefHost() {
    RegKey(RegKey::kLocalMachine, "SOFTWARE\\Talvora").DeleteKey("CtrlDefServerHostName");
    ResetServerLookups();
  }
  LoopbackCtrlDefHost(const LoopbackCtrlDefHost &) = delete;
  LoopbackCtrlDefHost &operator=(const LoopbackCtrlDefHost &) = delete;
};

/// A loopback UDP port nothing listens on (bound once, then let go).
inline int32_t SilentUdpPort() {
  std::unique_ptr<UdpSocket> socket(CreateUdpSocket(0, "127.0.0.1"));
  socket->SetReceiver(nullptr);
  return socket->LocalPort();
}

/// Waits until a log record containing part was posted.
inline bool WaitForLogLine(RecordingMsgMgr &log, const std::string &part) {
  return WaitUntil([&] { return !log.Find(part).empty(); });
}
