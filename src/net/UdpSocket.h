// UdpSocket: a plain IPv4 datagram socket bound to a local port, able to send
// to a host given by name or dotted address (broadcast allowed), and handing
// every received datagram to one UdpRcvr on a receive thread of its own.
//
// The socket opens with the first SendTo or SetReceiver: it is created, bound
// and its receive thread started. A failed open leaves it closed and the next
// call tries again. It closes only when the object is destroyed.
#pragma once

#include <cstdint>

/// What a socket's owner receives, on the socket's receive thread with the
/// socket's receiver lock held.
class UdpRcvr {
public:
  virtual ~UdpRcvr() = default;
  /// One datagram; the bytes and the sender's dotted address text are valid
  /// during the call only.
  virtual void OnReceive(const uint8_t *data, int32_t length, const char *host, int32_t port) = 0;
  /// A receive failed ("Recv Error:%d"); the socket goes on receiving.
  virtual void OnError(const char *) {}
  /// The datagrams received together (the socket takes what waits in one
  /// go) have all been handed over; more may follow.
  virtual void OnReceiveDone() {}
  /// Not called by this socket.
  virtual void OnClose() {}
};

class UdpSocket {
public:
  static constexpr int32_t kReceiveSize = 2048;

  /// Clears the receiver (a callback still running finishes first), closes
  /// the socket and ends its receive thread. Must not be called from the
  /// receiver's own callback.
  virtual ~UdpSocket() = default;

  /// Sends one datagram to the host (name, dotted address or
  /// "BROADCAST_HOST_NAME") and port, opening the socket first when needed.
  /// False, with *error (when given) pointing at the socket's error text,
  /// when the socket cannot be opened, the host is not resolved or not every
  /// byte was sent ("sendto() error:%d"). Callable from any thread.
  virtual bool SendTo(const void *data, int32_t length, const char *host, int32_t port, const char **error) = 0;
  /// Opens the socket when needed and makes the receiver (not owned; null
  /// stops deliveries) the one that gets every datagram from now on. False
  /// when the socket cannot be opened.
  virtual bool SetReceiver(UdpRcvr *receiver) = 0;
  /// True once the socket is open.
  virtual bool IsOpen() = 0;
  /// The local port the socket is bound to (the one the system chose for port
  /// 0); 0 while closed.
  virtual int32_t LocalPort() = 0;
  /// The reason of the last failure.
  virtual const char *ErrorText() = 0;
  /// Asks the system for a receive buffer of that many bytes on the open
  /// socket (SO_RCVBUF; the kernel's limit applies) and answers the size it
  /// got, as a figure comparable with the one asked; 0 while closed or when
  /// the socket has no such buffer.
  virtual int32_t SetReceiveBuffer(int32_t /*bytes*/) { return 0; }
};

/// A socket for the local port (0: a free port the system chooses), bound to
/// every local address, or only to localAddress (a dotted quad such as
/// "127.0.0.1") when given. Nothing is opened yet.
UdpSocket *CreateUdpSocket(int32_t localPort, const char *localAddress = nullptr);
