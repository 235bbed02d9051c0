// GatewayNet: the transport of a comm that reaches its devices through a
// Modbus TCP gateway. Each transaction goes out as one MBAP frame on a
// connection that stays open between transactions; a send failure or an
// unsuccessful reply drops it, and the next transaction connects again.
#pragma once

#include "runtime/qnNet.h"

#include <cstdint>

class GatewayNet : public qnNet {
public:
  static constexpr int kDefaultPort = 502;
  /// Transaction identifiers run from 1 to this, then start at 1 again.
  static constexpr int32_t kLastTransactionId = 65519;
  static constexpr int32_t kConnectMs = 2000;
  /// How long a transaction waits for its reply, whatever the caller asks.
  static constexpr int32_t kReplyWaitMs = 5000;

  /// Keeps host and port and marks the connection for renewal, so the next
  /// transaction connects afresh (also when both are unchanged). GetName is
  /// the host as given until that connection resolves it to a dotted quad.
  virtual void SetAddress(const char *host, int port) = 0;
};

/// A transport to "localhost" port 502, not yet connected. firstId is the
/// first transaction identifier (1 to 65519; anything else counts as 1).
/// The caller owns it.
GatewayNet *CreateGatewayNet(int32_t firstId = 1);
