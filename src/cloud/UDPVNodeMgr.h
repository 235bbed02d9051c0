// UDP virtual nodes: the manager (one UDP socket per process to the name
// server, relayed and direct sends by node name and virtual port), the
// process client that opens virtual ports, and VNodeClientFactory, which
// installs that client as the process-wide UDPVNodeCli.
#pragma once

#include "net/UDPVNodeCli.h"

#include <cstdint>

/// What the manager delivers to a virtual port.
class UDPVNodeReceiver {
public:
  virtual ~UDPVNodeReceiver() = default;
  /// sourcePort as carried: bit 15 marks a sender that answers only through
  /// the name server.
  virtual void OnReceive(const uint8_t *data, int32_t length, const char *sourceNode, uint32_t sourcePort) = 0;
  virtual void OnError(const char *text) = 0;
  virtual void OnClose() = 0;
};

class UDPVNodeMgr {
public:
  /// The largest payload of one datagram.
  static constexpr int32_t kMaxPayload = 1350;

  virtual ~UDPVNodeMgr() = default;
  /// Opens the socket, the send queue and the node table, and starts the
  /// Keep Alives to the name server; true at once when open.
  virtual bool Open(const char **error) = 0;
  /// "Vport already assigned" when the port has a receiver.
  virtual bool OpenVPort(int32_t port, UDPVNodeReceiver *receiver, const char **error) = 0;
  virtual void CloseVPort(int32_t port) = 0;
  /// Always through the name server; the source port gets bit 15.
  virtual bool SendTo(const uint8_t *data, int32_t length, const char *node, int32_t port, int32_t sourcePort,
                      const char **error) = 0;
  /// Relayed until the node is paired and heard from, then direct.
  virtual bool Send(const uint8_t *data, int32_t length, const char *node, int32_t port, int32_t sourcePort,
                    const char **error) = 0;
  virtual bool ExNodeRequest(const char *node, const char **error) = 0;
  /// The own public address ("0.0.0.0" until reported); false when closed or
  /// when the name server has been silent for 300 s.
  virtual bool NodeAddress(char *text, int32_t size) = 0;
  virtual bool RemoveNode(const char *node) = 0;
};

/// A closed manager for the name server at host, as node ownNode.
UDPVNodeMgr *UDPVNodeMgrFactory(const char *nameServerHost, const char *ownNode);

/// A client of its own (not installed; the caller owns it): a second node in
/// one process.
UDPVNodeCli *UDPVNodeCliFactory(const char *nameServerHost, const char *ownNode);
/// Creates the process client (and its manager), keeps it, installs it as
/// the process-wide UDPVNodeCli and returns it; an earlier one is released.
UDPVNodeCli *VNodeClientFactory(const char *nameServerHost, const char *ownNode);
/// Puts the blank client back, then releases the kept one.
void ResetVNodeClient();
