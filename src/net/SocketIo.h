// SocketIo: small operations on sockets shared by the TCP and UDP endpoints
// and the listeners.
#pragma once

#include <cstdint>
#include <functional>

class OsEvent;
class WakePipe;
struct sockaddr_in;

/// Sends all length bytes on fd, which may be non-blocking: whatever the
/// system does not take at once goes when it has room again. 0 when every
/// byte went, else the error number (EBADF for no socket, ETIMEDOUT when
/// the peer took nothing for stallMs).
int SendWhole(int fd, const void *data, int32_t length, int32_t stallMs);

/// The local port the socket is bound to, 0 when unknown.
uint16_t SocketLocalPort(int fd);

/// Runs a listener's accept loop on the calling thread: waits until the
/// listening socket (non-blocking) has a connection or wake is woken, accepts
/// each connection (close-on-exec) and hands it to onAccept with the peer's
/// address. Returns true when wake was woken or stop is set (the owner ended
/// the loop); false when waiting or accepting failed, with *error the errno
/// value. A connection that went away before it was taken is no failure.
bool RunAcceptLoop(int listenFd, const WakePipe &wake, const OsEvent &stop,
                   const std::function<void(int socketHandle, const sockaddr_in &peer)> &onAccept, int *error);
