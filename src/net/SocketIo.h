// SocketIo: small operations on a connected socket shared by the TCP and
// UDP endpoints.
#pragma once

#include <cstdint>

/// Sends all length bytes on fd, which may be non-blocking: whatever the
/// system does not take at once goes when it has room again. 0 when every
/// byte went, else the error number (EBADF for no socket, ETIMEDOUT when
/// the peer took nothing for stallMs).
int SendWhole(int fd, const void *data, int32_t length, int32_t stallMs);

/// The local port the socket is bound to, 0 when unknown.
uint16_t SocketLocalPort(int fd);
