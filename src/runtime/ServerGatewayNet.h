// ServerGatewayNet: the transport of a comm that reaches its devices through
// the TCP/IP server gateway of the Modbus test tool. It speaks the gateway's
// SHP messages (net/ServerGatewayProtocol.h): on a new connection it asks for
// a salt and logs in with the MD5 digest of salt and password and the user
// name, then sends each Modbus request as a transaction and returns the
// gateway's reply. A refused login or a failed transaction lets the
// connection go (the gateway closes it after a refusal); the next
// transaction connects and logs in anew. Replies are copies that outlive the
// next transaction.
#pragma once

#include "runtime/qnNet.h"

#include <cstdint>
#include <functional>
#include <string>

class SHPSocket;
class TCPAddress;

class ServerGatewayNet : public qnNet {
public:
  static constexpr int kDefaultPort = 2020;
  static constexpr int32_t kConnectMs = 2000;
  /// How long each reply of the gateway is waited for.
  static constexpr int32_t kReplyWaitMs = 5000;

  /// Replaces the gateway's address and keeps the credentials and network
  /// id (a connection held stays open).
  virtual void Configure(const char *host, int port, const char *user, const char *password,
                         int32_t networkId) = 0;
};

/// Opens a connection to the gateway: a new SHP socket, or null with the
/// reason in error.
using ServerGatewayConnector = std::function<SHPSocket *(const TCPAddress &address, std::string &error)>;

/// A transport to "localhost" port 2020, not yet connected. connector (a TCP
/// connection within 2000 ms when empty) opens each new connection. The
/// caller owns it.
ServerGatewayNet *CreateServerGatewayNet(ServerGatewayConnector connector = {});
