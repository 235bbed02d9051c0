// The plain connect of the clients of the maker's servers.
#include "cloud/ConnectionsParent.h"

#include "base/RefHolder.h"
#include "net/TCPAddress.h"
#include "net/TcpSocket.h"

#include <cstdio>

namespace {

// Connects to a host in two steps, address check and timed connect, and wraps the descriptor in an
// SHP socket. Both failures put their reason in this per-thread buffer, so a caller must copy the
// text before the next failing connect on the same thread overwrites it.
thread_local char connectErrorText[256];

} // namespace

SHPSocket *ConnectSHPSocket(const char *host, int32_t port, const char **error) {
  // A null host is treated as an empty one.
  RefHolder<TCPAddress> address(CreateTCPAddress(host ? host : "", port, true));
  char *text = nullptr;
  if (!address->IsValid(&text)) {
    std::snprintf(connectErrorText, sizeof connectErrorText, "%s", text ? text : "invalid address");
    if (error)
      *error = connectErrorText;
    return nullptr;
  }
  const int fd = ConnectWithTimeOut(address.get(), kConnectSHPWaitMs, &text);
  if (fd == kNoSocket) {
    std::snprintf(connectErrorText, sizeof connectErrorText, "%s", text ? text : "connect failed");
    if (error)
      *error = connectErrorText;
    return nullptr;
  }
  return CreateSHPSocketOver(CreateTcpSocket(fd));
}
