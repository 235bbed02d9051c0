// UDPVNodeCli: the process virtual-node client as the portable layer sees
// it: it opens datagram endpoints that the cloud relays. The cloud link
// installs the real client at start-up; until then OpenPort fails with
// "UDPVNodeMgr Not Init".
#pragma once

#include <cstdint>

class voUdp;

class UDPVNodeCli {
public:
  virtual ~UDPVNodeCli() = default;
  /// An endpoint on the virtual port (0: the next automatic one); reserved
  /// is 0. Null with *error (when given) on failure; the caller owns it.
  virtual voUdp *OpenPort(int32_t virtualPort, int32_t reserved, const char **error) = 0;
  /// Asks the name server to pair this node with node. The blank client
  /// fails with "UDPVNodeMgr Not Init".
  virtual bool ExNodeRequest(const char *node, const char **error);
  /// This node's public address as the name server reports it, into text (at
  /// most size - 1 characters); false while the server is not heard. The
  /// blank client gives "0.0.0.0" and false.
  virtual bool NodeAddress(char *text, int32_t size);
};

/// The process virtual-node client: never null; a blank one until
/// SetUDPVNodeCli.
UDPVNodeCli *GetUDPVNodeCli();
/// Installs the client (not owned; null puts the blank one back); returns the
/// previous one.
UDPVNodeCli *SetUDPVNodeCli(UDPVNodeCli *client);
