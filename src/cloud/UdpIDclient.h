// UdpIDclient: one-datagram questions to a cloud host's UDP identification
// service. The address request (1002) asks which address the service saw
// this host send from, i.e. the host's public address.
//
// Datagrams (little-endian; texts NUL-terminated in their fields):
//   address request  4 bytes: u32 1002
//   address reply   36 bytes: u32 1002, the address text in 32 bytes
#pragma once

#include "base/ErrorHandler.h"
#include "base/OsEvent.h"
#include "net/UdpSocket.h"

#include <atomic>
#include <cstdint>
#include <memory>

inline constexpr uint32_t kUdpIdRequest = 1001;
inline constexpr uint32_t kUdpInfoRequest = 1002;
inline constexpr int32_t kUdpIdReplySize = 264;
inline constexpr int32_t kUdpInfoReplySize = 36;
inline constexpr int32_t kUdpIdWaitMs = 1000;

class UdpIDclient {
public:
  virtual ~UdpIDclient() = default;
  /// Sends the address request and waits up to 1000 ms for the reply. True
  /// with *address (valid while the client lives) the text the server saw;
  /// false with *error "Server not responding", "Server error" (a datagram
  /// that was no address reply ended the wait) or the socket's send error.
  virtual bool RequestInfo(const char **address, const char **error) = 0;
};

/// The client's one implementation; the receive handling is public so that
/// it can be fed datagrams directly.
class UdpIDclientImpl final : public UdpRcvr, public UdpIDclient, public ErrorHandler {
public:
  /// Takes the socket and becomes its receiver; not ready when the socket
  /// cannot be opened.
  UdpIDclientImpl(const char *host, int32_t port, UdpSocket *socket);
  ~UdpIDclientImpl() override;

  void OnReceive(const uint8_t *data, int32_t length, const char *host, int32_t port) override;
  bool RequestInfo(const char **address, const char **error) override;

  /// The last address text received (at most 31 characters).
  const char *LastAddress() const { return address_; }

private:
  std::unique_ptr<UdpSocket> socket_;
  char host_[64] = {};
  int32_t port_ = 0;
  bool ready_ = false;
  OsEvent replied_{true, false};
  std::atomic<bool> waiting_{false};
  char address_[32] = {};
};

/// A new client of host:port over socket (taken; required), owned by the
/// caller; null without a socket.
UdpIDclient *UdpIDclientFactory(const char *host, int32_t port, UdpSocket *socket);
