// TCPAddress: a resolved IPv4 endpoint, and the process-wide socket-library
// start and the connect with a time-out that every TCP client uses.
#pragma once

#include "net/HostAddress.h"

#include <cstdint>

struct sockaddr;

/// What ConnectWithTimeOut returns when no socket was connected.
inline constexpr int kNoSocket = -1;

class TCPAddress {
public:
  virtual ~TCPAddress() = default;
  /// The IPv4 socket address (16 bytes, port and address in network order).
  virtual const sockaddr *GetSockAddr() const = 0;
  virtual int GetSockAddrLength() const = 0;
  /// The dotted quad, or the text the address was made from unresolved.
  virtual const char *GetAddressText() const = 0;
  /// The port in host order.
  virtual int GetPort() const = 0;
  /// "(host:port)".
  virtual const char *GetDescription() = 0;
  /// The valid flag; *error always points at the object's error text.
  virtual bool IsValid(char **error) = 0;
};

/// Resolves name (a dotted quad or a host name, first IPv4 address used);
/// "BROADCAST_HOST_NAME" gives 255.255.255.255. Unresolvable names and the
/// address 0 give an invalid address with the reason. With resolve false
/// only the text and the port are kept (invalid). Never null.
TCPAddress *CreateTCPAddress(const char *name, int port, bool resolve);
/// From a 16-byte IPv4 socket address; valid.
TCPAddress *CreateTCPAddressFrom(const sockaddr *address);
/// The subnet broadcast text (a.b.c.255) of the first adapter with an
/// address, unresolved, with the port.
TCPAddress *CreateLocalBroadcastAddress(int port);

/// Nothing to start on this system; kept so callers need not differ.
bool StartSocketLibrary(char **error);
void StopSocketLibrary();

/// A connected stream socket (blocking mode) within ms, or kNoSocket with
/// *error pointing at the calling thread's connect error text.
int ConnectWithTimeOut(const TCPAddress *address, int32_t ms, char **error);
