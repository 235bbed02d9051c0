// SocketIo: small operations on sockets shared by the TCP and UDP endpoints
// and the listeners.
#pragma once

#include <cstdint>

class WakePipe;
struct sockaddr_in;

/// Sends all length bytes on fd, which may be non-blocking: whatever the
/// system does not take at once goes when it has room again. 0 when every
/// byte went, else the error number (EBADF for no socket, ETIMEDOUT when
/// the peer took nothing for stallMs).
int SendWhole(int fd, const void *data, int32_t length, int32_t stallMs);

/// The local port the socket is bound to, 0 when unknown.
uint16_t SocketLocalPort(int fd);

/// What AcceptWhenReady gives besides a new socket.
enum AcceptOutcome : int {
  kAcceptWoken = -1,  // the wake pipe was woken: the owner ends the loop
  kAcceptAgain = -2,  // an interrupted wait, or a connection gone before it was taken
  kAcceptFailed = -3, // the wait or the accept failed: *error holds the errno value
};

/// Waits until the listening socket (non-blocking) has a connection or wake
/// is woken, then accepts the connection (close-on-exec): the new socket,
/// with the peer's address in *peer, or an AcceptOutcome.
int AcceptWhenReady(int listenFd, const WakePipe &wake, sockaddr_in *peer, int *error);
