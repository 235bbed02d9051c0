// ConnectionsParent: where a client of the maker's weather or notification
// server gets its connections. The owner of the client (the e-mailer, the
// weather fetcher) implements it, so that it decides how the client reaches
// the network; ConnectSHPSocket is the plain way most owners take.
#pragma once

#include "net/SHPSocket.h"
#include "net/UdpSocket.h"

#include <cstdint>

class ConnectionsParent {
public:
  /// A connected SHP socket to host:port, owned by the caller; null with
  /// *error (when given) the reason.
  virtual SHPSocket *Connect_SHP(const char *host, int32_t port, const char **error) = 0;
  /// A UDP socket on the local port (0: any), owned by the caller; null when
  /// none can be made.
  virtual UdpSocket *CreateUdpSocket(int32_t localPort) = 0;

protected:
  ~ConnectionsParent() = default;
};

/// How long ConnectSHPSocket waits for the connect.
inline constexpr int32_t kConnectSHPWaitMs = 2500;

/// Resolves host and connects to host:port within 2500 ms: an SHP socket over
/// the connection (owned by the caller), or null with *error pointing at the
/// calling thread's text of the failure.
SHPSocket *ConnectSHPSocket(const char *host, int32_t port, const char **error);
