// UdpIDserver: answers the UDP identity service's two requests (see
// UdpIDclient.h): the identity request with the server's application name
// and value, the address request with the address the request came from.
// Other datagrams are ignored. Replies go out on the socket's receive
// thread.
#pragma once

#include "cloud/UdpIDclient.h"
#include "net/UdpSocket.h"

#include <atomic>
#include <cstdint>
#include <memory>

class UdpIDserver {
public:
  virtual ~UdpIDserver() = default;
  /// "Up" and true while no send has failed and the socket reported no
  /// error (and it could be opened); otherwise "Errors" and false.
  virtual bool Status(const char **text) = 0;
  /// The port the server listens on (the system's choice for port 0); 0 when
  /// its socket could not be opened.
  virtual int32_t LocalPort() = 0;
};

/// The server's one implementation; the receive handling is public so that
/// it can be fed datagrams directly.
class UdpIDserverImpl final : public UdpRcvr, public UdpIDserver {
public:
  /// Takes the socket and becomes its receiver; keeps at most 255
  /// characters of the name.
  UdpIDserverImpl(UdpSocket *socket, const char *applicationName, uint32_t value);
  ~UdpIDserverImpl() override;

  void OnReceive(const uint8_t *data, int32_t length, const char *host, int32_t port) override;
  void OnError(const char *text) override;
  bool Status(const char **text) override;
  int32_t LocalPort() override;

  int32_t ErrorCount() const { return errors_.load(std::memory_order_relaxed); }

private:
  std::unique_ptr<UdpSocket> socket_;
  uint8_t idReply_[kUdpIdReplySize] = {};
  std::atomic<int32_t> errors_{0};
};

/// A server on the local port (0: one the system chooses), bound to
/// localAddress (a dotted quad) or, without one, to every local address.
/// Owned by the caller. The main program's instance server is asked only
/// over "localhost", so it binds to "127.0.0.1".
UdpIDserver *UdpIDserverFactory(int32_t port, const char *applicationName, uint32_t value,
                                const char *localAddress = nullptr);
