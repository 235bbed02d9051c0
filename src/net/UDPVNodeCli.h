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
};

/// The process virtual-node client: never null; a blank one until
/// SetUDPVNodeCli.
UDPVNodeCli *GetUDPVNodeCli();
/// Installs the client (not owned; null puts the blank one back); returns the
/// previous one.
UDPVNodeCli *SetUDPVNodeCli(UDPVNodeCli *client);
