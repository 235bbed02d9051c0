// NetUdpSocket: the uploader's datagram socket. It offers the UdpSocket
// interface the shared cloud and controller code uses, but takes its
// endpoint from the process network interface (voNetInterface) instead of
// the socket API, so it runs over whatever interface start-up installed.
// Creation and destruction are logged ("CreateUdpSocket Port %d",
// "DestroyUdpSocket Port %d") on the application log.
#pragma once

#include "net/UdpSocket.h"

#include <cstdint>

/// A socket on the endpoint the process network interface gives for port
/// (named "UdpSocketImpl"); null when it gives none. It is open from the
/// start; SetReceiver(null) stops the forwarding of datagrams.
UdpSocket *CreateNetUdpSocket(int32_t port);
